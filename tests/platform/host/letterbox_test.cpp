/*
 * Checks how a logical screen, with y pointing up, is fitted into an output whose y points down,
 * and how points are mapped between the two. A separate table checks the size PortraitScreen picks
 * for a given display.
 */
#include "platform/host/letterbox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using engine::Vec2;

TEST(Letterbox, FitsCentresAndMapsBothWays) {
    struct Case {
        int lw, lh, ow, oh;
        float scale, offsetX, offsetY;
    };
    // The scale is the smaller of the two side ratios and the space left over is halved. For 450 x
    // 800 in 900 x 800 that is min(2, 1) = 1 and (900 - 450) / 2 = 225.
    const Case cases[] = {
        {450, 800, 450, 800, 1, 0, 0},     // same size
        {450, 800, 900, 800, 1, 225, 0},   // wider: bars left and right
        {450, 800, 450, 1000, 1, 0, 100},  // taller: bars above and below
        {450, 800, 900, 1600, 2, 0, 0},    // twice as large
        {1080, 2340, 450, 800, 800.f / 2340, (450 - 1080 * 800.f / 2340) / 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lw << "x" << c.lh << " in " << c.ow << "x" << c.oh);
        const auto box = platform::FitLetterbox(c.lw, c.lh, c.ow, c.oh);
        EXPECT_NEAR(box.scale, c.scale, 1e-5);
        // Half a pixel of leeway lets the offset be a whole pixel where the exact value is not, as
        // in the last case, about 40.4.
        EXPECT_NEAR(box.offsetX, c.offsetX, 0.5f);
        EXPECT_NEAR(box.offsetY, c.offsetY, 0.5f);

        // The output's corners of the picture are the logical screen's corners, y flipped.
        const Vec2 topLeft = platform::OutputToLogical(box, {box.offsetX, box.offsetY});
        EXPECT_NEAR(topLeft.x, 0, 1e-3);
        EXPECT_NEAR(topLeft.y, c.lh, 1e-3);
        const Vec2 bottomRight =
            platform::OutputToLogical(box, {box.offsetX + box.width(), box.offsetY + box.height()});
        EXPECT_NEAR(bottomRight.x, c.lw, 1e-2);
        EXPECT_NEAR(bottomRight.y, 0, 1e-2);

        // Off centre on both axes, so a missed flip or swapped axes would not go unnoticed.
        const Vec2 p{c.lw * 0.3f, c.lh * 0.8f};
        const Vec2 back = platform::OutputToLogical(box, platform::LogicalToOutput(box, p));
        EXPECT_NEAR(back.x, p.x, 1e-2);
        EXPECT_NEAR(back.y, p.y, 1e-2);
    }
}

TEST(Letterbox, PointsInTheBarsFallOutsideTheScreen) {
    const auto box = platform::FitLetterbox(450, 800, 900, 800);
    // The picture spans 225 to 675, so 100 maps to -125 and 800 to 575: points in the bars are not
    // clamped to the edge.
    EXPECT_LT(platform::OutputToLogical(box, {100, 400}).x, 0);
    EXPECT_GT(platform::OutputToLogical(box, {800, 400}).x, 450);
}

TEST(Letterbox, EmptySizesGiveFiniteResults) {
    // Zero and negative sizes leave no usable scale, and mapping back by dividing through it would
    // give infinity or NaN.
    for (auto box : {platform::FitLetterbox(0, 0, 100, 100), platform::FitLetterbox(100, 100, 0, 0),
                     platform::FitLetterbox(-5, 10, 100, -1)}) {
        const Vec2 p = platform::OutputToLogical(box, {10, 10});
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

TEST(PortraitScreen, KeepsTallScreensAndCutsWideOnesToTheLayoutsProportion) {
    struct Case {
        int w, h;
        platform::ScreenSize want;
    };
    // The widest shape kept is 450:800. A height of 1080 allows 607.5, rounded to 608, and 900
    // allows 506.25, rounded to 506; a negative width becomes 0.
    const Case cases[] = {
        {450, 800, {450, 800}},    {720, 1280, {720, 1280}}, {1170, 2532, {1170, 2532}},
        {1920, 1080, {608, 1080}}, {1440, 900, {506, 900}},  {1536, 2048, {1152, 2048}},
        {800, 800, {450, 800}},    {5000, 1, {1, 1}},        {0, 0, {0, 0}},
        {-3, 100, {0, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::PortraitScreen(c.w, c.h), c.want) << c.w << "x" << c.h;
}

}  // namespace
