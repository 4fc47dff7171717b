#include "platform/web/browser_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/resources.h"
#include "engine/views.h"

namespace {

using platform::BrowserRenderer;
using engine::Vec2;

// Reads the command buffer back as the page does.
struct Command {
    int op;
    std::vector<float> args;
};

std::vector<Command> Commands(const BrowserRenderer& r) {
    static const std::map<int, std::size_t> kArgs = {
        {BrowserRenderer::kBegin, 9}, {BrowserRenderer::kClip, 4}, {BrowserRenderer::kNoClip, 0},
        {BrowserRenderer::kImage, 17}, {BrowserRenderer::kQuad, 14}, {BrowserRenderer::kText, 20},
        {BrowserRenderer::kLayer, 0}, {BrowserRenderer::kLayerBegin, 0},
        {BrowserRenderer::kLayerEnd, 0}};
    std::vector<Command> out;
    const auto& n = r.numbers();
    for (std::size_t i = 0; i < n.size();) {
        Command c{static_cast<int>(n[i]), {}};
        const std::size_t count = c.op == BrowserRenderer::kRepaint
                                      ? 10 + 4 * static_cast<std::size_t>(n[i + 10])
                                      : kArgs.at(c.op);
        c.args.assign(n.begin() + static_cast<long>(i) + 1,
                      n.begin() + static_cast<long>(i + 1 + count));
        out.push_back(c);
        i += 1 + count;
    }
    return out;
}

// The canvas transform of a command, at args[from], applied to a local point.
Vec2 Apply(const std::vector<float>& a, std::size_t from, Vec2 p) {
    return {a[from] * p.x + a[from + 2] * p.y + a[from + 4],
            a[from + 1] * p.x + a[from + 3] * p.y + a[from + 5]};
}

class BrowserRendererTest : public ::testing::Test {
protected:
    engine::DrawItem Image(const engine::Picture* pic, engine::Affine m, Vec2 min, Vec2 size) {
        engine::DrawItem item;
        item.kind = engine::DrawItem::Kind::Image;
        item.toScreen = m;
        item.rectMin = min;
        item.rectSize = size;
        item.picture = pic;
        return item;
    }

    BrowserRenderer renderer;
    engine::DrawList list;
    engine::Picture board{"Images/Board/board_frame", "/assets/Images/Board/board_frame.svg", {680, 680}};
    // A 100 x 200 game on a 300 x 200 canvas: at x 100 to 200, scale 1.
    platform::Letterbox box = platform::FitLetterbox(100, 200, 300, 200);
};

TEST_F(BrowserRendererTest, ImagesArriveAsCanvasTransformsOfTheLetterboxedScreen) {
    // Turned and scaled: corners must land where the desktop's mapping puts them.
    const engine::Affine m = engine::Affine::Trs({50, 100}, 30, {2, 1.5f});
    list.items.push_back(Image(&board, m, {-10, -5}, {20, 10}));
    renderer.Build(list, box, 300, 200, engine::Color::Rgb(0x1f1f55));
    const auto cmds = Commands(renderer);
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].op, BrowserRenderer::kBegin);
    EXPECT_EQ(cmds[0].args, (std::vector<float>{300, 200, 0x1f / 255.f, 0x1f / 255.f, 0x55 / 255.f,
                                                100, 0, 100, 200}));
    ASSERT_EQ(cmds[1].op, BrowserRenderer::kImage);
    const auto& a = cmds[1].args;
    EXPECT_EQ(a[0], 1);  // the picture's id
    for (Vec2 corner : {Vec2{-10, -5}, Vec2{10, -5}, Vec2{10, 5}, Vec2{-10, 5}}) {
        const Vec2 want = platform::LogicalToOutput(box, m.Apply(corner));
        const Vec2 got = Apply(a, 1, corner);
        EXPECT_NEAR(got.x, want.x, 1e-3);
        EXPECT_NEAR(got.y, want.y, 1e-3);
    }
    EXPECT_NEAR(a[15], 40, 1e-3);  // drawn width: 20 units at scale 2
    EXPECT_NEAR(a[16], 15, 1e-3);
}

TEST_F(BrowserRendererTest, EachPictureIsAnnouncedOnceUnderOneId) {
    engine::Picture other{"Images/UI/white", "/assets/Images/UI/white.svg", {4, 4}};
    for (int i = 0; i < 2; ++i) list.items.push_back(Image(&board, {}, {0, 0}, {10, 10}));
    list.items.push_back(Image(&other, {}, {0, 0}, {10, 10}));
    renderer.Build(list, box, 300, 200, {});
    auto fresh = renderer.TakeNewPictures();
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].file, board.file.string());
    EXPECT_EQ(fresh[1].id, 2);
    renderer.Build(list, box, 300, 200, {});
    EXPECT_TRUE(renderer.TakeNewPictures().empty());
    const auto cmds = Commands(renderer);
    EXPECT_EQ(cmds[1].args[0], 1);
    EXPECT_EQ(cmds[2].args[0], 1);
    EXPECT_EQ(cmds[3].args[0], 2);
}

TEST_F(BrowserRendererTest, ClipsStayInsideTheScreenAndWhatShowsNothingIsLeftOut) {
    auto clipped = Image(&board, {}, {0, 0}, {50, 50});
    clipped.clipped = true;
    clipped.clip = {-20, 10, 30, 60};  // reaches past the screen's left edge
    auto gone = clipped;
    gone.clip = {10, 10, 10, 60};  // empty
    auto clear = Image(&board, {}, {0, 0}, {50, 50});
    clear.color.a = 0.001f;
    auto plain = Image(nullptr, {}, {0, 0}, {5, 5});
    list.items = {clipped, gone, clear, plain};
    renderer.Build(list, box, 300, 200, {});
    const auto cmds = Commands(renderer);
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_EQ(cmds[1].op, BrowserRenderer::kClip);
    // x from the screen's edge at 100 to 130, y (down) from 200 - 60 to 200 - 10.
    EXPECT_EQ(cmds[1].args, (std::vector<float>{100, 140, 30, 50}));
    EXPECT_EQ(cmds[2].op, BrowserRenderer::kImage);
    EXPECT_EQ(cmds[3].op, BrowserRenderer::kNoClip);
    EXPECT_EQ(cmds[4].op, BrowserRenderer::kQuad);
}

TEST_F(BrowserRendererTest, TextsCarryTheirGlyphSizeOnTheCanvasAndTheirBytes) {
    engine::Text big, small;
    big.text = "Best \xe2\x98\x85";
    big.fontSize = 400;
    big.alignment = engine::TextAlign::Left;
    small.text = "1";
    small.fontSize = 0.4f;  // under a pixel: nothing to draw
    engine::DrawItem item;
    item.kind = engine::DrawItem::Kind::Text;
    item.text = &big;
    item.toScreen = engine::Affine::Trs({0, 0}, 0, {2, 2});
    item.rectSize = {100, 40};
    engine::DrawItem tiny = item;
    tiny.text = &small;
    list.items = {item, tiny};
    const auto wide = platform::FitLetterbox(100, 200, 100, 200);
    renderer.Build(list, wide, 100, 200, {});
    const auto cmds = Commands(renderer);
    ASSERT_EQ(cmds.size(), 2u);
    const auto& a = cmds[1].args;
    EXPECT_EQ(renderer.texts().substr(a[0], a[1]), big.text);
    EXPECT_EQ(a[16], BrowserRenderer::kMaxFontPx);  // 800 pixels wanted
    EXPECT_EQ(a[17], 400);
    EXPECT_EQ(a[19], 0);  // left
}

std::vector<int> Ops(const BrowserRenderer& r) {
    std::vector<int> ops;
    for (const auto& c : Commands(r)) ops.push_back(c.op);
    return ops;
}

// Incremental frames: what changed is repainted where it was and where it is, with whatever lies
// over those places; a run of first items that held still goes into the page's layer once, and
// later frames copy the layer instead of drawing those items.
TEST_F(BrowserRendererTest, IncrementalFramesRepaintAroundWhatChangedOverTheStillLayer) {
    using R = BrowserRenderer;
    const auto bg = platform::FitLetterbox(100, 200, 100, 200);
    for (int i = 0; i < 10; ++i)
        list.items.push_back(Image(&board, engine::Affine::Trs({5.f + 9 * i, 150}, 0, {1, 1}),
                                   {0, 0}, {8, 8}));
    list.items.push_back(Image(&board, engine::Affine::Trs({10, 20}, 0, {1, 1}), {0, 0}, {10, 10}));
    renderer.Build(list, bg, 100, 200, {}, true);
    EXPECT_TRUE(renderer.drewWhole());
    EXPECT_EQ(Ops(renderer).front(), R::kBegin);

    // The last item moves 30 up: repainted where it was (y down 170..180) and where it is.
    list.items.back().toScreen.ty = 50;
    renderer.Build(list, bg, 100, 200, {}, true);
    ASSERT_FALSE(renderer.drewWhole());
    ASSERT_EQ(renderer.dirty().size(), 2u);
    const std::vector<R::Rect> want = {{8, 168, 22, 182}, {8, 138, 22, 152}};
    for (const auto& r : want)
        EXPECT_NE(std::find(renderer.dirty().begin(), renderer.dirty().end(), r),
                  renderer.dirty().end());
    // Only the moved item lies there; the first ten held for one frame, not yet two.
    EXPECT_EQ(Ops(renderer), (std::vector<int>{R::kRepaint, R::kImage}));

    list.items.back().toScreen.ty = 60;
    renderer.Build(list, bg, 100, 200, {}, true);
    EXPECT_TRUE(renderer.madeLayer());
    EXPECT_EQ(renderer.layerItems(), 10u);
    auto ops = Ops(renderer);
    EXPECT_EQ(ops[1], R::kLayerBegin);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), int(R::kImage)), 11);

    list.items.back().toScreen.ty = 70;
    renderer.Build(list, bg, 100, 200, {}, true);
    EXPECT_FALSE(renderer.madeLayer());
    EXPECT_EQ(Ops(renderer), (std::vector<int>{R::kRepaint, R::kLayer, R::kImage}));

    // A still item changes colour: the layer is stale and the frame does without it.
    list.items[3].color.g = 0.5f;
    renderer.Build(list, bg, 100, 200, {}, true);
    EXPECT_EQ(renderer.layerItems(), 0u);
    ops = Ops(renderer);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), int(R::kLayer)), 0);

    // A new canvas size, or a page that lost its pixels, draws whole.
    renderer.Build(list, platform::FitLetterbox(100, 200, 100, 210), 100, 210, {}, true);
    EXPECT_TRUE(renderer.drewWhole());
    renderer.Forget();
    renderer.Build(list, platform::FitLetterbox(100, 200, 100, 210), 100, 210, {}, true);
    EXPECT_TRUE(renderer.drewWhole());
}

// The page's canvas as the commands leave it, for solid quads on a screen at scale 1: each
// pixel holds the id (red x 255) of the quad on top there, 0 for the backdrop. A repaint fills
// and draws only inside its rectangles; the layer is a second canvas.
class PageCanvas {
  public:
    PageCanvas(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w * h), -1) {}

    void Play(const BrowserRenderer& r) {
        std::vector<bool> inside(pixels_.size(), true);
        std::vector<int>* target = &pixels_;
        std::vector<bool> clip = inside;
        for (const Command& c : Commands(r)) {
            switch (c.op) {
                case BrowserRenderer::kBegin:
                    std::fill(pixels_.begin(), pixels_.end(), 0);
                    std::fill(inside.begin(), inside.end(), true);
                    clip = inside;
                    break;
                case BrowserRenderer::kRepaint: {
                    std::fill(inside.begin(), inside.end(), false);
                    const std::size_t n = static_cast<std::size_t>(c.args[9]);
                    for (std::size_t k = 0; k < n; ++k) {
                        const float* q = &c.args[10 + 4 * k];
                        Fill(pixels_, inside, q[0], q[1], q[0] + q[2], q[1] + q[3], 0, true);
                    }
                    clip = inside;
                    break;
                }
                case BrowserRenderer::kLayerBegin:
                    layer_.assign(pixels_.size(), 0);
                    target = &layer_;
                    clip.assign(pixels_.size(), true);
                    break;
                case BrowserRenderer::kLayerEnd:
                    target = &pixels_;
                    clip = inside;
                    [[fallthrough]];
                case BrowserRenderer::kLayer:
                    for (std::size_t i = 0; i < pixels_.size(); ++i)
                        if (inside[i] && !layer_.empty()) pixels_[i] = layer_[i];
                    break;
                case BrowserRenderer::kQuad: {
                    const auto& a = c.args;
                    const Vec2 p0 = Apply(a, 0, {a[6], a[7]});
                    const Vec2 p1 = Apply(a, 0, {a[6] + a[8], a[7] + a[9]});
                    Fill(*target, clip, std::min(p0.x, p1.x), std::min(p0.y, p1.y),
                         std::max(p0.x, p1.x), std::max(p0.y, p1.y),
                         static_cast<int>(std::lround(a[10] * 255)), false);
                    break;
                }
                default:
                    ADD_FAILURE() << "no such command in these frames: " << c.op;
            }
        }
    }
    bool operator==(const PageCanvas& o) const { return pixels_ == o.pixels_; }
    // The first pixel that differs, as "x, y: this vs that".
    std::string Difference(const PageCanvas& o) const {
        for (std::size_t i = 0; i < pixels_.size(); ++i)
            if (pixels_[i] != o.pixels_[i])
                return std::to_string(i % w_) + ", " + std::to_string(i / w_) + ": " +
                       std::to_string(pixels_[i]) + " vs " + std::to_string(o.pixels_[i]);
        return "none";
    }

  private:
    // The pixels whose centres lie in [x0, x1) x [y0, y1); with `mark`, they join `where`,
    // otherwise only those in `where` take `id`.
    void Fill(std::vector<int>& px, std::vector<bool>& where, float x0, float y0, float x1,
              float y1, int id, bool mark) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                const float cx = x + 0.5f, cy = y + 0.5f;
                if (cx < x0 || cx >= x1 || cy < y0 || cy >= y1) continue;
                const std::size_t i = static_cast<std::size_t>(y * w_ + x);
                if (mark) {
                    where[i] = true;
                    px[i] = id;
                } else if (where[i]) {
                    px[i] = id;
                }
            }
    }

    int w_, h_;
    std::vector<int> pixels_, layer_;
};

// A piece moved off one still item onto another: the incremental frame leaves the canvas as a
// whole drawing of the frame would, whichever way it moves, in whatever order the items and the
// changed rectangles come, with the still items in the page's layer or not.
TEST_F(BrowserRendererTest, AnIncrementalFrameRepaintsEveryChangedRectangleInAnyOrder) {
    const auto screen = platform::FitLetterbox(100, 200, 100, 200);
    auto quad = [&](int id, float x, float y, float w, float h) {
        engine::DrawItem item =
            Image(nullptr, engine::Affine::Trs({x, y}, 0, {1, 1}), {0, 0}, {w, h});
        item.color = {id / 255.f, 0, 0, 1};
        return item;
    };
    struct Move {
        const char* what;
        bool stillItemsSwapped, underLayer;
        float fromX, toX, y;
    };
    const Move moves[] = {
        {"left to right", false, false, 12, 62, 100},
        {"right to left", false, false, 62, 12, 100},
        {"left to right, B first", true, false, 12, 62, 100},
        {"right to left, B first", true, false, 62, 12, 100},
        {"left to right, half over", false, false, 12, 62, 115},
        {"right to left, half over", true, false, 62, 12, 115},
        {"left to right over the layer", false, true, 12, 62, 100},
        {"right to left over the layer", true, true, 62, 12, 100},
    };
    bool oldPlaceFirst = false, newPlaceFirst = false;
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        BrowserRenderer incremental;
        engine::DrawList frame;
        if (m.underLayer)
            for (int i = 0; i < 8; ++i)
                frame.items.push_back(quad(10 + i, 2.f + 12 * i, 10, 10, 10));
        engine::DrawItem a = quad(1, 5, 90, 35, 40), b = quad(2, 55, 90, 35, 40);
        if (m.stillItemsSwapped) std::swap(a, b);
        frame.items.push_back(a);
        frame.items.push_back(b);
        frame.items.push_back(quad(3, 0, m.y, 20, 20));
        PageCanvas page(100, 200);
        // The piece comes in under the finger while the rest holds still for two frames, long
        // enough for a layer where there are items enough.
        for (int i = 0; i < 3; ++i) {
            frame.items.back().toScreen.tx = m.fromX - 2 + i;
            incremental.Build(frame, screen, 100, 200, {}, true);
            page.Play(incremental);
        }
        ASSERT_EQ(incremental.layerItems(), m.underLayer ? 10u : 0u);
        frame.items.back().toScreen.tx = m.toX;
        incremental.Build(frame, screen, 100, 200, {}, true);
        ASSERT_FALSE(incremental.drewWhole());
        ASSERT_EQ(incremental.dirty().size(), 2u);
        const bool movedRight = m.toX > m.fromX;
        if ((incremental.dirty()[0].x0 < 50) == movedRight)
            oldPlaceFirst = true;
        else
            newPlaceFirst = true;
        page.Play(incremental);

        BrowserRenderer whole;
        whole.Build(frame, screen, 100, 200, {});
        PageCanvas want(100, 200);
        want.Play(whole);
        EXPECT_TRUE(page == want) << page.Difference(want);
    }
    // Both orders of the two rectangles were met.
    EXPECT_TRUE(oldPlaceFirst);
    EXPECT_TRUE(newPlaceFirst);
}

TEST(MergeRectsTest, OverlappingAndNearRectsBecomeOneFarOnesStayApart) {
    using R = BrowserRenderer::Rect;
    struct Case {
        std::vector<R> in, out;
    };
    const std::vector<Case> cases = {
        {{{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 15, 15}}},          // overlapping
        {{{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},         // touching: no waste
        {{{0, 0, 10, 10}, {100, 100, 110, 110}}, {{0, 0, 10, 10}, {100, 100, 110, 110}}},
        {{{0, 0, 0, 10}, {1, 1, 2, 2}}, {{1, 1, 2, 2}}},               // empty ones go
        {{{0, 0, 10, 10}, {50, 0, 60, 10}, {5, 0, 55, 10}}, {{0, 0, 60, 10}}},  // chains
    };
    for (const auto& c : cases) EXPECT_EQ(platform::MergeRects(c.in), c.out);
}

}  // namespace
