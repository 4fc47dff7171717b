/*
 * Registers the "Launch" stage, whose builder makes two canvases: a lasting root with the
 * controllers, the dialogs and the save notice, and below it the load screen with the game's
 * title. The dialog and focus ring templates are loaded while the stage is being built, so they
 * have to be registered by then. The order in which the root's children are added also decides
 * which of them draws over the others.
 */
#include <cstdlib>
#include <string>

#include "feedback/effect_controller.h"
#include "layouts/build_helpers.h"
#include "layouts/layouts.h"
#include "services/ads_controller.h"
#include "services/analytics_controller.h"
#include "services/fire_base_remote_controller.h"
#include "services/notification_controller.h"
#include "shell/audio_controller.h"
#include "shell/data_resources.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"
#include "shell/keyboard_controller.h"
#include "shell/load_controller.h"
#include "shell/save_notice.h"
#include "shell/screen_manager.h"

namespace layouts {

namespace {
// Store settings: the layout's defaults, which a build for another store overrides.
std::string Setting(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset and gives the fallback. The text is copied
    // into the returned string, so it does not depend on the environment afterwards.
    return v && *v ? v : fallback;
}
constexpr engine::Color NOTICE_BACK(0.55f, 0.11f, 0.16f, 0.94f);

// A strip along the top of the screen, above the stages and their top bars, taking no touch.
void BuildSaveNotice(engine::GameObject* root) {
    // The component sits on an object of its own, beside the panel, so hiding the panel does not
    // deactivate the component that has to show it again.
    auto* notice = root->AddChild("SaveNotice")->AddComponent<SaveNotice>();
    engine::GameObject* panel = root->AddChild("SaveNoticePanel");
    engine::RectTransform& t = panel->transform();
    // Anchors and pivot are all at the top centre, so the panel keeps its 700 by 56 on any screen
    // width and covers 8 to 64 units below the top edge.
    t.SetAnchors({0.5f, 1}, {0.5f, 1});
    t.SetPivot({0.5f, 1});
    t.SetSizeDelta({700, 56});
    t.SetAnchoredPosition({0, -8});
    AddImage(panel, "Images/UI/white", NOTICE_BACK);
    notice->Text = AddText(Node(panel, "Text", {0, 0}, {670, 46}), "", 26, engine::Color::White(),
                           false);
    notice->Text->fitToBox = true;
    notice->Panel = panel;
}
}  // namespace

void RegisterLaunchStage(engine::Runtime& rt) {
    // The builder keeps a reference to rt, so the runtime has to outlive the registration. The
    // stage's own object goes unused, since both canvases come from TopCanvas.
    rt.resources().RegisterStage("Launch", [&rt](engine::GameObject*) {
        // The root outlives every stage; its canvas draws above them (dialogs, game-over shower).
        engine::GameObject* root = TopCanvas(rt, "GameController", 10);
        auto* gc = root->AddComponent<GameController>();
        gc->StoreHost = Setting("PLENOR_STORE_HOST", "https://play.google.com");
        gc->PackageId = Setting("PLENOR_STORE_PACKAGE", "com.plenor.blockpuzzle");
        gc->DeveloperId = Setting("PLENOR_STORE_DEVELOPER", "Plenor Games");
        // The game-over shower falls behind a dialog opened over it: children draw in order.
        Fill(root, "EffectController")->AddComponent<EffectController>();
        auto* dialogs = Fill(root, "DialogManager")->AddComponent<DialogManager>();
        dialogs->PauseTemplate = rt.resources().LoadTemplate(DIALOG_PAUSE);
        dialogs->GameOverTemplate = rt.resources().LoadTemplate(DIALOG_GAME_OVER);
        dialogs->DeleteDataTemplate = rt.resources().LoadTemplate(DIALOG_DELETE_DATA);
        root->AddChild("ScreenManager")->AddComponent<ScreenManager>();
        engine::GameObject* audio = root->AddChild("AudioController");
        // Added first, so the source is already on the object when AudioController joins it.
        audio->AddComponent<engine::AudioSource>();
        audio->AddComponent<AudioController>();
        engine::GameObject* adsObj = root->AddChild("AdsController");
        auto* ads = adsObj->AddComponent<AdsController>();
        ads->AdmobModule = adsObj->AddChild("AdmobModule")->AddComponent<AdmobModule>();
        root->AddChild("AnalyticsController")->AddComponent<AnalyticsController>();
        // Outside the registry: they start on their own and nothing calls them.
        root->AddChild("FireBaseRemoteController")->AddComponent<FireBaseRemoteController>();
        root->AddChild("NotificationController")->AddComponent<NotificationController>();
        // Comes after EffectController and DialogManager among the children, so the strip draws
        // over what those two hold.
        BuildSaveNotice(root);
        root->AddChild("KeyboardController")
            ->AddComponent<KeyboardController>()
            ->FocusRingTemplate = rt.resources().LoadTemplate(DATA_RESOURCES::FOCUS_RING);

        // Order 0 against the root's 10 keeps the load screen under the dialogs and the notice.
        engine::GameObject* load = TopCanvas(rt, "Load", 0);
        AddImage(Fill(load, "Background"), "Images/UI/background");
        AddText(Node(load, "Title", {0, 80}, {640, 120}), "PLENOR", 96);
        AddText(Node(load, "Subtitle", {0, -20}, {640, 80}), "BLOCK PUZZLE", 48,
                engine::Color(1, 1, 1, 0.8f));
        load->AddComponent<LoadController>();
    });
}

}  // namespace layouts
