#pragma once
// Event logging. No analytics service is connected yet: events are dropped.
#include <string>

#include "shell/base_controller.h"

class AnalyticsController : public BaseController {
    ENGINE_COMPONENT(AnalyticsController)
public:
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

    void Start() override {}
    void LogEvent(const std::string& /*eventName*/) {}
    void LogEvent(const std::string& /*eventName*/, const std::string& /*paramName*/,
                  int /*paramValue*/) {}
    void LogEvent(const std::string& /*eventName*/, const std::string& /*paramName*/,
                  const std::string& /*paramValue*/) {}
    void LogInterEvent() {}
    void LogRewardEvent() {}
};
