/*
 * Steps through the tutorial by a counter: PlayTutorial sets up the next scripted board or ends
 * the tutorial, depending on _step. Each set-up lays out the cells, asks the play controller for
 * one piece and starts the hand looping between that piece and its target cell. The steps share
 * Hand and _tweenHand: InitTut0 makes the image, InitTut1 reuses it and FinishTut destroys it, so
 * the second board has a hand only if the first one ran.
 */
#include "game/tutorial_controller.h"

#include "engine/tween_shortcuts.h"
#include "game/play_controller.h"
#include "document/preference.h"
#include "services/ads_controller.h"
#include "services/analytics_controller.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

::PlayController* TutorialController::Play() const {
    return runtime().Find<::PlayController>();
}

void TutorialController::PlayTutorial() {
    // The counter goes up whichever case ran, so a call after the third falls to the default and
    // sets nothing up.
    switch (_step) {
        case 0: InitTut0(); break;
        case 1: InitTut1(); break;
        case 2: FinishTut(); break;
        default: break;
    }
    ++_step;
}

template <std::size_t F, std::size_t E>
void TutorialController::LayOut(const std::array<int, F>& filled, const std::array<int, E>& enabled) {
    auto& cells = Play()->GameBoard->Blocks;
    // Disabling everything has to come first, or it would undo the enabled list: on the first
    // board only cells 36, 37 and 47 stay enabled.
    for (auto& c : cells) c->SetDisable(true);
    for (int i : enabled) cells[i]->SetDisable(false);
    for (int i : filled) cells[i]->SetColor(1);
}

void TutorialController::InitTut0() {
    engine::Image* hand = CreateImage("Images/Guide/hand", gameObject());
    hand->raycastTarget = false;
    hand->transform().SetPivot({0.5f, 1.f});
    hand->gameObject()->SetActive(false);
    Hand = hand;

    ::PlayController* play = Play();
    play->Reset();
    LayOut(TUT0_FILLED, TUT0_ENABLED);
    TempBlock* piece = play->CreateTempBlock(TUT0_PIECE);
    piece->SetDegree(TUT0_DEGREE);
    StartCoroutine(StartHand(piece, play->GameBoard->Blocks[TUT0_TARGET].get()));
}

void TutorialController::InitTut1() {
    ::PlayController* play = Play();
    play->ResetBoard();
    LayOut(TUT1_FILLED, TUT1_ENABLED);
    TempBlock* piece = play->CreateTempBlock(TUT1_PIECE);
    piece->SetDegree(TUT1_DEGREE);
    // The first board's loop repeats without end and would keep pulling the same hand towards the
    // old target.
    if (_tweenHand.IsActive()) _tweenHand.Kill();
    StartCoroutine(StartHand(piece, play->GameBoard->Blocks[TUT1_TARGET].get()));
}

engine::Routine TutorialController::StartHand(engine::Ref<TempBlock> tempBlock,
                                              engine::Ref<Block> block) {
    co_await engine::WaitEndOfFrame{};
    engine::Image* hand = Hand.get();
    // Checked after the wait, as the hand, the piece or the cell may be gone by the end of the
    // frame.
    if (!hand || !tempBlock || !block) co_return;
    hand->gameObject()->SetActive(true);
    engine::Vec3 from = tempBlock->transform().position();
    hand->transform().SetPosition(from);
    engine::GameObject* h = hand->gameObject();
    _tweenHand = engine::tw::Sequence(gameObject())
                     .Append(engine::tw::Move(h, block->transform().position(), 1.f))
                     .Append(engine::tw::Move(h, from, 0.3f))
                     .SetLoops(-1);
}

void TutorialController::HideHand() {
    if (auto* h = Hand.get()) h->gameObject()->SetActive(false);
}

void TutorialController::FinishTut() {
    ::PlayController* play = Play();
    // A second call stops here, so the finish event is logged once and the saved flags are left
    // alone.
    if (!play->IsTutorial) return;
    for (auto& c : play->GameBoard->Blocks) c->SetDisable(false);
    runtime().Find<::AnalyticsController>()->LogEvent(AnalyticsController::FINISH_TUTORIAL);
    auto& data = Preference::Instance(runtime()).DataGame;
    data.FirstOpen = false;
    play->IsTutorial = false;
    data.PlayData.IsPlay = true;
    if (auto* h = Hand.get()) runtime().Destroy(h->gameObject());
    auto* ads = runtime().Find<::AdsController>();
    if (!ads->IsLoadBanner()) ads->RequestBanner();
}

void TutorialController::EndForReplay() {
    // Steps still scheduled by the last drop must find nothing left to run.
    _step = 3;
    if (_tweenHand.IsActive()) _tweenHand.Kill();
    FinishTut();
}
