#include "app/game_setup.h"

#include "layouts/layouts.h"
#include "services/sdk/local_services.h"

namespace app {

void InstallServices(engine::Runtime& rt, bool journal) {
    auto settings = std::make_shared<sdk::Settings>();
    settings->Load(rt.files());
    sdk::Install(rt, sdk::MakeLocalServices(rt, std::move(settings),
                                            journal ? std::make_shared<sdk::EventJournal>()
                                                    : nullptr));
}

void LaunchGame(engine::Runtime& rt, std::optional<std::uint64_t> seed,
                const std::vector<std::filesystem::path>& assetRoots, bool journal) {
    if (seed) rt.random().Seed(*seed);
    for (const auto& root : assetRoots) rt.resources().AddSearchRoot(root);
    layouts::RegisterAll(rt);
    InstallServices(rt, journal);
    rt.LoadStageImmediate("Launch");
}

}  // namespace app
