/*
 * Runs our own interstitial and banner ads behind the ad-network interface, with no ad server
 * involved. An ad's LoadAd queues a numbered request in the network; OnFrame decides its outcome
 * once, waits out the latency, then posts the answer to the ad's Settle, which raises the loaded
 * or failed event. Ads and the network refer to each other weakly, except that an interstitial on
 * screen is held in `showing_` until it closes or is destroyed. The serial number ties an answer
 * to the latest request, so answers to earlier ones are ignored.
 */
#include "sdk/house_ad_network.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/log.h"
#include "sdk/house_ad_views.h"

namespace sdk {

namespace {
// Slack for comparing sums of doubles with the clock: a load asked for at 0.1 with latency 0.2 is
// ready at 0.30000000000000004, and a frame at 0.3 must still count as reaching it.
constexpr double kTimeEpsilon = 1e-6;
}

// What both kinds of ad share: the weak link to the network and the numbering of loads. An ad has
// to be owned by a shared_ptr, because Load hands out shared_from_this().
class HouseAdNetwork::Ad : public std::enable_shared_from_this<HouseAdNetwork::Ad> {
  public:
    Ad(std::weak_ptr<HouseAdNetwork> network, std::string adUnitId)
        : network_(std::move(network)), adUnitId_(std::move(adUnitId)) {}
    virtual ~Ad() = default;
    // Main thread, between frames: the load numbered `serial` is over.
    virtual void Settle(std::uint64_t serial, bool filled, const std::string& why) = 0;

  protected:
    // Each call makes earlier loads stale: two calls in a row queue serials 1 and 2, both get
    // answered, and Settle accepts only 2.
    void Load() {
        auto net = network_.lock();
        if (!net) return;
        net->StartLoad(shared_from_this(), ++serial_);
    }
    // Takes back only loads still queued in the network. An answer already posted still arrives,
    // so each Settle also checks the ad's own state.
    void Cancel() {
        if (auto net = network_.lock()) net->CancelLoads(this);
    }
    // Raises on the main thread between frames, if the ad is still alive then.
    template <class F>
    void Post(F&& raise) {
        auto net = network_.lock();
        if (!net) return;
        std::weak_ptr<Ad> self = weak_from_this();
        net->rt_.Post([self, raise = std::forward<F>(raise)] {
            if (auto ad = self.lock()) raise(*ad);
        });
    }

    std::weak_ptr<HouseAdNetwork> network_;
    std::string adUnitId_;
    std::uint64_t serial_ = 0;
};

// --- interstitial ----------------------------------------------------------------------------

class HouseInterstitial final : public InterstitialAd, public HouseAdNetwork::Ad {
  public:
    using Ad::Ad;
    ~HouseInterstitial() override { TakeDown(); }

    // Loading again gives up an ad that was ready: IsLoaded turns false until the new load fills.
    void LoadAd(const AdRequest&) override {
        if (state_ == State::Showing || state_ == State::Destroyed) return;
        state_ = State::Loading;
        Load();
    }
    bool IsLoaded() const override { return state_ == State::Loaded; }

    // One load serves one showing. Close leaves the state at Closed, so another Show does nothing
    // until a new LoadAd has filled.
    void Show() override {
        auto net = network_.lock();
        if (state_ != State::Loaded || !net) return;
        state_ = State::Showing;
        net->showing_.push_back(shared_from_this());
        engine::Runtime& rt = net->rt_;
        engine::GameObject* tmpl =
            rt.resources().LoadTemplate(HouseAdNetwork::INTERSTITIAL_TEMPLATE);
        engine::GameObject* obj = tmpl ? rt.Instantiate(tmpl, nullptr) : nullptr;
        auto* view = obj ? obj->GetComponent<HouseInterstitialView>() : nullptr;
        // Posted ahead of the check for a view, so a showing that fails still reports an opening
        // as well as a closing.
        Post([](Ad& a) {
            auto& i = static_cast<HouseInterstitial&>(a);
            i.OnAdOpening.Raise(i, {});
        });
        if (!view) {
            engine::Log::Error("house ads: no interstitial view to show");
            if (obj) rt.Destroy(obj);
            // The caller still gets OnAdClosed, so a game waiting for the ad to end goes on.
            Close();
            return;
        }
        rt.DontDestroyOnLoad(obj);
        view_ = obj;
        // The view's callback holds the ad weakly; `showing_` is what keeps it alive meanwhile.
        std::weak_ptr<Ad> self = weak_from_this();
        view->Open(net->NextCard(), [self] {
            if (auto ad = self.lock()) static_cast<HouseInterstitial&>(*ad).Close();
        });
    }

    // Final: in state Destroyed, LoadAd, Show, Settle and Close all return at once. No OnAdClosed
    // is raised, even when the ad was on screen.
    void Destroy() override {
        TakeDown();
        Cancel();
        Release();
        state_ = State::Destroyed;
    }

    void Settle(std::uint64_t serial, bool filled, const std::string& why) override {
        if (serial != serial_ || state_ != State::Loading) return;
        state_ = filled ? State::Loaded : State::Failed;
        if (filled)
            OnAdLoaded.Raise(*this, {});
        else
            OnAdFailedToLoad.Raise(*this, {why});
    }

  private:
    enum class State { Idle, Loading, Loaded, Failed, Showing, Closed, Destroyed };

    void Close() {
        if (state_ != State::Showing) return;
        auto keep = shared_from_this();  // the network may hold the last reference
        state_ = State::Closed;
        TakeDown();
        Release();
        Post([](Ad& a) {
            auto& i = static_cast<HouseInterstitial&>(a);
            i.OnAdClosed.Raise(i, {});
        });
    }
    void TakeDown() {
        if (auto* obj = view_.get()) obj->runtime().Destroy(obj);
        view_ = nullptr;
    }
    // Erases nothing when the ad is not listed, so Destroy may call it in any state.
    void Release() {
        auto net = network_.lock();
        if (!net) return;
        auto& v = net->showing_;
        v.erase(std::remove_if(v.begin(), v.end(), [this](auto& p) { return p.get() == this; }),
                v.end());
    }

    State state_ = State::Idle;
    engine::ObjRef view_;
};

// --- banner ----------------------------------------------------------------------------------

class HouseBanner final : public BannerView, public HouseAdNetwork::Ad {
  public:
    HouseBanner(std::weak_ptr<HouseAdNetwork> network, std::string adUnitId, AdSize size,
                AdPosition position)
        : Ad(std::move(network), std::move(adUnitId)) {
        auto net = network_.lock();
        engine::Runtime& rt = net->rt_;
        engine::GameObject* tmpl = rt.resources().LoadTemplate(HouseAdNetwork::BANNER_TEMPLATE);
        engine::GameObject* obj = tmpl ? rt.Instantiate(tmpl, nullptr) : nullptr;
        // Without a view the banner still loads and raises its events; there is just nothing to
        // draw.
        if (!obj) {
            engine::Log::Error("house ads: no banner view");
            return;
        }
        rt.DontDestroyOnLoad(obj);
        // Stays inactive until Apply finds a filled load.
        obj->SetActive(false);
        view_ = obj;
        if (auto* v = obj->GetComponent<HouseBannerView>()) {
            v->SetHeightPixels(size.height);
            if (auto* strip = v->Strip.get(); strip && position == AdPosition::Top) {
                // Stretches the strip across the full width at the top edge, with the pivot on its
                // upper side so that its height extends downwards. Other positions keep the
                // template's layout.
                strip->transform().SetAnchors({0, 1}, {1, 1});
                strip->transform().SetPivot({0.5f, 1});
            }
        }
    }
    ~HouseBanner() override { TakeDown(); }

    void LoadAd(const AdRequest&) override {
        if (destroyed_) return;
        Load();
    }
    // Before the first fill this only records the wish, and the banner appears once Settle calls
    // Apply. A banner never hidden appears on its fill without Show.
    void Show() override {
        hidden_ = false;
        Apply();
    }
    void Hide() override {
        hidden_ = true;
        Apply();
    }
    void Destroy() override {
        destroyed_ = true;
        Cancel();
        TakeDown();
    }

    void Settle(std::uint64_t serial, bool filled, const std::string& why) override {
        if (serial != serial_ || destroyed_) return;
        // A failed reload leaves `loaded_` alone, so a card already on screen stays there.
        if (!filled) {
            OnAdFailedToLoad.Raise(*this, {why});
            return;
        }
        // Only the first fill picks a card; later ones raise OnAdLoaded again over the same card.
        if (!loaded_) {
            loaded_ = true;
            auto net = network_.lock();
            if (auto* obj = view_.get(); obj && net)
                if (auto* v = obj->GetComponent<HouseBannerView>()) v->ShowCard(net->NextCard());
        }
        Apply();
        OnAdLoaded.Raise(*this, {});
    }

  private:
    void Apply() {
        if (auto* obj = view_.get()) obj->SetActive(loaded_ && !hidden_ && !destroyed_);
    }
    void TakeDown() {
        if (auto* obj = view_.get()) obj->runtime().Destroy(obj);
        view_ = nullptr;
    }

    engine::ObjRef view_;
    bool loaded_ = false;
    bool hidden_ = false;
    bool destroyed_ = false;
};

// --- network ---------------------------------------------------------------------------------

HouseAdNetwork::HouseAdNetwork(engine::Runtime& rt, std::shared_ptr<const Settings> settings)
    : rt_(rt), settings_(std::move(settings)) {}

HouseAdNetwork::~HouseAdNetwork() = default;

// Checked when a load is settled, not when it is requested: a load asked for earlier can still
// fill if this runs before the next OnFrame.
void HouseAdNetwork::Initialize(const std::string& appId) {
    appId_ = appId;
    initialized_ = true;
}

std::shared_ptr<InterstitialAd> HouseAdNetwork::CreateInterstitial(const std::string& adUnitId) {
    lastInterstitialUnit_ = adUnitId;
    return std::make_shared<HouseInterstitial>(weak_from_this(), adUnitId);
}

std::shared_ptr<BannerView> HouseAdNetwork::CreateBanner(const std::string& adUnitId, AdSize size,
                                                         AdPosition position) {
    lastBannerUnit_ = adUnitId;
    if (size.width == AdSize::kFullWidth) size.width = rt_.screenWidth();
    return std::make_shared<HouseBanner>(weak_from_this(), adUnitId, size, position);
}

// Returns pixels. On a 1080x1920 screen at full width, 1080/4 = 270 is too narrow and 1080/3 = 360
// fits, so density is 3 and the height 50 * 3 = 150. On 1920x1080, 1920/4 = 480 gives 60 * 4 =
// 240, which the landscape limit cuts to 1080/5 = 216.
AdSize HouseAdNetwork::CurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) {
    int w = width == AdSize::kFullWidth ? rt_.screenWidth() : std::max(width, 1);
    // Without the screen's density: the largest common density that still leaves the width at
    // least 320 density-independent units, so every phone counts as a phone.
    double density = 1;
    for (double d : {4.0, 3.0, 2.0, 1.5})
        if (w / d >= 320) {
            density = d;
            break;
        }
    double widthDp = w / density;
    // The standard heights: phone banner, full banner, leaderboard.
    double heightDp = widthDp < 468 ? 50 : widthDp < 728 ? 60 : 90;
    int height = static_cast<int>(std::lround(heightDp * density));
    // In landscape the strip never takes more than a fifth of the screen.
    if (rt_.screenWidth() > rt_.screenHeight())
        height = std::min(height, std::max(1, rt_.screenHeight() / 5));
    return {w, height};
}

namespace {
std::vector<HouseInterstitialView*> ViewsOnScreen(engine::Runtime& rt) {
    std::vector<HouseInterstitialView*> out;
    // A view already marked destroyed no longer counts as showing and gets no back press.
    for (auto* v : rt.FindObjectsOfType<HouseInterstitialView>())
        if (!v->gameObject()->destroyed()) out.push_back(v);
    return out;
}
}  // namespace

bool HouseAdNetwork::FullScreenAdShowing() const { return !ViewsOnScreen(rt_).empty(); }

void HouseAdNetwork::BackPressed() {
    // The one drawn last is the one on top.
    auto views = ViewsOnScreen(rt_);
    if (!views.empty()) views.back()->Back();
}

void HouseAdNetwork::StartLoad(const std::shared_ptr<Ad>& ad, std::uint64_t serial) {
    pending_.push_back({ad, serial, rt_.time()});
}

// Also sweeps out entries whose ad is gone.
void HouseAdNetwork::CancelLoads(const Ad* ad) {
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [ad](const PendingLoad& p) {
                                      auto a = p.ad.lock();
                                      return !a || a.get() == ad;
                                  }),
                   pending_.end());
}

// Works in hundredths of a percent: a fill of 12.5 succeeds on draws below 1250. At 100 and above
// or 0 and below, no random number is used up.
bool HouseAdNetwork::DrawFill() {
    double fill = settings_ ? settings_->Number(setting::ADS_FILL, 100) : 100;
    if (fill >= 100) return true;
    if (fill <= 0) return false;
    return random_.Range(0, 10000) < fill * 100;
}

// An unsettled load is due at once, because its ready time is unknown until OnFrame has settled
// it. Infinity means nothing waits.
double HouseAdNetwork::DueAt(double now) {
    double due = std::numeric_limits<double>::infinity();
    for (const PendingLoad& p : pending_)
        if (!p.ad.expired()) due = std::min(due, p.settled ? p.readyAt : now);
    return due;
}

void HouseAdNetwork::OnFrame(double now) {
    std::vector<PendingLoad> done;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->ad.expired()) {  // nobody holds the ad any more: nothing to tell
            it = pending_.erase(it);
            continue;
        }
        if (!it->settled) {
            // Decided once; later setting changes alter neither the outcome nor the ready time.
            it->settled = true;
            bool enabled = settings_ ? settings_->Bool(setting::ADS_ENABLED, true) : true;
            it->fills = initialized_ && enabled && DrawFill();
            double latency = settings_ ? settings_->Number(setting::ADS_LATENCY, 1) : 1;
            // Counted from the request, not from this frame: asked for at 10.0 and settled at 10.5
            // with latency 1, it is ready at 11.0. With latency 0 it is finished in this same
            // pass.
            it->readyAt = it->requestedAt + latency;
        }
        if (now + kTimeEpsilon >= it->readyAt) {
            done.push_back(*it);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    if (done.empty()) return;
    bool enabled = settings_ ? settings_->Bool(setting::ADS_ENABLED, true) : true;
    for (auto& p : done) {
        std::string why = !initialized_ ? "not initialised" : !enabled ? "ads are off" : "no fill";
        // Settle raises events whose handlers may call LoadAd, which appends to `pending_`;
        // posting keeps that out of this function's loops. The weak reference lets an ad dropped
        // meanwhile go unanswered.
        rt_.Post([ad = p.ad, serial = p.serial, fills = p.fills, why] {
            if (auto a = ad.lock()) a->Settle(serial, fills, fills ? std::string() : why);
        });
    }
}

}  // namespace sdk
