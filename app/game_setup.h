#pragma once
// What every backend does once its runtime has its platform and its stores: the random seed,
// the assets, the layouts, the services and the launch stage.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/runtime.h"
#include "notify/notifications.h"

namespace app {

// The backend's part in the reminders: what shows one while the game runs, and the system's
// scheduler that shows them while it is closed. Either may be null.
struct Reminders {
    std::shared_ptr<sdk::NotificationSink> sink;
    std::shared_ptr<sdk::SystemReminders> system;
};

// The SDK implementations that work on this machine and in the browser, with the settings from
// the data files. `journal`: keep the names of the events for the driver's or the page's state.
// `platform` ("desktop", "web", "headless") goes in every analytics line.
void InstallServices(engine::Runtime& rt, bool journal, const char* platform,
                     const Reminders& reminders);

void LaunchGame(engine::Runtime& rt, std::optional<std::uint64_t> seed,
                const std::vector<std::filesystem::path>& assetRoots, bool journal,
                const char* platform, const Reminders& reminders);

}  // namespace app
