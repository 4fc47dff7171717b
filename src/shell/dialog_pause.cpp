/*
 * Drives the pause menu's buttons and keeps its sound icons in step with the player document. Show
 * redraws the icons each time, so a switch flipped in the main menu is reflected here.
 * ShowAdClickPause decides when the interstitial is requested: on opening if set, otherwise on
 * replay.
 */
#include "shell/dialog_pause.h"

#include "document/preference.h"
#include "services/ads_controller.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"
#include "shell/stage_controller.h"

void DialogPause::Start() {
    Bind(ButtonSound.get(), &DialogPause::ClickSound);
    Bind(ButtonReplay.get(), &DialogPause::ClickReplay);
    Bind(ButtonResume.get(), &DialogPause::ClickResume);
    Bind(ButtonExit.get(), &DialogPause::ClickExit);
    Bind(ButtonHome.get(), &DialogPause::ClickHome);
}

void DialogPause::Show() {
    Popup::Show();
    ShowSoundIcons();
    if (Preference::Instance(runtime()).DataGame.GameConfig.ShowAdClickPause)
        if (auto* ads = runtime().Find<::AdsController>()) ads->ShowInterstitial();
}

void DialogPause::ShowSoundIcons() {
    bool on = Preference::Instance(runtime()).DataGame.IsSound;
    // The two icons are opposites, so one flag sets both and they never show together.
    if (auto* i = ImageSoundOn.get()) i->gameObject()->SetActive(on);
    if (auto* i = ImageSoundOff.get()) i->gameObject()->SetActive(!on);
}

void DialogPause::ClickSound() {
    // Taken by reference: the flip must change the shared document, not a copy.
    auto& data = Preference::Instance(runtime()).DataGame;
    data.IsSound = !data.IsSound;
    ShowSoundIcons();
}

void DialogPause::ClickReplay() {
    Hide();
    if (auto* sm = runtime().Find<::ScreenManager>())
        if (auto* stage = sm->currentStage.get()) stage->OnReplay();
    // The reverse of the test in Show, so replaying does not add a second ad to the one requested
    // on opening.
    if (!Preference::Instance(runtime()).DataGame.GameConfig.ShowAdClickPause)
        if (auto* ads = runtime().Find<::AdsController>()) ads->ShowInterstitial();
}

void DialogPause::ClickResume() { Hide(); }

void DialogPause::ClickExit() {
    Hide();
    runtime().Quit();
}

// The play stage saves the game in progress as it closes; the menu's play button resumes it.
void DialogPause::ClickHome() {
    Hide();
    if (auto* sm = runtime().Find<::ScreenManager>()) sm->OpenStage(StateGame::MAIN);
}
