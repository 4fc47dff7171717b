#pragma once
// Event logging to the two analytics services at once. Every call runs inside one guard: an
// exception from either service ends the call and goes to the engine log.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "engine/runtime.h"
#include "sdk/analytics_consent.h"
#include "sdk/analytics_service.h"

class AnalyticsController : public engine::Component {
    ENGINE_COMPONENT(AnalyticsController)
public:
    // Event and parameter names go to the services as written here, so changing one starts a new
    // series there.
    static inline const std::string START_TUTORIAL_STEP = "Start_tutorial";
    static inline const std::string STEP = "Step";
    static inline const std::string WATCH_ADS = "Watch_ads";
    static inline const std::string WATCH_ADS_TYPE = "Type";
    static inline const std::string GAME_OVER = "Game_over";
    static inline const std::string SCORE = "Score";
    static inline const std::string USE_THEME = "Use_theme";
    static inline const std::string NAME = "Name";
    static inline const std::string DAILY_REWARD = "Daily_Reward";
    static inline const std::string DAY = "Day";
    static inline const std::string FINISH_TUTORIAL = "Finish_tutorial";
    static inline const std::string SPIN = "Spin";
    static inline const std::string Gem = "Gem";
    static inline const std::string Gem2 = "GemX2";
    static inline const std::string START_GAME = "Start_game";
    static inline const std::string USE_BIN = "Use_bin";

    // App events waiting for an initialisation that has not completed; past this the oldest go.
    static constexpr std::size_t MAX_WAITING_EVENTS = 1000;

    void Awake() override;

    void LogEvent(const std::string& eventName);
    void LogEvent(const std::string& eventName, const std::string& paramName, int paramValue);
    void LogEvent(const std::string& eventName, const std::string& paramName,
                  const std::string& paramValue);
    // Has no guard of its own: the LogEvent overloads call it inside theirs, while a direct caller
    // receives the exception when there is no app-events service.
    void FBLogEvent(const std::string& eventName, const std::optional<std::string>& paramName,
                    float paramValue);
    void LogInterEvent();
    void LogRewardEvent();

    // The player's switch (the main menu's): whether analytics runs, and turning it on or off.
    // Off, nothing is logged or sent and what analytics kept is removed. The publisher's
    // setting analytics.enabled false keeps it off whatever the switch says.
    bool IsAnalyticsOn() const;
    bool CanTurnAnalyticsOn() const;
    void SetAnalyticsOn(bool on);

    std::size_t waitingEvents() const { return _waiting.size(); }
    std::uint64_t droppedEvents() const { return _dropped; }

private:
    // A full copy of one app event, since the caller's strings are gone by the time the
    // initialisation completes.
    struct WaitingEvent {
        std::string eventName;
        float paramValue;
        std::optional<sdk::AppEventsService::Parameters> parameters;
    };
    // The body is in the .cpp file, so the template can be used only from there.
    template <class F>
    void Guarded(const char* what, F&& f);
    void SendWaiting(const std::weak_ptr<WaitingEvent>& waiting);
    sdk::AnalyticsService& Analytics();
    sdk::AppEventsService& AppEvents();

    std::shared_ptr<sdk::AnalyticsConsent> _consent;
    std::shared_ptr<sdk::AnalyticsService> _analytics;
    std::shared_ptr<sdk::AppEventsService> _appEvents;
    // Oldest first. The entries are shared pointers so that completion steps can refer to them
    // weakly.
    std::deque<std::shared_ptr<WaitingEvent>> _waiting;
    std::uint64_t _dropped = 0;
};
