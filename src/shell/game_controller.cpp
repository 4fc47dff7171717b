/*
 * Sets up the root of the application. Awake finds the long-lived controllers among its children
 * and publishes them in static references that other shell code reads, and Start keeps the object
 * alive across stage loads. The pause and quit notifications share one helper, which writes the
 * preferences unless the play stage is about to. The two link builders join the store host to an
 * escaped identifier.
 */
#include "shell/game_controller.h"

#include <cctype>

#include "engine/log.h"
#include "feedback/effect_controller.h"
#include "game/play_controller.h"
#include "game/preference.h"
#include "services/ads_controller.h"
#include "services/analytics_controller.h"
#include "shell/audio_controller.h"
#include "shell/dialog_manager.h"
#include "shell/screen_manager.h"

engine::Ref<::DialogManager> GameController::DialogManager;
engine::Ref<::ScreenManager> GameController::ScreenManager;
engine::Ref<::AudioController> GameController::AudioController;
engine::Ref<::AdsController> GameController::AdsController;
engine::Ref<::AnalyticsController> GameController::AnalyticsController;
engine::Ref<::EffectController> GameController::EffectController;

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
    // Layout units per screen pixel: a screen 1080 pixels wide gives 720 / 1080, about 0.67.
    CanvasScale = SCREEN_GRAPHIC_WIDTH / static_cast<float>(rt.screenWidth());
    engine::Log::SetEnabled(false);
    engine::GameObject* self = gameObject();
    // The leading :: is needed in these calls: inside this class the bare names mean the static
    // members, not the types.
    DialogManager = self->GetComponentInChildren<::DialogManager>(true);
    ScreenManager = self->GetComponentInChildren<::ScreenManager>(true);
    AudioController = self->GetComponentInChildren<::AudioController>(true);
    AdsController = self->GetComponentInChildren<::AdsController>(true);
    AnalyticsController = self->GetComponentInChildren<::AnalyticsController>(true);
    EffectController = self->GetComponentInChildren<::EffectController>(true);
}

void GameController::Start() {
    runtime().SetNeverSleep(true);
    runtime().DontDestroyOnLoad(gameObject());
}

namespace {
// During a running game the play stage captures the game and writes the document on the same
// notification; a write here as well would store the document only for it to be replaced at once.
void SaveUnlessThePlayStageDoes() {
    auto* screens = GameController::ScreenManager.get();
    auto* play = screens ? screens->PlayController.get() : nullptr;
    // With no screen manager or no play stage, play is null and the save falls through to the line
    // below.
    if (play && play->SavesOnNotification()) return;
    Preference::Instance().SaveData();
}
}  // namespace

void GameController::OnApplicationPause(bool) { SaveUnlessThePlayStageDoes(); }

void GameController::OnApplicationQuit() { SaveUnlessThePlayStageDoes(); }
