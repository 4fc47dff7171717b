#include "app/game_setup.h"

#include "layouts/layouts.h"
#include "services/sdk/local_services.h"

namespace app {

void InstallServices(engine::Runtime& rt, bool journal, const char* platform,
                     std::shared_ptr<sdk::NotificationSink> reminders) {
    auto settings = std::make_shared<sdk::Settings>();
    settings->Load(rt.files());
    sdk::LocalSetup setup;
#ifdef PLENOR_VERSION
    setup.app = PLENOR_VERSION;
#endif
    setup.platform = platform;
    if (journal) setup.journal = std::make_shared<sdk::EventJournal>();
    setup.reminders = std::move(reminders);
    sdk::Install(rt, sdk::MakeLocalServices(rt, std::move(settings), setup));
}

void LaunchGame(engine::Runtime& rt, std::optional<std::uint64_t> seed,
                const std::vector<std::filesystem::path>& assetRoots, bool journal,
                const char* platform, std::shared_ptr<sdk::NotificationSink> reminders) {
    if (seed) rt.random().Seed(*seed);
    for (const auto& root : assetRoots) rt.resources().AddSearchRoot(root);
    layouts::RegisterAll(rt);
    InstallServices(rt, journal, platform, std::move(reminders));
    rt.LoadStageImmediate("Launch");
}

}  // namespace app
