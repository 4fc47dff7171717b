// Pieces as the rules' offsets in board cells against their cell views, on the real play layout.
#include "game/board_grid.h"

#include "../scenarios/game_fixture.h"
#include "layouts/layouts.h"
#include "rules/pieces.h"

namespace {

// Turns offsets into [dx, dy] pairs, the form in which State() reports a piece's shape, so the two
// can be compared directly.
nlohmann::json AsJson(const std::vector<rules::CellOffset>& offsets) {
    nlohmann::json out = nlohmann::json::array();
    for (auto o : offsets) out.push_back({o.dx, o.dy});
    return out;
}

}  // namespace

// Every template in every rotation, on two screens: the rules' offsets are the driver's shape, the
// template's own at 0°, and the piece's cell views lie exactly on the board cells at those offsets
// when cell 0 sits on a cell.
TEST_F(GameFixture, PieceOffsetsAreTheTemplateShapeOnTheBoardPitch) {
    for (auto [width, height] : {std::pair{720, 1280}, std::pair{1080, 2340}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        DataGame d = ReturningPlayer();
        Launch(&d, 7, width, height);
        Run("wait 1\n");
        PlayController* pc = Play();
        ASSERT_TRUE(pc->GameBoard->Grid().lattice());
        // The angles run past a full turn: 450 is kept as given and must yield the same kind of
        // valid shape as 90.
        for (int id = 0; id < 10; ++id)
            for (int degree = 0; degree <= 450; degree += 90) {
                SCOPED_TRACE("piece " + std::to_string(id) + " at " + std::to_string(degree));
                Run("offer " + std::to_string(id) + ":" + std::to_string(degree) + "\n");
                TempBlock* piece = pc->TempBlocks[0].get();
                ASSERT_TRUE(piece->Cells());
                const rules::PieceCells& cells = *piece->Cells();
                ASSERT_EQ(cells.offsets.size(), piece->Blocks.size());
                EXPECT_TRUE(cells.distinct);
                EXPECT_EQ(AsJson(cells.offsets), State()["pieces"][0]["shape"]);
                if (degree == 0) {
                    std::vector<rules::CellOffset> shape;
                    for (auto [x, y] : rules::PieceShapes()[id]) shape.push_back({x, y});
                    EXPECT_EQ(cells.offsets, shape);
                }

                auto& g = piece->Group->transform();
                // An offered piece is shown at a reduced scale. At scale 1 its cells have the same
                // spacing as the board, which the comparison below depends on.
                g.SetLocalScale({1, 1, 1});
                // Cell 44 is row 4, column 4, near the middle, so the offsets of a piece stay on
                // the board in any rotation. The group moves to the anchor minus the distance from
                // group to cell 0, which puts cell 0 exactly on the anchor.
                Block* anchor = pc->GameBoard->Blocks[44].get();
                g.SetPosition(anchor->transform().position() -
                              (piece->Blocks[0]->transform().position() - g.position()));
                for (std::size_t i = 0; i < cells.offsets.size(); ++i) {
                    auto [dx, dy] = cells.offsets[i];
                    // A step in dy is a whole row of ten and a step in dx is one cell: offset {1,
                    // -1} from 44 leads to 44 - 10 + 1 = 35.
                    engine::Vec2 cell =
                        pc->GameBoard->Blocks[44 + 10 * dy + dx]->transform().position().xy();
                    EXPECT_LT(engine::Distance(piece->Blocks[i]->transform().position().xy(), cell),
                              0.01f);
                }
                piece->ResetPos();
            }
    }
}

TEST_F(GameFixture, ABoardNotBuiltYetTakesNoPiece) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("wait 1\noffer 1:90\n");
    TempBlock* piece = Play()->TempBlocks[0].get();
    std::vector<engine::Ref<Block>> none;
    const rules::Board empty;
    // With no cells there is no lattice to measure, so each query must answer no instead of
    // reading a cell. The piece itself is valid, as its offsets at the end show, so the refusals
    // come from the board alone.
    BoardGrid unbuilt(none, empty, 1, 33);
    EXPECT_FALSE(unbuilt.lattice());
    EXPECT_FALSE(unbuilt.FitsSomewhere(*piece->Cells()));
    EXPECT_FALSE(unbuilt.CellsUnder({{0, 0}}));
    EXPECT_EQ(piece->Cells()->offsets, (std::vector<rules::CellOffset>{{0, 0}, {0, -1}}));
}
