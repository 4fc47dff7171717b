/*
 * Fills in a finished game's scores, opens the dialog, counts the game as played and offers replay
 * or exit. The two-number Show does the bookkeeping once per finished game, while the interstitial
 * is left to OnShowComplete rather than requested during opening. Replay acts on whatever stage is
 * current at the moment of the click.
 */
#include "shell/dialog_game_over.h"

#include <limits>
#include <string>

#include "document/preference.h"
#include "services/ads_controller.h"
#include "services/analytics_controller.h"
#include "shell/audio_controller.h"
#include "shell/data_resources.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"
#include "shell/stage_controller.h"

void DialogGameOver::Start() {
    Bind(ButtonPlay.get(), &DialogGameOver::ClickPlay);
    Bind(ButtonExit.get(), &DialogGameOver::ClickExit);
}

void DialogGameOver::Show(int score, int highScore) {
    // Either text may be unbound in the layout; the score still reaches analytics below.
    if (auto* t = TextScore.get()) t->text = std::to_string(score);
    if (auto* t = TextHighScore.get()) t->text = std::to_string(highScore);
    // One dialog at a time: a pause dialog still open from the last moments of the game goes.
    if (auto* dialogs = runtime().Find<::DialogManager>())
        if (Popup* pause = dialogs->_dialogPause.get(); pause && pause->gameObject()->activeSelf())
            pause->CloseNow();
    Popup::Show();
    // A document from disk may hold any count: saturate rather than overflow.
    int& numPlay = Preference::Instance(runtime()).DataGame.NumPlay;
    if (numPlay < std::numeric_limits<int>::max()) numPlay += 1;
    // Sound and analytics are optional here: a controller that is not registered is skipped.
    if (auto* audio = runtime().Find<::AudioController>())
        audio->PlayOneShot(DATA_RESOURCES::AUDIO::EFFECT_TADA);
    if (auto* analytics = runtime().Find<::AnalyticsController>())
        analytics->LogEvent(AnalyticsController::GAME_OVER, AnalyticsController::SCORE, score);
}

void DialogGameOver::OnShowComplete() {
    Popup::OnShowComplete();
    if (auto* ads = runtime().Find<::AdsController>()) ads->ShowInterstitial();
}

void DialogGameOver::ClickPlay() {
    Hide();
    // With no screen manager or no current stage, the click only closes the dialog.
    if (auto* sm = runtime().Find<::ScreenManager>())
        if (auto* stage = sm->currentStage.get()) stage->OnReplay();
}

void DialogGameOver::ClickExit() { runtime().Quit(); }
