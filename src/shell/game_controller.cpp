#include "shell/game_controller.h"

#include <cctype>

#include "engine/log.h"
#include "document/preference.h"
#include "shell/screen_manager.h"
#include "shell/stage_controller.h"

namespace {
// Identifiers travel in a query string: keep only what an identifier can hold.
std::string QueryValue(const std::string& s) {
    std::string out;
    // Unsigned, because isalnum is undefined for most negative values and c >> 4 has to stay
    // within 0 to 15 to index hex.
    for (unsigned char c : s)
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') out += static_cast<char>(c);
        else {
            // The high half of the byte gives the first digit and the low half the second: a
            // space, 0x20, becomes %20, and 0xE9 becomes %E9.
            static const char* hex = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    return out;
}
}  // namespace

std::string GameController::LinkGame() const {
    return StoreHost + "/store/apps/details?id=" + QueryValue(PackageId);
}

std::string GameController::LinkStore() const {
    return StoreHost + "/store/apps/dev?id=" + QueryValue(DeveloperId);
}

void GameController::Awake() {
    auto& rt = runtime();
    rt.SetTargetFrameRate(60);
    CanvasScale = SCREEN_GRAPHIC_WIDTH / static_cast<float>(rt.screenWidth());
    engine::Log::SetEnabled(false);
    rt.Register(this);
}

void GameController::Start() {
    runtime().SetNeverSleep(true);
    runtime().DontDestroyOnLoad(gameObject());
}

namespace {
// During a running game the play stage captures the game and writes the document on the same
// notification; a write here as well would store the document only for it to be replaced at once.
void SaveUnlessThePlayStageDoes(engine::Runtime& rt) {
    auto* screens = rt.Find<ScreenManager>();
    auto* stage = screens ? screens->currentStage.get() : nullptr;
    if (stage && stage->SavesOnNotification()) return;
    Preference::Instance(rt).SaveData();
}
}  // namespace

void GameController::OnApplicationPause(bool) { SaveUnlessThePlayStageDoes(runtime()); }

void GameController::OnApplicationQuit() { SaveUnlessThePlayStageDoes(runtime()); }
