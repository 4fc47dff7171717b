// A game played through the play layout: drops, clears, scores, refills and the end.
#include <algorithm>
#include <string>

#include "app/game_state.h"
#include "game_fixture.h"

namespace {

// A board without a full line where only single cells fit: two free cells in every row and
// column, never side by side. Cells in `alsoFilled` are filled too.
std::string FillSparse(std::initializer_list<int> alsoFilled = {}) {
    std::string cmd = "fill";
    for (int cell = 0; cell < 100; ++cell) {
        int r = cell / 10, c = cell % 10;
        bool free = c == (2 * r) % 10 || c == (2 * r + 5) % 10;
        bool forced = std::find(alsoFilled.begin(), alsoFilled.end(), cell) != alsoFilled.end();
        if (!free || forced) cmd += " " + std::to_string(cell);
    }
    return cmd + "\n";
}

// The pops on screen; `kept` counts the hidden ones the effects keep for the next clear too.
int CountPops(engine::Runtime& rt, bool kept = false) {
    engine::GameObject* play = rt.Find("Play");
    int n = 0;
    for (auto& c : play->children()) n += c->name == "Image" && (kept || c->activeSelf());
    return n;
}

}  // namespace

class PlayScenario : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        LaunchReturning();
        ASSERT_EQ(State()["status"], "PLAY");
    }
};

TEST_F(PlayScenario, OneRowScoresItsCellsPlusTen) {
    Run("fill 0 1 2 3 4 5 6 7 8\noffer 0:0\ndrag 0 9\n");
    auto s = State();
    EXPECT_EQ(s["score"], 11);
    EXPECT_EQ(Filled(s), std::vector<int>{});
    EXPECT_TRUE(Heard(s, "Audios/Effect/correct"));
    bool exploded = std::any_of(s["sounds"].begin(), s["sounds"].end(), [](auto& p) {
        return p.template get<std::string>().rfind("Audios/Effect/explode-1-", 0) == 0;
    });
    EXPECT_TRUE(exploded);
    EXPECT_EQ(Data().HighScore, 11);
}

TEST_F(PlayScenario, CrossingRowAndColumnScoreFortyAndTheCrossingCellPopsTwice) {
    Run("fill 1 2 3 4 5 6 7 8 9 10 20 30 40 50 60 70 80 90\noffer 0:0\n");
    Run("drag 0 0\n");
    // 20 pops: ten per line, the shared corner once in each.
    EXPECT_EQ(CountPops(*rt_), 20);
    auto s = State();
    EXPECT_EQ(s["score"], 41);
    EXPECT_TRUE(Filled(s).empty());
    Run("wait 1\n");
    EXPECT_EQ(CountPops(*rt_), 0);  // each pop removes itself
    // The same clear again pops with the views of the first: nothing piles up.
    const int kept = CountPops(*rt_, true);
    Run("fill 1 2 3 4 5 6 7 8 9 10 20 30 40 50 60 70 80 90\noffer 0:0\ndrag 0 0\n");
    EXPECT_EQ(CountPops(*rt_), 20);
    Run("wait 1\n");
    EXPECT_EQ(CountPops(*rt_), 0);
    EXPECT_EQ(CountPops(*rt_, true), kept);
}

// Each cell of a cleared row swells to 1.08, shrinks towards 0.4 and goes, 0.225 s after it
// starts, and each starts 0.03 s after the cell before it.
TEST_F(PlayScenario, EachPopSwellsShrinksAndGoesAfterItsOwnDelay) {
    Run("fill 0 1 2 3 4 5 6 7 8\noffer 0:0\ndrag 0 9\n");
    engine::GameObject* play = rt_->Find("Play");
    std::vector<engine::GameObject*> pops;
    for (auto& c : play->children())
        if (c->name == "Image" && c->activeSelf()) pops.push_back(c.get());
    ASSERT_EQ(pops.size(), 10u);
    const int n = static_cast<int>(pops.size());
    std::vector<float> biggest(n, 0), smallest(n, 9);
    std::vector<int> swellFrom(n, -1), goneAt(n, -1);
    for (int frame = 0; frame < 60; ++frame) {
        for (int k = 0; k < n; ++k) {
            if (goneAt[k] >= 0) continue;
            if (!pops[k]->activeSelf()) {
                goneAt[k] = frame;
                continue;
            }
            const float s = pops[k]->transform().localScale().x;
            biggest[k] = std::max(biggest[k], s);
            smallest[k] = std::min(smallest[k], s);
            if (swellFrom[k] < 0 && s > 1.0001f) swellFrom[k] = frame;
        }
        rt_->Frame(1.0 / 60);
    }
    // The drag ran a few frames of the clear already: the first pops were swelling by then.
    int seenStarting = 0;
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE("pop " + std::to_string(k));
        EXPECT_NEAR(biggest[k], 1.08f, 0.005f);
        // The last frame shown is at most one frame's shrink (0.09) before the end.
        EXPECT_GE(smallest[k], 0.4f);
        EXPECT_LE(smallest[k], 0.5f);
        ASSERT_GE(goneAt[k], 0);
        if (k > 0) {  // 0.03 s after the one before: one or two frames of 1/60 s
            EXPECT_GE(goneAt[k] - goneAt[k - 1], 1);
            EXPECT_LE(goneAt[k] - goneAt[k - 1], 2);
        }
        if (swellFrom[k] > 0) {  // seen from its start: gone 0.225 s later
            ++seenStarting;
            EXPECT_GE(goneAt[k] - swellFrom[k], 13);
            EXPECT_LE(goneAt[k] - swellFrom[k], 14);
            if (swellFrom[k - 1] > 0) {
                EXPECT_GE(swellFrom[k] - swellFrom[k - 1], 1);
                EXPECT_LE(swellFrom[k] - swellFrom[k - 1], 2);
            }
        }
    }
    EXPECT_GE(seenStarting, 5);
}

TEST_F(PlayScenario, FiveLinesAddTwoHundredFiftyAndCountAsACombo) {
    std::string fill = "fill";
    for (int r = 0; r < 5; ++r)
        for (int c = 1; c < 10; ++c) fill += " " + std::to_string(r * 10 + c);
    Run(fill + "\noffer 4:90\n");
    auto shape = State()["pieces"][0]["shape"];
    // Upright line: cell 0 is its lowest cell.
    EXPECT_EQ(shape[4], nlohmann::json({0, -4}));
    Run("drag 0 40\n");
    EXPECT_EQ(State()["score"], 5 + 250);
    EXPECT_EQ(Data().Combo5Line, 1);
}

TEST_F(PlayScenario, FourLinesDoNotCountAsACombo) {
    std::string fill = "fill";
    for (int r = 0; r < 4; ++r)
        for (int c = 1; c < 10; ++c) fill += " " + std::to_string(r * 10 + c);
    Run(fill + "\noffer 3:90\ndrag 0 30\n");
    EXPECT_EQ(State()["score"], 4 + 160);
    EXPECT_EQ(Data().Combo5Line, 0);
}

TEST_F(PlayScenario, WhenNothingFitsTheGameEndsAndEveryPieceIsGreyed) {
    Run(FillSparse() + "offer 0:0 1:0 1:90\ndrag 0 0\n");
    auto s = State();
    EXPECT_EQ(s["status"], "GAMEOVER");
    EXPECT_TRUE(s["pieces"][1]["greyed"].get<bool>());
    EXPECT_TRUE(s["pieces"][2]["greyed"].get<bool>());
    EXPECT_FALSE(Data().PlayData.IsPlay);
    Run("wait 0.6\n");
    EXPECT_TRUE(Heard(State(), "Audios/Effect/game_over"));
}

TEST_F(PlayScenario, GreyedPieceComesBackWhenAClearMakesRoom) {
    // Row 0 waits only for cell 0; nothing else changes when cell 12 is taken.
    Run(FillSparse({5}) + "offer 0:0 0:0 1:0\ndrag 0 12\n");
    auto s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_FALSE(s["pieces"][1]["greyed"].get<bool>());
    EXPECT_TRUE(s["pieces"][2]["greyed"].get<bool>());
    Run("drag 1 0\n");  // fills row 0, which clears
    s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_FALSE(s["pieces"][2]["greyed"].get<bool>());
}

TEST_F(PlayScenario, RefillComesAfterTheLastPieceAndTheTestAfterTheSlide) {
    Run(FillSparse() + "offer 0:0\n");
    PlayController* pc = Play();
    engine::GameObject* tray = pc->TempBlockParent.get();
    Run("drag 0 0\n");
    auto s = State();
    ASSERT_EQ(s["pieces"].size(), 3u);
    for (auto& p : s["pieces"]) {
        EXPECT_TRUE(p["visible"].get<bool>());
        EXPECT_FALSE(p["greyed"].get<bool>());  // not tested yet: the tray is still sliding
    }
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_GT(tray->transform().localPosition().x, 0.f);
    Run("wait 0.2\n");
    EXPECT_FLOAT_EQ(tray->transform().localPosition().x, 0.f);
    s = State();
    bool anyFits = false;
    for (auto& p : s["pieces"]) anyFits = anyFits || !p["greyed"].get<bool>();
    // Only single cells fit this board.
    for (auto& p : s["pieces"]) EXPECT_EQ(p["greyed"].get<bool>(), p["id"] != 0);
    EXPECT_EQ(s["status"], anyFits ? "PLAY" : "GAMEOVER");
}

TEST_F(PlayScenario, TapLiftsAndReturnsThePieceWithIncorrect) {
    TempBlock* piece = Play()->TempBlocks[0].get();
    engine::Vec3 p = piece->Group->transform().position();
    Run("tap " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n");
    EXPECT_TRUE(Heard(State(), "Audios/Effect/incorrect"));
    Run("wait 0.3\n");
    EXPECT_FALSE(piece->isDrag);
    EXPECT_NEAR(piece->Group->transform().localScale().x, TempBlock::Scale, 1e-4);
    EXPECT_NEAR(piece->Group->transform().localPosition().x, 0, 1e-3);
    EXPECT_TRUE(piece->Group->activeSelf());
}

TEST_F(PlayScenario, DropLandsUnderThePieceNotUnderTheFinalPointer) {
    Run("offer 0:0\n");
    PlayController* pc = Play();
    TempBlock* piece = pc->TempBlocks[0].get();
    engine::Vec2 start = piece->Group->transform().position().xy();
    engine::Vec2 cell = pc->GameBoard->Blocks[55]->transform().position().xy();
    engine::Vec2 target = cell - engine::Vec2{0, piece->yDelta()};
    rt_->PointerDown(start);
    Run("frames 1\n");
    for (int i = 1; i <= 6; ++i) {
        rt_->PointerMove(engine::Lerp(start, target, i / 6.f));
        Run("frames 3\n");
    }
    Run("frames 20\n");
    // The piece hovers over 55; the release happens far away, before the piece moved there.
    rt_->PointerMove(target);
    rt_->PointerMove({5, 5});
    rt_->PointerUp({5, 5});
    Run("wait 0.1\n");
    EXPECT_EQ(Filled(State()), std::vector<int>{55});
}

// A finger that reaches its place in a few quick moves and holds still: the piece glides on
// after the last move, and its preview and drop follow it there.
TEST_F(PlayScenario, AQuickDragLandsOnTheCellUnderThePiece) {
    PlayController* pc = Play();
    for (int moves : {1, 3, 4, 6, 12}) {
        Run("clear 55\nwait 0.3\noffer 0:0\n");  // after the new tray has slid in
        std::string error;
        auto path = app::PieceDragPath(*rt_, 0, 55, error);
        ASSERT_TRUE(path) << error;
        TempBlock* piece = pc->TempBlocks[0].get();
        rt_->PointerDown(path->start);
        Run("frames 1\n");
        for (int i = 1; i <= moves; ++i) {
            rt_->PointerMove(engine::Lerp(path->start, path->end, float(i) / float(moves)));
            Run("frames 1\n");
        }
        // Every frame of the glide, the preview is the cell under the piece's cell as drawn.
        const float radius = rules::SNAP_RADIUS / pc->GameController()->CanvasScale;
        for (int frame = 0; frame < 30; ++frame) {
            const auto preview = State()["preview"].get<std::vector<int>>();
            const engine::Vec2 at = piece->Blocks[0]->transform().position().xy();
            if (!preview.empty()) {
                ASSERT_EQ(preview.size(), 1u);
                const engine::Vec2 under =
                    pc->GameBoard->Blocks[preview[0]]->ImageBackground->transform().position().xy();
                EXPECT_LT((under - at).Length(), radius) << moves << " moves, frame " << frame;
            }
            Run("frames 1\n");
        }
        EXPECT_EQ(State()["preview"], nlohmann::json({55})) << moves << " moves";
        rt_->PointerUp(path->end);
        Run("wait 0.1\n");
        EXPECT_EQ(Filled(State()), std::vector<int>{55}) << moves << " moves";
    }
}

TEST_F(PlayScenario, APieceLiftedWhileTheNewTraySlidesInStaysInTheHand) {
    Run("offer 0:0\ndrag 0 0\n");  // the last piece: three new ones slide in for 0.2 s
    std::string error;
    auto path = app::PieceDragPath(*rt_, 0, 55, error);
    ASSERT_TRUE(path) << error;
    TempBlock* piece = Play()->TempBlocks[0].get();
    rt_->PointerDown(path->start);
    Run("frames 1\n");
    rt_->PointerMove(path->end);
    Run("wait 0.5\n");  // the game-over test after the slide runs meanwhile
    EXPECT_TRUE(piece->isDrag);
    const auto shape = State()["pieces"][0]["shape"];
    rt_->PointerUp(path->end);
    Run("wait 0.1\n");
    // It lands where it was held, nowhere else.
    std::vector<int> expected{0};  // the first drop
    for (auto& d : shape) expected.push_back(55 + d[0].get<int>() + 10 * d[1].get<int>());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Filled(State()), expected);
}

TEST_F(PlayScenario, PointerDownInGameOverDoesNothing) {
    Run(FillSparse() + "offer 0:0 1:0 1:0\ndrag 0 0\n");
    ASSERT_EQ(State()["status"], "GAMEOVER");
    TempBlock* piece = Play()->TempBlocks[1].get();
    engine::Vec3 p = piece->Group->transform().position();
    rt_->PointerDown(p.xy());
    Run("frames 5\n");
    EXPECT_FALSE(piece->isDrag);
    EXPECT_NEAR(piece->Group->transform().localScale().x, TempBlock::Scale, 1e-4);
}

TEST_F(PlayScenario, APieceOfFourCompletingTwoLinesAddsFortyFour) {
    // Square 2x2 into the corner where row 0 and column 0 wait for it.
    Run("fill 2 3 4 5 6 7 8 9 12 13 14 15 16 17 18 19\noffer 8:0\ndrag 0 0\n");
    EXPECT_EQ(State()["score"], 4 + 40);
}

TEST(PieceDraws, WeightedTableNeverDrawsSixAndUniformIsFlat) {
    engine::Runtime rt;
    rt.random().Seed(1234);
    engine::GameObject* o = rt.CreateObject("play");
    auto* pc = o->AddComponent<PlayController>();
    auto& cfg = Preference::Instance(rt).DataGame.GameConfig;
    constexpr int N = 200000;
    for (bool weighted : {true, false}) {
        cfg.IsTorvelProb = weighted;
        std::array<int, 10> counts{};
        for (int i = 0; i < N; ++i) counts[pc->RandomHexaTempId()]++;
        const auto& table = weighted ? pc->_prob1 : pc->_prob2;
        for (int id = 0; id < 10; ++id)
            EXPECT_NEAR(counts[id] / double(N), table[id] / 100.0, 0.005) << "id " << id;
        if (weighted) {
            EXPECT_EQ(counts[6], 0);
        }
    }
}

// However the tray is dealt, its resting pieces keep apart and stay on the screen.
TEST_F(GameFixture, RestingPiecesNeverOverlapAtAnyScreenSize) {
    for (auto [w, h] : {std::pair{720, 1280}, std::pair{450, 800}, std::pair{1080, 2340},
                        std::pair{1440, 2560}}) {
        DataGame d = ReturningPlayer();
        Launch(&d, 7, w, h);
        Run("ads fill off\nwait 1\n");
        for (int id = 0; id < 10; ++id)
            for (int degree : {0, 90}) {
                const std::string piece = std::to_string(id) + ":" + std::to_string(degree);
                Run("offer " + piece + " " + piece + " " + piece + "\nwait 0.5\n");
                // Each piece's cells as drawn: its horizontal extent on screen.
                std::vector<std::pair<float, float>> spans;
                for (auto& ref : Play()->TempBlocks) {
                    float lo = 1e9f, hi = -1e9f;
                    for (auto& cell : ref->Blocks) {
                        const engine::RectTransform& t = cell->transform();
                        const float half = t.Size().x * 0.5f * t.lossyScale().x;
                        lo = std::min(lo, t.position().x - half);
                        hi = std::max(hi, t.position().x + half);
                    }
                    spans.emplace_back(lo, hi);
                }
                ASSERT_EQ(spans.size(), 3u);
                const std::string at = std::to_string(w) + "x" + std::to_string(h) + " " + piece;
                EXPECT_LT(spans[0].second, spans[1].first) << at;
                EXPECT_LT(spans[1].second, spans[2].first) << at;
                EXPECT_GE(spans[0].first, 0.f) << at;
                EXPECT_LE(spans[2].second, static_cast<float>(w)) << at;
            }
    }
}

// No resting piece comes near the edge of the game's screen: wide pieces in the outer slots move
// in, their neighbours over, and even three lines of five keep a margin and their gaps.
TEST_F(GameFixture, RestingPiecesKeepAMarginFromTheEdgeAtEveryScreenSize) {
    struct Deal {
        const char* offer;
        float margin;  // reference units, at least, from either edge
    };
    const Deal deals[] = {
        {"4:0 0:0 4:0", 20},  {"4:0 4:0 7:0", 20}, {"7:0 4:0 4:0", 20},
        {"4:0 4:90 4:180", 20}, {"3:0 3:0 3:0", 20}, {"4:0 4:0 4:0", 11},
    };
    for (auto [w, h] : {std::pair{450, 800}, std::pair{720, 1280}, std::pair{1080, 2340},
                        std::pair{1280, 800}}) {
        DataGame d = ReturningPlayer();
        Launch(&d, 7, w, h);
        Run("ads fill off\nwait 1\n");
        // The game's own width: a landscape window shows it as a portrait strip.
        const float width = static_cast<float>(rt_->screenWidth());
        const float unit = width / 720;
        for (const Deal& deal : deals) {
            const std::string at = std::to_string(w) + "x" + std::to_string(h) + " " + deal.offer;
            Run(std::string("offer ") + deal.offer + "\nwait 0.5\n");
            std::vector<std::pair<float, float>> spans;
            for (auto& ref : Play()->TempBlocks) {
                float lo = 1e9f, hi = -1e9f;
                for (auto& cell : ref->Blocks) {
                    const engine::RectTransform& t = cell->transform();
                    const float half = t.Size().x * 0.5f * t.lossyScale().x;
                    lo = std::min(lo, t.position().x - half);
                    hi = std::max(hi, t.position().x + half);
                }
                spans.emplace_back(lo, hi);
            }
            ASSERT_EQ(spans.size(), 3u) << at;
            EXPECT_GE(spans[0].first, deal.margin * unit - 0.5f) << at;
            EXPECT_LE(spans[2].second, width - deal.margin * unit + 0.5f) << at;
            EXPECT_GE(spans[1].first - spans[0].second, 6 * unit - 0.5f) << at;
            EXPECT_GE(spans[2].first - spans[1].second, 6 * unit - 0.5f) << at;
        }
    }
}

// A held piece glides on the fixed step with no tween running: a loop that sleeps while nothing
// is due must still draw every frame until the piece has caught up with the finger.
TEST_F(PlayScenario, AGlidingPieceKeepsEveryFrameDue) {
    Run("offer 0:0\nwait 0.3\n");
    std::string error;
    auto path = app::PieceDragPath(*rt_, 0, 55, error);
    ASSERT_TRUE(path) << error;
    TempBlock* piece = Play()->TempBlocks[0].get();
    rt_->PointerDown(path->start);
    Run("frames 1\n");
    rt_->PointerMove(path->end);
    Run("frames 1\n");
    int due = 0;
    for (; due < 200; ++due) {
        const engine::Vec2 at = piece->Group->transform().position().xy();
        const bool caughtUp = std::abs(at.x - piece->_destination.x) <= 0.01f &&
                              std::abs(at.y - piece->_destination.y) <= 0.01f;
        if (caughtUp) break;
        EXPECT_EQ(rt_->SecondsUntilWork(), 0) << "frame " << due;
        Run("frames 1\n");
    }
    EXPECT_GT(due, 3);
    EXPECT_LT(due, 200);
    Run("frames 2\n");
    EXPECT_GT(rt_->SecondsUntilWork(), 0);  // held still: nothing is due until the finger moves
    EXPECT_TRUE(piece->isDrag);
}
