#pragma once
// The ad facade the game talks to: it forwards to its AdmobModule and remembers whether it put an
// interstitial on screen, so that the next resume skips its own.
#include "engine/runtime.h"
#include "services/admob_module.h"

class AdsController : public engine::Component {
    ENGINE_COMPONENT(AdsController)
public:
    engine::Ref<::AdmobModule> AdmobModule;
    bool IsShowInter = false;

    void Awake() override { runtime().Register(this); }

    void RequestBanner();
    void SetBannerShow(bool isShow);
    // Virtual so that tests can count the ad moments.
    virtual void ShowInterstitial();
    bool IsRewardReady() const;
    bool IsInterReady() const;
    bool IsLoadBanner() const;

    // A full-screen ad covers the game: keys go to it, and Esc closes it once it may.
    bool FullScreenAdShowing() const;
    void BackPressed();

    // What the driver reports: no banner view, or whether the one there is on screen.
    bool HasBannerView() const;
};
