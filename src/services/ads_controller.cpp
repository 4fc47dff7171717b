/*
 * Passes the game's ad calls on to the AdmobModule behind the reference, and does nothing or
 * answers false when that reference is empty.
 */
#include "services/ads_controller.h"

void AdsController::RequestBanner() {
    if (auto* m = AdmobModule.get()) m->LoadBanner();
}

void AdsController::SetBannerShow(bool isShow) {
    auto* m = AdmobModule.get();
    if (!m || !m->_bannerView) return;
    if (isShow)
        m->_bannerView->Show();
    else
        m->_bannerView->Hide();
}

// Shows an interstitial if one is loaded; otherwise it requests one and returns, so this moment
// passes without an ad and a later call can show it.
void AdsController::ShowInterstitial() {
    auto* m = AdmobModule.get();
    if (!m) return;
    if (!IsInterReady()) {
        m->RequestInterstitial();
        return;
    }
    // Set before the show, so that a handler raised during it already finds the flag set.
    IsShowInter = true;
    m->ShowInterstitial(nullptr);
}

bool AdsController::IsRewardReady() const {
    auto* m = AdmobModule.get();
    return m && m->_rewardedAds && m->_rewardedAds->IsLoaded();
}

bool AdsController::IsInterReady() const {
    auto* m = AdmobModule.get();
    return m && m->_interstitial && m->_interstitial->IsLoaded();
}

bool AdsController::IsLoadBanner() const {
    auto* m = AdmobModule.get();
    return m && m->IsLoadBanner;
}

bool AdsController::HasBannerView() const {
    auto* m = AdmobModule.get();
    return m && m->_bannerView;
}

bool AdsController::FullScreenAdShowing() const {
    auto* m = AdmobModule.get();
    return m && m->FullScreenAdShowing();
}

void AdsController::BackPressed() {
    if (auto* m = AdmobModule.get()) m->BackPressed();
}
