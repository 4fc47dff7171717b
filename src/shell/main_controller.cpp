/*
 * Wires the main menu's buttons and keeps its labels in step with the player document and the
 * analytics controller. Start attaches the listeners and draws the first state; the sound and
 * analytics switches then flip their setting and redraw through ShowVolume or ShowAnalytics. The
 * coin count is refreshed in Update instead. Layout references are tested before use, whereas the
 * ads controller and screen manager must be registered before this stage opens.
 */
#include "shell/main_controller.h"

#include <string>

#include "document/preference.h"
#include "services/ads_controller.h"
#include "services/analytics_controller.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

void MainController::Start() {
    auto& data = Preference::Instance(runtime()).DataGame;
    // Listeners capture this reference and test it when they run, so a click that arrives after
    // the controller is gone does nothing.
    engine::Ref<MainController> self = this;
    if (ButtonPlay) ButtonPlay->AddListener([self] {
        if (self) self->Play(false);
    });
    if (ButtonTheme) ButtonTheme->AddListener([] {});
    if (ButtonWatchAds) ButtonWatchAds->AddListener([] {});
    if (ButtonMoregame) ButtonMoregame->AddListener([self] {
        auto* root = self ? self->GameController() : nullptr;
        if (root) self->runtime().OpenURL(root->LinkStore());
    });
    if (ButtonRate) ButtonRate->AddListener([self] {
        auto* root = self ? self->GameController() : nullptr;
        if (root) self->runtime().OpenURL(root->LinkGame());
    });
    if (TextHighScore) TextHighScore->text = std::to_string(data.HighScore);
    ShowVolume(data.IsSound);
    if (ButtonSound) ButtonSound->AddListener([self] {
        if (!self) return;
        // Looked up again at each click, so the listener holds no reference into the document.
        auto& d = Preference::Instance(self->runtime()).DataGame;
        d.IsSound = !d.IsSound;
        self->ShowVolume(d.IsSound);
    });
    ShowAnalytics();
    if (ButtonAnalytics) ButtonAnalytics->AddListener([self] {
        auto* analytics = self ? self->runtime().Find<::AnalyticsController>() : nullptr;
        if (!analytics) return;
        analytics->SetAnalyticsOn(!analytics->IsAnalyticsOn());
        self->ShowAnalytics();
    });
    if (ButtonDeleteData) {
        // Hidden rather than merely disabled where the platform cannot delete the data; being
        // inactive also keeps it out of the keyboard's focus order.
        ButtonDeleteData->gameObject()->SetActive(runtime().platform().CanDeletePlayerData());
        ButtonDeleteData->AddListener([self] {
            if (auto* dm = self ? self->runtime().Find<::DialogManager>() : nullptr)
                if (auto* ask = dm->DialogDeleteData()) ask->Show();
        });
    }
    InitTheme();
}

void MainController::Update() {
    // Rewritten every frame, so a change in coins shows without anyone having to notify the menu.
    if (TextGem) TextGem->text = std::to_string(Preference::Instance(runtime()).DataGame.Coin);
}

void MainController::OnStageOpen() { runtime().Find<::AdsController>()->SetBannerShow(false); }

void MainController::OnApplicationPause(bool paused) {
    // Only the return to the foreground clears the flag; going into the background leaves it as it
    // was.
    if (!paused) runtime().Find<::AdsController>()->IsShowInter = false;
}

void MainController::Play(bool) { runtime().Find<::ScreenManager>()->OpenStage(StateGame::PLAY); }

void MainController::InitTheme() {
    if (engine::GameObject* bg = _background.get()) runtime().Destroy(bg);
}

// Off where the publisher's settings turn analytics off: then the switch cannot turn it on.
void MainController::ShowAnalytics() {
    auto* analytics = runtime().Find<::AnalyticsController>();
    const bool on = !analytics || analytics->IsAnalyticsOn();
    if (TextAnalytics) TextAnalytics->text = on ? "Analytics: on" : "Analytics: off";
    if (ButtonAnalytics) ButtonAnalytics->interactable = !analytics || analytics->CanTurnAnalyticsOn();
}

// Swaps the sprite of a single image, unlike the pause dialog, which toggles two objects. It only
// draws: the caller has already changed the setting.
void MainController::ShowVolume(bool isSound) {
    if (!ImageVolume) return;
    ImageVolume->SetSprite(runtime().resources().LoadPicture(isSound ? "Images/UI/volume_on"
                                                                     : "Images/UI/volume_off"));
}
