/*
 * Numbers the board's cells and clears full lines in three passes: find them, empty them, then
 * reward them. Blocks is read row by row, so row 2, column 7 is index 27; the line search, the
 * saved board and the keyboard all count on that order. CheckBlock hands the bonus to
 * PlayController, or in a tutorial schedules PlayTutorial instead.
 */
#include "game/game_board.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "engine/tween_shortcuts.h"
#include "feedback/effect_controller.h"
#include "feedback/perfect_effect.h"
#include "feedback/text_fly.h"
#include "feedback/tutorial_controller.h"
#include "game/play_controller.h"
#include "game/preference.h"
#include "shell/audio_controller.h"
#include "shell/game_controller.h"

void GameBoard::Awake() { StartCoroutine(InitHexa()); }

engine::Routine GameBoard::InitHexa() {
    co_await engine::WaitEndOfFrame{};
    Blocks.clear();
    for (Block* b : gameObject()->GetComponentsInChildren<Block>(false)) Blocks.emplace_back(b);
    for (std::size_t i = 0; i < Blocks.size(); ++i) {
        Block* b = Blocks[i].get();
        // Id is the order in which the children are found, so they must come row by row for the
        // index steps in CheckBlock to be true.
        b->Id = static_cast<int>(i);
        b->gameObject()->SetParent(gameObject(), true);
        b->Reset();
    }
}

void GameBoard::Reset() {
    for (auto& b : Blocks) b->Reset();
}

void GameBoard::CheckBlock() {
    if (Blocks.size() != CELLS) return;
    // Every test reads the board as it was before anything clears: columns first, then rows.
    // Each full line is its first cell and the step to the next.
    std::array<std::pair<int, int>, 2 * SIZE> lines;
    int L = 0;
    auto collect = [&](int first, int step) {
        for (int k = 0; k < SIZE; ++k)
            if (!Blocks[first + k * step]->IsSet) return;
        lines[static_cast<std::size_t>(L++)] = {first, step};
    };
    // Column 3 becomes {3, 10}, cells 3, 13 ... 93; row 3 becomes {30, 1}, cells 30 ... 39.
    for (int c = 0; c < SIZE; ++c) collect(c, SIZE);
    for (int r = 0; r < SIZE; ++r) collect(r * SIZE, 1);

    ::PlayController* play = PlayController.get();
    engine::GameObject* effectParent = gameObject()->parent();
    for (int l = 0; l < L; ++l) {
        const auto [first, step] = lines[static_cast<std::size_t>(l)];
        for (int k = 0; k < SIZE; ++k) {
            // A cell where a full row and a full column cross is visited twice, once per line.
            Block* cell = Blocks[first + k * step].get();
            cell->Reset();
            ::GameController::EffectController->StartRemoveEffect(cell, k * 0.03f, effectParent);
        }
    }

    auto& data = Preference::Instance().DataGame;
    if (L >= 5) data.Combo5Line += 1;
    if (L >= 1) {
        ::GameController::AudioController->PlayExplode(L);
        std::string praise;
        if (L == 2) {
            static const char* words[] = {"COOL", "GREAT", "GOOD"};
            praise = words[runtime().random().Range(0, 3)];
        } else if (L == 3) {
            praise = "PERFECT";
        } else if (L >= 4) {
            praise = "EXCELLENT";
        }
        // The bonus grows with the square of the lines cleared together: 10 for one, 40 for two,
        // 90 for three.
        int bonus = 10 * L * L;
        if (!play->IsTutorial) play->TextFly->StartEffect("+" + std::to_string(bonus), 0);
        if (L >= 2 && !play->IsTutorial) play->PerfectEffect->StartEffect(praise);
        if (!play->IsTutorial) play->AddScore(bonus);
    }
    // This runs even when no line was full.
    if (play->IsTutorial) {
        engine::Ref<::PlayController> ref = play;
        engine::tw::Sequence(gameObject()).AppendInterval(1).AppendCallback([ref] {
            if (auto* p = ref.get()) p->TutorialController->PlayTutorial();
        });
    }
}
