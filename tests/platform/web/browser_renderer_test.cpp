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
