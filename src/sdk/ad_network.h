#pragma once
// The advertising SDK as the game sees it: interstitials, banner views and rewarded videos
// created by an ad network. Every event is raised on the main thread, between frames.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sdk {

// What is sent with a load. The game sends the default request: nothing added.
struct AdRequest {
    std::vector<std::string> keywords;
    std::vector<std::string> testDevices;
};

struct AdEventArgs {};
struct AdFailedToLoadEventArgs {
    std::string message;
};
struct Reward {
    std::string type;
    double amount = 0;
};

// A list of handlers, raised in the order they were added.
template <class Sender, class Args>
class AdEvent {
public:
    using Handler = std::function<void(Sender& sender, const Args& args)>;
    AdEvent& operator+=(Handler h) {
        handlers_.push_back(std::move(h));
        return *this;
    }
    void Raise(Sender& sender, const Args& args) const {
        auto handlers = handlers_;  // a handler may add another
        for (auto& h : handlers) h(sender, args);
    }
    std::size_t size() const { return handlers_.size(); }

private:
    std::vector<Handler> handlers_;
};

// Pixels of the screen; a width of kFullWidth is the screen's width.
struct AdSize {
    static constexpr int kFullWidth = -1;
    int width = 0;
    int height = 0;
};

enum class AdPosition { Top, Bottom };
enum class ScreenOrientation { Portrait, Landscape };

class InterstitialAd {
public:
    virtual ~InterstitialAd() = default;
    AdEvent<InterstitialAd, AdEventArgs> OnAdLoaded;
    AdEvent<InterstitialAd, AdFailedToLoadEventArgs> OnAdFailedToLoad;
    AdEvent<InterstitialAd, AdEventArgs> OnAdOpening;
    AdEvent<InterstitialAd, AdEventArgs> OnAdClosed;
    AdEvent<InterstitialAd, AdEventArgs> OnAdLeavingApplication;

    virtual void LoadAd(const AdRequest& request) = 0;
    // Loaded and not yet shown: an interstitial is shown once.
    virtual bool IsLoaded() const = 0;
    virtual void Show() = 0;
    // Takes it off screen without a closed event and releases it.
    virtual void Destroy() = 0;
};

class BannerView {
public:
    virtual ~BannerView() = default;
    AdEvent<BannerView, AdEventArgs> OnAdLoaded;
    AdEvent<BannerView, AdFailedToLoadEventArgs> OnAdFailedToLoad;
    AdEvent<BannerView, AdEventArgs> OnAdOpening;
    AdEvent<BannerView, AdEventArgs> OnAdClosed;
    AdEvent<BannerView, AdEventArgs> OnAdLeavingApplication;

    // A view that loads is displayed at once at its position, unless it was hidden.
    virtual void LoadAd(const AdRequest& request) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Destroy() = 0;
};

class RewardBasedVideoAd {
public:
    virtual ~RewardBasedVideoAd() = default;
    AdEvent<RewardBasedVideoAd, AdEventArgs> OnAdLoaded;
    AdEvent<RewardBasedVideoAd, AdFailedToLoadEventArgs> OnAdFailedToLoad;
    AdEvent<RewardBasedVideoAd, AdEventArgs> OnAdOpening;
    AdEvent<RewardBasedVideoAd, AdEventArgs> OnAdStarted;
    AdEvent<RewardBasedVideoAd, AdEventArgs> OnAdClosed;
    AdEvent<RewardBasedVideoAd, Reward> OnAdRewarded;
    AdEvent<RewardBasedVideoAd, AdEventArgs> OnAdLeavingApplication;

    virtual void LoadAd(const AdRequest& request, const std::string& adUnitId) = 0;
    virtual bool IsLoaded() const = 0;
    virtual void Show() = 0;
};

class AdNetwork {
public:
    virtual ~AdNetwork() = default;
    virtual void Initialize(const std::string& appId) = 0;
    // Pauses the application while a full-screen ad covers it; honoured on iOS only.
    virtual void SetiOSAppPauseOnBackground(bool pause) = 0;

    virtual std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) = 0;
    virtual std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId, AdSize size,
                                                     AdPosition position) = 0;
    // The anchored adaptive banner size for the screen in its current orientation; `width` in
    // pixels, or AdSize::kFullWidth.
    virtual AdSize CurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) = 0;

    // A full-screen ad of this network covers the game: keys are the ad's, not the game's.
    virtual bool FullScreenAdShowing() const { return false; }
    // The back key (Esc) while one shows: it closes once its close button is there, as a
    // phone's back button closes it.
    virtual void BackPressed() {}
};

}  // namespace sdk
