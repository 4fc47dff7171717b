/*
 * Checks the SDL drawing code by rendering small scenes without a display and probing the
 * resulting pixels. The first group builds a scene, saves it as a PNG and loads it back, so
 * layout, drawing and file output are tested together. The second group draws straight into a
 * memory surface, which also gives access to the painter's counters and to its caches of pictures,
 * tints and texts. Scene positions count y from the bottom while decoded pictures count rows from
 * the top, so many probes convert between the two.
 */
#include "platform/sdl/sdl_renderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/views.h"
#include "platform/host/letterbox.h"
#include "platform/sdl/screenshot.h"
#include "platform/sdl/svg_size.h"

namespace {

using engine::Color;
using engine::Vec2;
namespace fs = std::filesystem;

// Channels are 0 to 255 but held as int, so that differences and sums of them neither wrap nor
// need casts.
struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

// A decoded picture, addressed with y from the top as in the PNG.
struct Pixels {
    // Row by row without padding, w * h entries; both sizes stay 0 when there was nothing to
    // decode.
    int w = 0, h = 0;
    std::vector<Rgba> px;

    // There is no bounds check, which is why tests assert the picture's size before probing it: a
    // failed render gives an empty picture.
    Rgba at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
    // The sum of the channels must pass 150, so a pure blue pixel (255) counts as lit while the
    // faint fringe of an antialiased edge does not.
    static bool Lit(Rgba p) { return p.r + p.g + p.b > 150; }

    // Bounds are inclusive, so a width is maxX - minX + 1. The starting values are inverted so
    // that the first lit pixel sets all four; with no lit pixel they stay inverted, and count must
    // be checked before the bounds mean anything.
    struct Box {
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
        int count = 0;
    };
    Box LitBox() const {
        Box b;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (Lit(at(x, y))) {
                    b.minX = std::min(b.minX, x);
                    b.maxX = std::max(b.maxX, x);
                    b.minY = std::min(b.minY, y);
                    b.maxY = std::max(b.maxY, y);
                    ++b.count;
                }
        return b;
    }

    // Copies the surface into plain pixels and leaves the surface to the caller. Converting first
    // to RGBA32, whose bytes are in the order r, g, b, a on every machine, lets the loop read any
    // source format the same way.
    static Pixels From(SDL_Surface* s) {
        Pixels out;
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
        if (!rgba) return out;
        out.w = rgba->w;
        out.h = rgba->h;
        SDL_LockSurface(rgba);
        for (int y = 0; y < rgba->h; ++y) {
            // Rows are stepped by pitch and not by width * 4, because SDL may pad the end of a
            // row.
            const auto* row = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch;
            for (int x = 0; x < rgba->w; ++x)
                out.px.push_back({row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]});
        }
        SDL_UnlockSurface(rgba);
        SDL_FreeSurface(rgba);
        return out;
    }
};

::testing::AssertionResult Near(Rgba got, Rgba want, int tolerance = 6) {
    // Alpha is not compared; a test that cares about it looks at the field itself. The tolerance
    // applies to each channel separately and absorbs rounding in blending.
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r << ", "
           << want.g << ", " << want.b << ")";
}

const Rgba kBlack{0, 0, 0, 255};
const Rgba kRed{255, 0, 0, 255};

class SdlTest : public ::testing::Test {
  protected:
    // The drivers have to be in the environment before SDL starts its subsystems; the dummy ones
    // let the tests run on a machine without screen or sound.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The game's own fonts, as its wiring sets them.
        platform::SetFontDirectory(std::string(PLENOR_DATA_DIR) + "/Fonts");
    }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps apart runs of the same test from other checkouts at once.
        dir_ =
            fs::path(::testing::TempDir()) / (std::string("plenor_sdl_") + info->test_suite_name() +
                                              "_" + info->name() + "_" + std::to_string(getpid()));
        // A directory left by an earlier process with the same id would otherwise lend its files
        // to this test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error code overload reports a failed removal there instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path File(const std::string& name, const std::string& contents) const {
        fs::path p = dir_ / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a renderer opens it.
        std::ofstream(p, std::ios::binary) << contents;
        return p;
    }

    // A 10 x 10 white SVG square at the centre of a 720 x 1280 screen.
    engine::GameObject* WhiteSquare(engine::Runtime& rt) const {
        // The size on screen is left to the callers, which set it for each frame to steer which
        // textures the painter needs.
        auto pic = std::make_shared<engine::Picture>();
        pic->file = File("sq.svg",
                         "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                         "<rect width='10' height='10' fill='#ffffff'/></svg>");
        pic->nativeSize = {10, 10};
        auto* o = rt.CreateObject("sq");
        o->transform().SetPosition({360, 640, 0});
        o->AddComponent<engine::Image>()->SetSprite(pic);
        return o;
    }

    // The runtime's frame, through a PNG file and back.
    Pixels Shot(engine::Runtime& rt) {
        const fs::path png = dir_ / "shot.png";
        std::string error;
        // A failed save does not stop here: the load below then fails too and an empty picture is
        // returned. Callers therefore assert the height before they index into it.
        EXPECT_TRUE(platform::SaveScreenshot(rt, png.string(), &error)) << error;
        SDL_Surface* s = IMG_Load(png.string().c_str());
        EXPECT_NE(s, nullptr) << IMG_GetError();
        if (!s) return {};
        Pixels p = Pixels::From(s);
        SDL_FreeSurface(s);
        return p;
    }

    fs::path dir_;
};

// A canvas on a 360 x 640 screen: one layout unit is half a pixel.
struct Scene {
    // The canvas lays out in 720 x 1280 units whatever the screen size, so here layout (100, 60)
    // is pixel (50, 30) from the bottom-left.
    engine::Runtime rt{360, 640};
    // Created in the runtime and not deleted here.
    engine::GameObject* canvas;

    Scene() {
        canvas = rt.CreateObject("Canvas");
        canvas->AddComponent<engine::Canvas>();
    }

    // Centred at pos layout units from the canvas's bottom-left corner.
    engine::GameObject* Place(const char* name, Vec2 pos, Vec2 size, float degrees = 0) {
        auto* o = canvas->AddChild(name);
        auto& t = o->transform();
        // Anchoring to the parent's bottom-left corner is what makes pos an offset from that
        // corner.
        t.SetAnchor({0, 0});
        t.SetAnchoredPosition(pos);
        t.SetSizeDelta(size);
        t.SetLocalRotation(degrees);
        return o;
    }
    engine::Image* Box(const char* name, Vec2 pos, Vec2 size, Color c, float degrees = 0) {
        auto* img = Place(name, pos, size, degrees)->AddComponent<engine::Image>();
        img->SetColor(c);
        return img;
    }
    engine::Text* Label(const char* s, Vec2 pos, Vec2 size, engine::TextAlign align, Color c,
                        float degrees = 0) {
        auto* t = Place("label", pos, size, degrees)->AddComponent<engine::Text>();
        t->text = s;
        // In layout units like everything else: 24 pixels on the 360 wide screen, 48 on a 720 wide
        // one.
        t->fontSize = 48;
        t->alignment = align;
        t->SetColor(c);
        return t;
    }
    engine::Image* Pictured(const fs::path& file, Vec2 pos, Vec2 size, Color c = Color::White()) {
        auto pic = std::make_shared<engine::Picture>();
        pic->path = file.stem().string();
        pic->file = file;
        // Read from the file itself, so tests that hand in an absent or broken file exercise this
        // step as well as the drawing.
        pic->nativeSize = engine::ReadPictureSize(file);
        pictures.push_back(pic);
        auto* img = Box("picture", pos, size, c);
        img->SetSprite(pic);
        return img;
    }
    // Holds a share of each picture for as long as the scene lives.
    std::vector<std::shared_ptr<engine::Picture>> pictures;
};

// --- screenshots ------------------------------------------------------------------------------

TEST_F(SdlTest, ScreenshotHasTheRuntimeScreenSizeAndABlackBackground) {
    Scene scene;
    Pixels p = Shot(scene.rt);
    ASSERT_EQ(p.w, 360);
    ASSERT_EQ(p.h, 640);
    EXPECT_TRUE(Near(p.at(0, 0), kBlack));
    EXPECT_EQ(p.at(200, 300).a, 255);
}

TEST_F(SdlTest, ImageWithoutPictureIsASolidQuadAtItsYUpPosition) {
    Scene scene;
    // Layout (100, 60) size 80 x 40 is screen x 30..70, y 20..40 from the bottom.
    scene.Box("red", {100, 60}, {80, 40}, Color(1, 0, 0));
    Pixels p = Shot(scene.rt);
    ASSERT_EQ(p.h, 640);
    // A height k above the bottom is row bottom - k: the rectangle's middle, 30 up, is row 609 of
    // 640.
    const int bottom = p.h - 1;
    EXPECT_TRUE(Near(p.at(50, bottom - 30), kRed));
    // This probe and the next sit one or two pixels inside opposite corners, so a wrong size or
    // offset shows up and not only a missing rectangle.
    EXPECT_TRUE(Near(p.at(31, bottom - 21), kRed));
    EXPECT_TRUE(Near(p.at(68, bottom - 38), kRed));
    EXPECT_TRUE(Near(p.at(50, bottom - 45), kBlack)) << "above the rectangle";
    EXPECT_TRUE(Near(p.at(50, bottom - 15), kBlack)) << "below the rectangle";
    EXPECT_TRUE(Near(p.at(75, bottom - 30), kBlack)) << "right of the rectangle";
    // Without the flip of y the rectangle would cover rows 20 to 40, and this pixel would be red.
    EXPECT_TRUE(Near(p.at(50, 30), kBlack)) << "the same place measured from the top";
}

TEST_F(SdlTest, RotatedImageCoversTheRotatedArea) {
    Scene scene;
    // 200 x 20 units (100 x 10 px) turned upright, centred at screen (180, 420) y up.
    scene.Box("bar", {360, 840}, {200, 20}, Color(0, 1, 0), 90);
    Pixels p = Shot(scene.rt);
    ASSERT_EQ(p.h, 640);
    // Row 220. Upright, the bar covers x 175 to 185 and rows 170 to 270, so the probes 40 rows
    // away are inside it; lying flat it would reach from x 130 to 230 and cover the two side
    // probes.
    const int cy = 640 - 420;
    const Rgba green{0, 255, 0, 255};
    EXPECT_TRUE(Near(p.at(180, cy), green));
    EXPECT_TRUE(Near(p.at(180, cy - 40), green));
    EXPECT_TRUE(Near(p.at(180, cy + 40), green));
    EXPECT_TRUE(Near(p.at(220, cy), kBlack)) << "where the unrotated bar would be";
    EXPECT_TRUE(Near(p.at(140, cy), kBlack));
}

TEST_F(SdlTest, ColourAlphaBlendsAndZeroAlphaDrawsNothing) {
    Scene scene;
    scene.Box("red", {360, 640}, {200, 200}, Color(1, 0, 0));
    scene.Box("veil", {360, 640}, {100, 100}, Color(1, 1, 1, 0.5f));
    scene.Box("invisible", {100, 1000}, {100, 100}, Color(1, 1, 1, 0));
    Pixels p = Shot(scene.rt);
    ASSERT_EQ(p.h, 640);
    // White at half alpha over red leaves red at 255 and lifts the other channels to 0.5 * 255,
    // about 128.
    EXPECT_TRUE(Near(p.at(180, 320), {255, 128, 128, 255}));
    // The veil ends at x 205 and the red square at 230, so x 220 shows red alone.
    EXPECT_TRUE(Near(p.at(180 + 40, 320), kRed));
    // Layout (100, 1000) is pixel (50, 500) from the bottom, which is row 140.
    EXPECT_TRUE(Near(p.at(50, 640 - 500), kBlack));
}

TEST_F(SdlTest, TextSitsInItsRectByAlignmentInItsColour) {
    // One colour per alignment covers both properties in three renders; each colour is bright
    // enough to count as lit.
    struct Case {
        engine::TextAlign align;
        Color color;
        Rgba seen;
    };
    const Case cases[] = {
        {engine::TextAlign::Left, Color(1, 1, 1), {255, 255, 255, 255}},
        {engine::TextAlign::Center, Color(0, 0, 1), {0, 0, 255, 255}},
        {engine::TextAlign::Right, Color(1, 1, 0), {255, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        Scene scene;
        // Rect 600 x 100 units: screen x 30..330, y 295..345 (rows 295..345 from the top).
        scene.Label("HELLO", {360, 640}, {600, 100}, c.align, c.color);
        Pixels p = Shot(scene.rt);
        ASSERT_EQ(p.h, 640);
        Pixels::Box b = p.LitBox();
        // Guards the bounds below, which are meaningless when nothing was drawn.
        ASSERT_GT(b.count, 50);
        EXPECT_GE(b.minX, 30);
        EXPECT_LE(b.maxX, 330);
        EXPECT_GE(b.minY, 295);
        EXPECT_LE(b.maxY, 345);
        // 24 px capitals: about 17 px tall and well under half the rect wide.
        EXPECT_NEAR(b.maxY - b.minY, 17, 4);
        EXPECT_LT(b.maxX - b.minX, 120);
        const int centreY = (b.minY + b.maxY) / 2;
        EXPECT_NEAR(centreY, 320, 3) << "vertically centred";
        switch (c.align) {
            case engine::TextAlign::Left:
                // The rectangle starts at x 30; the six pixels allow for the blank space a font
                // puts beside a letter. The right-hand case mirrors this at 330.
                EXPECT_LE(b.minX, 36);
                break;
            case engine::TextAlign::Right:
                EXPECT_GE(b.maxX, 324);
                break;
            case engine::TextAlign::Center:
                EXPECT_NEAR((b.minX + b.maxX) / 2, 180, 3);
                break;
        }
        // The middle of the H's left stem is solid.
        Rgba stem{};
        for (int x = b.minX; x < b.minX + 4; ++x)
            if (p.at(x, centreY).r + p.at(x, centreY).g + p.at(x, centreY).b >
                stem.r + stem.g + stem.b)
                stem = p.at(x, centreY);
        EXPECT_TRUE(Near(stem, c.seen, 30));
    }
}

TEST_F(SdlTest, TextTurnsWithItsTransformAndScalesWithTheScreen) {
    Scene wide;
    wide.Label("HELLO WORLD", {360, 640}, {600, 100}, engine::TextAlign::Center, Color());
    Pixels::Box flat = Shot(wide.rt).LitBox();

    Scene turned;
    turned.Label("HELLO WORLD", {360, 640}, {600, 100}, engine::TextAlign::Center, Color(), 90);
    Pixels::Box up = Shot(turned.rt).LitBox();
    ASSERT_GT(flat.count, 0);
    ASSERT_GT(up.count, 0);
    // A quarter turn swaps width and height. The few pixels of slack are for edges that fall
    // differently on the pixel grid once turned.
    EXPECT_NEAR(up.maxY - up.minY, flat.maxX - flat.minX, 3);
    EXPECT_NEAR(up.maxX - up.minX, flat.maxY - flat.minY, 3);

    // The same layout on a screen twice as wide: the text is twice as large.
    Scene big;
    // Only the screen changes; the layout below is the one used for the flat text, so the factor
    // of two has to come from the canvas scale.
    big.rt.SetScreenSize(720, 1280);
    big.Label("HELLO WORLD", {360, 640}, {600, 100}, engine::TextAlign::Center, Color());
    Pixels::Box large = Shot(big.rt).LitBox();
    EXPECT_NEAR(large.maxX - large.minX, 2 * (flat.maxX - flat.minX), 6);
}

TEST_F(SdlTest, AFittedTextShrinksIntoItsBoxAndNeverGrows) {
    // The unfitted case proves that the number really is too wide for the box, without which the
    // fitted cases would show nothing.
    struct Case {
        const char* text;
        bool fit;
        bool insideBox;
        // Measured as maxX - minX in pixels. The box is 100 pixels wide, so 85 rejects a text that
        // was shrunk much further than needed.
        int minWidth;  // no smaller than it must be
    };
    // Rect 200 x 100 units: screen x 130..230.
    for (const Case& c : {Case{"2147483647", false, false, 0}, Case{"2147483647", true, true, 85},
                          Case{"-2147483648", true, true, 85}}) {
        SCOPED_TRACE(std::string(c.text) + (c.fit ? " fitted" : ""));
        Scene scene;
        scene.Label(c.text, {360, 640}, {200, 100}, engine::TextAlign::Center, Color())->fitToBox =
            c.fit;
        Pixels::Box b = Shot(scene.rt).LitBox();
        ASSERT_GT(b.count, 0);
        // Compares the outcome with the expected one, so the same line requires the plain text to
        // overflow and the fitted ones to stay inside.
        EXPECT_EQ(b.minX >= 130 && b.maxX <= 230, c.insideBox) << b.minX << ".." << b.maxX;
        EXPECT_GE(b.maxX - b.minX, c.minWidth);
    }
    // A short number keeps its size: as tall as without fitting.
    Scene plain, fitted;
    plain.Label("12", {360, 640}, {200, 100}, engine::TextAlign::Center, Color());
    fitted.Label("12", {360, 640}, {200, 100}, engine::TextAlign::Center, Color())->fitToBox = true;
    Pixels::Box a = Shot(plain.rt).LitBox(), f = Shot(fitted.rt).LitBox();
    // Exact equality: a text that already fits must come out at the very same size, not merely a
    // similar one.
    EXPECT_EQ(a.maxY - a.minY, f.maxY - f.minY);
    EXPECT_EQ(a.maxX - a.minX, f.maxX - f.minX);
}

TEST_F(SdlTest, MissingOrBrokenResourcesDrawNothing) {
    Scene scene;
    scene.Pictured(dir_ / "absent.svg", {200, 200}, {100, 100});
    // Exists but cannot be parsed, so it fails later than the absent files, which already fail on
    // opening.
    scene.Pictured(File("broken.svg", "this is not an svg"), {400, 200}, {100, 100});
    // A corrupt PNG is left out: SDL2_image 2.6 leaks a few bytes on one, which fails the
    // sanitizer build.
    scene.Pictured(dir_ / "absent.png", {600, 200}, {100, 100});
    scene.Label("TEXT", {360, 900}, {600, 100}, engine::TextAlign::Center, Color());
    // The font directory is shared by the whole process. It is put back right after the render and
    // before the assertion, which would leave the function on failure and let the later tests run
    // without fonts.
    const std::string fonts = platform::FontDirectory();
    platform::SetFontDirectory((dir_ / "no-fonts").string());
    Pixels p = Shot(scene.rt);
    platform::SetFontDirectory(fonts);
    ASSERT_EQ(p.h, 640);
    EXPECT_EQ(p.LitBox().count, 0);
}

TEST_F(SdlTest, SvgIsRasterisedAtItsDrawnSizeEvenWhenStretched) {
    // Left half blue, right half empty: a sharp vertical edge in the middle.
    const fs::path svg = File("half.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='2' "
                              "viewBox='0 0 4 2'><rect x='0' y='0' width='2' height='2' "
                              "fill='#0000ff'/></svg>");
    Scene scene;
    // 400 x 400 units is 200 x 200 px: stretched to twice its height, edge at screen x 180.
    scene.Pictured(svg, {360, 640}, {400, 400});
    Pixels p = Shot(scene.rt);
    ASSERT_EQ(p.h, 640);
    const Rgba blue{0, 0, 255, 255};
    for (int y : {225, 320, 415}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(Near(p.at(82, y), blue));
        // Three pixels on either side of the edge at 180. A 4 x 2 raster enlarged to this size
        // would have columns 50 pixels wide, and smoothing between them would spread the edge far
        // beyond these probes.
        EXPECT_TRUE(Near(p.at(177, y), blue)) << "the edge is no more than a pixel or two wide";
        EXPECT_TRUE(Near(p.at(183, y), kBlack));
    }
    EXPECT_TRUE(Near(p.at(120, 218), kBlack)) << "above the picture";
}

TEST_F(SdlTest, SvgWithOnlyAViewBoxIsDrawnToo) {
    const fs::path svg = File("boxed.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 2'>"
                              "<rect width='4' height='2' fill='#00ff00'/></svg>");
    Scene scene;
    // Overwrites the size that was read from the file, so that neither the picture nor width and
    // height attributes give one and the viewBox is all that is left. On screen it covers x 80 to
    // 280 and rows 270 to 370.
    scene.Pictured(svg, {360, 640}, {400, 200})->sprite()->nativeSize = {0, 0};
    Pixels p = Shot(scene.rt);
    ASSERT_EQ(p.h, 640);
    const Rgba green{0, 255, 0, 255};
    EXPECT_TRUE(Near(p.at(180, 320), green));
    EXPECT_TRUE(Near(p.at(83, 273), green));
    EXPECT_TRUE(Near(p.at(277, 367), green));
    EXPECT_TRUE(Near(p.at(180, 265), kBlack));
}

TEST_F(SdlTest, LargePicturesTurnAndMirrorWithTheirTransform) {
    // Blue top-left quadrant; large enough to matter for SDL's software paths.
    const fs::path svg = File("quarter.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'>"
                              "<rect width='1' height='1' fill='#0000ff'/></svg>");
    // Corners as seen on screen, with the top row first. Positive degrees turn counterclockwise,
    // so at 90 the blue corner moves from top left to bottom left.
    enum Quadrant { TopLeft, TopRight, BottomLeft, BottomRight };
    struct Case {
        float degrees;
        Vec2 scale;
        Quadrant blue;
    };
    const Case cases[] = {
        {0, {1, 1}, TopLeft},     {0, {-1, 1}, TopRight},     {0, {1, -1}, BottomLeft},
        {90, {1, 1}, BottomLeft}, {180, {1, 1}, BottomRight}, {-90, {1, 1}, TopRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.degrees << " deg, scale " << c.scale.x << ", " << c.scale.y);
        // There is no canvas here, so units are pixels: 900 units centred at 500 cover 50 to 950,
        // and the quadrants' centres lie at 275 and 725.
        engine::Runtime rt(1000, 1000);
        auto pic = std::make_shared<engine::Picture>();
        pic->file = svg;
        pic->nativeSize = {2, 2};
        auto* o = rt.CreateObject("quarter");
        o->transform().SetPosition({500, 500, 0});
        o->transform().SetSizeDelta({900, 900});
        o->transform().SetLocalRotation(c.degrees);
        o->transform().SetLocalScale({c.scale.x, c.scale.y, 1});
        o->AddComponent<engine::Image>()->SetSprite(pic);
        Pixels p = Shot(rt);
        ASSERT_EQ(p.h, 1000);
        const struct {
            Quadrant q;
            int x, y;
        } probes[] = {{TopLeft, 275, 275},
                      {TopRight, 725, 275},
                      {BottomLeft, 275, 725},
                      {BottomRight, 725, 725}};
        // Offsets run along the rising diagonal of a quadrant. For the top left one they give (75,
        // 475), (275, 275) and (475, 75), each 25 pixels from the quadrant's nearest edges at both
        // ends.
        for (const auto& probe : probes)
            for (int d : {-200, 0, 200})  // both triangles of each quadrant
                EXPECT_TRUE(Near(p.at(probe.x + d, probe.y - d),
                                 probe.q == c.blue ? Rgba{0, 0, 255, 255} : kBlack))
                    << "quadrant " << probe.q << " offset " << d;
    }
}

TEST_F(SdlTest, PngIsTintedByTheImageColour) {
    SDL_Surface* white = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(white, nullptr);
    // Every pixel is opaque white, so the colour seen on screen is exactly the tint: 0.5 turns 255
    // into about 128.
    SDL_FillRect(white, nullptr, SDL_MapRGBA(white->format, 255, 255, 255, 255));
    const fs::path png = dir_ / "white.png";
    ASSERT_EQ(IMG_SavePNG(white, png.c_str()), 0);
    SDL_FreeSurface(white);

    Scene scene;
    scene.Pictured(png, {360, 640}, {100, 100}, Color(1, 0.5f, 0));
    Pixels p = Shot(scene.rt);
    ASSERT_EQ(p.h, 640);
    EXPECT_TRUE(Near(p.at(180, 320), {255, 128, 0, 255}));
    // The picture is 50 pixels high, rows 295 to 345, so row 260 lies above it.
    EXPECT_TRUE(Near(p.at(180, 260), kBlack));
}

TEST_F(SdlTest, UnwritablePathFailsWithAReason) {
    Scene scene;
    std::string error;
    // The parent directory does not exist, so the render can succeed while opening the file
    // cannot.
    EXPECT_FALSE(
        platform::SaveScreenshot(scene.rt, (dir_ / "no-such-dir" / "x.png").string(), &error));
    EXPECT_FALSE(error.empty());
}

// --- the renderer on its own --------------------------------------------------------------------

class Target {
  public:
    // Draws into a surface the test owns, through a software renderer, so pixels can be read
    // without a window. The caller's options are kept except for the target surface, which is
    // always replaced by this one.
    Target(int w, int h, platform::SdlRenderer::Options options = {}) {
        // Comes before the first SDL object is made, because the painter needs the image and font
        // libraries as well.
        EXPECT_TRUE(platform::EnsureSdlLibraries());
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        options.targetSurface = surface_;
        painter_ = std::make_unique<platform::SdlRenderer>(renderer_, options);
    }
    ~Target() {
        // Order matters: the painter holds textures of the renderer and has to let go of them
        // while it still exists, and the renderer draws into the surface, which therefore goes
        // last.
        painter_.reset();
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    platform::SdlRenderer& painter() { return *painter_; }
    SDL_Renderer* renderer() { return renderer_; }
    Pixels Read() const { return Pixels::From(surface_); }
    // Draws one frame and leaves it in the surface. Clearing first matters for the letterbox
    // tests, where the bars must be black because nothing was drawn there and not hold an earlier
    // frame.
    void Render(const engine::DrawList& list, const platform::Letterbox& box) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        painter_->Draw(list, box);
        // SDL may queue drawing commands; presenting flushes them, so the surface is complete when
        // it is read.
        SDL_RenderPresent(renderer_);
    }
    // Adds a copy of the whole surface to the frame; loops that need only the counters call Render
    // and save that cost.
    Pixels Draw(const engine::DrawList& list, const platform::Letterbox& box) {
        Render(list, box);
        return Pixels::From(surface_);
    }

  private:
    SDL_Surface* surface_;
    SDL_Renderer* renderer_;
    std::unique_ptr<platform::SdlRenderer> painter_;
};

TEST_F(SdlTest, LetterboxedDrawingStaysInsideThePicture) {
    engine::Runtime rt(200, 400);
    auto* o = rt.CreateObject("everything");
    o->transform().SetPosition({100, 200, 0});
    o->transform().SetSizeDelta({1000, 1000});  // far beyond the screen
    o->AddComponent<engine::Image>()->SetColor(Color(1, 0, 0));
    auto* corner = rt.CreateObject("corner");
    corner->transform().SetPosition({5, 5, 0});
    corner->transform().SetSizeDelta({10, 10});
    corner->AddComponent<engine::Image>()->SetColor(Color(0, 1, 0));

    Target out(300, 200);
    // Half size, centred: the picture is 100 x 200 at x 100..200.
    Pixels p = out.Draw(rt.BuildDrawList(), platform::FitLetterbox(200, 400, 300, 200));
    const Rgba green{0, 255, 0, 255};
    EXPECT_TRUE(Near(p.at(150, 100), kRed));
    // The last column before the picture; the check below takes the first one after it, so an
    // overflow of a single pixel is caught.
    EXPECT_TRUE(Near(p.at(99, 100), kBlack)) << "left bar";
    EXPECT_TRUE(Near(p.at(200, 100), kBlack)) << "right bar";
    EXPECT_TRUE(Near(p.at(102, 197), green)) << "logical bottom-left";
    EXPECT_TRUE(Near(p.at(108, 192), kRed));
}

TEST_F(SdlTest, AMaskedViewShowsOnlyInsideItsMaskAndThePicture) {
    engine::Runtime rt(200, 400);
    auto* mask = rt.CreateObject("mask");
    mask->transform().SetPosition({100, 200, 0});
    mask->transform().SetSizeDelta({100, 100});  // x 50 to 150, y 150 to 250
    mask->AddComponent<engine::RectMask>();
    auto* inside = mask->AddChild("inside");
    inside->transform().SetSizeDelta({1000, 1000});
    inside->AddComponent<engine::Image>()->SetColor(Color(1, 0, 0));
    auto* corner = rt.CreateObject("corner");
    corner->transform().SetPosition({5, 5, 0});
    corner->transform().SetSizeDelta({10, 10});
    corner->AddComponent<engine::Image>()->SetColor(Color(0, 1, 0));

    Target out(300, 200);
    // Half size, centred: the mask covers output x 125 to 175, y 75 to 125.
    Pixels p = out.Draw(rt.BuildDrawList(), platform::FitLetterbox(200, 400, 300, 200));
    // The exact area: 2500 pixels of masked red and 25 of the small green square. One extra or
    // missing row at any edge changes the count.
    EXPECT_EQ(p.LitBox().count, 50 * 50 + 5 * 5);
    // The first and last pixels inside the mask; the four black probes below are their neighbours
    // just outside each edge.
    EXPECT_TRUE(Near(p.at(125, 75), kRed));
    EXPECT_TRUE(Near(p.at(174, 124), kRed));
    EXPECT_TRUE(Near(p.at(124, 100), kBlack));
    EXPECT_TRUE(Near(p.at(175, 100), kBlack));
    EXPECT_TRUE(Near(p.at(150, 74), kBlack));
    EXPECT_TRUE(Near(p.at(150, 125), kBlack));
    // The clip set for the masked item must be lifted again before this one, which lies outside
    // the mask.
    EXPECT_TRUE(Near(p.at(102, 197), {0, 255, 0, 255})) << "the next item is not clipped";
}

TEST_F(SdlTest, AClipOutsideThePictureDrawsNothingAndOneAcrossItStopsAtItsEdge) {
    const auto box = platform::FitLetterbox(200, 400, 300, 200);  // picture at x 100 to 200
    // A hand-built item allows clips that reach outside the picture. It fills the whole picture,
    // so whatever stays dark was cut by the clip.
    engine::DrawItem red;
    red.rectMin = {0, 0};
    red.rectSize = {200, 400};
    red.color = Color(1, 0, 0);
    red.clipped = true;
    Target out(300, 200);

    red.clip = {-100, -100, -20, -20};  // beyond the bottom-left corner, in the bar
    EXPECT_EQ(out.Draw({{red}}, box).LitBox().count, 0);

    // At half scale the clip spans output x 50 to 150; the picture starts at 100, leaving columns
    // 100 to 149 over the full height of 200.
    red.clip = {-100, 0, 100, 400};  // into the left bar
    const Pixels p = out.Draw({{red}}, box);
    EXPECT_EQ(p.LitBox().minX, 100);
    EXPECT_EQ(p.LitBox().maxX, 149);
    EXPECT_EQ(p.LitBox().count, 50 * 200);
}

TEST_F(SdlTest, PicturesAndTextsAreReusedAcrossFrames) {
    const fs::path svg = File("dot.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                              "<circle cx='5' cy='5' r='5' fill='#ffffff'/></svg>");
    Scene scene;
    auto* img = scene.Pictured(svg, {360, 640}, {200, 200});
    scene.Label("same", {360, 300}, {400, 100}, engine::TextAlign::Center, Color());
    Target out(360, 640);
    auto& painter = out.painter();
    const auto box = platform::FitLetterbox(360, 640, 360, 640);

    out.Draw(scene.rt.BuildDrawList(), box);
    out.Draw(scene.rt.BuildDrawList(), box);
    // The counters add up over the painter's life, so 1 after two frames means that the second
    // reused what the first made.
    EXPECT_EQ(painter.stats().rasterised, 1);
    EXPECT_EQ(painter.stats().textsRendered, 1);

    // Two layout units are one pixel on this screen, so the texture needed grows from 100 to 101
    // pixels and counts as a different one.
    img->transform().SetSizeDelta({202, 202});  // one pixel more: a picture of its own
    out.Draw(scene.rt.BuildDrawList(), box);
    EXPECT_EQ(painter.stats().rasterised, 2);

    img->transform().SetSizeDelta({200, 200});
    // Only the colour changes, so the raster of the first size is reused and one coloured copy of
    // it is derived.
    img->SetColor(Color(1, 0, 0, 0.5f));
    out.Draw(scene.rt.BuildDrawList(), box);
    out.Draw(scene.rt.BuildDrawList(), box);
    EXPECT_EQ(painter.stats().rasterised, 2) << "the first size is still there";
    EXPECT_EQ(painter.stats().tinted, 1) << "a tint is made once";
}

// Alternate white and empty columns one unit wide: sharp only where rasterised at the size drawn.
TEST_F(SdlTest, PicturesAreRasterisedAtThePixelSizeTheyCover) {
    std::string rects;
    // Draws columns 0, 2, up to 30, which leaves 16 white and 15 empty. Both ends are white, so
    // the lit bounds span the full width, and the pattern reads the same in either direction,
    // which spares the turned case a reversal.
    for (int x = 0; x < 31; x += 2)
        rects += "<rect x='" + std::to_string(x) + "' y='0' width='1' height='1' fill='#fff'/>";
    const fs::path svg = File("stripes.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' width='31' height='1' "
                              "viewBox='0 0 31 1'>" +
                                  rects + "</svg>");
    struct Case {
        Vec2 size;  // layout units, half a pixel each
        float degrees;
        int columnPx;  // stripe width on screen
    };
    // 62 units are 31 pixels, one for each column; 124 units are 62 pixels, two for each. The
    // turned case must be rasterised at its own unrotated size too.
    const Case cases[] = {{{62, 40}, 0, 1}, {{124, 40}, 0, 2}, {{62, 40}, 90, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << " units, " << c.degrees << " deg");
        Scene scene;
        scene.Pictured(svg, {200, 200}, c.size)->transform().SetLocalRotation(c.degrees);
        const Pixels p = Shot(scene.rt);
        ASSERT_EQ(p.h, 640);
        const Pixels::Box lit = p.LitBox();
        ASSERT_GT(lit.count, 0);
        const bool upright = c.degrees != 0;
        const int length = upright ? lit.maxY - lit.minY + 1 : lit.maxX - lit.minX + 1;
        EXPECT_EQ(length, 31 * c.columnPx);
        // The middle of the short side, away from its edges.
        const int across = upright ? (lit.minX + lit.maxX) / 2 : (lit.minY + lit.maxY) / 2;
        for (int i = 0; i < length; ++i) {
            const Rgba px = upright ? p.at(across, lit.minY + i) : p.at(lit.minX + i, across);
            // With two pixels per column, pixels 0 and 1 are white, 2 and 3 empty, and so on. The
            // comparison is exact: any resampling would leave greys between the stripes.
            const bool white = (i / c.columnPx) % 2 == 0;
            EXPECT_EQ(px.r, white ? 255 : 0) << "pixel " << i;
        }
    }
}

TEST_F(SdlTest, TintsDrawExactlyWhatSdlsModulatedCopyDraws) {
    // Soft edges and a half-transparent ring: every alpha from 0 to 255.
    const std::string doc =
        "<svg xmlns='http://www.w3.org/2000/svg' width='62' height='62' viewBox='0 0 62 62'>"
        "<circle cx='31' cy='31' r='24' fill='#f0c040'/>"
        "<circle cx='31' cy='31' r='28' fill='none' stroke='#40a0ff' stroke-width='5' "
        "stroke-opacity='0.5'/></svg>";
    const fs::path svg = File("ring.svg", doc);
    // The first only fades, the second only colours and the third does both, so each part of the
    // tint is compared alone and together.
    const Color tints[] = {Color(1, 1, 1, 40.f / 255), Color(1, 0.5f, 0.25f),
                           Color(0.2f, 0.9f, 0.6f, 0.55f)};
    // A coloured backdrop, because over black an error in how alpha is applied to what lies
    // beneath would not show.
    const Color backdrop(0.3f, 0.1f, 0.6f);
    for (const Color& tint : tints) {
        SCOPED_TRACE(testing::Message()
                     << tint.r << " " << tint.g << " " << tint.b << " " << tint.a);
        engine::Runtime rt(200, 200);
        auto* back = rt.CreateObject("backdrop");
        back->transform().SetPosition({100, 100, 0});
        back->transform().SetSizeDelta({200, 200});
        back->AddComponent<engine::Image>()->SetColor(backdrop);
        auto pic = std::make_shared<engine::Picture>();
        pic->file = svg;
        pic->nativeSize = {62, 62};
        auto* o = rt.CreateObject("ring");
        o->transform().SetPosition({100, 100, 0});  // output x and y 69 to 131
        o->transform().SetSizeDelta({62, 62});
        auto* img = o->AddComponent<engine::Image>();
        img->SetSprite(pic);
        img->SetColor(tint);
        Target out(200, 200);
        const Pixels ours =
            out.Draw(rt.BuildDrawList(), platform::FitLetterbox(200, 200, 200, 200));
        // If the painter had simply used SDL's modulation, the comparison below would hold without
        // testing anything; this makes sure that a tinted copy was drawn.
        ASSERT_GT(out.painter().stats().tinted, 0) << "the tint was baked";

        // SDL's own: the same backdrop, the picture rasterised at that size, modulated.
        o->SetActive(false);
        Target reference(200, 200);
        reference.Draw(rt.BuildDrawList(), platform::FitLetterbox(200, 200, 200, 200));
        // Kept in a named variable because SDL_RWFromConstMem reads the caller's memory without
        // copying it; the string must last until the load is done.
        const std::string sized = platform::SvgAtSize(doc, 62, 62);
        SDL_RWops* rw = SDL_RWFromConstMem(sized.data(), static_cast<int>(sized.size()));
        SDL_Surface* raster = IMG_LoadSizedSVG_RW(rw, 62, 62);
        SDL_RWclose(rw);
        ASSERT_NE(raster, nullptr);
        SDL_Texture* tex = SDL_CreateTextureFromSurface(reference.renderer(), raster);
        SDL_FreeSurface(raster);
        // Rounds to the nearest byte where a plain cast would cut off: 0.5 becomes 128 and not
        // 127. With exact equality asked for below, a difference of one would fail.
        auto ch = [](float v) { return static_cast<Uint8>(std::lround(v * 255)); };
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureColorMod(tex, ch(tint.r), ch(tint.g), ch(tint.b));
        SDL_SetTextureAlphaMod(tex, ch(tint.a));
        // Centre 100 less half of 62 is 69.
        const SDL_Rect at{69, 69, 62, 62};
        SDL_RenderCopy(reference.renderer(), tex, nullptr, &at);
        SDL_RenderPresent(reference.renderer());
        SDL_DestroyTexture(tex);
        const Pixels theirs = reference.Read();

        // Mismatches are counted over all 40000 pixels and checked once, so a wrong formula gives
        // one failure with its extent.
        int differing = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const Rgba a = ours.at(x, y), b = theirs.at(x, y);
                if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ++differing;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(SdlTest, SizesAndTintsAnAnimationPassedThroughAreLetGo) {
    struct Case {
        const char* what;
        bool sizes;
        // The growing picture is white and needs no tint, which leaves one texture. The fade
        // leaves two: the untinted raster and the copy in the last tint.
        std::size_t left;  // the last size, and its tint if any
    };
    for (const Case& c : {Case{"a growing picture", true, 1}, Case{"a fade", false, 2}}) {
        SCOPED_TRACE(c.what);
        Target out(100, 100);
        const auto box = platform::FitLetterbox(100, 100, 100, 100);
        engine::Runtime rt(100, 100);
        auto pic = std::make_shared<engine::Picture>();
        pic->file = File("sq.svg",
                         "<svg xmlns='http://www.w3.org/2000/svg' width='10' "
                         "height='10'><rect width='10' height='10' fill='#fff'/></svg>");
        pic->nativeSize = {10, 10};
        auto* o = rt.CreateObject("sq");
        o->transform().SetPosition({50, 50, 0});
        auto* img = o->AddComponent<engine::Image>();
        img->SetSprite(pic);
        // Forty frames, each needing a texture of its own: sizes 40 to 79, or alphas 0.20 to 0.59,
        // whose steps of 0.01 are about 2.5 in a byte and so remain distinct after rounding.
        for (int i = 0; i < 40; ++i) {
            if (c.sizes)
                o->transform().SetSizeDelta({40.f + i, 40.f + i});
            else
                img->SetColor(Color(1, 1, 1, 0.2f + 0.01f * i));
            out.Render(rt.BuildDrawList(), box);
        }
        // Shows that the animation did leave textures behind; without this the final check could
        // pass because nothing was ever cached.
        EXPECT_GT(out.painter().cachedPictureTextures(), c.left);
        // The still picture is drawn for long enough that sizes and tints no frame uses any more
        // are dropped, while those in use must survive.
        for (int frame = 0; frame < 130; ++frame) out.Render(rt.BuildDrawList(), box);
        EXPECT_EQ(out.painter().cachedPictureTextures(), c.left);
    }
}

TEST_F(SdlTest, OffscreenRendererKeepsItsPicturesUntilTheSizeChanges) {
    Scene scene;
    scene.Pictured(File("dot.svg",
                        "<svg xmlns='http://www.w3.org/2000/svg' width='10' "
                        "height='10'><circle cx='5' cy='5' r='5' fill='#fff'/></svg>"),
                   {360, 640}, {200, 200});
    platform::OffscreenRenderer camera;
    ASSERT_NE(camera.Render(scene.rt.BuildDrawList(), 360, 640), nullptr);
    // Same size as the call before, so the renderer and its textures carry over and the count
    // below stays at 1.
    ASSERT_NE(camera.Render(scene.rt.BuildDrawList(), 360, 640), nullptr);
    EXPECT_EQ(camera.painter()->stats().rasterised, 1);

    // The returned surface is not freed here, unlike those the tests load or create themselves.
    SDL_Surface* large = camera.Render(scene.rt.BuildDrawList(), 720, 1280);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->w, 720);
    EXPECT_EQ(camera.painter()->stats().rasterised, 1) << "a new renderer for the new size";
    // The draw list was built for a 360 x 640 screen and is not scaled to the larger surface, so
    // the dot's centre stays 180 from the left and 320 from the bottom, which is row 960.
    EXPECT_TRUE(Near(Pixels::From(large).at(180, 1280 - 320), {255, 255, 255, 255}));
    std::string error;
    // A zero width must give null and a message, not a surface without pixels.
    EXPECT_EQ(camera.Render(scene.rt.BuildDrawList(), 0, 10, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(SdlTest, PictureTexturesStayWithinTheirTexelBudget) {
    platform::SdlRenderer::Options options;
    // 150 * 150 + 200 * 200 is 62500 and fits; the 100 px texture would add 10000 and pass the
    // limit.
    options.maxPicturePixels = 70000;  // room for the 150 and 200 px textures, not a third
    Target out(720, 1280, options);
    const auto box = platform::FitLetterbox(720, 1280, 720, 1280);
    engine::Runtime rt(720, 1280);
    engine::GameObject* o = WhiteSquare(rt);
    // The third size pushes out the first, so the return to 100 has to rasterise again. The order
    // is the test: repeating a size that is still cached would not raise the count.
    for (float size : {100.f, 150.f, 200.f, 100.f}) {
        o->transform().SetSizeDelta({size, size});
        Pixels p = out.Draw(rt.BuildDrawList(), box);
        EXPECT_LE(out.painter().cachedPictureTextures(), 2u) << size;
        EXPECT_TRUE(Near(p.at(360, 640), {255, 255, 255, 255})) << size;
    }
    // One for each step; 3 would mean that the first texture had stayed beyond the budget.
    EXPECT_EQ(out.painter().stats().rasterised, 4) << "the first size was evicted and made again";
}

TEST_F(SdlTest, TextCacheIsBoundedButKeepsWhatTheFrameDraws) {
    platform::SdlRenderer::Options options;
    options.maxTexts = 4;
    Target out(360, 640, options);
    const auto box = platform::FitLetterbox(360, 640, 360, 640);

    Scene many;
    // The labels are 72 units wide and side by side, their centres 36 pixels apart from x 18 to
    // 342, so dropping a digit at either end makes the lit span too short.
    for (int i = 0; i < 10; ++i)
        many.Label(std::to_string(i).c_str(), {36.f + 72 * i, 640}, {72, 100},
                   engine::TextAlign::Center, Color());
    Pixels p = out.Draw(many.rt.BuildDrawList(), box);
    // More than twice the limit in a single frame, yet each text is rendered once: the bound must
    // not evict what the same frame still has to draw.
    EXPECT_EQ(out.painter().stats().textsRendered, 10);
    EXPECT_GE(p.LitBox().maxX - p.LitBox().minX, 300) << "every digit is drawn";

    Scene one;
    one.Label("x", {360, 640}, {100, 100}, engine::TextAlign::Center, Color());
    // With a single text in use, the ten from before may go, and the cache has to be back within
    // its limit after this frame.
    out.Draw(one.rt.BuildDrawList(), box);
    EXPECT_LE(out.painter().cachedTexts(), 4u);
}

TEST_F(SdlTest, WithARasterBudgetANearSizeStandsInUntilTheSizeHolds) {
    platform::SdlRenderer::Options options;
    // So large that elapsed time never decides, which makes the steps below come out the same on a
    // slow machine.
    options.rasterBudgetMs = 1e6;  // the policy, not the clock
    Target out(720, 1280, options);
    const auto box = platform::FitLetterbox(720, 1280, 720, 1280);
    engine::Runtime rt(720, 1280);
    engine::GameObject* o = WhiteSquare(rt);

    struct Step {
        float size;
        // The painter's total after this step, not the number made in it.
        int rasterisedAfter;
        bool standIn;
        const char* why;
    };
    // The steps share one painter and build on each other, so they cannot be reordered. At 124 and
    // 132 the textures of 100 and 120 are near enough to be scaled; 400 is more than three times
    // the largest, so it is made at once.
    const Step steps[] = {
        {100, 1, false, "nothing to stand in: drawn exactly"},
        {120, 1, true, "a near size stands in for one frame"},
        {120, 2, false, "the size held: its own texture"},
        {124, 2, true, "an animation passing through"},
        {132, 2, true, "still passing through"},
        {400, 3, false, "too far from any texture"},
        {120, 3, false, "back to a size already made"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        o->transform().SetSizeDelta({s.size, s.size});
        Pixels p = out.Draw(rt.BuildDrawList(), box);
        EXPECT_EQ(out.painter().stats().rasterised, s.rasterisedAfter);
        // Tells about the frame just drawn: it must turn false again as soon as a frame uses only
        // exact textures.
        EXPECT_EQ(out.painter().drewStandIns(), s.standIn);
        EXPECT_TRUE(Near(p.at(360, 640), {255, 255, 255, 255})) << "something is always drawn";
    }
}

}  // namespace
