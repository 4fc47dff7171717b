#include "sdk/local_services.h"

#include "sdk/analytics_consent.h"
#include "sdk/house_ad_network.h"
#include "sdk/http_remote_config.h"
#include "sdk/local_analytics.h"
#include "sdk/scheduled_notifications.h"

namespace sdk {

Services MakeLocalServices(engine::Runtime& rt, std::shared_ptr<Settings> settings,
                           const LocalSetup& setup) {
    Services s;
    s.settings = settings;
    s.journal = setup.journal;
    // One identity for both streams, so that a store joins them.
    auto identity = std::make_shared<Identity>(setup.app, setup.platform);
    auto network = std::make_shared<HouseAdNetwork>(rt, settings);
    auto events =
        std::make_shared<EventLog>(rt, settings, LocalAnalytics::kFile, "analytics", identity);
    auto appEvents =
        std::make_shared<EventLog>(rt, settings, LocalAppEvents::kFile, "app-events", identity);
    // The player's switch and the publisher's setting; while either is off, what analytics
    // kept goes, at this start already.
    auto consent = std::make_shared<AnalyticsConsent>(rt, settings);
    events->SetConsent(consent);
    appEvents->SetConsent(consent);
    consent->Watch(events);
    consent->Watch(appEvents);
    consent->Watch(identity);
    consent->ForgetIfOff();
    s.consent = consent;
    // Lines logged before the first frame is shown are written after it.
    events->Hold();
    appEvents->Hold();
    rt.AfterFirstFrame([logs = std::vector<std::weak_ptr<EventLog>>{events, appEvents}] {
        for (const auto& weak : logs)
            if (auto log = weak.lock()) log->Release();
    });
    s.ads = network;
    s.analytics = std::make_shared<LocalAnalytics>(rt, events, setup.journal);
    s.appEvents = std::make_shared<LocalAppEvents>(rt, appEvents, setup.journal);
    s.remoteConfig = std::make_shared<HttpRemoteConfig>(
        rt, [settings] { return settings ? settings->String(setting::REMOTE_URL) : std::string(); },
        HttpRemoteConfig::kTimeoutSeconds, identity->simpleRequests());
    // The reminders live in the data folder beside the services' other files. What earlier runs
    // left with the system is taken back by a child process: after the first frame.
    auto reminders = std::make_shared<ScheduledNotificationCenter>(
        rt.files(), rt.clock(), setup.reminders, nullptr, setup.systemReminders,
        ScheduledNotificationCenter::TakeBack::Later);
    s.notifications = reminders;
    rt.AfterFirstFrame([weak = std::weak_ptr<ScheduledNotificationCenter>(reminders)] {
        if (auto center = weak.lock()) center->TakeBackFromSystem();
    });
    s.listeners = {network, events, appEvents, reminders};
    return s;
}

}  // namespace sdk
