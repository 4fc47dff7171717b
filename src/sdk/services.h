#pragma once
// The SDK implementations of one run, chosen by the app's wiring before the launch layout is
// built, and found by the service controllers at their creation. They live on a scene object of
// their own that survives every stage, so they end with the runtime.
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "sdk/ad_network.h"
#include "sdk/analytics_service.h"
#include "notify/notifications.h"
#include "sdk/remote_config.h"
#include "sdk/settings.h"

namespace sdk {

// Work an implementation does on the frame loop: timers, batches.
class FrameListener {
  public:
    virtual ~FrameListener() = default;
    virtual void OnFrame(double /*gameTime*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}
    // After OnFrame: the game time by which the next one has work (a timer falls due);
    // infinity while only something that wakes the game anyway (an answer, a call) can bring
    // some. A backend that sleeps wakes for the earliest of them.
    virtual double DueAt(double /*gameTime*/) { return std::numeric_limits<double>::infinity(); }
    // The run ends and no frame follows: the last work starts now.
    virtual void Finish() {}
    // Work under way that the process should wait for before it ends.
    virtual bool Busy() const { return false; }
};

// Names of the events the analytics services took, for the headless driver; the oldest go
// first once it holds kMax.
class EventJournal {
  public:
    static constexpr std::size_t kMax = 10000;
    void Record(std::string name) {
        if (names_.size() == kMax) names_.pop_front();
        names_.push_back(std::move(name));
    }
    std::vector<std::string> Drain() {
        std::vector<std::string> out(names_.begin(), names_.end());
        names_.clear();
        return out;
    }

  private:
    std::deque<std::string> names_;
};

class AnalyticsConsent;

struct Services {
    std::shared_ptr<Settings> settings;
    // Whether analytics runs, and the player's switch for it; null: always.
    std::shared_ptr<AnalyticsConsent> consent;
    std::shared_ptr<AdNetwork> ads;
    std::shared_ptr<AnalyticsService> analytics;
    std::shared_ptr<AppEventsService> appEvents;
    std::shared_ptr<RemoteConfig> remoteConfig;
    std::shared_ptr<NotificationCenter> notifications;
    std::shared_ptr<EventJournal> journal;  // null outside the headless driver
    std::vector<std::shared_ptr<FrameListener>> listeners;
};

class SdkHost : public engine::Component {
    ENGINE_COMPONENT(SdkHost)
  public:
    Services services;
    void Awake() override { runtime().Register(this); }
    void Update() override { Step(); }
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    // The implementations' work of one frame, at the runtime's time.
    void Step();

  private:
    // The listeners of the frame being stepped, as they were when it began (one may add or
    // remove another); kept between frames while the list stays the same, so that a frame
    // neither allocates nor changes a reference count.
    decltype(Services::listeners) stepping_;
    bool inStep_ = false;
};

// Replaces what an earlier Install put in this runtime.
Services& Install(engine::Runtime& rt, Services services);
// Null when nothing was installed.
Services* Find(engine::Runtime& rt);
// The implementations' frame work outside a frame, for a backend that runs none for a while (a
// hidden page): what fell due meanwhile (a reminder) still happens.
void Step(engine::Runtime& rt);
// At the end of a process, once the game has quit and its window is gone: the implementations'
// last work (the analytics' last batch) starts, and its answers are taken as they come, for at
// most `seconds`. True when nothing was left under way.
bool FinishWork(engine::Runtime& rt, double seconds);

}  // namespace sdk
