#pragma once
// The ad facade. No ad service is connected yet: requests go nowhere and nothing shows.
#include "engine/runtime.h"

class AdsController : public engine::Component {
    ENGINE_COMPONENT(AdsController)
public:
    bool IsShowInter = false;

    void RequestBanner() {}
    void SetBannerShow(bool /*isShow*/) {}
    virtual void ShowInterstitial() {}
    bool IsRewardReady() const { return false; }
    bool IsInterReady() const { return false; }
    bool IsLoadBanner() const { return false; }
};
