// The rules alone, with no runtime and no views: lines, points, shapes, the fit search, dealing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "rules/board.h"
#include "rules/deal.h"
#include "rules/fit.h"
#include "rules/pieces.h"
#include "rules/score.h"

using namespace rules;

namespace {

Board Filled(CellBits cells) {
    Board b;
    for (int i = 0; i < BOARD_CELLS; ++i) b.Set(i, cells & Bit(i));
    return b;
}

CellBits Cells(std::initializer_list<int> cells) {
    CellBits out = 0;
    for (int c : cells) out |= Bit(c);
    return out;
}

// The cells a piece covers with its cell 0 on `anchor`, worked out cell by cell.
std::optional<CellBits> CoverByHand(const Board& b, const PieceCells& p, int anchor) {
    CellBits out = 0;
    for (CellOffset o : p.offsets) {
        const int r = anchor / 10 + o.dy, c = anchor % 10 + o.dx;
        if (r < 0 || r > 9 || c < 0 || c > 9 || !b.Free(r * 10 + c) || (out & Bit(r * 10 + c)))
            return std::nullopt;
        out |= Bit(r * 10 + c);
    }
    return out;
}

}  // namespace

TEST(RulesBoard, EveryRowAndEveryColumnClearsAlone) {
    for (int k = 0; k < 2 * BOARD_SIZE; ++k) {
        const bool column = k < BOARD_SIZE;
        const int n = k % BOARD_SIZE;
        SCOPED_TRACE((column ? "column " : "row ") + std::to_string(n));
        const CellBits line = column ? ColumnMask(n) : RowMask(n);
        // All of the line but its last cell, and a cell beside it that must stay.
        const int last = column ? 90 + n : 10 * n + 9;
        const int beside = column ? (n + 1) % 10 : (10 * n + 10) % 100;
        Board b = Filled((line & ~Bit(last)) | Bit(beside));
        EXPECT_EQ(b.FullLines().count, 0);
        const Drop d = b.Place(Bit(last));
        ASSERT_EQ(d.lines.count, 1);
        EXPECT_EQ(d.lines.cells, line);
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(line & Bit(d.lines.line[0].Cell(i)));
        EXPECT_EQ(d.lines.line[0].first, column ? n : 10 * n);
        EXPECT_EQ(b.set(), Bit(beside));
        EXPECT_EQ(d.points, 1 + 10);
    }
}

TEST(RulesBoard, ARowAndAColumnClearTogetherColumnsFirstSharingTheirCrossing) {
    // Row 3 and column 6 full but for their crossing, 36.
    Board b = Filled((RowMask(3) | ColumnMask(6)) & ~Bit(36));
    const Drop d = b.Place(Bit(36));
    ASSERT_EQ(d.lines.count, 2);
    EXPECT_EQ(d.lines.line[0].first, 6);
    EXPECT_EQ(d.lines.line[0].step, 10);
    EXPECT_EQ(d.lines.line[1].first, 30);
    EXPECT_EQ(d.lines.line[1].step, 1);
    EXPECT_EQ(Count(d.lines.cells), 19);
    EXPECT_EQ(b.set(), CellBits{0});
    EXPECT_EQ(d.points, 1 + 40);
}

TEST(RulesBoard, DisabledCellsNeitherFillNorStopALineFromFilling) {
    Board b;
    b.SetDisabled(5, true);
    EXPECT_FALSE(b.Free(5));
    b.Place(RowMask(0) & ~Bit(5));
    EXPECT_EQ(b.FullLines().count, 0);
    b.Clear();
    EXPECT_TRUE(b.IsDisabled(5)) << "a cleared board keeps its disabled cells";
}

TEST(RulesScore, OneToFiveLinesAtOnceScoreTheirBonus) {
    struct Case {
        int lines, bonus;
        const char* praise;
    } cases[] = {{1, 10, ""}, {2, 40, "COOL"}, {3, 90, "PERFECT"}, {4, 160, "EXCELLENT"},
                 {5, 250, "EXCELLENT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Rows 0 .. L-1 full but for column 0, filled at once by a line of L down column 0.
        CellBits rows = 0;
        for (int r = 0; r < c.lines; ++r) rows |= RowMask(r);
        Board b = Filled(rows & ~ColumnMask(0));
        CellBits piece = rows & ColumnMask(0);
        const Drop d = b.Place(piece);
        EXPECT_EQ(d.lines.count, c.lines);
        EXPECT_EQ(LineBonus(c.lines), c.bonus);
        EXPECT_EQ(d.points, c.lines + c.bonus);
        EXPECT_STREQ(Praise(c.lines, 0), c.praise);
    }
    EXPECT_EQ(LineBonus(0), 0);
    EXPECT_EQ(LineBonus(6), 360);
    EXPECT_STREQ(Praise(2, 1), "GREAT");
    EXPECT_STREQ(Praise(2, 2), "GOOD");
}

TEST(RulesScore, PointsSaturateAtTheTopOfTheRange) {
    EXPECT_EQ(AddPoints(5, 44), 49);
    EXPECT_EQ(AddPoints(MaxScore - 10, 44), MaxScore);
    EXPECT_EQ(AddPoints(MaxScore, DropPoints(9, 5)), MaxScore);
    EXPECT_EQ(ClampScore(static_cast<long long>(MaxScore) + 1), MaxScore);
    EXPECT_EQ(ClampScore(static_cast<long long>(MinScore) - 1), MinScore);
    EXPECT_EQ(ClampScore(-7), -7);
}

TEST(RulesPieces, RotationsTurnCounterClockwiseOnScreen) {
    // Each cell turned as a point on screen (y up), rounded back to cells, for every template at
    // every rotation the game gives.
    for (int id = 0; id < PIECE_KINDS; ++id)
        for (int degree = 0; degree <= 450; degree += 90) {
            SCOPED_TRACE("id " + std::to_string(id) + " at " + std::to_string(degree));
            const PieceCells* p = Piece(id, degree);
            ASSERT_TRUE(p);
            const Shape& shape = PieceShapes()[id];
            ASSERT_EQ(p->offsets.size(), shape.size());
            const double a = degree * std::acos(-1.0) / 180;
            for (std::size_t i = 0; i < shape.size(); ++i) {
                const double x = shape[i].dx, y = -shape[i].dy;
                const int dx = static_cast<int>(std::lround(x * std::cos(a) - y * std::sin(a)));
                const int dy = static_cast<int>(-std::lround(x * std::sin(a) + y * std::cos(a)));
                EXPECT_EQ(p->offsets[i], (CellOffset{dx, dy})) << "cell " << i;
            }
            EXPECT_TRUE(p->distinct);
            EXPECT_EQ(p->offsets[0], (CellOffset{0, 0}));
        }
    EXPECT_EQ(Piece(-1, 0), nullptr);
    EXPECT_EQ(Piece(PIECE_KINDS, 0), nullptr);
    // The small L at 270 covers 36, 37 and 47 with its cell 0 on 37: the first tutorial board.
    EXPECT_EQ(Cover(Board{}, *Piece(5, 270), 37), Cells({36, 37, 47}));
}

TEST(RulesFit, EveryPieceAtEveryRotationAgreesWithACellByCellSearch) {
    std::mt19937_64 rng(7);
    int fits = 0, searches = 0;
    for (int board = 0; board < 400; ++board) {
        const double fill = (board % 20) / 20.0;
        Board b;
        for (int i = 0; i < BOARD_CELLS; ++i) {
            b.Set(i, std::uniform_real_distribution<>(0, 1)(rng) < fill);
            b.SetDisabled(i, board % 7 == 0 && rng() % 10 == 0);
        }
        for (int id = 0; id < PIECE_KINDS; ++id)
            for (int degree = 0; degree < 360; degree += 90) {
                const PieceCells& p = *Piece(id, degree);
                std::vector<Move> expected;
                for (int anchor = 0; anchor < BOARD_CELLS; ++anchor)
                    if (auto cells = CoverByHand(b, p, anchor)) expected.push_back({anchor, *cells});
                const std::vector<Move> moves = Moves(b, p);
                ASSERT_EQ(moves.size(), expected.size()) << "board " << board << " id " << id;
                for (std::size_t k = 0; k < moves.size(); ++k) {
                    EXPECT_EQ(moves[k].anchor, expected[k].anchor);
                    EXPECT_TRUE(moves[k].cells == expected[k].cells);
                }
                for (int anchor = 0; anchor < BOARD_CELLS; anchor += 7)
                    EXPECT_EQ(Cover(b, p, anchor), CoverByHand(b, p, anchor));
                EXPECT_EQ(FitsSomewhere(b, p), !expected.empty())
                    << "board " << board << " id " << id << " at " << degree;
                fits += !expected.empty();
                ++searches;
            }
    }
    // Both answers must come up often, or the agreement says little.
    EXPECT_GT(fits, searches / 5);
    EXPECT_LT(fits, searches * 4 / 5);
}

TEST(RulesFit, AWiderReachTakesTheFirstFreeCellAroundEachPieceCell) {
    // Free cells 2 and 11 only, cell 1 disabled: no place for a line of two as it lies, but with
    // a reach of the cell itself and the one below, cell 0 over 1 takes 11 and cell 1 takes 2.
    Board b = Filled(ALL_CELLS & ~Cells({1, 2, 11}));
    b.SetDisabled(1, true);
    const Reach below{false, {{0, 0}, {0, 1}}};
    EXPECT_FALSE(FitsSomewhere(b, *Piece(1, 0)));
    EXPECT_TRUE(FitsSomewhere(b, *Piece(1, 0), below));
    // Two piece cells whose first free cell is the same one: the second gets none.
    b = Filled(ALL_CELLS & ~Cells({1, 11}));
    b.SetDisabled(1, true);
    EXPECT_FALSE(FitsSomewhere(b, *Piece(1, 90), below));
    EXPECT_FALSE(FitsSomewhere(Board{}, *Piece(0, 0), Reach{false, {}}));
}

TEST(RulesDeal, EachTableDealsItsPercentagesOverTheHundredDraws) {
    const DealTable fixedWeighted{4, 17, 13, 12, 11, 12, 0, 10, 16, 5};
    const DealTable fixedUniform{10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    for (auto [table, fixed] : {std::pair{WEIGHTED, fixedWeighted}, std::pair{UNIFORM, fixedUniform}}) {
        std::array<int, PIECE_KINDS> counts{};
        for (int draw = 0; draw < 100; ++draw) counts[PieceFor(table, draw)]++;
        EXPECT_EQ(counts, fixed);
    }
    EXPECT_EQ(PieceFor(DealTable{50, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 70), 0)
        << "a table that ends before the draw deals 0";
    // Six rotations drawn: 0 and 90 on screen twice as often as 180 and 270.
    std::array<int, 4> turns{};
    for (int draw = 0; draw < DEGREE_DRAWS; ++draw) turns[QuarterTurns(DegreeFor(draw))]++;
    EXPECT_EQ(turns, (std::array<int, 4>{2, 2, 1, 1}));
}
