#pragma once
// The two analytics services: one takes events with at most one named parameter, the other
// ("app events") a value to sum and a dictionary of parameters, after an initialisation of its own.
// Either may throw; callers guard.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace sdk {

class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    virtual void LogEvent(const std::string& name) = 0;
    virtual void LogEvent(const std::string& name, const std::string& parameter,
                          const std::string& value) = 0;
    virtual void LogEvent(const std::string& name, const std::string& parameter,
                          std::int64_t value) = 0;
    // The service's own predefined event for a session start.
    virtual void LogLoginEvent() = 0;
};

class AppEventsService {
public:
    using Parameters = std::map<std::string, std::string>;

    virtual ~AppEventsService() = default;
    virtual bool IsInitialized() const = 0;
    // Completes later, on the main thread between frames; `onInitComplete` runs then.
    virtual void Init(std::function<void()> onInitComplete) = 0;
    // The service's own event for the application coming to the front.
    virtual void ActivateApp() = 0;
    virtual void LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                             const std::optional<Parameters>& parameters) = 0;
};

}  // namespace sdk
