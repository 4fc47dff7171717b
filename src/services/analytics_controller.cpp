/*
 * Sends game events to the analytics service first and the app-events service second, inside a
 * guard that turns exceptions into log lines. Awake fetches both services and the consent object,
 * so it has to run before anything is logged. While the app-events service is not initialised, its
 * events wait in _waiting, and the completion of an Init call sends them on through SendWaiting.
 * The on/off switch is passed to the consent object.
 */
#include "services/analytics_controller.h"

#include <algorithm>
#include <stdexcept>

#include "engine/log.h"
#include "sdk/services.h"

// Runs f before returning, which is why callers may capture their arguments by reference. An
// exception skips the rest of f: if the first service throws, the second does not get that event.
template <class F>
void AnalyticsController::Guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("analytics: ") + what + ": " + e.what());
    } catch (...) {
        engine::Log::Error(std::string("analytics: ") + what + ": unknown error");
    }
}

sdk::AnalyticsService& AnalyticsController::Analytics() {
    // Throws instead of returning null, so callers need no check of their own; call it inside
    // Guarded, where a missing service becomes a log line.
    if (!_analytics) throw std::runtime_error("no analytics service");
    return *_analytics;
}

sdk::AppEventsService& AnalyticsController::AppEvents() {
    if (!_appEvents) throw std::runtime_error("no app-events service");
    return *_appEvents;
}

void AnalyticsController::Awake() {
    runtime().Register(this);
    if (sdk::Services* services = sdk::Find(runtime())) {
        _analytics = services->analytics;
        _appEvents = services->appEvents;
        _consent = services->consent;
    }
    Guarded("start", [this] {
        sdk::AppEventsService& appEvents = AppEvents();
        if (appEvents.IsInitialized()) {
            appEvents.ActivateApp();
        } else {
            // The service may store this step; a shared pointer in it would make the service keep
            // itself alive.
            std::weak_ptr<sdk::AppEventsService> service = _appEvents;
            engine::Ref<AnalyticsController> self = this;
            appEvents.Init([self, service] {
                auto s = service.lock();
                if (!self || !s) return;
                // Init may complete after the outer guard has returned, so the step needs a guard
                // of its own.
                self->Guarded("activation", [&] { s->ActivateApp(); });
            });
        }
        Analytics().LogLoginEvent();
    });
}

void AnalyticsController::LogEvent(const std::string& eventName) {
    Guarded(eventName.c_str(), [&] {
        Analytics().LogEvent(eventName);
        FBLogEvent(eventName, std::nullopt, 0);
    });
}

void AnalyticsController::LogEvent(const std::string& eventName, const std::string& paramName,
                                   int paramValue) {
    Guarded(eventName.c_str(), [&] {
        Analytics().LogEvent(eventName, paramName, static_cast<std::int64_t>(paramValue));
        // A float holds whole numbers exactly up to 16777216; 16777217 would arrive as 16777216.
        FBLogEvent(eventName, paramName, static_cast<float>(paramValue));
    });
}

void AnalyticsController::LogEvent(const std::string& eventName, const std::string& paramName,
                                   const std::string& paramValue) {
    Guarded(eventName.c_str(), [&] {
        Analytics().LogEvent(eventName, paramName, paramValue);
        // The text value goes into the event's name: "Watch_ads" with "reward" is sent as
        // "Watch_ads_reward" with the parameter "Type", then as plain "Watch_ads", which counts
        // both kinds together.
        FBLogEvent(eventName + "_" + paramValue, paramName, 0);
        FBLogEvent(eventName, std::nullopt, 0);
    });
}

void AnalyticsController::FBLogEvent(const std::string& eventName,
                                     const std::optional<std::string>& paramName,
                                     float paramValue) {
    std::optional<sdk::AppEventsService::Parameters> parameters;
    // The entry's value is the parameter's name, not the number.
    if (paramName) parameters = sdk::AppEventsService::Parameters{{*paramName, *paramName}};
    sdk::AppEventsService& appEvents = AppEvents();
    if (appEvents.IsInitialized()) {
        appEvents.LogAppEvent(eventName, paramValue, parameters);
        return;
    }
    // Each event starts an initialisation of its own and is sent by its completion step. The
    // event waits here, not in the step, so that a service that never completes cannot keep
    // more than MAX_WAITING_EVENTS of them.
    auto waiting = std::make_shared<WaitingEvent>(WaitingEvent{eventName, paramValue, parameters});
    _waiting.push_back(waiting);
    // Checked after adding: with 1000 waiting, the new event makes 1001 and the front one goes.
    // Its Init step then finds an expired pointer and sends nothing.
    if (_waiting.size() > MAX_WAITING_EVENTS) {
        _waiting.pop_front();
        ++_dropped;
        engine::Log::Error("analytics: an app event waiting for initialisation was dropped (" +
                           std::to_string(_dropped) + " so far)");
    }
    engine::Ref<AnalyticsController> self = this;
    std::weak_ptr<WaitingEvent> weak = waiting;
    appEvents.Init([self, weak] {
        if (self) self->SendWaiting(weak);
    });
}

void AnalyticsController::SendWaiting(const std::weak_ptr<WaitingEvent>& weak) {
    auto waiting = weak.lock();
    if (!waiting) return;  // dropped while it waited
    // Found by identity, since older events may have been dropped or sent in another order. The
    // local pointer keeps the event alive for the call below, and an event whose sending throws is
    // not tried again.
    _waiting.erase(std::remove(_waiting.begin(), _waiting.end(), waiting), _waiting.end());
    Guarded(waiting->eventName.c_str(), [&] {
        AppEvents().LogAppEvent(waiting->eventName, waiting->paramValue, waiting->parameters);
    });
}

void AnalyticsController::LogInterEvent() {
    LogEvent(WATCH_ADS, WATCH_ADS_TYPE, std::string("interstitial"));
}

void AnalyticsController::LogRewardEvent() {
    LogEvent(WATCH_ADS, WATCH_ADS_TYPE, std::string("reward"));
}

// Without a consent object nothing can forbid analytics, so it counts as on.
bool AnalyticsController::IsAnalyticsOn() const { return !_consent || _consent->Allowed(); }

bool AnalyticsController::CanTurnAnalyticsOn() const {
    // Asks about the setting alone, so it can be true while the player has analytics switched off.
    return !_consent || _consent->SettingAllows();
}

void AnalyticsController::SetAnalyticsOn(bool on) {
    if (_consent) _consent->SetPlayerAllows(on);
}
