#pragma once
// The first-run tutorial: two scripted boards, one scripted piece each, and a hand that shows
// where the piece goes.
#include <array>

#include "engine/tween.h"
#include "shell/base_controller.h"

class TempBlock;
class Block;
class PlayController;

class TutorialController : public BaseController {
    ENGINE_COMPONENT(TutorialController)
public:
    static constexpr std::array<int, 10> TUT0_FILLED{40, 41, 42, 43, 44, 45, 46, 48, 49, 56};
    static constexpr std::array<int, 3> TUT0_ENABLED{36, 37, 47};
    static constexpr int TUT0_PIECE = 5, TUT0_DEGREE = 270, TUT0_TARGET = 47;
    static constexpr std::array<int, 32> TUT1_FILLED{40, 41, 42, 43, 46, 47, 48, 49, 50, 51, 52,
                                                     53, 56, 57, 58, 59, 4,  14, 24, 34, 64, 74,
                                                     84, 94, 5,  15, 25, 35, 65, 75, 85, 95};
    static constexpr std::array<int, 4> TUT1_ENABLED{44, 45, 54, 55};
    static constexpr int TUT1_PIECE = 8, TUT1_DEGREE = 0, TUT1_TARGET = 45;

    engine::Ref<engine::Image> Hand;
    engine::SequenceHandle _tweenHand;

    void PlayTutorial();
    void InitTut0();
    void InitTut1();
    void FinishTut();
    engine::Routine StartHand(engine::Ref<TempBlock> tempBlock, engine::Ref<Block> block);
    void HideHand();
    // A new game asked for in the middle of the tutorial ends it for good.
    void EndForReplay();

    // How many steps have been played: 0 before the first board, 3 once it is over.
    int step() const { return _step; }

private:
    int _step = 0;

    ::PlayController* Play() const;
    template <std::size_t F, std::size_t E>
    void LayOut(const std::array<int, F>& filled, const std::array<int, E>& enabled);
};
