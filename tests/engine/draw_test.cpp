// The draw list: components emitting their own items, masks clipping them, and the pointer
// finding only what shows.
#include "engine/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/frames.h"
#include "engine/events.h"
#include "engine/runtime.h"
#include "engine/views.h"

using namespace engine;

namespace {

using testsupport::Frames;
using testsupport::kFrame;

// A row of small squares starting at the object's bottom-left corner, spilling past its
// rectangle: the kind of thing a particle effect draws without an object per particle.
class Sparks : public Graphic {
    // The macro comes before any member the tests use, and the class adds only a count of its own;
    // colour, raycastTarget and enabling are reached through the Graphic base.
    ENGINE_COMPONENT(Sparks)
  public:
    int count = 3;
    // Each item starts from what the sink hands out and then gets its own rectangle in the
    // object's local units. The method is const and keeps nothing between calls, so a changed
    // count or colour shows in the next list.
    void EmitDraw(DrawSink& out) const override {
        for (int i = 0; i < count; ++i) {
            DrawItem it = out.Item(DrawItem::Kind::Image, color());
            // Squares start 0, 40 and 80 units from the left edge, so with the default count the
            // last one spans 80 to 90. That fits a 100-wide object but lies beyond a 70-wide one.
            it.rectMin = out.rectMin() + Vec2{40.f * static_cast<float>(i), 0};
            it.rectSize = {10, 10};
            // The source ties an item back to its object. Names and ItemOf read the object's name
            // through it, so an item without it could not be looked up.
            it.source = this;
            out.Add(it);
        }
    }
};

// On a 720 x 1280 screen, where a layout unit is a pixel.
struct Screen {
    Runtime rt{720, 1280};
    GameObject* canvas;

    Screen() {
        canvas = rt.CreateObject("canvas");
        canvas->AddComponent<Canvas>();
    }
    // Centred at `centre` in screen pixels.
    GameObject* Box(GameObject* parent, const char* name, Vec2 centre, Vec2 size) {
        // The position is given in screen pixels whatever the parent is, so a child's centre is
        // not an offset from its parent: the badge at 450, 690 sits there although its cell is
        // centred at 360, 640. Size and position together fix the rectangle, as a box 100 wide at
        // 300 starts at x 250.
        GameObject* o = parent->AddChild(name);
        o->transform().SetSizeDelta(size);
        o->transform().SetPosition({centre.x, centre.y, 0});
        o->AddComponent<Image>();
        return o;
    }
    // There is one entry for each draw item, not for each object, so an object with several
    // drawing components is listed several times. The order is the drawing order.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (auto& it : rt.BuildDrawList().items) out.push_back(it.source->gameObject()->name);
        return out;
    }
    // The first item of that name is returned as a copy, so it keeps its clip after the scene
    // changes. An empty result means the object put nothing in the list, which is how the tests
    // see that a mask dropped it.
    std::optional<DrawItem> ItemOf(const std::string& name) const {
        for (auto& it : rt.BuildDrawList().items)
            if (it.source->gameObject()->name == name) return it;
        return std::nullopt;
    }
    // A null result becomes the word "nothing", so a miss can be compared like a name.
    std::string HitAt(Vec2 p) {
        GameObject* o = rt.events().Raycast(p);
        return o ? o->name : "nothing";
    }
};

// A 200 x 100 list at the centre of the screen (x 260 to 460, y 590 to 690) whose content holds
// three 180-wide cells 200 apart, the middle one inside the list.
struct ScrollList : Screen {
    GameObject* backdrop;
    GameObject* list;
    GameObject* content;
    GameObject* after;

    ScrollList() {
        // Being the first child, the backdrop is drawn beneath the rest and catches the pointer
        // wherever nothing above it does.
        backdrop = Box(canvas, "backdrop", {360, 640}, {720, 1280});
        list = Box(canvas, "list", {360, 640}, {200, 100});
        // The list's own image does not catch the pointer, so a hit inside the list must come from
        // a cell and cannot hide a mistake in the clipping.
        list->GetComponent<Image>()->raycastTarget = false;
        auto* scroll = list->AddComponent<ScrollRect>();
        list->AddComponent<RectMask>();
        content = list->AddChild("content");
        content->transform().SetSizeDelta({600, 100});
        scroll->content = content;
        // Cells span x 70 to 250, 270 to 450 and 470 to 650. The list covers 260 to 460, so the
        // outer two miss it by 10 pixels on each side.
        for (int i = 0; i < 3; ++i)
            Box(content, ("cell" + std::to_string(i)).c_str(), {160.f + 200.f * i, 640},
                {180, 100});
        after = Box(canvas, "after", {360, 100}, {50, 50});
    }
    // This moves the content directly, with no pointer or frame involved, so the next draw list
    // already shows the shift.
    void ScrollBy(float dx) {
        Vec2 p = content->transform().anchoredPosition();
        content->transform().SetAnchoredPosition({p.x + dx, p.y});
    }
};

// A fatal check here returns from this helper but does not end the calling test. It still comes
// before the edges are read, because an empty optional has no clip to look at.
void ExpectClip(const std::optional<DrawItem>& it, ScreenRect want) {
    ASSERT_TRUE(it.has_value());
    ASSERT_TRUE(it->clipped);
    EXPECT_NEAR(it->clip.xMin, want.xMin, 1e-3);
    EXPECT_NEAR(it->clip.yMin, want.yMin, 1e-3);
    EXPECT_NEAR(it->clip.xMax, want.xMax, 1e-3);
    EXPECT_NEAR(it->clip.yMax, want.yMax, 1e-3);
}

const ScreenRect kList{260, 590, 460, 690};

}  // namespace

TEST(Masks, DropWhatLiesOutsideAndClipWhatCrosses) {
    ScrollList s;
    // The list's own image stays and is clipped too, while cell0 and cell2 are left out altogether
    // instead of being kept with an empty clip.
    EXPECT_EQ(s.Names(), (std::vector<std::string>{"backdrop", "list", "cell1", "after"}));
    ExpectClip(s.ItemOf("cell1"), kList);
    ExpectClip(s.ItemOf("list"), kList);
    EXPECT_FALSE(s.ItemOf("backdrop").value().clipped);
    EXPECT_FALSE(s.ItemOf("after").value().clipped) << "the mask ends with its object";

    s.ScrollBy(100);  // cells now at x 170-350, 370-550, 570-750
    // Now cell0 crosses the left edge at 260 and cell1 the right edge at 460, so both are kept and
    // clipped. cell2 starts at 570 and is dropped.
    EXPECT_EQ(s.Names(), (std::vector<std::string>{"backdrop", "list", "cell0", "cell1", "after"}));
    ExpectClip(s.ItemOf("cell0"), kList);

    // Switching the mask off brings back dropped items as well as lifting the clip: backdrop,
    // list, three cells and after make six.
    s.list->GetComponent<RectMask>()->SetEnabled(false);
    EXPECT_EQ(s.Names().size(), 6u);
    EXPECT_FALSE(s.ItemOf("cell2").value().clipped);
}

TEST(Masks, NestedMasksShowOnlyWhatLiesInsideAllOfThem) {
    ScrollList s;
    GameObject* cell = s.content->FindChild("cell1");
    cell->transform().SetSizeDelta({180, 140});  // x 270-450, y 570-710: taller than the list
    cell->AddComponent<RectMask>();
    s.Box(cell, "badge", {450, 690}, {60, 60});  // across the corner of both
    // The badge spans x 420 to 480 and y 660 to 720. Its clip is the overlap of the masks, with x
    // from the cell and y from the list, and is not cut down further to the badge itself.
    ExpectClip(s.ItemOf("badge"), {270, 590, 450, 690});

    s.list->transform().SetSizeDelta({200, 40});  // y 620 to 660 now
    // The cell gets its width limit from its own mask and its height limit from the list's, so a
    // mask's own object is clipped by both.
    ExpectClip(s.ItemOf("cell1"), {270, 620, 450, 660});
    // The badge begins at y 660, just where the shrunken list ends. An overlap of no height counts
    // as outside.
    EXPECT_FALSE(s.ItemOf("badge")) << "the two masks share only an edge with it";
}

TEST(Masks, ATurnedMaskClipsToItsBoundingBox) {
    Screen s;
    GameObject* mask = s.Box(s.canvas, "mask", {360, 640}, {100, 100});
    mask->transform().SetLocalRotation(45);
    mask->AddComponent<RectMask>();
    s.Box(mask, "inside", {360, 640}, {400, 400});
    // Half the diagonal of a 100-pixel square is about 70.7, so the clip runs from about 289.3 to
    // 430.7 across. It stays upright, so the corners beyond the turned square are still shown.
    const float h = 50 * std::sqrt(2.f);
    ExpectClip(s.ItemOf("inside"), {360 - h, 640 - h, 360 + h, 640 + h});
}

TEST(Masks, ThePointerFindsNothingThatIsClippedAway) {
    ScrollList s;
    Frames(s.rt, 2);
    EXPECT_EQ(s.HitAt({300, 640}), "cell1");
    EXPECT_EQ(s.HitAt({200, 640}), "backdrop") << "cell0 lies there, outside the list";

    // The content follows the finger from where the drag began (x 290), 100 pixels left:
    // cell1 moves to x 170-350, cell2 to 370-550.
    s.rt.PointerDown({300, 640});
    for (float x = 290; x >= 190; x -= 10) {
        s.rt.PointerMove({x, 640});
        s.rt.Frame(kFrame);
    }
    s.rt.PointerUp({190, 640});
    s.rt.Frame(kFrame);
    // The step from 300 to 290 starts the drag without moving anything, which is why the result is
    // -100 and not -110.
    EXPECT_FLOAT_EQ(s.content->transform().anchoredPosition().x, -100);
    EXPECT_EQ(s.HitAt({300, 640}), "cell1");
    EXPECT_EQ(s.HitAt({220, 640}), "backdrop") << "the part of cell1 scrolled out of the list";
    EXPECT_EQ(s.HitAt({450, 640}), "cell2");
    EXPECT_EQ(s.HitAt({500, 640}), "backdrop");
    EXPECT_EQ(s.HitAt({450, 695}), "backdrop") << "above the list";
}

TEST(Drawables, AComponentPutsItsOwnItemsInDrawingOrder) {
    Screen s;
    GameObject* emitter = s.Box(s.canvas, "emitter", {300, 600}, {100, 100});
    auto* sparks = emitter->AddComponent<Sparks>();
    sparks->SetColor(Color(1, 0, 0));
    s.Box(emitter, "child", {300, 600}, {20, 20});
    s.Box(s.canvas, "next", {600, 100}, {20, 20});

    DrawList list = s.rt.BuildDrawList();
    ASSERT_EQ(list.items.size(), 6u);
    EXPECT_EQ(list.items[0].source, emitter->GetComponent<Image>());
    // The sparks follow the image because their component was added after it, and precede the
    // child object. Their corners land at x 250, 290 and 330 once mapped to the screen.
    for (int i = 0; i < 3; ++i) {
        const DrawItem& it = list.items[1 + i];
        EXPECT_EQ(it.source, sparks);
        EXPECT_EQ(it.color, Color(1, 0, 0));
        Vec2 corner = it.toScreen.Apply(it.rectMin);
        EXPECT_NEAR(corner.x, 250 + 40 * i, 1e-3);
        EXPECT_NEAR(corner.y, 550, 1e-3);
    }
    EXPECT_EQ(list.items[4].source->gameObject()->name, "child");
    EXPECT_EQ(list.items[5].source->gameObject()->name, "next");

    // The pointer finds the sparks like any view, and what catches nothing lets it through.
    EXPECT_EQ(s.HitAt({335, 555}), "emitter");
    // With the image out of the way, only the third spark, x 330 to 340 and y 550 to 560, is left
    // to catch the point.
    emitter->GetComponent<Image>()->raycastTarget = false;
    EXPECT_EQ(s.HitAt({335, 555}), "emitter");
    sparks->raycastTarget = false;
    EXPECT_EQ(s.HitAt({335, 555}), "nothing");

    sparks->SetEnabled(false);
    EXPECT_EQ(s.rt.BuildDrawList().items.size(), 3u);
    sparks->SetEnabled(true);
    // Deactivating the emitter hides its child too, leaving just the item of "next", whereas
    // disabling the sparks above took away their three items alone.
    emitter->SetActive(false);
    EXPECT_EQ(s.rt.BuildDrawList().items.size(), 1u);
}

TEST(Drawables, AMaskClipsItsOwnObjectsItemsWhateverTheComponentOrder) {
    Screen s;
    GameObject* emitter = s.Box(s.canvas, "emitter", {300, 600}, {70, 100});  // x 265 to 335
    emitter->AddComponent<Sparks>();  // x 265-275, 305-315, 345-355
    emitter->AddComponent<RectMask>();
    DrawList list = s.rt.BuildDrawList();
    // The third spark starts at 345, past the mask's right edge at 335, so it is dropped even
    // though the mask was added after the sparks.
    ASSERT_EQ(list.items.size(), 3u) << "the image and the two sparks inside";
    for (auto& it : list.items) {
        ASSERT_TRUE(it.clipped);
        EXPECT_NEAR(it.clip.xMax, 335, 1e-3);
    }
    EXPECT_EQ(s.HitAt({350, 555}), "nothing");
}

TEST(Fingerprint, ChangesWithWhatShowsAndOnlyWithThat) {
    Screen s;
    GameObject* a = s.Box(s.canvas, "a", {100, 100}, {50, 50});
    GameObject* b = s.Box(s.canvas, "b", {200, 100}, {50, 50});
    GameObject* label = s.canvas->AddChild("label");
    auto* text = label->AddComponent<Text>();
    text->text = "12";
    GameObject* hidden = s.Box(s.canvas, "hidden", {300, 100}, {50, 50});
    hidden->SetActive(false);
    auto picture = std::make_shared<Picture>();
    picture->file = "cell.svg";

    // Each later comparison is made against this value, so the scene must be complete before it is
    // taken.
    const std::uint64_t base = s.rt.BuildDrawList().Fingerprint();
    EXPECT_EQ(s.rt.BuildDrawList().Fingerprint(), base) << "the same frame twice";

    struct Change {
        const char* what;
        std::function<void()> make, undo;
    };
    Image* image = a->GetComponent<Image>();
    // Each undo must restore the first scene exactly. Values such as font size 36 or a null sprite
    // are what the components had when the base was taken. A mask is disabled, not removed, and
    // putting a first undoes putting b first because they were the first two siblings.
    const Change changes[] = {
        {"a move",
         [&] {
             a->transform().SetPosition({101, 100, 0});
         },
         [&] {
             a->transform().SetPosition({100, 100, 0});
         }},
        {"a size",
         [&] {
             a->transform().SetSizeDelta({51, 50});
         },
         [&] {
             a->transform().SetSizeDelta({50, 50});
         }},
        {"a turn", [&] { a->transform().SetLocalRotation(1); },
         [&] { a->transform().SetLocalRotation(0); }},
        {"a colour", [&] { image->SetColor(Color(1, 0, 0)); }, [&] { image->SetColor(Color()); }},
        {"an alpha", [&] { image->SetAlpha(0.99f); }, [&] { image->SetAlpha(1); }},
        {"a picture", [&] { image->SetSprite(picture); }, [&] { image->SetSprite(nullptr); }},
        {"a text's words", [&] { text->text = "13"; }, [&] { text->text = "12"; }},
        {"a text's size", [&] { text->fontSize = 40; }, [&] { text->fontSize = 36; }},
        {"a text's weight", [&] { text->bold = true; }, [&] { text->bold = false; }},
        {"the drawing order", [&] { b->SetAsFirstSibling(); }, [&] { a->SetAsFirstSibling(); }},
        {"an object hidden", [&] { b->SetActive(false); }, [&] { b->SetActive(true); }},
        {"a mask", [&] { a->AddComponent<RectMask>(); },
         [&] { a->GetComponent<RectMask>()->SetEnabled(false); }},
    };
    // The changes share one scene, so an undo that falls short would also upset the entries after
    // it.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_NE(s.rt.BuildDrawList().Fingerprint(), base);
        c.undo();
        EXPECT_EQ(s.rt.BuildDrawList().Fingerprint(), base);
    }

    hidden->transform().SetPosition({500, 500, 0});
    hidden->GetComponent<Image>()->SetColor(Color(0, 1, 0));
    EXPECT_EQ(s.rt.BuildDrawList().Fingerprint(), base) << "what does not show changes nothing";
}
