// Which lines a drop clears, on the real board: every row and every column, a line short of one
// cell at each of its places, and a row and a column at once. Single cells are dropped one at a
// time, so the score of a drop is 1 + 10 x L^2 for the L lines it clears.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "feedback/perfect_effect.h"
#include "feedback/text_fly.h"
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

    // Drops `piece` (ID:DEG) with its cell 0 on `drop` after filling the rest of `rows` and
    // `columns`, on an empty board with no banner left from before.
    void ClearLines(const std::string& piece, int drop, const std::vector<int>& rows,
                    const std::vector<int>& columns) {
        std::vector<int> everyCell(100);
        for (int c = 0; c < 100; ++c) everyCell[c] = c;
        Run("wait 2\n" + Command("clear", everyCell) + "wait 0.3\noffer " + piece + "\n");
        const nlohmann::json offered = State()["pieces"][0];
        std::set<int> covered;
        for (auto& d : offered["shape"])
            covered.insert(drop + d[0].get<int>() + 10 * d[1].get<int>());
        std::set<int> rest;
        for (int r : rows)
            for (int k = 0; k < 10; ++k) rest.insert(RowCell(r, k));
        for (int c : columns)
            for (int k = 0; k < 10; ++k) rest.insert(ColumnCell(c, k));
        for (int c : covered) rest.erase(c);
        Run(Command("fill", {rest.begin(), rest.end()}));
        ASSERT_FALSE(Banner()->activeSelf());
        Run("drag 0 " + std::to_string(drop) + "\n");
        ASSERT_TRUE(Filled(State()).empty()) << "the drop did not clear every line it was for";
    }
    engine::GameObject* Banner() { return Play()->PerfectEffect->gameObject(); }
    // The word on the banner while it is shown; empty when there is none.
    std::string Praise() {
        return Banner()->activeSelf() ? Play()->PerfectEffect->Text->text : std::string();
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

TEST_F(LineClear, TheBannerPraisesAClearByItsNumberOfLines) {
    struct PraiseCase {
        std::string what, piece;
        int drop;
        std::vector<int> rows, columns;
        std::set<std::string> words;  // any of these; none for no banner
    };
    const std::set<std::string> two = {"COOL", "GREAT", "GOOD"};
    const std::vector<PraiseCase> cases = {
        {"one row", "0:0", 44, {4}, {}, {}},
        {"one column", "0:0", 7, {}, {7}, {}},
        {"a row and a column", "0:0", 44, {4}, {4}, two},
        {"two columns", "1:0", 52, {}, {2, 3}, two},
        {"two rows and a column", "1:90", 30, {3, 4}, {0}, {"PERFECT"}},
        {"three rows", "2:270", 9, {0, 1, 2}, {}, {"PERFECT"}},
        {"two rows and two columns", "8:0", 44, {4, 5}, {4, 5}, {"EXCELLENT"}},
        {"five rows", "4:270", 51, {5, 6, 7, 8, 9}, {}, {"EXCELLENT"}},
        {"three rows and three columns", "6:0", 33, {3, 4, 5}, {3, 4, 5}, {"EXCELLENT"}},
    };
    for (const PraiseCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLines(c.piece, c.drop, c.rows, c.columns);
        const int lines = static_cast<int>(c.rows.size() + c.columns.size());
        // The points fly whatever the praise.
        EXPECT_EQ(Play()->TextFly->Text->text, "+" + std::to_string(10 * lines * lines));
        if (c.words.empty()) {
            EXPECT_FALSE(Banner()->activeSelf()) << Praise();
            EXPECT_TRUE(Data().FirstMulti);  // only a praise clears it
        } else {
            EXPECT_TRUE(c.words.count(Praise())) << Praise();
        }
        // One run of the banner, then it hides.
        Run("wait 1.9\n");
        EXPECT_FALSE(Banner()->activeSelf());
    }
}

TEST_F(LineClear, TwoLinesDrawEachOfThreeWords) {
    std::set<std::string> seen;
    for (int clear = 0; clear < 40 && seen.size() < 3; ++clear) {
        ClearLines("0:0", 10 * (clear % 10) + (3 * clear + 1) % 10, {clear % 10},
                   {(3 * clear + 1) % 10});
        const std::string word = Praise();
        ASSERT_TRUE(word == "COOL" || word == "GREAT" || word == "GOOD") << word;
        seen.insert(word);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"COOL", "GREAT", "GOOD"}));
}

TEST_F(LineClear, TheFirstPraiseThatReachesTheMiddleClearsFirstMulti) {
    ASSERT_TRUE(Data().FirstMulti);
    ClearLines("0:0", 44, {4}, {4});
    // The word is still sliding in.
    EXPECT_TRUE(Data().FirstMulti);
    Run("wait 0.5\n");
    EXPECT_FALSE(Data().FirstMulti);
    // It stays cleared, and the next drop's save keeps it so.
    ClearLines("0:0", 55, {5}, {5});
    Run("wait 2\noffer 0:0\ndrag 0 0\npause\n");
    EXPECT_FALSE(Data().FirstMulti);
    DataGame saved;
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), saved));
    EXPECT_FALSE(saved.FirstMulti);
}
