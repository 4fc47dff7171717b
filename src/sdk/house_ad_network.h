#pragma once
// The ad network of this machine: our own cards instead of served ads. A load "fills" after
// `ads.latency` seconds of game time with a chance of `ads.fill` percent; with `ads.enabled`
// false every load fails. A load's outcome and latency are settled at the first frame after it
// was asked for, so settings changed before that frame apply to it.
#include <memory>
#include <string>
#include <vector>

#include "engine/random.h"
#include "sdk/ad_network.h"
#include "sdk/services.h"

namespace sdk {

class HouseAdNetwork final : public AdNetwork,
                             public FrameListener,
                             public std::enable_shared_from_this<HouseAdNetwork> {
public:
    static constexpr const char* INTERSTITIAL_TEMPLATE = "Prefabs/Ads/Interstitial";
    static constexpr const char* BANNER_TEMPLATE = "Prefabs/Ads/Banner";

    HouseAdNetwork(engine::Runtime& rt, std::shared_ptr<const Settings> settings);
    ~HouseAdNetwork() override;

    void Initialize(const std::string& appId) override;
    void SetiOSAppPauseOnBackground(bool pause) override { iosPauseOnBackground_ = pause; }
    std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) override;
    std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId, AdSize size,
                                             AdPosition position) override;
    AdSize CurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) override;
    bool FullScreenAdShowing() const override;
    void BackPressed() override;

    void OnFrame(double gameTime) override;
    // The earliest load to settle.
    double DueAt(double gameTime) override;

    const std::string& appId() const { return appId_; }
    bool initialized() const { return initialized_; }
    // The ad-unit ids of the latest ads created, for checking what reaches the network.
    const std::string& lastInterstitialUnit() const { return lastInterstitialUnit_; }
    const std::string& lastBannerUnit() const { return lastBannerUnit_; }

    // Shared by the ads of this network.
    class Ad;

private:
    friend class HouseInterstitial;
    friend class HouseBanner;
    struct PendingLoad {
        std::weak_ptr<Ad> ad;
        std::uint64_t serial;
        double requestedAt;
        bool settled = false;
        bool fills = false;
        double readyAt = 0;
    };
    void StartLoad(const std::shared_ptr<Ad>& ad, std::uint64_t serial);
    void CancelLoads(const Ad* ad);
    bool DrawFill();
    int NextCard() { return nextCard_++; }

    engine::Runtime& rt_;
    std::shared_ptr<const Settings> settings_;
    std::shared_ptr<engine::MainThreadQueue> queue_;
    std::string appId_;
    std::string lastInterstitialUnit_, lastBannerUnit_;
    bool initialized_ = false;
    bool iosPauseOnBackground_ = false;
    std::vector<PendingLoad> pending_;
    // Ads on screen stay alive until they close, whoever still holds them.
    std::vector<std::shared_ptr<Ad>> showing_;
    // Apart from the game's draws, so that ads never change what the game deals.
    engine::Random random_{0x5eed0ad5ULL};
    int nextCard_ = 0;
};

}  // namespace sdk
