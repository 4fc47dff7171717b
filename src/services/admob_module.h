/*
 * Holds the ad objects and the network through shared pointers in which null means absent, so the
 * queries answer false and the show and hide calls do nothing until an object exists. Awake fills
 * the ids and the network and has to run before any request. Interstitial and rewarded ads have a
 * callback slot each, so showing one kind does not overwrite what the other is to run.
 */
#pragma once
// The adapter to the advertising SDK: one interstitial, one banner view and a rewarded-video slot,
// with the SDK's events wired to handlers that only set flags, ask for a new ad or start a routine.
#include <functional>
#include <memory>
#include <string>

#include "engine/runtime.h"
#include "sdk/ad_network.h"

// Only the name is needed, for the friend declaration; including ads_controller.h would make a
// cycle, as that header includes this one.
class AdsController;

class AdmobModule : public engine::Component {
    ENGINE_COMPONENT(AdmobModule)
public:
    // Set once a banner reports that it loaded; it does not say whether the banner is shown or
    // hidden.
    bool IsLoadBanner = false;

    void Awake() override;

    void RequestInterstitial();
    void ShowInterstitial(std::function<void()> callback);
    bool IsInterReady() const;
    void LoadBanner();
    void ShowBanner();
    void HideBanner();
    bool IsRewardReady() const;
    // A full-screen ad covers the game; the back key is the ad's then.
    bool FullScreenAdShowing() const { return network_ && network_->FullScreenAdShowing(); }
    void BackPressed() {
        if (network_) network_->BackPressed();
    }

    // The rewarded-video path; nothing in the game obtains a rewarded video.
    void LoadReward();
    // True from LoadReward until the loaded or the failed handler runs.
    bool IsWaiting() const { return _isWaiting; }
    void ShowReward(std::function<void()> callback);

    // The handlers keep the form Bind expects, a sender reference and a const reference to the
    // arguments; a changed signature no longer matches its event.
    void HandleOnAdLoadedFull(sdk::InterstitialAd& sender, const sdk::AdEventArgs& args);
    void HandleOnAdFailedToLoadFull(sdk::InterstitialAd& sender,
                                    const sdk::AdFailedToLoadEventArgs& args);
    void HandleOnAdOpenedFull(sdk::InterstitialAd& sender, const sdk::AdEventArgs& args);
    void HandleOnAdClosedFull(sdk::InterstitialAd& sender, const sdk::AdEventArgs& args);
    void HandleOnAdLeavingApplicationFull(sdk::InterstitialAd& sender,
                                          const sdk::AdEventArgs& args);

    void HandleAdLoaded(sdk::BannerView& sender, const sdk::AdEventArgs& args);
    void HandleAdFailedToLoad(sdk::BannerView& sender, const sdk::AdFailedToLoadEventArgs& args);
    void HandleAdOpened(sdk::BannerView& sender, const sdk::AdEventArgs& args);
    void HandleAdClosed(sdk::BannerView& sender, const sdk::AdEventArgs& args);
    void HandleAdLeftApplication(sdk::BannerView& sender, const sdk::AdEventArgs& args);

    void HandleRewardBasedVideoLoaded(sdk::RewardBasedVideoAd& sender,
                                      const sdk::AdEventArgs& args);
    void HandleRewardBasedVideoFailedToLoad(sdk::RewardBasedVideoAd& sender,
                                            const sdk::AdFailedToLoadEventArgs& args);
    void HandleRewardBasedVideoOpened(sdk::RewardBasedVideoAd& sender,
                                      const sdk::AdEventArgs& args);
    void HandleRewardBasedVideoStarted(sdk::RewardBasedVideoAd& sender,
                                       const sdk::AdEventArgs& args);
    void HandleRewardBasedVideoClosed(sdk::RewardBasedVideoAd& sender,
                                      const sdk::AdEventArgs& args);
    void HandleRewardBasedVideoRewarded(sdk::RewardBasedVideoAd& sender, const sdk::Reward& args);
    void HandleRewardBasedVideoLeftApplication(sdk::RewardBasedVideoAd& sender,
                                               const sdk::AdEventArgs& args);

    engine::Routine StartRewardInters();
    engine::Routine StartReward();

private:
    friend class AdsController;

    // From the latest ShowReward that found a loaded video; run by StartReward.
    std::function<void()> _adCallBack;
    // From the latest ShowInterstitial that found a loaded ad; run by StartRewardInters after the
    // ad closes.
    std::function<void()> _adCallBackInters;
    std::string _appId;
    std::string _rewardsID;
    std::string _interstitialID;
    std::string _bannerID;
    std::shared_ptr<sdk::RewardBasedVideoAd> _rewardedAds;
    bool _isWaiting = false;
    std::shared_ptr<sdk::InterstitialAd> _interstitial;
    std::shared_ptr<sdk::BannerView> _bannerView;

    // Shared with the services object it comes from. Null means the game runs without ads.
    std::shared_ptr<sdk::AdNetwork> network_;
};
