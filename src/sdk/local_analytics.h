#pragma once
// The analytics services of this machine: each event becomes one envelope line in the data folder
// (`analytics/events.jsonl`, `analytics/app-events.jsonl`), uploaded when a collector is set. The
// event's parameters go in `params`; app events put their value to sum in `value` (0 without
// one), analytics events null.
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/analytics_service.h"
#include "sdk/event_log.h"

namespace sdk {

class LocalAnalytics final : public AnalyticsService {
public:
    static constexpr const char* kFile = "analytics/events.jsonl";
    static constexpr const char* kLoginEvent = "login";

    LocalAnalytics(engine::Runtime& rt, std::shared_ptr<EventLog> log,
                   std::shared_ptr<EventJournal> journal = nullptr);

    void LogEvent(const std::string& name) override;
    void LogEvent(const std::string& name, const std::string& parameter,
                  const std::string& value) override;
    void LogEvent(const std::string& name, const std::string& parameter,
                  std::int64_t value) override;
    void LogLoginEvent() override;

private:
    void Write(const std::string& name, nlohmann::ordered_json params);

    std::shared_ptr<EventLog> log_;
    std::shared_ptr<EventJournal> journal_;
};

class LocalAppEvents final : public AppEventsService {
public:
    static constexpr const char* kFile = "analytics/app-events.jsonl";
    static constexpr const char* kActivateEvent = "activate_app";

    LocalAppEvents(engine::Runtime& rt, std::shared_ptr<EventLog> log,
                   std::shared_ptr<EventJournal> journal = nullptr);

    bool IsInitialized() const override { return *initialized_; }
    // Completes at the start of the next frame.
    void Init(std::function<void()> onInitComplete) override;
    void ActivateApp() override;
    // Throws std::logic_error before the initialisation has completed.
    void LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                     const std::optional<Parameters>& parameters) override;

private:
    void Write(const std::string& name, std::optional<float> valueToSum,
               const std::optional<Parameters>& parameters);

    engine::Runtime& rt_;
    std::shared_ptr<EventLog> log_;
    std::shared_ptr<EventJournal> journal_;
    // Shared with posted completions, which may outlive the service.
    std::shared_ptr<bool> initialized_ = std::make_shared<bool>(false);
};

}  // namespace sdk
