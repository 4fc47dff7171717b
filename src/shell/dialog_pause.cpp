/*
 * Connects the five buttons through Bind, so a click does nothing while the dialog is hiding, and
 * turns each into an action on the preferences, the play stage or the screen manager. Show and
 * ClickSound both end in ShowSoundIcons, which keeps the two icons opposite to each other and in
 * step with the stored flag.
 */
#include "shell/dialog_pause.h"

#include "game/play_controller.h"
#include "game/preference.h"
#include "services/ads_controller.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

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
    // This setting decides where the interstitial goes: true asks for it here on opening, false
    // leaves it to ClickReplay, so a pause followed by a replay asks once, not twice.
    if (Preference::Instance().DataGame.GameConfig.ShowAdClickPause)
        if (auto* ads = ::GameController::AdsController.get()) ads->ShowInterstitial();
}

void DialogPause::ShowSoundIcons() {
    bool on = Preference::Instance().DataGame.IsSound;
    if (auto* i = ImageSoundOn.get()) i->gameObject()->SetActive(on);
    if (auto* i = ImageSoundOff.get()) i->gameObject()->SetActive(!on);
}

void DialogPause::ClickSound() {
    auto& data = Preference::Instance().DataGame;
    data.IsSound = !data.IsSound;
    ShowSoundIcons();
}

void DialogPause::ClickReplay() {
    // Hiding comes first: it marks the dialog as closing, so a second tap cannot restart the game
    // again while the panel slides out.
    Hide();
    if (auto* sm = ::GameController::ScreenManager.get())
        if (auto* play = sm->PlayController.get()) play->RePlay();
    if (!Preference::Instance().DataGame.GameConfig.ShowAdClickPause)
        if (auto* ads = ::GameController::AdsController.get()) ads->ShowInterstitial();
}

void DialogPause::ClickResume() { Hide(); }

void DialogPause::ClickExit() {
    Hide();
    runtime().Quit();
}

// The play stage saves the game in progress as it closes; the menu's play button resumes it.
void DialogPause::ClickHome() {
    Hide();
    if (auto* sm = ::GameController::ScreenManager.get()) sm->OpenStage(StateGame::MAIN);
}
