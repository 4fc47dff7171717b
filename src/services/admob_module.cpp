/*
 * Takes the ad ids from the settings, starts the network and asks for an interstitial ahead of
 * need: once at start and again whenever the current one closes. Showing an ad stores the caller's
 * callback; a later SDK event starts a coroutine, which runs that callback one frame on. The
 * banner is created only on request. Without a network no ad object is created, and the show and
 * ready calls find nothing to act on.
 */
#include "services/admob_module.h"

#include "engine/log.h"
#include "services/analytics_controller.h"
#include "sdk/services.h"

namespace {
// Handlers hold the module weakly: the SDK may outlive it.
template <class Sender, class Args>
std::function<void(Sender&, const Args&)> Bind(AdmobModule* m,
                                               void (AdmobModule::*h)(Sender&, const Args&)) {
    // Sender and Args are deduced from the handler's signature, so this one helper serves both the
    // interstitial's and the banner's events.
    engine::Ref<AdmobModule> self = m;
    return [self, h](Sender& s, const Args& a) {
        if (auto* p = self.get()) (p->*h)(s, a);
    };
}
}  // namespace

void AdmobModule::Awake() {
    sdk::Services* services = sdk::Find(runtime());
    if (services) {
        network_ = services->ads;
        if (auto& s = services->settings) {
            _appId = s->String(sdk::setting::ADS_APP_ID);
            _interstitialID = s->String(sdk::setting::ADS_INTERSTITIAL_ID);
            _bannerID = s->String(sdk::setting::ADS_BANNER_ID);
        }
    }
    // Null when there are no services at all or when they carry no ad network. Later calls test
    // network_ or the ad pointer themselves, so returning here leaves the component usable.
    if (!network_) {
        engine::Log::Error("ads: no ad network; the game runs without ads");
        return;
    }
    network_->Initialize(_appId);
    network_->SetiOSAppPauseOnBackground(true);
    // Last, because it creates an ad on the network that was initialised just above.
    RequestInterstitial();
}

void AdmobModule::RequestInterstitial() {
    if (!network_) return;
    _interstitial = network_->CreateInterstitial(_interstitialID);
    _interstitial->OnAdLoaded += Bind(this, &AdmobModule::HandleOnAdLoadedFull);
    _interstitial->OnAdFailedToLoad += Bind(this, &AdmobModule::HandleOnAdFailedToLoadFull);
    _interstitial->OnAdOpening += Bind(this, &AdmobModule::HandleOnAdOpenedFull);
    _interstitial->OnAdClosed += Bind(this, &AdmobModule::HandleOnAdClosedFull);
    _interstitial->OnAdLeavingApplication +=
        Bind(this, &AdmobModule::HandleOnAdLeavingApplicationFull);
    // The handlers are attached before this call, so an event raised as early as during LoadAd
    // still reaches them.
    _interstitial->LoadAd(sdk::AdRequest{});
}

void AdmobModule::ShowInterstitial(std::function<void()> callback) {
    // With no loaded ad the callback is neither stored nor called, so a caller that must go on
    // either way has to check IsInterReady first.
    if (!_interstitial || !_interstitial->IsLoaded()) return;
    // Replaces the callback of the previous show. An empty one is allowed, as StartRewardInters
    // tests it before calling.
    _adCallBackInters = std::move(callback);
    _interstitial->Show();
    if (auto* analytics = runtime().Find<::AnalyticsController>()) analytics->LogInterEvent();
}

bool AdmobModule::IsInterReady() const { return _interstitial && _interstitial->IsLoaded(); }

void AdmobModule::LoadBanner() {
    if (!network_) return;
    // A second call replaces the banner: the old view is destroyed before the new one is created,
    // so this module never has two on screen.
    if (_bannerView) {
        _bannerView->Destroy();
        _bannerView.reset();
    }
    // Asked for on each load, so a banner reloaded after a rotation gets a size for the new
    // orientation.
    sdk::AdSize size =
        network_->CurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(sdk::AdSize::kFullWidth);
    _bannerView = network_->CreateBanner(_bannerID, size, sdk::AdPosition::Bottom);
    _bannerView->OnAdLoaded += Bind(this, &AdmobModule::HandleAdLoaded);
    _bannerView->OnAdFailedToLoad += Bind(this, &AdmobModule::HandleAdFailedToLoad);
    _bannerView->OnAdOpening += Bind(this, &AdmobModule::HandleAdOpened);
    _bannerView->OnAdClosed += Bind(this, &AdmobModule::HandleAdClosed);
    _bannerView->OnAdLeavingApplication += Bind(this, &AdmobModule::HandleAdLeftApplication);
    _bannerView->LoadAd(sdk::AdRequest{});
}

void AdmobModule::ShowBanner() {
    // Before LoadBanner there is no view, and the request is not remembered for later.
    if (_bannerView) _bannerView->Show();
}

void AdmobModule::HideBanner() {
    if (_bannerView) _bannerView->Hide();
}

bool AdmobModule::IsRewardReady() const { return _rewardedAds && _rewardedAds->IsLoaded(); }

void AdmobModule::LoadReward() {
    _isWaiting = true;
    if (_rewardedAds) _rewardedAds->LoadAd(sdk::AdRequest{}, _rewardsID);
}

void AdmobModule::ShowReward(std::function<void()> callback) {
    if (!_rewardedAds || !_rewardedAds->IsLoaded()) return;
    _adCallBack = std::move(callback);
    _rewardedAds->Show();
    if (auto* analytics = runtime().Find<::AnalyticsController>()) analytics->LogRewardEvent();
}

void AdmobModule::HandleOnAdLoadedFull(sdk::InterstitialAd&, const sdk::AdEventArgs&) {}
void AdmobModule::HandleOnAdFailedToLoadFull(sdk::InterstitialAd&,
                                             const sdk::AdFailedToLoadEventArgs&) {}
void AdmobModule::HandleOnAdOpenedFull(sdk::InterstitialAd&, const sdk::AdEventArgs&) {}

void AdmobModule::HandleOnAdClosedFull(sdk::InterstitialAd&, const sdk::AdEventArgs&) {
    // From here on _interstitial is the new ad, not the sender. The callback runs a frame later,
    // so IsInterReady called from it tells of the new ad.
    RequestInterstitial();
    StartCoroutine(StartRewardInters());
}

void AdmobModule::HandleOnAdLeavingApplicationFull(sdk::InterstitialAd&, const sdk::AdEventArgs&) {}

void AdmobModule::HandleAdLoaded(sdk::BannerView&, const sdk::AdEventArgs&) { IsLoadBanner = true; }
void AdmobModule::HandleAdFailedToLoad(sdk::BannerView&, const sdk::AdFailedToLoadEventArgs&) {}
void AdmobModule::HandleAdOpened(sdk::BannerView&, const sdk::AdEventArgs&) {}
void AdmobModule::HandleAdClosed(sdk::BannerView&, const sdk::AdEventArgs&) {}
void AdmobModule::HandleAdLeftApplication(sdk::BannerView&, const sdk::AdEventArgs&) {}

void AdmobModule::HandleRewardBasedVideoLoaded(sdk::RewardBasedVideoAd&, const sdk::AdEventArgs&) {
    _isWaiting = false;
}
void AdmobModule::HandleRewardBasedVideoFailedToLoad(sdk::RewardBasedVideoAd&,
                                                     const sdk::AdFailedToLoadEventArgs&) {
    _isWaiting = false;
}
void AdmobModule::HandleRewardBasedVideoOpened(sdk::RewardBasedVideoAd&, const sdk::AdEventArgs&) {}
void AdmobModule::HandleRewardBasedVideoStarted(sdk::RewardBasedVideoAd&, const sdk::AdEventArgs&) {
}
void AdmobModule::HandleRewardBasedVideoClosed(sdk::RewardBasedVideoAd&, const sdk::AdEventArgs&) {
    // Loads again into the same object, unlike the interstitial, which is created anew after each
    // showing.
    LoadReward();
}
void AdmobModule::HandleRewardBasedVideoRewarded(sdk::RewardBasedVideoAd&, const sdk::Reward&) {
    // The callback hangs on the reward event, not on closing: a video closed without a reward does
    // not run it.
    StartCoroutine(StartReward());
}
void AdmobModule::HandleRewardBasedVideoLeftApplication(sdk::RewardBasedVideoAd&,
                                                        const sdk::AdEventArgs&) {}

engine::Routine AdmobModule::StartRewardInters() {
    // Waiting a frame lets the SDK's event handler return before any game code runs.
    co_await engine::WaitFrame{};
    if (_adCallBackInters) {
        auto callback = _adCallBackInters;  // the callback may show another ad
        callback();
    }
}

engine::Routine AdmobModule::StartReward() {
    co_await engine::WaitFrame{};
    if (_adCallBack) {
        // The copy keeps the running function alive if it calls ShowReward, which assigns
        // _adCallBack.
        auto callback = _adCallBack;
        callback();
    }
}
