/*
 * Runs the falling-flake backgrounds frame by frame and checks how many flakes are in the air,
 * where they are and how fast they fall. Snow holds a Runtime with one background in it, and its
 * counting methods read the object tree under that background. Flakes come from KetraPool and
 * return to it when a fall ends, so after the start no object should be made or lost. Flakes
 * appear only at the end of a frame once the background is shown, which is why the tests run one
 * frame before they look.
 */
#include "feedback/snow_background.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/frames.h"
#include "feedback/freeze_background.h"
#include "feedback/ketra_pool.h"

namespace {

using testsupport::Frames;
using testsupport::kFrame;

constexpr float kWidth = 720, kHeight = 1280;

// A background over a 720 x 1280 area centred on its pivot, so the area is (-360, -640, 720, 1280).
struct Snow {
    engine::Runtime rt{720, 1280};
    // Set by MakeSnow or MakeFreeze, one of which must run before Holder, Flakes or Active. The
    // Runtime owns the object.
    engine::GameObject* root = nullptr;

    engine::GameObject* Template(engine::GameObject* holder, const std::string& name) {
        engine::GameObject* t = holder->AddChild(name);
        t->AddComponent<engine::Image>()->raycastTarget = false;
        return t;
    }
    // The holder is switched off and not the templates, so these stay active in themselves while
    // nothing of them shows. They also sit one level too deep for Flakes to count.
    engine::GameObject* Holder() {
        engine::GameObject* holder = root->AddChild("Templates");
        holder->SetActive(false);
        return holder;
    }
    SnowBackground* MakeSnow() {
        // Holds back waking until the function returns, so the background wakes with its template
        // and area already set.
        engine::Runtime::AwakeGuard guard(rt);
        root = rt.CreateObject("Snow");
        root->transform().SetSizeDelta({kWidth, kHeight});
        auto* snow = root->AddComponent<SnowBackground>();
        snow->ImageSnow = Template(Holder(), "Flake")->GetComponent<engine::Image>();
        snow->LayoutRect = root;
        return snow;
    }
    FreezeBackground* MakeFreeze(int pictures) {
        engine::Runtime::AwakeGuard guard(rt);
        root = rt.CreateObject("Freeze");
        root->transform().SetSizeDelta({kWidth, kHeight});
        auto* freeze = root->AddComponent<FreezeBackground>();
        engine::GameObject* holder = Holder();
        freeze->ImageSnow = Template(holder, "Flake")->GetComponent<engine::Image>();
        // Names them Spin0, Spin1 and so on, which the tests later pass to Active. With 0 pictures
        // the list stays empty and only plain flakes fall.
        for (int i = 0; i < pictures; ++i)
            freeze->ImageSnowFlake.emplace_back(
                Template(holder, "Spin" + std::to_string(i))->GetComponent<engine::Image>());
        freeze->LayoutRect = root;
        return freeze;
    }

    // Flakes in the air only: clones waiting in the pool are inactive children and are left out.
    std::vector<engine::GameObject*> Flakes() const {
        std::vector<engine::GameObject*> out;
        for (auto& c : root->children())
            if (c->activeSelf() && c->name != "Templates") out.push_back(c.get());
        return out;
    }
    // Counts the active clones of one template. The " (" after the prefix keeps Spin1 from
    // matching Spin10 (1), and rfind from position 0 tests only the start of the name.
    int Active(const std::string& prefix) const {
        int n = 0;
        for (auto* f : Flakes())
            if (f->name.rfind(prefix + " (", 0) == 0) ++n;
        return n;
    }
    // Collects weak pointers, so the list keeps nothing alive and an expired entry betrays an
    // object that was dropped.
    void Walk(const engine::GameObject* o,
              std::vector<std::weak_ptr<const engine::GameObject>>& out) const {
        out.push_back(o->weak_from_this());
        for (auto& c : o->children()) Walk(c.get(), out);
    }
    // Takes in inactive objects as well, so clones waiting in the pool count towards the total.
    std::vector<std::weak_ptr<const engine::GameObject>> Objects() const {
        std::vector<std::weak_ptr<const engine::GameObject>> out;
        for (auto& r : rt.roots()) Walk(r.get(), out);
        return out;
    }
};

TEST(SnowBackground, FiftyFlakesAfterManyCyclesAndNoObjectMadeOrDroppedInTheSteadyState) {
    Snow s;
    s.MakeSnow();
    EXPECT_EQ(s.Active("Flake"), 0);  // preloaded, waiting for the end of the first frame
    Frames(s.rt, 1);
    EXPECT_EQ(s.Active("Flake"), 50);
    for (auto* f : s.Flakes()) {
        engine::Vec3 p = f->transform().localPosition();
        EXPECT_GE(p.x, -kWidth / 2);
        EXPECT_LE(p.x, kWidth / 2);
        EXPECT_GE(p.y, -kHeight / 2);
        EXPECT_LE(p.y, kHeight / 2);
        engine::Vec3 sc = f->transform().localScale();
        EXPECT_GE(sc.x, 0.2f);
        EXPECT_LE(sc.x, 1.f);
        // A flake is scaled alike in x and y, so its picture is never stretched.
        EXPECT_EQ(sc.x, sc.y);
        EXPECT_EQ(sc.z, 0.f);
        float a = f->GetComponent<engine::Image>()->color().a;
        EXPECT_GE(a, 0.5f);
        EXPECT_LE(a, 1.f);
    }

    Frames(s.rt, 60 * 60);  // a flake takes at most 12.8 s to fall: several cycles each
    auto before = s.Objects();
    for (int i = 0; i < 60 * 60; ++i) {
        Frames(s.rt, 1);
        ASSERT_EQ(s.Objects().size(), before.size()) << "at frame " << i;
        ASSERT_EQ(s.Active("Flake"), 50) << "at frame " << i;
    }
    // The equal count alone would miss an object dropped in the same frame as another was made.
    // These pointers would not.
    for (auto& w : before) EXPECT_FALSE(w.expired());
    // Fifty clones were made in all, and the two minutes since have not needed a fifty-first.
    EXPECT_EQ(s.Flakes()[0]->GetComponent<KetraPool::PoolMember>()->myPool->nextId, 51);
    EXPECT_EQ(s.rt.tweens().ActiveCount(), 50);
}

TEST(SnowBackground, BuiltAndHiddenAtOnceItStartsSnowingWhenShown) {
    // As a dialog is made: created active, deactivated in the same step, shown later.
    Snow s;
    s.MakeSnow();
    s.root->SetActive(false);
    Frames(s.rt, 3);
    EXPECT_EQ(s.Active("Flake"), 0);
    s.root->SetActive(true);
    Frames(s.rt, 1);
    EXPECT_EQ(s.Active("Flake"), 50);
    // Off and on again within one step must not add a second fifty: the same clones are used
    // again, and the next number stays 51.
    s.root->SetActive(false);
    s.root->SetActive(true);
    Frames(s.rt, 1);
    EXPECT_EQ(s.Active("Flake"), 50);
    EXPECT_EQ(s.Flakes()[0]->GetComponent<KetraPool::PoolMember>()->myPool->nextId, 51);
}

TEST(FreezeBackground, PlainAndSpinningFlakesStayAndEachSpinnerHasOneRotation) {
    struct Case {
        int pictures;
    };
    for (Case c : {Case{0}, Case{1}, Case{2}}) {
        SCOPED_TRACE(c.pictures);
        Snow s;
        s.MakeFreeze(c.pictures);
        Frames(s.rt, 1);
        // A failed ASSERT inside a lambda leaves only the lambda, so the loop below goes on after
        // it.
        auto check = [&] {
            // Thirty plain flakes and three for each picture. With two pictures that makes 36
            // falls and 6 rotations, 42 tweens in all.
            ASSERT_EQ(s.Active("Flake"), 30);
            for (int p = 0; p < c.pictures; ++p) ASSERT_EQ(s.Active("Spin" + std::to_string(p)), 3);
            // One fall per flake and one rotation per spinning flake, nothing left over.
            ASSERT_EQ(s.rt.tweens().ActiveCount(), 30 + 3 * c.pictures * 2);
        };
        check();
        Frames(s.rt, 60 * 60);
        auto before = s.Objects();
        for (int i = 0; i < 60 * 60; ++i) {
            Frames(s.rt, 1);
            ASSERT_EQ(s.Objects().size(), before.size());
            if (i % 60 == 0) check();
        }
        for (auto& w : before) EXPECT_FALSE(w.expired());
    }
}

TEST(FreezeBackground, SpinningFlakesTurnClockwiseAndPlainOnesDoNot) {
    Snow s;
    s.MakeFreeze(1);
    Frames(s.rt, 1);
    std::map<engine::GameObject*, float> start;
    for (auto* f : s.Flakes()) start[f] = f->transform().localRotation();
    Frames(s.rt, 30);
    for (auto* f : s.Flakes()) {
        // A clockwise turn lowers the angle. The comparison relies on the value running on below
        // zero instead of wrapping round to 360.
        float now = f->transform().localRotation();
        if (f->name.rfind("Spin0", 0) == 0)
            EXPECT_LT(now, start[f] - 1) << f->name;
        else
            EXPECT_EQ(now, 0.f) << f->name;
    }
}

// Frames between two arrivals of the same flake at the top edge: one whole fall.
std::vector<double> FallTimes(Snow& s, const std::string& prefix, int frames) {
    std::map<engine::GameObject*, float> lastY;
    std::map<engine::GameObject*, double> lastTop;
    std::vector<double> falls;
    for (int i = 0; i < frames; ++i) {
        Frames(s.rt, 1);
        for (auto* f : s.Flakes()) {
            if (f->name.rfind(prefix + " (", 0) != 0) continue;
            float y = f->transform().localPosition().y;
            auto it = lastY.find(f);
            // A falling flake only loses height, so a rise of more than 1 means that the same
            // clone was sent back to the top.
            if (it != lastY.end() && y > it->second + 1) {
                // The first arrival only starts the clock. The fall before it may have begun part
                // way down and would look too short.
                if (lastTop.count(f)) falls.push_back(s.rt.time() - lastTop[f]);
                lastTop[f] = s.rt.time();
            }
            lastY[f] = y;
        }
    }
    return falls;
}

TEST(SnowBackgrounds, FallSpeedsStayWithinTheirRanges) {
    struct Case {
        const char* what;
        bool freeze;
        const char* prefix;
        double slowest, fastest;  // units per second over the distance to the bottom edge
    };
    const Case cases[] = {
        {"snow", false, "Flake", 100, 149},
        {"freeze plain", true, "Flake", 100, 150},
        {"freeze spinning", true, "Spin0", 75, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Snow s;
        if (c.freeze)
            s.MakeFreeze(1);
        else
            s.MakeSnow();
        // 90 s leave room for the slowest flakes: at 75 units a second a fall takes 1280 / 75 =
        // 17.1 s, so five of them fit.
        auto falls = FallTimes(s, c.prefix, 60 * 90);
        // With an empty list the loop below would check nothing and pass.
        ASSERT_GT(falls.size(), 3u);
        // Both ends of a fall are seen only on whole frames, so a measured time can be a little
        // long or short.
        const double slack = 3 * kFrame;
        for (double t : falls) {
            // The fastest speed gives the shortest time: for spinning flakes 1280 / 125 = 10.2 s,
            // and 17.1 s at the slow end.
            EXPECT_GE(t, kHeight / c.fastest - slack);
            EXPECT_LE(t, kHeight / c.slowest + slack);
        }
    }
}

TEST(SnowBackground, AFlakeAtTheBottomEdgeIsReplacedAtTheTopAtOnce) {
    Snow s;
    SnowBackground* snow = s.MakeSnow();
    Frames(s.rt, 1);
    // Starting on the bottom edge leaves a distance of 0 and so a fall of 0 s, which is over in
    // the next frame.
    snow->CreateSnow(-kHeight / 2);  // the pool is empty: clone 51
    engine::GameObject* edge = nullptr;
    for (auto* f : s.Flakes())
        if (f->name == "Flake (51)") edge = f;
    ASSERT_NE(edge, nullptr);
    // The flake goes back to the pool and comes out again within this frame. As the last one in it
    // is the first one out, so the same clone 51 stands at the top.
    Frames(s.rt, 1);
    EXPECT_TRUE(edge->activeSelf());
    EXPECT_FLOAT_EQ(edge->transform().localPosition().y, kHeight / 2);
    EXPECT_EQ(s.Active("Flake"), 51);
}

TEST(SnowBackgrounds, AFlakeBelowTheAreaGoesToTheTopInsteadOfFallingBackwards) {
    // As after the area moved up past a falling flake: its next fall would take negative time.
    Snow s;
    FreezeBackground* freeze = s.MakeFreeze(0);
    Frames(s.rt, 1);
    // -1280 lies 640 below the bottom edge, so the distance left is -640. FallTime turns that into
    // 0 s, and the flake starts over at the top.
    freeze->CreateSnow(-kHeight, freeze->ImageSnow->gameObject(), false, 125);
    engine::GameObject* low = nullptr;
    for (auto* f : s.Flakes())
        if (f->name == "Flake (31)") low = f;
    ASSERT_NE(low, nullptr);
    Frames(s.rt, 1);
    EXPECT_FLOAT_EQ(low->transform().localPosition().y, kHeight / 2);
    float last = kHeight / 2;
    // In this one second a flake falls at most about 150 of the 1280 units, so it cannot reach the
    // bottom and jump up during the loop.
    for (int i = 0; i < 60; ++i) {
        Frames(s.rt, 1);
        float y = low->transform().localPosition().y;
        EXPECT_LE(y, last);
        last = y;
    }
    EXPECT_LT(last, kHeight / 2 - 50);
    EXPECT_EQ(s.Active("Flake"), 31);
}

// The time is distance over speed, as in 250 / 125 = 2. A distance of zero or less gives 0, and so
// does a speed of 0, which could not be divided by.
TEST(FallTime, NeverNegative) {
    EXPECT_EQ(snow::FallTime(-50, 100), 0.f);
    EXPECT_EQ(snow::FallTime(0, 100), 0.f);
    EXPECT_FLOAT_EQ(snow::FallTime(250, 125), 2.f);
    EXPECT_EQ(snow::FallTime(10, 0), 0.f);
}

}  // namespace
