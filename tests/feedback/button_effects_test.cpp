// The press feel of buttons, the ripples and the shine, on buttons built for the test above the
// real layouts.
#include <string>

#include "../scenarios/game_fixture.h"
#include "engine/draw.h"
#include "engine/views.h"
#include "feedback/addition_button.h"
#include "feedback/effect_button.h"
#include "feedback/flash_efffect.h"
#include "layouts/build_helpers.h"
#include "layouts/button_helpers.h"

namespace {
constexpr engine::Vec2 kButtonSize{200, 100};
// The test button's middle on a 720 x 1280 screen: layout (0, -300).
constexpr engine::Vec2 kAt{360, 340};
const std::string kClick = "Audios/Effect/click_button";
}  // namespace

// Each test presses a fresh TestButton in the launched game through pointer calls or a tap, lets
// frames pass with Run, then reads three traces: the click sounds the platform recorded, the
// listener count in clicks_ and the ripples among the button's children.
class ButtonEffects : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        LaunchReturning();
        // Launching the game may leave sounds behind. They go here so that the list holds just
        // what the test's own presses cause.
        platform_->sounds.clear();
    }

    // Above everything else on screen, with the fields set before it wakes, as a layout does.
    engine::GameObject* MakeButton(EFFECT_TYPE type) {
        engine::Runtime::AwakeGuard guard(*rt_);
        engine::GameObject* obj =
            layouts::Node(rt_->Find("GameController"), "TestButton", {0, -300}, kButtonSize);
        layouts::AddImage(obj, "", engine::Color::White(), true);
        // Counts completed clicks by the button's own rules. The click sound is recorded apart
        // from this, so a test can tell the two apart.
        obj->AddComponent<engine::Button>()->AddListener([this] { ++clicks_; });
        layouts::AddPressFeel(obj, type);
        return obj;
    }

    // Times of the click sound alone, in the order recorded. Other sounds are skipped by path.
    std::vector<double> ClickTimes() {
        std::vector<double> t;
        for (auto& s : platform_->sounds)
            if (s.path == kClick) t.push_back(s.time);
        return t;
    }
    // Direct children that carry an EffectButton. Destroy leaves an object in place until the
    // frame runs, so those already marked are left out.
    static std::vector<engine::GameObject*> Ripples(engine::GameObject* button) {
        std::vector<engine::GameObject*> out;
        for (auto& c : button->children())
            if (c->GetComponent<EffectButton>() && !c->destroyed()) out.push_back(c.get());
        return out;
    }
    static float ScaleOf(engine::GameObject* o) { return o->transform().localScale().x; }

    int clicks_ = 0;
};

TEST_F(ButtonEffects, NoEffButtonHasNoReceiverAndClicksOnlyOnACompletedClick) {
    engine::GameObject* b = MakeButton(EFFECT_TYPE::NOEFF);
    EXPECT_EQ(b->GetComponent<engine::EventTrigger>(), nullptr);
    // With no EventTrigger on the button, the press feel's own reference must be empty as well.
    EXPECT_FALSE(b->GetComponent<AdditionButton>()->trigger);

    rt_->PointerDown(kAt);
    // 12 frames are 0.2 s, well over the 0.07 s sound delay, so silence here shows that pointer
    // down starts nothing.
    Run("frames 12\n");
    EXPECT_EQ(ScaleOf(b), 1.f);
    EXPECT_TRUE(ClickTimes().empty());
    rt_->PointerUp(kAt);
    Run("frames 1\n");
    double clickedAt = rt_->time();
    Run("wait 0.1\n");
    EXPECT_EQ(clicks_, 1);
    ASSERT_EQ(ClickTimes().size(), 1u);
    // 0.07 s is 4.2 frames, and a sound can only start on a whole frame, so the time may be off by
    // one frame. The 1e-9 absorbs rounding.
    EXPECT_NEAR(ClickTimes()[0] - clickedAt, 0.07, 1.0 / 60 + 1e-9);
    EXPECT_TRUE(Ripples(b).empty());

    // The finger slides off before it lifts: no click, no sound.
    platform_->sounds.clear();
    rt_->PointerDown(kAt);
    Run("frames 1\n");
    // The button reaches up to y 390, and 340 + 300 = 640 lies far above it.
    rt_->PointerMove(kAt + engine::Vec2{0, 300});
    Run("frames 1\n");
    rt_->PointerUp(kAt + engine::Vec2{0, 300});
    Run("wait 0.2\n");
    EXPECT_EQ(clicks_, 1);
    EXPECT_TRUE(ClickTimes().empty());
}

TEST_F(ButtonEffects, OtherTypesClickAtPointerDownEvenWhenTheFingerSlidesOff) {
    struct Case {
        EFFECT_TYPE type;
        const char* ripple;  // name of the ripple's copy, or none
    };
    for (Case c : {Case{EFFECT_TYPE::NORMAL, nullptr},
                   Case{EFFECT_TYPE::CIRCLE, "CircleButtonEff(Clone)"},
                   Case{EFFECT_TYPE::RECTANGLE, "RecButtonEff(Clone)"}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        engine::GameObject* b = MakeButton(c.type);
        // These types react to the pointer through an EventTrigger, and the press feel must refer
        // to the one on this same button.
        auto* feel = b->GetComponent<AdditionButton>();
        ASSERT_TRUE(feel->trigger);
        EXPECT_EQ(feel->trigger.get(), b->GetComponent<engine::EventTrigger>());
        platform_->sounds.clear();
        clicks_ = 0;

        rt_->PointerDown(kAt);
        Run("frames 1\n");
        double downAt = rt_->time();
        auto ripples = Ripples(b);
        if (c.ripple) {
            ASSERT_EQ(ripples.size(), 1u);
            EXPECT_EQ(ripples[0]->name, c.ripple);
        } else {
            EXPECT_TRUE(ripples.empty());
        }
        rt_->PointerMove(kAt + engine::Vec2{0, 300});
        // Seven frames after the press the finger is already off the button, yet the button stays
        // shrunk until the pointer lifts.
        Run("frames 6\n");
        EXPECT_LT(ScaleOf(b), 1.f);
        rt_->PointerUp(kAt + engine::Vec2{0, 300});
        Run("wait 0.3\n");
        // Only the sound goes off at pointer down. The button's listener still needs a press and a
        // release on the button, so it is not called.
        EXPECT_EQ(clicks_, 0);
        ASSERT_EQ(ClickTimes().size(), 1u);
        EXPECT_NEAR(ClickTimes()[0] - downAt, 0.07, 1.0 / 60 + 1e-9);
        EXPECT_FLOAT_EQ(ScaleOf(b), 1.f);  // the press-up scale runs for a slide-off too
        // The next case puts a button of the same name in the same place, so this one has to go at
        // once and not with the next frame.
        rt_->DestroyImmediate(b);
    }
}

TEST_F(ButtonEffects, AQuickTapShrinksTowardsTheDownScaleAndEndsAtOne) {
    engine::GameObject* b = MakeButton(EFFECT_TYPE::CIRCLE);
    Run("tap " + std::to_string(kAt.x) + " " + std::to_string(kAt.y) + "\n");
    // Read straight after the tap, when the short press has left the shrink barely begun. Hence a
    // value between 0.95 and 1.
    float low = ScaleOf(b);
    EXPECT_LT(low, 1.f);
    EXPECT_GT(low, 0.95f);
    Run("wait 0.25\n");
    EXPECT_EQ(b->transform().localScale(), engine::Vec3(1, 1, 1));
    EXPECT_EQ(clicks_, 1);
}

TEST_F(ButtonEffects, EachPressAddsARippleThatGrowsFlashesAndIsGoneAfterHalfASecond) {
    engine::GameObject* b = MakeButton(EFFECT_TYPE::RECTANGLE);
    // Down and up come with no frame between them. The ripple must still appear, and the pair
    // still counts as a click at the end of the test.
    rt_->PointerDown(kAt);
    rt_->PointerUp(kAt);
    Run("frames 1\n");
    auto first = Ripples(b);
    ASSERT_EQ(first.size(), 1u);
    engine::GameObject* r = first[0];
    auto* image = r->GetComponent<engine::Image>();
    EXPECT_FALSE(image->raycastTarget);  // never widens the button
    // The ripple grows through its size and leaves its scale at 1.
    EXPECT_EQ(r->transform().localScale(), engine::Vec3(1, 1, 1));
    engine::Vec2 size = r->transform().Size();
    EXPECT_GT(size.x, kButtonSize.x + 10);  // one frame of growth from the outline + 10
    EXPECT_LT(size.x, kButtonSize.x + 30);
    // Both sides gain the same number of units, so a 200 x 100 outline becomes, say, 220 x 120 and
    // not 220 x 110.
    EXPECT_NEAR(size.y - kButtonSize.y, size.x - kButtonSize.x, 1e-3);
    EXPECT_GT(image->color().a, 0.f);
    EXPECT_LT(image->color().a, 0.5f);
    // This reference turns false once the object is destroyed. The plain pointers r and image do
    // not, so they may be used only while it holds.
    engine::ObjRef firstRef = r;

    Run("frames 5\n");  // 0.1 s: flashed in
    EXPECT_NEAR(image->color().a, 1.f, 1e-4);
    Run("frames 6\n");  // 0.2 s: a second press
    rt_->PointerDown(kAt);
    rt_->PointerUp(kAt);
    Run("frames 1\n");
    EXPECT_EQ(Ripples(b).size(), 2u);
    // 1 + 5 + 6 + 1 + 16 = 29 frames, or 0.483 s, just short of the end: nearly full size and
    // nearly faded out.
    Run("frames 16\n");  // the first is at 0.48 s
    ASSERT_TRUE(firstRef);
    EXPECT_NEAR(firstRef->transform().Size().x, kButtonSize.x + 80, 1.0);
    EXPECT_LT(image->color().a, 0.05f);
    Run("frames 2\n");  // 0.5 s
    EXPECT_FALSE(firstRef);
    EXPECT_EQ(Ripples(b).size(), 1u);  // the second runs its own half second
    // The second ripple is 19 frames old here. Twelve more make 31, or 0.517 s, past its half
    // second.
    Run("wait 0.2\n");
    EXPECT_TRUE(Ripples(b).empty());
    EXPECT_EQ(clicks_, 2);
}

TEST_F(ButtonEffects, DestroyingAButtonWithARippleInFlightIsSafe) {
    engine::GameObject* b = MakeButton(EFFECT_TYPE::CIRCLE);
    rt_->PointerDown(kAt);
    Run("frames 2\n");
    rt_->Destroy(b);
    // 0.6 s outlasts the ripple's half second, so anything still scheduled for it would come due
    // during this wait.
    Run("wait 0.6\n");
    EXPECT_EQ(rt_->Find("TestButton"), nullptr);
}

TEST_F(ButtonEffects, TheShineCrossesTheViewAgainAndAgainAndShowsOnlyInsideIt) {
    engine::GameObject* view;
    engine::Image* band;
    {
        engine::Runtime::AwakeGuard guard(*rt_);
        view = layouts::Node(rt_->Find("GameController"), "Shiny", {0, 0}, {300, 100});
        auto* image = layouts::AddImage(view, "Images/UI/button_green");
        engine::GameObject* area = layouts::Node(view, "Shine", {0, 0}, {300, 100});
        // The mask sits on a child as large as the view and the band hangs below it, so the band
        // is cut at the view's edges.
        area->AddComponent<engine::RectMask>();
        band = layouts::AddImage(layouts::Node(area, "Flash", {0, 0}, {40, 100}),
                                 "Images/Effect/shine", engine::Color::White(0.9f));
        auto* shine = view->AddComponent<FlashEfffect>();
        shine->Image = image;
        shine->Flash = band;
        // One cycle is a 0.5 s wait at the right, then a 1 s sweep from 300 to -300.
        shine->time = 1;
        shine->timeDelay = 0.5f;
    }
    auto x = [&] { return band->transform().localPosition().x; };
    // How much of the band shows on screen: none while it waits beyond the view.
    auto shownWidth = [&] {
        // The band is found by its picture, and its rectangle is cut to the clip area. At x = 300
        // it spans 280 to 320 while the view ends at 150, so nothing is left.
        for (auto& item : rt_->BuildDrawList().items)
            if (item.picture == band->sprite().get()) {
                engine::ScreenRect r = engine::ScreenRect::Around(item.toScreen, item.rectMin,
                                                                  item.rectSize);
                if (item.clipped) r = r.Intersect(item.clip);
                return r.Empty() ? 0.f : r.xMax - r.xMin;
            }
        return 0.f;
    };
    EXPECT_FLOAT_EQ(x(), 300.f);  // off to the right, by the view's width
    Run("wait 0.45\n");
    EXPECT_FLOAT_EQ(x(), 300.f);
    EXPECT_EQ(shownWidth(), 0.f);
    Run("wait 0.55\n");  // half way through the sweep, Linear
    // The sweep covers 600 units in a second, 10 per frame, so 6 allows a little over half a
    // frame.
    EXPECT_NEAR(x(), 0.f, 6.f);
    EXPECT_NEAR(shownWidth(), 40.f, 1e-3);
    Run("wait 0.51\n");  // the sweep ended at -300 and the next one waits at the right
    EXPECT_FLOAT_EQ(x(), 300.f);
    Run("wait 0.5\n");
    // 2.01 s have passed and the second sweep began at 2.0 s, so the band has left its waiting
    // place.
    EXPECT_LT(x(), 300.f);
    rt_->Destroy(view);  // the loop ends with its view
    Run("wait 2\n");
}
