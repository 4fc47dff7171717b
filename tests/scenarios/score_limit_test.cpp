// Scores at the top of the int range stay there: no wrap to a negative score, saved or shown,
// and every text that shows one keeps it inside its box.
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/draw.h"
#include "game_fixture.h"
#include "platform/sdl/screenshot.h"

namespace {
// Saves a running game whose best score equals its score, with an empty board and three
// single-cell pieces in the tray.
DataGame RunningGameScored(int score) {
    DataGame d;
    d.FirstOpen = false;
    d.HighScore = score;
    d.PlayData.IsPlay = true;
    d.PlayData.CurrentScore = score;
    d.PlayData.ListAvailBlock = {{0, 0, true}, {0, 0, true}, {0, 0, true}};
    return d;
}
}  // namespace

TEST_F(GameFixture, ScoreAtTheLargestIntStaysThereAndIsSavedSo) {
    DataGame d = RunningGameScored(MaxScore);
    Launch(&d);
    Run("wait 1.2\noffer 0:0 0:0 0:0\ndrag 0 0\nwait 0.6\n");
    auto s = State();
    // The piece must have landed, or an unchanged score would prove nothing.
    ASSERT_EQ(Filled(s), std::vector<int>{0});
    EXPECT_EQ(s["score"], MaxScore);
    EXPECT_EQ(s["highScore"], MaxScore);
    EXPECT_EQ(Play()->TextScore->text, "2147483647");
    EXPECT_EQ(Play()->TextBestScore->text, "2147483647");

    Run("pause\n");
    DataGame stored;
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), stored));
    EXPECT_EQ(stored.PlayData.CurrentScore, MaxScore);
    EXPECT_EQ(stored.HighScore, MaxScore);
    EXPECT_TRUE(stored.PlayData.NeedLoad());
}

TEST_F(GameFixture, ScoreCountsUpToTheTopWithoutPassingIt) {
    // One cell and a full row: 1 + 10 points past a score 5 below the top.
    DataGame d = RunningGameScored(MaxScore - 5);
    // Far below the score, so the best score has to climb and stop at the same limit; the 11
    // points would otherwise end 6 past it.
    d.HighScore = 100;
    Launch(&d);
    Run("wait 1.2\nfill 1 2 3 4 5 6 7 8 9\noffer 0:0 0:0 0:0\ndrag 0 0\n");
    for (int frame = 0; frame < 40; ++frame) {
        // Parsed as long long so that a shown value past the int range is compared below;
        // std::stoi would throw on it.
        const long long shown = std::stoll(Play()->TextScore->text);
        EXPECT_GE(shown, MaxScore - 5LL) << "frame " << frame;
        EXPECT_LE(shown, MaxScore) << "frame " << frame;
        Run("frames 1\n");
    }
    auto s = State();
    EXPECT_EQ(s["score"], MaxScore);
    EXPECT_EQ(s["highScore"], MaxScore);
    EXPECT_EQ(Play()->TextScore->text, "2147483647");
}

TEST_F(GameFixture, SavedScoresResumeAsTheyStandWithinTheIntRange) {
    // Written as text because 99999999999 does not fit an int. The temporary stream closes at the
    // end of the statement, so the file is complete before the launch reads it.
    std::ofstream(dir_ / "doc.xml")
        << "<DataGame><FirstOpen>false</FirstOpen><PlayData><IsPlay>true</IsPlay>"
           "<CurrentScore>99999999999</CurrentScore><ListAvailBlock><BlockInfo><Id>0</Id>"
           "<Visible>true</Visible></BlockInfo></ListAvailBlock></PlayData>"
           "<HighScore>-40</HighScore></DataGame>";
    app::Options o;
    o.headless = true;
    o.dataDir = dir_ / "data";
    o.seed = 7;
    o.screenW = 720;
    o.screenH = 1280;
    o.setPrefs.emplace_back("PlenorHexaTorvel", dir_ / "doc.xml");
    LaunchWith(o);
    Run("wait 1.2\n");
    auto s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["score"], MaxScore);
    // -40 is inside the int range and is kept as read; resuming does not raise the best score to
    // the current one.
    EXPECT_EQ(Data().HighScore, -40);
    EXPECT_EQ(Play()->TextScore->text, "2147483647");
}

// Unlike a score of 0, a negative one is resumed: -7 is shown as it stands, and a single-cell drop
// brings it to -6, still under the best score of 30.
TEST_F(GameFixture, AGameSavedWithANegativeScoreResumesAndScoresOn) {
    DataGame d = RunningGameScored(-7);
    d.HighScore = 30;
    d.PlayData.BoardStatus[12] = true;
    Launch(&d);
    Run("wait 1.2\n");
    auto s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["score"], -7);
    EXPECT_EQ(Filled(s), std::vector<int>{12});
    EXPECT_EQ(Play()->TextScore->text, "-7");
    Run("drag 0 44\nwait 1\n");
    EXPECT_EQ(State()["score"], -6);
    EXPECT_EQ(Data().HighScore, 30);
}

namespace {

// One frame as the screenshot draws it, with where each text of it lies.
struct Frame {
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;  // rows from the top
    std::vector<std::string> texts;     // of the text items, in drawing order
    std::vector<engine::ScreenRect> boxes;
};

Frame Capture(engine::Runtime& rt) {
    Frame f;
    f.w = rt.screenWidth();
    f.h = rt.screenHeight();
    const engine::DrawList list = rt.BuildDrawList();
    for (const engine::DrawItem& item : list.items)
        if (item.kind == engine::DrawItem::Kind::Text && item.text) {
            f.texts.push_back(item.text->text);
            f.boxes.push_back(
                engine::ScreenRect::Around(item.toScreen, item.rectMin, item.rectSize));
        }
    std::string error;
    SDL_Surface* shot = platform::RenderToSurface(list, f.w, f.h, &error);
    EXPECT_NE(shot, nullptr) << error;
    if (!shot) return f;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(shot);
    f.pixels.resize(static_cast<std::size_t>(f.w) * f.h);
    for (int y = 0; y < f.h; ++y)
        std::memcpy(
            &f.pixels[static_cast<std::size_t>(y) * f.w],
            static_cast<const char*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch,
            static_cast<std::size_t>(f.w) * 4);
    SDL_FreeSurface(rgba);
    return f;
}

}  // namespace

// Each stage that shows a score or a best score, once with 1 and once with the largest int: the
// two pictures differ only inside the boxes of the texts that differ, which the layouts place.
TEST_F(GameFixture, EveryScoreTextKeepsTheLargestScoreInsideItsBox) {
    struct Stage {
        const char* name;
        std::function<void(int)> show;
        std::size_t scoreTexts;  // how many show the score or the best
    };
    const std::vector<Stage> stages = {
        {"play",
         [&](int v) {
             DataGame d = RunningGameScored(v);
             Launch(&d);
             Run("wait 1.2\n");
         },
         2},
        {"main menu",
         [&](int v) {
             DataGame d = ReturningPlayer();
             d.HighScore = v;
             Launch(&d);
             Run("wait 1\nclick ButtonPause\nwait 0.5\nclick ButtonHome\nwait 0.5\n");
             ASSERT_EQ(State()["stage"], "MAIN");
         },
         1},
        {"game over",
         [&](int v) {
             // A saved game where neither piece left fits: it ends as it comes back. No ad
             // comes over the dialog.
             DataGame d = RunningGameScored(v);
             for (int cell = 0; cell < 100; ++cell) {
                 const int r = cell / 10, c = cell % 10;
                 d.PlayData.BoardStatus[cell] =
                     cell == 0 || (c != (2 * r) % 10 && c != (2 * r + 5) % 10);
             }
             d.PlayData.ListAvailBlock = {{0, 0, false}, {1, 0, true}, {1, 90, true}};
             Launch(&d);
             Run("ads fill off\nwait 5\n");
             ASSERT_EQ(State()["dialogs"], nlohmann::json::array({"DialogGameOver"}));
         },
         4},  // the dialog's and the top bar's under it
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        stage.show(1);
        const Frame low = Capture(*rt_);
        stage.show(MaxScore);
        const Frame high = Capture(*rt_);
        ASSERT_FALSE(low.pixels.empty());
        ASSERT_EQ(low.texts.size(), high.texts.size());
        std::vector<engine::ScreenRect> boxes;
        for (std::size_t i = 0; i < low.texts.size(); ++i)
            if (low.texts[i] != high.texts[i]) {
                EXPECT_EQ(low.texts[i], "1");
                EXPECT_EQ(high.texts[i], "2147483647");
                boxes.push_back(high.boxes[i]);
            }
        EXPECT_EQ(boxes.size(), stage.scoreTexts);
        // A pixel's centre within a box, give or take the pixel its smoothed edge may reach.
        auto inABox = [&](int x, int row) {
            const float cx = x + 0.5f, cy = low.h - row - 0.5f;
            for (const auto& b : boxes)
                if (cx > b.xMin - 1 && cx < b.xMax + 1 && cy > b.yMin - 1 && cy < b.yMax + 1)
                    return true;
            return false;
        };
        int outside = 0, firstX = -1, firstRow = -1;
        for (int row = 0; row < low.h; ++row)
            for (int x = 0; x < low.w; ++x) {
                const std::size_t i = static_cast<std::size_t>(row) * low.w + x;
                if (low.pixels[i] == high.pixels[i] || inABox(x, row)) continue;
                if (!outside++) firstX = x, firstRow = row;
            }
        EXPECT_EQ(outside, 0) << "pixels differ outside the score boxes, the first at " << firstX
                              << ", " << firstRow << " from the top";
        // Inside them the two scores do show.
        EXPECT_NE(low.pixels, high.pixels);
    }
}
