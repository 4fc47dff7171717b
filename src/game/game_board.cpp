#include "game/game_board.h"

#include <string>

#include "engine/tween_shortcuts.h"
#include "feedback/effect_controller.h"
#include "feedback/perfect_effect.h"
#include "feedback/text_fly.h"
#include "feedback/tutorial_controller.h"
#include "game/play_controller.h"
#include "game/preference.h"
#include "rules/score.h"
#include "shell/audio_controller.h"
#include "shell/game_controller.h"

void GameBoard::Awake() { StartCoroutine(InitHexa()); }

engine::Routine GameBoard::InitHexa() {
    co_await engine::WaitEndOfFrame{};
    Blocks.clear();
    // A board of its own, also for a copy of one.
    _model = std::make_shared<rules::Board>();
    for (Block* b : gameObject()->GetComponentsInChildren<Block>(false)) Blocks.emplace_back(b);
    for (std::size_t i = 0; i < Blocks.size(); ++i) {
        Block* b = Blocks[i].get();
        b->Id = static_cast<int>(i);
        b->gameObject()->SetParent(gameObject(), true);
        b->Reset();
        b->BindModel(_model);
    }
}

BoardGrid GameBoard::Grid() const {
    const ::GameController* root = GameController();
    const float canvasScale = root ? root->CanvasScale : 1.f;
    const float hexaScale = root ? root->HexaScale : 1.f;
    return BoardGrid(Blocks, *_model, canvasScale, rules::SNAP_RADIUS * hexaScale);
}

void GameBoard::Reset() {
    for (auto& b : Blocks) b->Reset();
}

void GameBoard::CheckBlock() {
    if (Blocks.size() != CELLS) return;
    // Every test reads the board as it was before anything clears: columns first, then rows.
    const rules::Lines lines = _model->FullLines();
    const int L = lines.count;

    ::PlayController* play = PlayController.get();
    engine::GameObject* effectParent = gameObject()->parent();
    for (int l = 0; l < L; ++l) {
        const rules::Line& line = lines.line[static_cast<std::size_t>(l)];
        for (int k = 0; k < SIZE; ++k) {
            Block* cell = Blocks[line.Cell(k)].get();
            cell->Reset();
            runtime().Find<::EffectController>()->StartRemoveEffect(cell, k * 0.03f, effectParent);
        }
    }

    auto& data = Preference::Instance(runtime()).DataGame;
    if (L >= rules::COMBO_LINES) data.Combo5Line += 1;
    if (L >= 1) {
        runtime().Find<::AudioController>()->PlayExplode(L);
        // Only two lines draw a word.
        const std::string praise = rules::Praise(L, L == 2 ? runtime().random().Range(0, 3) : 0);
        const int bonus = rules::LineBonus(L);
        if (!play->IsTutorial) play->TextFly->StartEffect("+" + std::to_string(bonus), 0);
        if (L >= 2 && !play->IsTutorial) play->PerfectEffect->StartEffect(praise);
        if (!play->IsTutorial) play->AddScore(bonus);
    }
    if (play->IsTutorial) {
        engine::Ref<::PlayController> ref = play;
        engine::tw::Sequence(gameObject()).AppendInterval(1).AppendCallback([ref] {
            if (auto* p = ref.get()) p->TutorialController->PlayTutorial();
        });
    }
}
