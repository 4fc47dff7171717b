#pragma once
// An ad network the test drives by hand: it records what it is asked and raises events only
// when told.
#include <memory>
#include <string>
#include <vector>

#include "sdk/ad_network.h"

namespace fake {

struct Interstitial : sdk::InterstitialAd {
    std::string unit;
    int loads = 0, shows = 0;
    bool loaded = false, destroyed = false;
    void LoadAd(const sdk::AdRequest&) override { ++loads; }
    bool IsLoaded() const override { return loaded; }
    void Show() override {
        ++shows;
        loaded = false;
    }
    void Destroy() override { destroyed = true; }
};

struct Banner : sdk::BannerView {
    std::string unit;
    sdk::AdSize size;
    int loads = 0;
    bool shown = true, destroyed = false;
    std::vector<std::string>* calls = nullptr;
    void LoadAd(const sdk::AdRequest&) override { ++loads; }
    void Show() override { shown = true; }
    void Hide() override { shown = false; }
    void Destroy() override {
        destroyed = true;
        calls->push_back("destroy banner " + std::to_string(index));
    }
    int index = 0;
};

struct Network : sdk::AdNetwork {
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<Interstitial>> interstitials;
    std::vector<std::shared_ptr<Banner>> banners;

    void Initialize(const std::string& appId) override { calls.push_back("init " + appId); }
    void SetiOSAppPauseOnBackground(bool pause) override {
        calls.push_back(std::string("ios pause ") + (pause ? "on" : "off"));
    }
    std::shared_ptr<sdk::InterstitialAd> CreateInterstitial(const std::string& unit) override {
        auto i = std::make_shared<Interstitial>();
        i->unit = unit;
        interstitials.push_back(i);
        calls.push_back("interstitial " + unit);
        return i;
    }
    std::shared_ptr<sdk::BannerView> CreateBanner(const std::string& unit, sdk::AdSize size,
                                                  sdk::AdPosition) override {
        auto b = std::make_shared<Banner>();
        b->unit = unit;
        b->size = size;
        b->calls = &calls;
        b->index = static_cast<int>(banners.size());
        banners.push_back(b);
        calls.push_back("create banner " + std::to_string(b->index));
        return b;
    }
    sdk::AdSize CurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) override {
        return {width, 50};
    }
    int liveBanners() const {
        int n = 0;
        for (auto& b : banners) n += !b->destroyed;
        return n;
    }
};

}  // namespace fake
