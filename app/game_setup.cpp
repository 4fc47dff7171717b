/*
 * Prepares a runtime and starts the game on it. The order matters: seed, asset roots, layouts and
 * services are all in place before the launch stage is loaded.
 */
#include "app/game_setup.h"

#include "layouts/layouts.h"
#include "sdk/local_services.h"

namespace app {

void InstallServices(engine::Runtime& rt, bool journal, const char* platform,
                     const Reminders& reminders) {
    auto settings = std::make_shared<sdk::Settings>();
    // Loaded before the services are built, as they are handed these settings.
    settings->Load(rt.files());
    sdk::LocalSetup setup;
#ifdef PLENOR_VERSION
    setup.app = PLENOR_VERSION;
#endif
    setup.platform = platform;
    if (journal) setup.journal = std::make_shared<sdk::EventJournal>();
    setup.reminders = reminders.sink;
    setup.systemReminders = reminders.system;
    sdk::Install(rt, sdk::MakeLocalServices(rt, std::move(settings), setup));
}

void LaunchGame(engine::Runtime& rt, std::optional<std::uint64_t> seed,
                const std::vector<std::filesystem::path>& assetRoots, bool journal,
                const char* platform, const Reminders& reminders) {
    // Without a seed the generator is left as it was.
    if (seed) rt.random().Seed(*seed);
    for (const auto& root : assetRoots) rt.resources().AddSearchRoot(root);
    layouts::RegisterAll(rt);
    InstallServices(rt, journal, platform, reminders);
    rt.LoadStageImmediate("Launch");
}

}  // namespace app
