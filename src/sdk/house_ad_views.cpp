#include "sdk/house_ad_views.h"

namespace sdk {

void HouseInterstitialView::Open(int card, std::function<void()> onClose) {
    onClose_ = std::move(onClose);
    int n = cardCount();
    for (int i = 0; i < n; ++i)
        if (auto* c = Cards[i].get()) c->SetActive(i == card % n);
    if (auto* b = CloseButton.get()) {
        b->gameObject()->SetActive(false);
        b->RemoveAllListeners();
        engine::Ref<HouseInterstitialView> self = this;
        b->AddListener([self] {
            if (!self || !self->onClose_) return;
            auto done = std::move(self->onClose_);
            self->onClose_ = nullptr;
            done();
        });
    }
    StartCoroutine(RevealClose());
}

engine::Routine HouseInterstitialView::RevealClose() {
    co_await engine::WaitSeconds{CLOSE_DELAY};
    if (auto* b = CloseButton.get()) b->gameObject()->SetActive(true);
}

bool HouseInterstitialView::closeShown() const {
    auto* b = CloseButton.get();
    return b && b->gameObject()->activeInHierarchy();
}

void HouseInterstitialView::Back() {
    if (closeShown()) CloseButton->Press();
}

void HouseBannerView::SetHeightPixels(int pixels) {
    auto* strip = Strip.get();
    if (!strip) return;
    float units = static_cast<float>(pixels) * engine::Runtime::kReferenceWidth /
                  static_cast<float>(runtime().screenWidth());
    engine::Vec2 size = strip->transform().sizeDelta();
    strip->transform().SetSizeDelta({size.x, units});
}

void HouseBannerView::ShowCard(int card) {
    int n = static_cast<int>(Cards.size());
    if (n == 0) return;
    card_ = ((card % n) + n) % n;
    for (int i = 0; i < n; ++i)
        if (auto* c = Cards[i].get()) c->SetActive(i == card_);
    shownSince_ = runtime().time();
}

void HouseBannerView::Update() {
    if (shownSince_ < 0) shownSince_ = runtime().time();
    if (runtime().time() - shownSince_ + 1e-9 >= REFRESH) ShowCard(card_ + 1);
    runtime().RequestFrameBy(shownSince_ + REFRESH);
}

}  // namespace sdk
