#pragma once
// The on-screen parts of the house-ad network. The layouts build them as templates
// ("Prefabs/Ads/Interstitial", "Prefabs/Ads/Banner") and bind these fields; the network copies a
// template for every ad it puts up.
#include <functional>
#include <vector>

#include "engine/runtime.h"
#include "engine/views.h"

namespace sdk {

// A full-screen ad above everything: a backdrop that takes every pointer event, one of the
// cards, and a close button that appears after a while.
class HouseInterstitialView : public engine::Component {
    ENGINE_COMPONENT(HouseInterstitialView)
public:
    static constexpr float CLOSE_DELAY = 2;

    std::vector<engine::ObjRef> Cards;
    engine::Ref<engine::Button> CloseButton;

    int cardCount() const { return static_cast<int>(Cards.size()); }
    // Shows card `card` (modulo the count) and runs `onClose` once, when the close button is
    // pressed.
    void Open(int card, std::function<void()> onClose);
    bool closeShown() const;
    // The back key: presses the close button once it is there; before that nothing happens.
    void Back();

private:
    engine::Routine RevealClose();
    std::function<void()> onClose_;
};

// A strip along the bottom of the screen showing one card at a time; it moves on to the next
// card every REFRESH seconds, as served banners do.
class HouseBannerView : public engine::Component {
    ENGINE_COMPONENT(HouseBannerView)
public:
    static constexpr float REFRESH = 30;

    engine::ObjRef Strip;
    std::vector<engine::ObjRef> Cards;

    // Height in screen pixels; the strip keeps it as a share of the screen width.
    void SetHeightPixels(int pixels);
    void ShowCard(int card);
    int card() const { return card_; }
    void Update() override;

private:
    int card_ = 0;
    double shownSince_ = -1;
};

}  // namespace sdk
