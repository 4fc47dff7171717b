/*
 * Opens the game-over popup with its scores, counts the game, plays a sound and logs the result,
 * then leaves the next step to the two buttons. The interstitial is requested from OnShowComplete
 * rather than from Show. Controllers are looked up at each use, and a null one skips only its own
 * step.
 */
#include "shell/dialog_game_over.h"

#include <limits>
#include <string>

#include "game/play_controller.h"
#include "game/preference.h"
#include "services/ads_controller.h"
#include "services/analytics_controller.h"
#include "shell/audio_controller.h"
#include "shell/data_resources.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

void DialogGameOver::Start() {
    Bind(ButtonPlay.get(), &DialogGameOver::ClickPlay);
    Bind(ButtonExit.get(), &DialogGameOver::ClickExit);
}

void DialogGameOver::Show(int score, int highScore) {
    // Both texts are set before the popup opens, so it does not appear with the scores of an
    // earlier game.
    if (auto* t = TextScore.get()) t->text = std::to_string(score);
    if (auto* t = TextHighScore.get()) t->text = std::to_string(highScore);
    // One dialog at a time: a pause dialog still open from the last moments of the game goes.
    if (auto* dialogs = ::GameController::DialogManager.get())
        if (Popup* pause = dialogs->_dialogPause.get(); pause && pause->gameObject()->activeSelf())
            pause->CloseNow();
    Popup::Show();
    // A document from disk may hold any count: saturate rather than overflow.
    int& numPlay = Preference::Instance().DataGame.NumPlay;
    // numPlay is a reference, so this changes the shared preference data in place.
    if (numPlay < std::numeric_limits<int>::max()) numPlay += 1;
    if (auto* audio = ::GameController::AudioController.get())
        audio->PlayOneShot(DATA_RESOURCES::AUDIO::EFFECT_TADA);
    if (auto* analytics = ::GameController::AnalyticsController.get())
        analytics->LogEvent(AnalyticsController::GAME_OVER, AnalyticsController::SCORE, score);
}

void DialogGameOver::OnShowComplete() {
    Popup::OnShowComplete();
    if (auto* ads = ::GameController::AdsController.get()) ads->ShowInterstitial();
}

void DialogGameOver::ClickPlay() {
    // Hiding comes first and does not depend on the play controller being found.
    Hide();
    if (auto* sm = ::GameController::ScreenManager.get())
        if (auto* play = sm->PlayController.get()) play->RePlay();
}

void DialogGameOver::ClickExit() { runtime().Quit(); }
