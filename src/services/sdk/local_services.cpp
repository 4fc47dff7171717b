/*
 * Builds the local services and wires them together: both event logs share one settings object and
 * both analytics services one journal, yet each service writes to its own file.
 */
#include "services/sdk/local_services.h"

#include "services/sdk/house_ad_network.h"
#include "services/sdk/http_remote_config.h"
#include "services/sdk/local_analytics.h"

namespace sdk {

Services MakeLocalServices(engine::Runtime& rt, std::shared_ptr<Settings> settings,
                           std::shared_ptr<EventJournal> journal) {
    Services s;
    s.settings = settings;
    s.journal = journal;
    auto network = std::make_shared<HouseAdNetwork>(rt, settings);
    auto events = std::make_shared<EventLog>(rt, settings, LocalAnalytics::kFile, "analytics");
    auto appEvents = std::make_shared<EventLog>(rt, settings, LocalAppEvents::kFile, "app-events");
    s.ads = network;
    s.analytics = std::make_shared<LocalAnalytics>(rt, events, journal);
    s.appEvents = std::make_shared<LocalAppEvents>(rt, appEvents, journal);
    s.remoteConfig = std::make_shared<HttpRemoteConfig>(
        rt, [settings] { return settings ? settings->String(setting::REMOTE_URL) : std::string(); });
    // The logs upload only from their frame and pause callbacks; left out of this list, they would
    // still write lines but send none.
    s.listeners = {network, events, appEvents};
    return s;
}

}  // namespace sdk
