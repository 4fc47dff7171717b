// Which lines a drop clears, on the real board: every row and every column, a line short of one
// cell at each of its places, and a row and a column at once. Single cells are dropped one at a
// time, so the score of a drop is 1 + 10 x L^2 for the L lines it clears.
#include <algorithm>
#include <string>
#include <vector>

#include "game_fixture.h"

namespace {

struct LineCase {
    std::string what;
    std::vector<int> filled;  // before the drop
    int drop;                 // where the single cell lands
    std::vector<int> left;    // after the drop, sorted
    int scored;
};

// The cells of row r or column c, the k-th at place k.
int RowCell(int r, int k) { return 10 * r + k; }
int ColumnCell(int c, int k) { return 10 * k + c; }

std::vector<int> Without(std::vector<int> cells, std::initializer_list<int> out) {
    cells.erase(
        std::remove_if(cells.begin(), cells.end(),
                       [&](int c) { return std::find(out.begin(), out.end(), c) != out.end(); }),
        cells.end());
    return cells;
}

std::vector<int> Sorted(std::vector<int> cells) {
    std::sort(cells.begin(), cells.end());
    return cells;
}

std::vector<int> Line(bool row, int index) {
    std::vector<int> cells;
    for (int k = 0; k < 10; ++k) cells.push_back(row ? RowCell(index, k) : ColumnCell(index, k));
    return cells;
}

std::vector<LineCase> Cases() {
    std::vector<LineCase> cases;
    for (bool row : {true, false}) {
        const std::string kind = row ? "row " : "column ";
        for (int i = 0; i < 10; ++i) {
            // The last cell comes at a different place in each line; a cell off the line stays.
            const std::vector<int> line = Line(row, i);
            const int last = line[(3 * i + 7) % 10];
            const int bystander = row ? RowCell((i + 5) % 10, i) : ColumnCell((i + 5) % 10, i);
            std::vector<int> filled = Without(line, {last});
            filled.push_back(bystander);
            cases.push_back(
                {kind + std::to_string(i) + " completed", filled, last, {bystander}, 11});
        }
        for (int gap = 0; gap < 10; ++gap) {
            // The drop fills the line but for the gap, which keeps it on the board.
            const int index = row ? gap : 9 - gap;
            const std::vector<int> line = Line(row, index);
            const int drop = line[(gap + 1) % 10];
            std::vector<int> filled = Without(line, {line[gap], drop});
            cases.push_back(
                {kind + std::to_string(index) + " with its gap at " + std::to_string(gap), filled,
                 drop, Sorted(Without(line, {line[gap]})), 1});
        }
    }
    for (auto [r, c] : {std::pair{9, 9}, std::pair{4, 6}, std::pair{0, 9}}) {
        const int drop = RowCell(r, c);
        std::vector<int> filled = Without(Line(true, r), {drop});
        for (int cell : Without(Line(false, c), {drop})) filled.push_back(cell);
        const int bystander = RowCell((r + 3) % 10, (c + 3) % 10);
        filled.push_back(bystander);
        cases.push_back(
            {"row " + std::to_string(r) + " and column " + std::to_string(c) + " by one drop",
             filled,
             drop,
             {bystander},
             1 + 40});
    }
    return cases;
}

std::string Command(const std::string& verb, const std::vector<int>& cells) {
    std::string cmd = verb;
    for (int c : cells) cmd += " " + std::to_string(c);
    return cmd + "\n";
}

}  // namespace

class LineClear : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        LaunchReturning();
        ASSERT_EQ(State()["status"], "PLAY");
    }
};

TEST_F(LineClear, ADropClearsExactlyTheLinesItCompletes) {
    std::vector<int> everyCell(100);
    for (int c = 0; c < 100; ++c) everyCell[c] = c;
    for (const LineCase& t : Cases()) {
        SCOPED_TRACE(t.what);
        // Each case starts on an empty board, after the last drop's new tray has slid in.
        Run(Command("clear", everyCell) + "wait 0.3\n");
        Run(Command("fill", t.filled) + "offer 0:0\n");
        ASSERT_EQ(Filled(State()), Sorted(t.filled));
        const int before = State()["score"].get<int>();
        Run("drag 0 " + std::to_string(t.drop) + "\n");
        auto s = State();
        EXPECT_EQ(Filled(s), t.left);
        EXPECT_EQ(s["score"].get<int>() - before, t.scored);
        ASSERT_EQ(s["status"], "PLAY");
    }
}
