#pragma once
// Whether analytics runs: the publisher's setting analytics.enabled and the player's own switch,
// kept in the preference store. While either is off nothing is logged or uploaded, and what
// analytics kept (the event files, their upload state, the installation id) is removed.
#include <memory>
#include <string>
#include <vector>

#include "sdk/settings.h"

namespace engine {
class Runtime;
}

namespace sdk {

class EventLog;
class Identity;

class AnalyticsConsent {
  public:
    // The player's switch: "off" under this key; no value is on.
    static constexpr const char* kPrefKey = "PlenorAnalytics";
    static constexpr const char* kOff = "off";

    AnalyticsConsent(engine::Runtime& rt, std::shared_ptr<const Settings> settings);

    // The logs and the identity whose files go when analytics is off.
    void Watch(std::shared_ptr<EventLog> log);
    void Watch(std::shared_ptr<Identity> identity) { identity_ = std::move(identity); }

    bool Allowed() const { return SettingAllows() && PlayerAllows(); }
    bool SettingAllows() const;
    bool PlayerAllows() const;
    // Sets the player's switch; off removes at once what analytics kept. On again, the next line
    // starts a new installation id, so nothing of before can be joined to it.
    void SetPlayerAllows(bool on);
    // Removes what analytics kept, when it is off (at each start: a run that ended before it
    // could may have left some).
    void ForgetIfOff();

  private:
    void Forget();

    engine::Runtime& rt_;
    std::shared_ptr<const Settings> settings_;
    std::vector<std::weak_ptr<EventLog>> logs_;
    std::shared_ptr<Identity> identity_;
};

}  // namespace sdk
