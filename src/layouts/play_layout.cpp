/*
 * Builds the play screen: the score bar, the board of cells, the tray for the pieces and the
 * effects shown over the board. The builder registered as "Play" adds the PlayController first,
 * then creates each part and stores it in the controller's fields, which is how the controller
 * reaches them. It also loads the piece templates, so those have to be registered before the stage
 * is built.
 */
#include <string>

#include "feedback/perfect_effect.h"
#include "feedback/text_fly.h"
#include "game/tutorial_controller.h"
#include "game/game_board.h"
#include "game/keyboard_play.h"
#include "game/play_controller.h"
#include "game/tray_layout.h"
#include "layouts/build_helpers.h"
#include "layouts/button_helpers.h"
#include "layouts/layouts.h"

namespace layouts {

namespace {
constexpr engine::Vec2 BOARD_CENTER{0, 65};
// The tray spans y from -515 to -295 and the board's frame ends at 65 - 340 = -275, which leaves
// 20 between them.
constexpr engine::Vec2 TRAY_CENTER{0, -405};
// As wide as the screen: the tray keeps its pieces off the edges and apart itself, whatever the
// deal (three lines of five at 0.7 take 3 × (4 × 66 + 62) × 0.7 of its 720 units).
constexpr engine::Vec2 TRAY_SIZE{720, 220};
constexpr engine::Color SCORE_GOLD = engine::Color::Rgb(0xffd54a);

// Hands back two things: the board's node as the result and its GameBoard component through
// `board`. The frame is added first so that it lies behind the cells.
engine::GameObject* BuildBoard(engine::GameObject* canvas, GameBoard*& board) {
    AddImage(Node(canvas, "BoardFrame", BOARD_CENTER, {680, 680}), "Images/Board/board_frame");
    float span = CELL_PITCH * GameBoard::SIZE;
    engine::GameObject* obj = Node(canvas, "GameBoard", BOARD_CENTER, {span, span});
    board = obj->AddComponent<GameBoard>();
    // Cells are listed row by row: that order is the cell index order.
    float first = -(GameBoard::SIZE - 1) * CELL_PITCH / 2;
    // Row 0 is at the top, since y grows upwards. If SIZE were 10 and the pitch 66, `first` would
    // be -297: columns would run from -297 to 297 and rows from 297 down to -297.
    for (int r = 0; r < GameBoard::SIZE; ++r) {
        engine::GameObject* row =
            Node(obj, "Row" + std::to_string(r), {0, -first - r * CELL_PITCH}, {span, CELL_PITCH});
        // Rows and columns both have to be added in ascending order, so that the cell at (r, c)
        // comes out as number r * SIZE + c.
        for (int c = 0; c < GameBoard::SIZE; ++c) {
            engine::GameObject* cell = Node(row, "Cell" + std::to_string(c),
                                            {first + c * CELL_PITCH, 0}, {CELL_SIZE, CELL_SIZE});
            auto* block = cell->AddComponent<Block>();
            block->ImageBackground = AddImage(Node(cell, "Background", {0, 0}, {CELL_SIZE, CELL_SIZE}),
                                              "Images/Board/cell_background", Block::ENABLED);
            engine::GameObject* fill = Node(cell, "Fill", {0, 0}, {CELL_SIZE, CELL_SIZE});
            block->ImageBlock = AddImage(fill, "Images/Board/cell_block");
            // Only the block picture is hidden, so the board starts empty with its cell
            // backgrounds showing.
            fill->SetActive(false);
        }
    }
    return obj;
}

void BuildTopBar(engine::GameObject* canvas, PlayController* pc) {
    engine::GameObject* top = canvas->AddChild("LayoutTop");
    // Hangs from the top edge of the screen: with anchor and pivot both there, the bar starts 115
    // below it at any screen height.
    top->transform().SetAnchors({0.5f, 1}, {0.5f, 1});
    top->transform().SetPivot({0.5f, 1});
    top->transform().SetSizeDelta({700, 120});
    top->transform().SetAnchoredPosition({0, -115});
    pc->LayoutTop = top;

    engine::GameObject* best = Node(top, "Best", {-240, 0}, {200, 90});
    AddImage(Node(best, "Cup", {-66, 0}, {48, 48}), "Images/UI/cup");
    // The box starts at 24 - 65 = -41, just right of the cup's edge at -42; left alignment keeps
    // the number beside the cup whatever its length.
    pc->TextBestScore = AddText(Node(best, "TextBestScore", {24, 0}, {130, 70}), "0", 40,
                                SCORE_GOLD, true, engine::TextAlign::Left);

    engine::GameObject* score = Node(top, "Score", {0, 0}, {220, 90});
    AddImage(score, "Images/UI/score_panel");
    pc->TextScore = AddText(Node(score, "TextScore", {0, 0}, {210, 80}), "0", 56);
    // Every score up to the largest stays inside its box.
    pc->TextScore->fitToBox = true;
    pc->TextBestScore->fitToBox = true;

    engine::GameObject* pause = Node(top, "ButtonPause", {290, 0}, {96, 96});
    AddImage(pause, "Images/UI/button_pause", engine::Color::White(), true);
    pc->ButtonPause = pause->AddComponent<engine::Button>();
    AddPressFeel(pause, EFFECT_TYPE::CIRCLE);
}

}  // namespace

void RegisterPlayStage(engine::Runtime& rt) {
    rt.resources().RegisterStage("Play", [&rt](engine::GameObject*) {
        engine::GameObject* canvas = TopCanvas(rt, "Play", 0);
        AddImage(Fill(canvas, "Background"), "Images/UI/background");
        auto* pc = canvas->AddComponent<PlayController>();
        canvas->AddComponent<KeyboardPlay>()->PlayController = pc;
        BuildTopBar(canvas, pc);

        GameBoard* board = nullptr;
        BuildBoard(canvas, board);
        pc->GameBoard = board;

        engine::GameObject* tray = Node(canvas, "TempBlockParent", TRAY_CENTER, TRAY_SIZE);
        tray->AddComponent<TrayLayout>();
        pc->TempBlockParent = tray;
        // Added in id order, so a template's index in the list equals its piece id.
        // RegisterPieceTemplates covers ids below PIECE_KINDS, and the ids used here have to stay
        // in that range.
        for (int id = 0; id < 10; ++id)
            pc->TempBlockTemplates.emplace_back(rt.resources().LoadTemplate(PiecePath(id)));

        engine::GameObject* fly = Node(canvas, "TextFly", BOARD_CENTER, {400, 120});
        auto* textFly = fly->AddComponent<TextFly>();
        // Starts empty and with alpha 0, so nothing shows although the node is active.
        textFly->Text = AddText(fly, "", 72, engine::Color(1, 1, 1, 0));
        pc->TextFly = textFly;

        engine::GameObject* praise = Node(canvas, "PerfectEffect", BOARD_CENTER + engine::Vec2{0, 150}, {720, 150});
        auto* perfect = praise->AddComponent<PerfectEffect>();
        perfect->Background = AddImage(praise, "Images/UI/white", engine::Color(0.35f, 0.16f, 0.55f, 0));
        // Starts one screen width to the right: its left edge is at 720 - 260 = 460, beyond the
        // band's edge at 360.
        perfect->Text = AddText(Node(praise, "Text", {720, 0}, {520, 140}), "", 84, SCORE_GOLD);
        praise->SetActive(false);
        pc->PerfectEffect = perfect;

        // Added last and filling the canvas, so the tutorial lies over everything else.
        engine::GameObject* tut = Fill(canvas, "Tutorial");
        pc->TutorialController = tut->AddComponent<TutorialController>();
    });
}

}  // namespace layouts
