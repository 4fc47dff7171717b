// The game in a browser page: the web backend, its stores on the page's storage, the assets the
// page packed, and the questions the page may ask (the driver's state, where a drag goes).
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/game_setup.h"
#include "app/game_state.h"
#include "game/play_controller.h"
#include "document/preference.h"
#include "layouts/layouts.h"
#include "platform/host/letterbox.h"
#include "platform/web/browser_data_files.h"
#include "platform/web/local_storage_store.h"
#include "platform/web/web_main_loop.h"
#include "platform/web/web_platform.h"
#include "platform/web/web_storage_area.h"
#include "sdk/services.h"
#include "sdk/settings.h"
#include "shell/dialog_game_over.h"
#include "shell/dialog_manager.h"
#include "shell/screen_manager.h"

namespace {

// Where the page's packer puts assets/ and the synthesised sounds.
constexpr const char* kAssets = "/assets";

// The publisher's settings.json is the page's settings file; the last one seen stays for a start
// without network.
void TakePublishedSettings(engine::DataFiles& files, const platform::PageStart& page) {
    using S = platform::PageStart::Settings;
    if (page.settings == S::Present) files.Write(sdk::Settings::kFileName, page.settingsText);
    if (page.settings == S::Absent) files.Remove(sdk::Settings::kFileName);
}

platform::WebGame Start(const platform::PageStart& page) {
    platform::WebGame game;
    // The layout is built for the game's screen once; later sizes of the page fit it in.
    const platform::ScreenSize screen = platform::PortraitScreen(page.canvasW, page.canvasH);
    game.runtime = std::make_unique<engine::Runtime>(screen.w, screen.h);
    engine::Runtime& rt = *game.runtime;
    auto owned = std::make_unique<platform::WebPlatform>(rt.mainQueue());
    platform::WebPlatform* web = owned.get();
    // The backend comes first: what the launch layout creates uses its capabilities at once.
    rt.SetPlatform(std::move(owned));
    rt.SetPrefStore(std::make_unique<platform::LocalStorageStore>(platform::PageStorage()));
    // The services' files in IndexedDB: their logs never take the saved game's room.
    rt.SetDataFiles(std::make_unique<platform::BrowserDataFiles>(platform::PageFiles()));
    TakePublishedSettings(rt.files(), page);
    // The page's state reads the events' journal, which keeps only its newest names.
    app::LaunchGame(rt, std::nullopt, {kAssets}, true, "web",
                    {web->MakeNotificationSink(), nullptr});
    // A hidden page runs no frames; the services' frame work still shows a reminder falling due.
    game.session.background = [&rt] { sdk::Step(rt); };

    // Esc opens and closes the pause dialog; it never ends a game in a browser tab (the keys'
    // controller quits from the menu only where it is told to).
    game.session.backdrop = layouts::BACKDROP;
    game.queries["state"] = [&rt, web](const std::string&) {
        nlohmann::json j = nlohmann::json::object();
        app::AddGameState(rt, j);
        nlohmann::json sounds = nlohmann::json::array();
        for (auto& s : web->TakeSounds()) sounds.push_back(s);
        j["sounds"] = sounds;
        j["opened"] = web->TakeOpened();
        nlohmann::json delivered = nlohmann::json::array();
        for (auto& n : web->TakeDelivered())
            delivered.push_back({{"title", n.title}, {"text", n.text}, {"channel", n.channel}});
        j["notificationsDelivered"] = delivered;
        j["time"] = rt.time();
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // "P C": where a finger picks offered piece P up and lets it go over board cell C.
    game.queries["drag_path"] = [&rt](const std::string& argument) {
        std::istringstream in(argument);
        long long piece = -1;
        int cell = -1;
        in >> piece >> cell;
        std::string error;
        auto path = app::PieceDragPath(rt, piece, cell, error);
        if (!path) return nlohmann::json{{"error", error}}.dump();
        return nlohmann::json{{"start", {path->start.x, path->start.y}},
                              {"end", {path->end.x, path->end.y}}}
            .dump();
    };
    // What the page's live region says and when its reminders' button shows: the score, the
    // best, whether the game is over, the stage. Takes nothing from the driver's state.
    game.queries["announce"] = [&rt](const std::string&) {
        PlayController* pc = app::OpenPlay(rt);
        bool over = false;
        if (auto* dm = rt.Find<DialogManager>())
            for (auto& ref : dm->ListDialogs)
                if (Popup* p = ref.get();
                    p && p->gameObject()->activeSelf() && dynamic_cast<DialogGameOver*>(p))
                    over = true;
        auto* sm = rt.Find<ScreenManager>();
        const StateGame stage = sm ? sm->stateGame : StateGame::LOAD;
        return nlohmann::json{{"score", pc ? nlohmann::json(pc->score()) : nlohmann::json(nullptr)},
                              {"best", Preference::Instance(rt).DataGame.HighScore},
                              {"over", over},
                              {"stage", stage == StateGame::MAIN   ? "MAIN"
                                        : stage == StateGame::PLAY ? "PLAY"
                                                                   : "LOAD"}}
            .dump();
    };
    // "NAME": where a finger taps the active button of that name.
    game.queries["button"] = [&rt](const std::string& name) {
        auto centre = app::ButtonCentre(rt, name);
        if (!centre) return nlohmann::json{{"error", "no active button named " + name}}.dump();
        return nlohmann::json{{"at", {centre->x, centre->y}}}.dump();
    };
    return game;
}

}  // namespace

int main() {
    platform::RunWebPage(Start);
    return 0;
}
