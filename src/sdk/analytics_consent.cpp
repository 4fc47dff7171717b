/*
 * Combines the publisher's setting with the player's stored switch, and has the watched logs and
 * identity forget what they kept once either is off.
 */
#include "sdk/analytics_consent.h"

#include "engine/runtime.h"
#include "sdk/event_log.h"
#include "sdk/identity.h"

namespace sdk {

AnalyticsConsent::AnalyticsConsent(engine::Runtime& rt, std::shared_ptr<const Settings> settings)
    : rt_(rt), settings_(std::move(settings)) {}

void AnalyticsConsent::Watch(std::shared_ptr<EventLog> log) { logs_.push_back(std::move(log)); }

bool AnalyticsConsent::SettingAllows() const {
    // Without settings, or without a value for the key, analytics is allowed.
    return !settings_ || settings_->Bool(setting::ANALYTICS_ENABLED, true);
}

bool AnalyticsConsent::PlayerAllows() const {
    return rt_.prefs().GetString(kPrefKey) != kOff;
}

void AnalyticsConsent::SetPlayerAllows(bool on) {
    if (on == PlayerAllows()) return;
    if (on)
        rt_.prefs().DeleteKey(kPrefKey);
    else
        rt_.prefs().SetString(kPrefKey, kOff);
    // Must follow the store above: Allowed reads the switch back from the preferences.
    ForgetIfOff();
}

void AnalyticsConsent::ForgetIfOff() {
    if (!Allowed()) Forget();
}

void AnalyticsConsent::Forget() {
    // Logs are held weakly, so one already destroyed is skipped.
    for (auto& weak : logs_)
        if (auto log = weak.lock()) log->Forget();
    if (identity_) identity_->Forget(rt_.files());
}

}  // namespace sdk
