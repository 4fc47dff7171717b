// The board grid against the distance scan, on seeded random boards: every fit search and every
// fit test at a continuous position must come out the same, down to the previewed cells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "../support/frames.h"
#include "app/app.h"
#include "fit_reference.h"
#include "document/data_game.h"
#include "game/play_controller.h"
#include "document/preference.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

namespace {

using testsupport::Frames;

// Starts a headless game for each parameter set, swaps its pieces for a pool of twenty, and then
// runs thousands of random positions through that one game. On each board the reference search
// runs first and its answer and greying are kept, then the greying is scrambled and the game's own
// search runs. After that the pieces are moved one at a time to random spots, and the cells found
// by both sides are compared. Pieces are reused, so each board ends by putting them back.
struct Boards {
    int width, height;
    float hexaScale;
    int boards;
    std::uint64_t seed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Boards.
void PrintTo(const Boards& s, std::ostream* os) {
    *os << s.width << "x" << s.height << " HexaScale " << s.hexaScale << ", " << s.boards
        << " boards, seed " << s.seed;
}

// The real play stage, headless, with a pool of pieces: two of every template.
class FitProperty : public ::testing::TestWithParam<Boards> {
  protected:
    void SetUp() override {
        const Boards& s = GetParam();
        // Process id and seed together keep parallel runs and the parameter sets out of each
        // other's folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("plenor-fit-" + std::to_string(::getpid()) + "-" + std::to_string(s.seed));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        DataGame d;
        d.FirstOpen = false;
        std::ofstream(dir_ / "doc.xml") << WriteDocument(d);
        app::Options o;
        o.headless = true;
        o.dataDir = dir_ / "data";
        o.seed = s.seed;
        o.screenW = s.width;
        o.screenH = s.height;
        o.setPrefs.emplace_back("PlenorHexaTorvel", dir_ / "doc.xml");
        std::string error;
        rt_ = app::CreateGame(o, error);
        ASSERT_TRUE(rt_) << error;
        Frames(*rt_, 90);
        pc_ = rt_->Find<PlayController>();
        ASSERT_TRUE(pc_);
        ASSERT_EQ(pc_->GameBoard->Blocks.size(), 100u);
        rt_->Find<GameController>()->HexaScale = s.hexaScale;
        for (auto& t : pc_->TempBlocks) rt_->DestroyImmediate(t->gameObject());
        pc_->TempBlocks.clear();
        // Filling copy by copy puts template id at pool_[id + 10 * copy]: the second copy of
        // template 3 is pool_[13].
        for (int copy = 0; copy < 2; ++copy)
            for (int id = 0; id < 10; ++id) pool_.push_back(pc_->CreateTempBlock(id));
        pc_->TempBlocks.clear();
    }
    void TearDown() override {
        // The pool points at pieces living in the runtime, so it is emptied first; the folder goes
        // last because the runtime's data directory lies inside it.
        pool_.clear();
        rt_.reset();
        std::filesystem::remove_all(dir_);
    }

    Block* Cell(int i) { return pc_->GameBoard->Blocks[i].get(); }

    // Screen pixels of lattice point (row, col), also off the board.
    engine::Vec2 LatticePoint(float row, float col) {
        // Cells are numbered row by row, so 0 to 9 spans nine column steps and 0 to 90 nine row
        // steps. Both steps are measured as vectors, so the axes need not be perpendicular, and
        // points such as (-2, 11) are extrapolated.
        engine::Vec2 o = Cell(0)->ImageBackground->transform().position().xy();
        engine::Vec2 u = (Cell(9)->ImageBackground->transform().position().xy() - o) * (1.f / 9);
        engine::Vec2 v = (Cell(90)->ImageBackground->transform().position().xy() - o) * (1.f / 9);
        return o + u * col + v * row;
    }

    std::filesystem::path dir_;
    std::unique_ptr<engine::Runtime> rt_;
    PlayController* pc_ = nullptr;
    std::vector<TempBlock*> pool_;
};

// No answer prints "none", while an empty list prints nothing; a plain vector passed in, as for
// the preview, therefore never prints "none".
std::string Describe(const std::optional<std::vector<int>>& cells) {
    if (!cells) return "none";
    std::ostringstream out;
    for (int c : *cells) out << c << " ";
    return out.str();
}

// Makes the game's answer comparable with the reference, which reports positions in the board
// list, so a block's Id must equal its position there. Order is kept, so a comparison also checks
// which piece cell took which board cell.
std::optional<std::vector<int>> Indices(
    const std::optional<std::vector<engine::Ref<Block>>>& cells) {
    if (!cells) return std::nullopt;
    std::vector<int> out;
    for (auto& b : *cells) out.push_back(b->Id);
    return out;
}

TEST_P(FitProperty, GridAgreesWithTheDistanceScan) {
    const Boards& setup = GetParam();
    std::mt19937_64 rng(setup.seed);
    auto uniform = [&](float a, float b) {
        return std::uniform_real_distribution<float>(a, b)(rng);
    };
    // Gives 0 to n - 1; n must be positive.
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    auto chance = [&](float p) { return uniform(0, 1) < p; };
    const float canvasScale = rt_->Find<GameController>()->CanvasScale;
    // The reference compares in reference units, pixels times CanvasScale, so the radius is
    // divided back into pixels. With HexaScale 1.5 and a CanvasScale of 0.5, 49.5 units become 99
    // pixels.
    const float radiusPx = 33.f * setup.hexaScale / canvasScale;
    int failures = 0, fits = 0, searchesAlive = 0;

    for (int board = 0; board < setup.boards && failures < 5; ++board) {
        std::ostringstream where;
        where << "board " << board << " of seed " << setup.seed;

        // Random fill, from nearly empty to nearly full, sometimes with disabled cells.
        const float filled = uniform(0, 0.95f);
        const float disabled = chance(0.3f) ? uniform(0, 0.3f) : 0;
        // The two draws are independent, so a cell can be disabled and filled at once.
        for (int i = 0; i < 100; ++i) {
            Cell(i)->SetDisable(chance(disabled));
            Cell(i)->SetColor(chance(filled) ? 1 : -1);
        }

        // One to three pieces; the first walks every template in every rotation.
        const int count = 1 + below(3);
        std::vector<TempBlock*> pieces;
        pc_->TempBlocks.clear();
        for (int k = 0; k < count; ++k) {
            // Board 37 gives template 7 at 270 degrees; the pairs repeat after 60 boards.
            int id = k == 0 ? board % 10 : below(10);
            TempBlock* piece = pool_[id + 10 * (k % 2)];
            // Pieces 0 and 2 both draw from the first copy, so they can be the same object; the
            // repeat is dropped and the board has one piece fewer. Piece 1 uses the second copy
            // and cannot collide.
            if (std::find(pieces.begin(), pieces.end(), piece) != pieces.end()) continue;
            piece->SetDegree(90 * (k == 0 ? (board / 10) % 6 : below(6)));
            piece->Group->SetActive(k == 0 || !chance(0.2f));
            pieces.push_back(piece);
            pc_->TempBlocks.emplace_back(piece);
        }

        // The fit search, with the greying it leaves behind.
        bool expected = fit_reference::CheckAlive(pc_);
        std::vector<bool> greyed;
        for (TempBlock* p : pieces) greyed.push_back(p->disabled());
        // Random greying beforehand means the game's search has to set the state itself; otherwise
        // it could pass on what the reference left.
        for (TempBlock* p : pieces) p->SetDisable(chance(0.5f));
        bool actual = pc_->CheckAlive();
        searchesAlive += expected;
        if (expected != actual) {
            ADD_FAILURE() << where.str() << ": CheckAlive " << actual << ", expected " << expected;
            ++failures;
        }
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            // The reference skips inactive pieces, so their recorded greying means nothing here.
            if (pieces[k]->Group->activeSelf() && pieces[k]->disabled() != greyed[k]) {
                ADD_FAILURE() << where.str() << ": piece " << pieces[k]->Id << " at "
                              << pieces[k]->Degree << " greyed " << pieces[k]->disabled();
                ++failures;
            }
        }

        // The fit test where a finger could hold each piece: around a cell, on or off the board.
        for (TempBlock* piece : pieces) {
            engine::RectTransform& g = piece->Group->transform();
            float scale = chance(0.8f) ? 1.f : uniform(0.5f, 1.2f);
            // Shrunken, enlarged or unevenly squashed groups no longer match the board's spacing.
            // The scale has to be set before the offset below is measured.
            g.SetLocalScale({scale, chance(0.05f) ? 0.3f : scale, 1});
            piece->SetBlockScale(piece->_moveScale);
            // Rows and columns run from -2 to 11, two steps past the board on each side.
            float row = static_cast<float>(below(14) - 2), col = static_cast<float>(below(14) - 2);
            engine::Vec2 target = LatticePoint(row, col);
            // A tenth of the rolls land on the radius, where the reference's strict comparison is
            // most sensitive to rounding; eight tenths are shifted by up to 0.75 of a step, and
            // the rest stay exactly on the lattice point.
            float roll = uniform(0, 1);
            if (roll < 0.1f) {
                // Exactly on the snapping radius, along one axis.
                target = target +
                         (chance(0.5f) ? engine::Vec2{radiusPx, 0} : engine::Vec2{0, -radiusPx});
            } else if (roll < 0.9f) {
                target = LatticePoint(row + uniform(-0.75f, 0.75f), col + uniform(-0.75f, 0.75f));
            }
            // Puts the piece's first cell, not its Group, on the target. With the Group at (100,
            // 100) and that cell at (130, 40), the offset is (30, -60), so a target of (300, 500)
            // sends the Group to (270, 560).
            engine::Vec3 offset = piece->Blocks[0]->transform().position() - g.position();
            g.SetPosition(engine::Vec3(target) - offset);

            auto want = fit_reference::CellsUnder(piece);
            auto got = Indices(piece->GetBlockAvailable());
            fits += want.has_value();
            if (want != got) {
                ADD_FAILURE() << where.str() << ": piece " << piece->Id << " at " << piece->Degree
                              << " over (" << row << ", " << col << ") takes " << Describe(got)
                              << ", expected " << Describe(want);
                ++failures;
                // The preview is skipped once the cells themselves disagree.
                continue;
            }
            // Just one piece per board previews, so marks from several pieces cannot mix.
            if (piece != pieces[0]) continue;
            piece->CheckBlockAvailable();
            std::vector<int> previewed;
            for (int i = 0; i < 100; ++i)
                if (Cell(i)->IsTemp) previewed.push_back(i);
            // Marks are collected in index order but the answer is in piece order, hence the
            // sorted copy; _blocksTemp is still compared unsorted. Where nothing fits, no cell may
            // be marked.
            std::vector<int> shown = want.value_or(std::vector<int>{});
            std::sort(shown.begin(), shown.end());
            if (previewed != shown || Indices(piece->_blocksTemp) != want) {
                ADD_FAILURE() << where.str() << ": preview " << Describe(previewed) << ", expected "
                              << Describe(shown);
                ++failures;
            }
        }
        for (TempBlock* p : pieces) p->ResetPos();
    }
    // The boards must exercise both answers, or the agreement says little.
    EXPECT_GT(fits, setup.boards / 20);
    // For 10,000 boards, between 2,001 and 9,499 searches must find a fit.
    EXPECT_GT(searchesAlive, setup.boards / 5);
    EXPECT_LT(searchesAlive, setup.boards * 19 / 20);
}

// 100,000 boards in all, over screen sizes and snapping radii; a HexaScale above 2 lets a
// piece cell reach the neighbouring cells.
INSTANTIATE_TEST_SUITE_P(
    Sample, FitProperty,
    ::testing::Values(Boards{720, 1280, 1, 10000, 101}, Boards{720, 1280, 1, 10000, 102},
                      Boards{1080, 2340, 1, 10000, 103}, Boards{1080, 2340, 1, 10000, 104},
                      Boards{450, 800, 1, 10000, 105}, Boards{1440, 2560, 1, 10000, 106},
                      Boards{800, 1423, 1, 10000, 107}, Boards{1440, 2560, 1.5f, 10000, 108},
                      Boards{720, 1280, 2.3f, 10000, 109}, Boards{1080, 1920, 3.2f, 10000, 110}),
    [](const ::testing::TestParamInfo<Boards>& info) {
        const Boards& b = info.param;
        // Test names allow no decimal point, so 1.5 becomes 15 tenths and prints as "1_5".
        // Rounding guards against a product just under a whole number, and the seed keeps names
        // unique where size and scale repeat.
        int tenths = static_cast<int>(std::lround(b.hexaScale * 10));
        return std::to_string(b.width) + "x" + std::to_string(b.height) + "_HexaScale" +
               std::to_string(tenths / 10) + "_" + std::to_string(tenths % 10) + "_Seed" +
               std::to_string(b.seed);
    });

}  // namespace
