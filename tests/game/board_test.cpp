// Board cells and the fit test of the pieces, on the real play layout.
#include "../scenarios/game_fixture.h"

// Starts each test in a launched game of a returning player, with the real layout and board in
// place. The helpers read the board anew on each call, so they hold no stale pointers.
class BoardTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        LaunchReturning();
    }
    Block* Cell(int i) { return Play()->GameBoard->Blocks[i].get(); }
    bool FillShown(int i) { return Cell(i)->ImageBlock->gameObject()->activeSelf(); }
};

TEST_F(BoardTest, CellStates) {
    Block* b = Cell(12);
    // A preview shows the fill image at alpha 0.3. A filled cell shows it at 1, so the alpha tells
    // the two states apart while the image is active in both.
    b->SetTemp(0);  // any value but -1 previews
    EXPECT_TRUE(b->IsTemp);
    EXPECT_TRUE(FillShown(12));
    EXPECT_FLOAT_EQ(b->ImageBlock->color().a, 0.3f);

    b->SetColor(1);  // previewed -> filled, preview flag cleared
    EXPECT_TRUE(b->IsSet);
    EXPECT_FALSE(b->IsTemp);
    EXPECT_FLOAT_EQ(b->ImageBlock->color().a, 1.f);

    b->SetTemp(1);  // a filled cell never previews
    EXPECT_FALSE(b->IsTemp);
    EXPECT_FLOAT_EQ(b->ImageBlock->color().a, 1.f);

    b->SetColor(-1);
    EXPECT_FALSE(b->IsSet);
    EXPECT_FALSE(FillShown(12));
    EXPECT_EQ(b->ColorId, -1);

    b->SetColor(1);
    b->Reset();
    EXPECT_FALSE(b->IsSet);
    EXPECT_EQ(b->ColorId, -1);
    EXPECT_FALSE(FillShown(12));
}

TEST_F(BoardTest, ResetKeepsDisabledCellsAndTheirTint) {
    Cell(3)->SetDisable(true);
    // Colouring a disabled cell must leave its background tint alone: 80/255 when disabled, 40/255
    // when enabled. The board's Reset then clears the fill but not the disabled flag, which only
    // SetDisable(false) lifts here.
    Cell(3)->SetColor(1);
    EXPECT_FLOAT_EQ(Cell(3)->ImageBackground->color().a, 80.f / 255.f);
    Play()->GameBoard->Reset();
    EXPECT_TRUE(Cell(3)->IsDisable);
    EXPECT_FALSE(Cell(3)->IsSet);
    EXPECT_FLOAT_EQ(Cell(3)->ImageBackground->color().a, 80.f / 255.f);
    Cell(3)->SetDisable(false);
    EXPECT_FLOAT_EQ(Cell(3)->ImageBackground->color().a, 40.f / 255.f);
}

TEST_F(BoardTest, CellsAreNumberedRowByRowFromTheTopLeft) {
    // World positions are compared, with y growing upwards, so the top row has the larger y.
    auto pos = [&](int i) { return Cell(i)->ImageBackground->transform().position(); };
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(Cell(i)->Id, i);
        EXPECT_EQ(Cell(i)->gameObject()->parent(), Play()->GameBoard->gameObject());
    }
    EXPECT_LT(pos(0).x, pos(9).x);
    EXPECT_FLOAT_EQ(pos(0).y, pos(9).y);
    EXPECT_GT(pos(0).y, pos(90).y);  // row 9 is lower on screen
    EXPECT_FLOAT_EQ(pos(90).x, pos(0).x);
    EXPECT_NEAR(pos(1).x - pos(0).x, 66.f, 1e-3);  // 720 px wide: one unit per pixel
    EXPECT_FLOAT_EQ(pos(99).x, pos(9).x);
}

namespace {
// Puts the piece's cell 0 at an offset (reference units) from a board cell.
void PlaceCell0(TempBlock* piece, Block* cell, engine::Vec2 offset, float pixelsPerUnit) {
    // The group is scaled to 1 before measuring, because the distance d from group to cell 0
    // depends on the scale. Subtracting d from the target makes cell 0, not the group's centre,
    // land at the offset.
    auto& g = piece->Group->transform();
    g.SetLocalScale({1, 1, 1});
    engine::Vec3 d = piece->Blocks[0]->transform().position() - g.position();
    g.SetPosition(cell->ImageBackground->transform().position() - d +
                  engine::Vec3(offset * pixelsPerUnit));
}
}  // namespace

TEST_F(BoardTest, FitThresholdIsStrictlyBelowThirtyThreeUnits) {
    Run("offer 0:0\n");
    TempBlock* piece = Play()->TempBlocks[0].get();
    // Cells are 66 units apart, so 33 is the midpoint between 44 and 45. At 32.9 cell 44 is still
    // within reach; at 33 the strict comparison rejects both neighbours, and no point can match
    // two cells of a row.
    PlaceCell0(piece, Cell(44), {32.9f, 0}, 1);
    ASSERT_TRUE(piece->GetBlockAvailable());
    EXPECT_EQ((*piece->GetBlockAvailable())[0]->Id, 44);
    PlaceCell0(piece, Cell(44), {33.f, 0}, 1);
    // Exactly halfway: too far from 44, and 45 is also 33 away.
    EXPECT_FALSE(piece->GetBlockAvailable());
}

TEST_F(BoardTest, FirstQualifyingCellWinsAndSetOrDisabledCellsNeverMatch) {
    Run("offer 1:0\n");
    TempBlock* piece = Play()->TempBlocks[0].get();
    PlaceCell0(piece, Cell(44), {0, 0}, 1);
    auto fit = piece->GetBlockAvailable();
    ASSERT_TRUE(fit);
    EXPECT_EQ((*fit)[0]->Id, 44);
    EXPECT_EQ((*fit)[1]->Id, 45);
    // The piece stays where it is and covers 44 and 45. Filling 45, and then disabling it, must
    // each be enough to refuse the whole piece.
    Cell(45)->SetColor(1);
    EXPECT_FALSE(piece->GetBlockAvailable());
    Cell(45)->SetColor(-1);
    Cell(45)->SetDisable(true);
    EXPECT_FALSE(piece->GetBlockAvailable());
}

TEST_F(BoardTest, TwoPieceCellsOverOneBoardCellDoNotFit) {
    Run("offer 1:0\n");
    TempBlock* piece = Play()->TempBlocks[0].get();
    // Squeeze the piece so both of its cells are within reach of cell 44 only.
    auto& g = piece->Group->transform();
    PlaceCell0(piece, Cell(44), {0, 0}, 1);
    // Scaling x by 0.3 brings the two cells from 66 to 19.8 units apart. Centring their midpoint
    // on cell 44 leaves each 9.9 units from it and at least 56.1 from its neighbours in the row,
    // so both could match only cell 44.
    g.SetLocalScale({0.3f, 1, 1});
    engine::Vec3 c0 = piece->Blocks[0]->transform().position();
    engine::Vec3 c1 = piece->Blocks[1]->transform().position();
    g.SetPosition(g.position() + (Cell(44)->ImageBackground->transform().position() - (c0 + c1) * 0.5f));
    EXPECT_FALSE(piece->GetBlockAvailable());
}

TEST_F(BoardTest, PreviewMarksOnlyTheLastFitAndClearsEverythingElse) {
    Run("offer 8:0\n");
    TempBlock* piece = Play()->TempBlocks[0].get();
    PlaceCell0(piece, Cell(0), {0, 0}, 1);
    piece->CheckBlockAvailable();
    EXPECT_EQ(State()["preview"], nlohmann::json({0, 1, 10, 11}));
    // This piece covers two columns and two rows. Anchored at column 9 it would need a column 10,
    // so the fit fails, and the cells marked a moment ago must be cleared.
    PlaceCell0(piece, Cell(9), {0, 0}, 1);  // half off the board
    piece->CheckBlockAvailable();
    EXPECT_TRUE(State()["preview"].empty());
    EXPECT_FALSE(piece->_blocksTemp);
}

TEST_F(GameFixture, FitThresholdScalesWithTheScreen) {
    DataGame d = ReturningPlayer();
    Launch(&d, 7, 1440, 2560);
    Run("wait 1\noffer 0:0\n");
    TempBlock* piece = Play()->TempBlocks[0].get();
    Block* cell = Play()->GameBoard->Blocks[50].get();
    // The screen is twice the 720 reference width, so the limit of 33 units becomes 66 pixels:
    // 32.5 * 2 = 65 fits and 33 * 2 = 66 does not.
    PlaceCell0(piece, cell, {0, 32.5f}, 2);  // 65 screen pixels
    EXPECT_TRUE(piece->GetBlockAvailable());
    PlaceCell0(piece, cell, {0, 33.f}, 2);  // 66 screen pixels
    EXPECT_FALSE(piece->GetBlockAvailable());
}

TEST_F(BoardTest, RotationKeepsTheStoredDegreeAndLiftsAFifthOfTheScreen) {
    Run("offer 2:360 2:450 2:90\n");
    auto s = State();
    EXPECT_EQ(s["pieces"][0]["degree"], 360);
    EXPECT_EQ(s["pieces"][1]["degree"], 450);
    // The degree is stored as given, but the shape depends on the angle within one turn: 360 looks
    // like 0, and 450 like 90.
    EXPECT_EQ(s["pieces"][0]["shape"], nlohmann::json({{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(s["pieces"][1]["shape"], s["pieces"][2]["shape"]);
    // Upright line of three, scale 1: its lowest cell is 66 units below the centre.
    TempBlock* piece = Play()->TempBlocks[2].get();
    // The lift is the depth of the lowest cell plus a fifth of the width: 66 + 144 = 210. It is
    // worked out for scale 1 even though the group is still at the smaller offered scale, as the
    // next check shows.
    EXPECT_NEAR(piece->yDelta(), 66.f + 720.f / 5.f, 1e-3);
    EXPECT_NEAR(piece->Group->transform().localScale().x, TempBlock::Scale, 1e-6);
}
