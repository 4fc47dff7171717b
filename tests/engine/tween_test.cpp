/*
 * Checks a tween engine from the outside, first its easing curves against separately written
 * formulas, then single tweens, then sequences. Time moves only when a test calls Update with a
 * chosen step, so a result depends on the steps and not on a clock. A tween reads its start
 * through a getter and writes through a setter; both usually come from a small counting property,
 * which lets a test check when the value was touched as well as what it became. The callbacks
 * capture test locals by reference or pointer, so a tween has to be finished, killed or left
 * without further updates once those locals go out of scope.
 */
#include "engine/tween.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace engine {
namespace {

// One sixtieth has no exact float form, so sixty of these steps need not add up to exactly 1.
// Tests that expect a one second tween to end on frame 60 therefore also check how the engine
// treats a tiny shortfall.
constexpr float kFrame = 1.f / 60.f;
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- easings

// Penner's equations in their original (t, b = 0, c = 1, d = 1) form, written
// independently of the engine's arrangement of the same curves.
double RefOutBounce(double t) {
    // Four parabolas with the same factor, 7.5625 = 2.75 * 2.75, which makes the first one reach 1
    // at t = 1/2.75. The others are shifted to the middle of their span and raised so that they
    // meet at 1: the second is half a unit wide on either side, and 7.5625 * (0.5/2.75)^2 = 0.25,
    // plus 0.75 gives 1.
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + .75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + .9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + .984375;
}

// A sine of period p under an exponential that grows towards t = 1. The shift s is a quarter
// period, so at t = 1 the sine is at -1 and the result is exactly 1. At t = 0 the formula leaves
// about -0.0005 instead of 0, which is why the ends are tested apart from this reference.
double RefInElastic(double t) {
    const double p = .3, s = p / 4;
    t -= 1;
    return -(std::pow(2, 10 * t) * std::sin((t - s) * (2 * kPi) / p));
}

// Mirror of the curve above: the quarter period shift gives sin = -1 at t = 0 and so a result of
// 0, while t = 1 leaves about 1.0005.
double RefOutElastic(double t) {
    const double p = .3, s = p / 4;
    return std::pow(2, -10 * t) * std::sin((t - s) * (2 * kPi) / p) + 1;
}

// Both halves work on doubled time with a period 1.5 times longer. They meet at 0.5: at the join
// the sine is -1 in either branch, giving -0.5 * -1 in the first and -1 * 0.5 + 1 in the second.
double RefInOutElastic(double t) {
    const double p = .3 * 1.5, s = p / 4;
    t *= 2;
    if (t < 1) return -.5 * (std::pow(2, 10 * (t - 1)) * std::sin((t - 1 - s) * (2 * kPi) / p));
    t -= 1;
    return std::pow(2, -10 * t) * std::sin((t - s) * (2 * kPi) / p) * .5 + 1;
}

double RefInOutPow(double t, int n) {
    t *= 2;
    if (t < 1) return .5 * std::pow(t, n);
    t -= 2;
    return n % 2 ? .5 * (std::pow(t, n) + 2) : -.5 * (std::pow(t, n) - 2);
}

// Ties an enumerator to its reference formula; the name serves the failure message. std::function
// is needed because the back curves are lambdas that capture a constant, which a plain function
// pointer could not hold.
struct EaseRef {
    Ease ease;
    const char* name;
    std::function<double(double)> f;
};

std::vector<EaseRef> Refs() {
    // s sets how far the back curves overshoot, and the in-out form uses the larger s2. The
    // lambdas capture them by value since the returned list outlives these locals.
    const double s = 1.70158, s2 = s * 1.525;
    return {
        {Ease::Linear, "Linear", [](double t) { return t; }},
        {Ease::InSine, "InSine", [](double t) { return -std::cos(t * kPi / 2) + 1; }},
        {Ease::OutSine, "OutSine", [](double t) { return std::sin(t * kPi / 2); }},
        {Ease::InOutSine, "InOutSine", [](double t) { return -.5 * (std::cos(kPi * t) - 1); }},
        {Ease::InQuad, "InQuad", [](double t) { return t * t; }},
        {Ease::OutQuad, "OutQuad", [](double t) { return -t * (t - 2); }},
        {Ease::InOutQuad, "InOutQuad", [](double t) { return RefInOutPow(t, 2); }},
        {Ease::InCubic, "InCubic", [](double t) { return t * t * t; }},
        {Ease::OutCubic, "OutCubic", [](double t) { return std::pow(t - 1, 3) + 1; }},
        {Ease::InOutCubic, "InOutCubic", [](double t) { return RefInOutPow(t, 3); }},
        {Ease::InQuart, "InQuart", [](double t) { return std::pow(t, 4); }},
        {Ease::OutQuart, "OutQuart", [](double t) { return -(std::pow(t - 1, 4) - 1); }},
        {Ease::InOutQuart, "InOutQuart", [](double t) { return RefInOutPow(t, 4); }},
        {Ease::InQuint, "InQuint", [](double t) { return std::pow(t, 5); }},
        {Ease::OutQuint, "OutQuint", [](double t) { return std::pow(t - 1, 5) + 1; }},
        {Ease::InOutQuint, "InOutQuint", [](double t) { return RefInOutPow(t, 5); }},
        {Ease::InExpo, "InExpo", [](double t) { return std::pow(2, 10 * (t - 1)); }},
        {Ease::OutExpo, "OutExpo", [](double t) { return -std::pow(2, -10 * t) + 1; }},
        {Ease::InOutExpo, "InOutExpo",
         [](double t) {
             t *= 2;
             // Both branches give 0.5 where they meet at doubled time 1: 0.5 * 2^0 here, and 0.5 *
             // (-1 + 2) below.
             if (t < 1) return .5 * std::pow(2, 10 * (t - 1));
             return .5 * (-std::pow(2, -10 * (t - 1)) + 2);
         }},
        {Ease::InCirc, "InCirc", [](double t) { return -(std::sqrt(1 - t * t) - 1); }},
        {Ease::OutCirc, "OutCirc", [](double t) { return std::sqrt(1 - (t - 1) * (t - 1)); }},
        {Ease::InOutCirc, "InOutCirc",
         [](double t) {
             t *= 2;
             if (t < 1) return -.5 * (std::sqrt(1 - t * t) - 1);
             // Moves the second half from 1..2 to -1..0, which keeps 1 - t * t from going negative
             // under the root.
             t -= 2;
             return .5 * (std::sqrt(1 - t * t) + 1);
         }},
        {Ease::InElastic, "InElastic", RefInElastic},
        {Ease::OutElastic, "OutElastic", RefOutElastic},
        {Ease::InOutElastic, "InOutElastic", RefInOutElastic},
        {Ease::InBack, "InBack", [s](double t) { return t * t * ((s + 1) * t - s); }},
        {Ease::OutBack, "OutBack",
         [s](double t) {
             t -= 1;
             return t * t * ((s + 1) * t + s) + 1;
         }},
        {Ease::InOutBack, "InOutBack",
         [s2](double t) {
             t *= 2;
             if (t < 1) return .5 * (t * t * ((s2 + 1) * t - s2));
             t -= 2;
             return .5 * (t * t * ((s2 + 1) * t + s2) + 2);
         }},
        {Ease::InBounce, "InBounce", [](double t) { return 1 - RefOutBounce(1 - t); }},
        {Ease::OutBounce, "OutBounce", RefOutBounce},
        {Ease::InOutBounce, "InOutBounce",
         [](double t) {
             // Squeezes a whole mirrored bounce into the first half and a whole bounce into the
             // second. At t = 0.5 the second branch gives RefOutBounce(0) * 0.5 + 0.5 = 0.5, the
             // value the first half runs up to.
             return t < .5 ? (1 - RefOutBounce(1 - 2 * t)) * .5 : RefOutBounce(2 * t - 1) * .5 + .5;
         }},
    };
}

TEST(Easing, EveryCurveMatchesPennersEquations) {
    const std::vector<EaseRef> refs = Refs();
    // Counts on the enumerators running from 0 without gaps and InOutBounce being the last. A
    // curve added after it needs this bound moved, along with the loop bound in the test of the
    // ends.
    ASSERT_EQ(refs.size(), static_cast<size_t>(Ease::InOutBounce) + 1)
        << "a curve has no reference";
    for (const EaseRef& r : refs) {
        // The ends 0 and 1 are left out because the raw exponential and elastic formulas miss them
        // by more than the tolerance: 2^-10, about 0.00098, remains of InExpo at t = 0.
        for (double t : {0.05, 0.1, 0.25, 0.3, 0.45, 0.5, 0.55, 0.7, 0.8, 0.95}) {
            // The reference gets t rounded to float as well, so both sides are evaluated at the
            // same point and rounding of the input does not count as an error of the curve.
            EXPECT_NEAR(Evaluate(r.ease, static_cast<float>(t)), r.f(static_cast<float>(t)), 1e-5)
                << r.name << " at t=" << t;
        }
    }
}

TEST(Easing, KnownValues) {
    struct Case {
        Ease ease;
        float t;
        double expected;
    };
    // Results worked out by hand, independent of the reference functions above. InOutQuad at 0.25
    // is 2 * 0.0625 = 0.125, and InBack at 0.5 is 0.25 * (2.70158 * 0.5 - 1.70158) = -0.0876975.
    // The bounce rows sit on the joints between arcs, where float rounding may pick either arc;
    // both give 1 there within the tolerance.
    const Case cases[] = {
        {Ease::OutQuad, 0.5f, 0.75},
        {Ease::InQuad, 0.5f, 0.25},
        {Ease::InOutQuad, 0.25f, 0.125},
        // Overshoot 1.70158: the back curves dip to -0.0877 / peak at 1.0877 halfway.
        {Ease::InBack, 0.5f, -0.0876975},
        {Ease::OutBack, 0.5f, 1.0876975},
        {Ease::InBack, 0.3f, 0.09 * (2.70158 * 0.3 - 1.70158)},
        {Ease::OutBack, 0.8f, 1 + 0.04 * (2.70158 * -0.2 + 1.70158)},
        // The bounce touches 1 at the end of each of its first three arcs.
        {Ease::OutBounce, 1 / 2.75f, 1},
        {Ease::OutBounce, 2 / 2.75f, 1},
        {Ease::OutBounce, 2.5f / 2.75f, 1},
        {Ease::InBounce, 1 - 1 / 2.75f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Evaluate(c.ease, c.t), c.expected, 1e-5)
            << "ease " << static_cast<int>(c.ease) << " at t=" << c.t;
    }
}

TEST(Easing, EndsAreExactAndOutOfRangeIsClamped) {
    for (int i = 0; i <= static_cast<int>(Ease::InOutBounce); ++i) {
        const Ease e = static_cast<Ease>(i);
        // Exact comparison is intended: a tween has to start and stop on the precise values, so
        // the small remainders of the exponential and elastic formulas are not accepted.
        EXPECT_EQ(Evaluate(e, 0.f), 0.f) << "ease " << i;
        EXPECT_EQ(Evaluate(e, 1.f), 1.f) << "ease " << i;
        EXPECT_EQ(Evaluate(e, -0.5f), 0.f) << "ease " << i;
        EXPECT_EQ(Evaluate(e, 1.5f), 1.f) << "ease " << i;
        // NaN compares false with any bound, so a clamp built from plain comparisons could let it
        // through. The expected answer is the start of the curve.
        EXPECT_EQ(Evaluate(e, NAN), 0.f) << "ease " << i;
    }
}

TEST(Easing, InIsOutMirroredAndInOutIsHalfwayAtHalf) {
    // Each family is laid out In, Out, InOut after Linear.
    for (int i = static_cast<int>(Ease::InSine); i <= static_cast<int>(Ease::InBounce); i += 3) {
        const Ease in = static_cast<Ease>(i), out = static_cast<Ease>(i + 1),
                   inOut = static_cast<Ease>(i + 2);
        for (float t : {0.1f, 0.3f, 0.6f, 0.9f}) {
            // Turning the out curve by half a turn gives the in curve. For the quad family at t =
            // 0.3: in is 0.09, out at 0.7 is 0.91, and 1 - 0.91 = 0.09.
            EXPECT_NEAR(Evaluate(in, t), 1 - Evaluate(out, 1 - t), 1e-5) << "ease " << i;
        }
        EXPECT_NEAR(Evaluate(inOut, 0.5f), 0.5f, 1e-5) << "ease " << i + 2;
    }
}

// ---------------------------------------------------------------- tweens

// A value with counters, so tests can tell when the tween reads and writes it.
struct Prop {
    float value = 0;
    int gets = 0;
    int sets = 0;
    // The returned function captures this, so the Prop must stay at the same address and outlive
    // the last update of a tween that uses it. The same holds for Set.
    std::function<float()> Get() {
        return [this] {
            ++gets;
            return value;
        };
    }
    std::function<void(float)> Set() {
        return [this](float v) {
            ++sets;
            value = v;
        };
    }
};

// googletest builds a new fixture object for each test, so no tween or elapsed time carries over
// from one test to the next.
class TweenTest : public ::testing::Test {
protected:
    // Linear easing turns expected values into plain arithmetic: 0 to 1 over one second is at 0.25
    // after 0.25 s. The handle is returned so that a test can chain further settings before the
    // first update.
    TweenHandle Linear(Prop& p, float end, float duration) {
        return engine.To(p.Get(), p.Set(), end, duration).SetEase(Ease::Linear);
    }
    // Many tests pass 0.25 or 0.5 as dt because these are exact in binary and add up without
    // rounding, which allows exact expected values.
    void Run(int frames, float dt = kFrame) {
        for (int i = 0; i < frames; ++i) engine.Update(dt);
    }

    // Lives longer than the locals of a test body. Tests that create a Prop inside a loop or block
    // therefore let its tween end, or kill it, before the next update could reach a Prop that no
    // longer exists.
    TweenEngine engine;
};

TEST_F(TweenTest, CompletesOnTheUpdateThatReachesItsDuration) {
    // Pairs a duration with the number of updates after which the tween has to be complete,
    // neither one earlier nor one later.
    struct Case {
        float duration;
        int frames;
        float dt = kFrame;
    };
    // 3 * 0.9f falls just short of 2.7f in floating point.
    for (Case c :
         {Case{0.05f, 3}, Case{0.5f, 30}, Case{1.f, 60}, Case{2.f, 120}, Case{2.7f, 3, 0.9f}}) {
        Prop p;
        int completed = 0;
        Linear(p, 1, c.duration).OnComplete([&] { ++completed; });
        // Stops one update short to catch a tolerance that is too generous: nothing may be
        // complete and the value must still be below 1. The five extra updates further down check
        // that completion is not reported twice.
        Run(c.frames - 1, c.dt);
        EXPECT_EQ(completed, 0) << "duration " << c.duration;
        EXPECT_LT(p.value, 1.f) << "duration " << c.duration;
        Run(1, c.dt);
        EXPECT_EQ(completed, 1) << "duration " << c.duration;
        EXPECT_EQ(p.value, 1.f) << "duration " << c.duration;
        Run(5, c.dt);
        EXPECT_EQ(completed, 1) << "duration " << c.duration;
    }
    EXPECT_EQ(engine.ActiveCount(), 0);
}

TEST_F(TweenTest, LandsExactlyOnTheEndValue) {
    // -1e8 + (1 - -1e8) * 1 is 0 in float: the last step must store the end value itself.
    Prop p;
    // Floats of this size are 8 apart, so the distance 1 - -1e8 rounds to 1e8 and the 1 is lost.
    p.value = -1e8f;
    Linear(p, 1.f, 1.f);
    Run(60);
    EXPECT_EQ(p.value, 1.f);
}

TEST_F(TweenTest, ZeroDurationCompletesAtTheFirstUpdate) {
    // With dt = 0 no time passes, yet elapsed time and duration are both 0 and the end counts as
    // reached. An engine that skipped empty updates, or asked for elapsed > duration, would leave
    // this tween waiting.
    for (float dt : {kFrame, 0.f}) {
        Prop p;
        int completed = 0;
        Linear(p, 4, 0).OnComplete([&] { ++completed; });
        EXPECT_EQ(p.sets, 0) << "nothing happens before an update";
        engine.Update(dt);
        EXPECT_EQ(p.value, 4.f);
        EXPECT_EQ(completed, 1);
    }
}

TEST_F(TweenTest, DefaultEaseIsOutQuad) {
    Prop p;
    // Calls To directly because the fixture's Linear would replace the default ease. Halfway,
    // OutQuad gives 0.75 where linear would give 0.5 and InQuad 0.25.
    engine.To(p.Get(), p.Set(), 1.f, 1.f);
    Run(2, 0.25f);
    EXPECT_FLOAT_EQ(p.value, 0.75f);
}

TEST_F(TweenTest, OnUpdateSeesTheNewValueOfEveryStep) {
    Prop p;
    std::vector<float> seen;
    // The callback reads the property itself, so it depends on the setter having run first. In the
    // opposite order the list would begin with 0 and lack the final 1.
    Linear(p, 1, 1).OnUpdate([&] { seen.push_back(p.value); });
    Run(4, 0.25f);
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.f}));
}

TEST_F(TweenTest, TweensEveryValueType) {
    // The two vectors begin with their default values, and the expected halves hold only if those
    // are zero. The colour moves in all four channels, so alpha falling from 1 to 0 stands at 0.5
    // halfway.
    Vec2 v2;
    Vec3 v3;
    Color c{0, 0, 0, 1};
    engine.To([&] { return v2; }, [&](Vec2 v) { v2 = v; }, Vec2{2, -4}, 1).SetEase(Ease::Linear);
    engine.To([&] { return v3; }, [&](Vec3 v) { v3 = v; }, Vec3{1, 2, 3}, 1).SetEase(Ease::Linear);
    engine.To([&] { return c; }, [&](Color v) { c = v; }, Color{1, 0.5f, 0, 0}, 1)
        .SetEase(Ease::Linear);
    Run(2, 0.25f);
    EXPECT_EQ(v2, (Vec2{1, -2}));
    EXPECT_EQ(v3, (Vec3{0.5f, 1, 1.5f}));
    EXPECT_EQ(c, (Color{0.5f, 0.25f, 0, 0.5f}));
}

TEST_F(TweenTest, RelativeEndIsAddedToTheStartValue) {
    Vec2 pos{1, 2};
    int n = 5;
    engine.To([&] { return pos; }, [&](Vec2 v) { pos = v; }, Vec2{10, 0}, 1).SetRelative();
    // Ends at 5 + -3 = 2; taken as an absolute end the result would be -3.
    engine.To([&] { return n; }, [&](int v) { n = v; }, -3, 1).SetRelative();
    Run(60);
    EXPECT_EQ(pos, (Vec2{11, 2}));
    EXPECT_EQ(n, 2);
}

TEST_F(TweenTest, StartValueIsReadWhenTheTweenStarts) {
    Prop p;
    // The first update leaves the tween waiting, and the second uses up the delay and reads 6. Two
    // more quarters bring it halfway, 6 + (10 - 6) * 0.5 = 8. Had the start been read at creation,
    // the value would be 5 there.
    Linear(p, 10, 1).SetDelay(0.5f);
    Run(1, 0.25f);
    p.value = 6;  // moved by someone else during the delay
    Run(1, 0.25f);
    EXPECT_EQ(p.gets, 1);
    EXPECT_FLOAT_EQ(p.value, 6);
    Run(2, 0.25f);
    EXPECT_FLOAT_EQ(p.value, 8);
    EXPECT_EQ(p.gets, 1);
}

TEST_F(TweenTest, DelayHoldsTheTweenBack) {
    Prop p;
    p.value = 3;
    int started = 0, completed = 0;
    Linear(p, 4, 0.5f).SetDelay(0.5f).OnStart([&] { ++started; }).OnComplete([&] { ++completed; });
    Run(29);
    // A sum of counters is 0 only if none of them moved, so this one check covers getter, setter
    // and OnStart during the delay.
    EXPECT_EQ(p.sets + p.gets + started, 0);
    Run(1);
    EXPECT_EQ(started, 1);
    // The update that uses up the delay starts the tween at progress 0, so the value still equals
    // the start. The 30 frames of the tween itself are counted from here.
    EXPECT_FLOAT_EQ(p.value, 3);
    Run(29);
    EXPECT_EQ(completed, 0);
    Run(1);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(p.value, 4);
    EXPECT_EQ(started, 1);
}

TEST_F(TweenTest, IntTweenRoundsHalfToEvenAndEndsOnTheEnd) {
    struct Case {
        int start, end;
        std::vector<int> steps;  // after each quarter of the duration
    };
    // The row from 1 to 6 shows that the value is rounded and not the distance: halfway 1 + 2.5 =
    // 3.5 goes to 4, while rounding 2.5 to 2 first would give 3. The row from 7 to 7 covers a
    // tween with no distance to cover.
    const Case cases[] = {
        {0, 10, {2, 5, 8, 10}},       // 2.5 -> 2, 7.5 -> 8
        {0, -10, {-2, -5, -8, -10}},  // -2.5 -> -2, -7.5 -> -8
        {1, 6, {2, 4, 5, 6}},         // 2.25, 3.5 -> 4, 4.75
        {0, 5, {1, 2, 4, 5}},         // 1.25, 2.5 -> 2, 3.75
        {7, 7, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        int n = c.start;
        engine.To([&] { return n; }, [&](int v) { n = v; }, c.end, 1).SetEase(Ease::Linear);
        std::vector<int> got;
        for (int i = 0; i < 4; ++i) {
            engine.Update(0.25f);
            got.push_back(n);
        }
        EXPECT_EQ(got, c.steps) << c.start << " -> " << c.end;
    }
}

TEST_F(TweenTest, IntTweenOvershootClampsToTheIntRange) {
    int n = 0;
    std::vector<int> got;
    engine
        .To([&] { return n; },
            [&](int v) {
                n = v;
                got.push_back(v);
            },
            INT_MAX, 1)
        .SetEase(Ease::OutBack);
    Run(60);
    ASSERT_FALSE(got.empty());
    // Converting an out of range floating value to int is undefined in C++ and often comes out
    // negative, so a negative step would reveal a missing clamp.
    for (int v : got) EXPECT_GE(v, 0);
    EXPECT_EQ(n, INT_MAX);
}

TEST_F(TweenTest, Loops) {
    struct Case {
        LoopType type;
        int loops;
        std::vector<float> values;  // every 0.5 s of a 0 -> 1, 1 s tween
        int completedAfter;         // number of half seconds, 0 for never
    };
    // At the boundary between two Restart loops the value is already the start of the next one,
    // which is why the second entry is 0 and not 1. After the last loop it stays at the end. A
    // Yoyo with an even count finishes on the start value, and Incremental begins each loop where
    // the previous one ended, so three loops reach 3.
    const Case cases[] = {
        {LoopType::Restart, 2, {0.5f, 0, 0.5f, 1, 1}, 4},
        {LoopType::Yoyo, 2, {0.5f, 1, 0.5f, 0, 0}, 4},
        {LoopType::Yoyo, 3, {0.5f, 1, 0.5f, 0, 0.5f, 1, 1}, 6},
        {LoopType::Incremental, 3, {0.5f, 1, 1.5f, 2, 2.5f, 3, 3}, 6},
        {LoopType::Restart, -1, {0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f}, 0},
        {LoopType::Yoyo, -1, {0.5f, 1, 0.5f, 0, 0.5f, 1, 0.5f, 0}, 0},
    };
    for (const Case& c : cases) {
        Prop p;
        int completed = 0;
        auto h = Linear(p, 1, 1).SetLoops(c.loops, c.type).OnComplete([&] { ++completed; });
        for (size_t i = 0; i < c.values.size(); ++i) {
            engine.Update(0.5f);
            EXPECT_FLOAT_EQ(p.value, c.values[i])
                << "type " << static_cast<int>(c.type) << " loops " << c.loops << " step " << i;
            // The loop index counts from 0 and completedAfter from 1, hence the + 1. For an
            // endless row completedAfter is 0, so the condition is false and no completion is
            // expected.
            EXPECT_EQ(completed, c.completedAfter && int(i) + 1 >= c.completedAfter ? 1 : 0)
                << "type " << static_cast<int>(c.type) << " loops " << c.loops << " step " << i;
        }
        EXPECT_EQ(h.IsActive(), c.completedAfter == 0);
        // The endless rows are still running here, and their setter writes to the Prop of this
        // round.
        h.Kill();
    }
}

TEST_F(TweenTest, EndlessLoopWrapsOnTheUpdateThatReachesTheEnd) {
    // 3 * 0.9f falls just short of 2.7f: that still counts as the end of the first loop.
    Prop p;
    Linear(p, 1, 2.7f).SetLoops(-1);
    Run(3, 0.9f);
    // Without the tolerance the value would still stand just below 1 after this update and wrap on
    // the next one.
    EXPECT_NEAR(p.value, 0.f, 1e-5);
}

TEST_F(TweenTest, EndlessLoopKeepsTimeOverLongRuns) {
    Prop p;
    Linear(p, 1, 1).SetLoops(-1);
    Run(60 * 60 * 10);  // ten minutes of frames
    Run(15);
    // The long run is 600 whole loops and the 15 frames are a quarter of the next. Floats near 600
    // are about 6e-5 apart, so a time summed in one float could be off by up to 3e-5 on a single
    // frame and would soon exceed the 1e-3 allowed here.
    EXPECT_NEAR(p.value, 0.25f, 1e-3);
    EXPECT_EQ(engine.ActiveCount(), 1);
}

TEST_F(TweenTest, KillWithoutCompleteLeavesTheValueWhereItStood) {
    Prop p;
    int completed = 0;
    auto h = Linear(p, 1, 1).OnComplete([&] { ++completed; });
    Run(2, 0.25f);
    h.Kill();
    EXPECT_FALSE(h.IsActive());
    // Two seconds more, enough to finish the tween if it were still being advanced.
    Run(8, 0.25f);
    EXPECT_FLOAT_EQ(p.value, 0.5f);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(engine.ActiveCount(), 0);
}

TEST_F(TweenTest, KillWithCompleteJumpsToTheEnd) {
    // Four routes to the same result. Where a call returns a count, it must be 1 for the single
    // matching tween, and the count is checked inside the lambda.
    const std::vector<std::pair<const char*, std::function<void(TweenEngine&, TweenHandle&)>>>
        ways = {
            {"handle", [](TweenEngine&, TweenHandle& h) { h.Kill(true); }},
            {"Complete", [](TweenEngine& e, TweenHandle& h) { e.Complete(h); }},
            {"target",
             [](TweenEngine& e, TweenHandle& h) { EXPECT_EQ(e.Kill(h.Target(), true), 1); }},
            {"id", [](TweenEngine& e, TweenHandle&) { EXPECT_EQ(e.KillById("move", true), 1); }},
        };
    // Used for its address alone, as the target that Kill is later given.
    static const int key = 0;
    for (const auto& [name, kill] : ways) {
        // Once mid-way, once still waiting for its delay.
        for (float delay : {0.f, 5.f}) {
            Prop p;
            p.value = 2;
            int completed = 0;
            auto h = Linear(p, 1, 1).SetDelay(delay).SetTarget(&key).SetId("move").OnComplete(
                [&] { ++completed; });
            // With no delay the tween stands at 1.5 here. With the 5 s delay it has not started,
            // and completing it must still write the end value and run OnComplete.
            Run(2, 0.25f);
            kill(engine, h);
            EXPECT_EQ(p.value, 1.f) << name << " delay " << delay;
            EXPECT_EQ(completed, 1) << name << " delay " << delay;
            EXPECT_FALSE(h.IsActive()) << name;
            // A second completing kill on a finished tween must do nothing; the counter stays at
            // 1.
            h.Kill(true);
            Run(4, 0.25f);
            EXPECT_EQ(completed, 1) << name << " delay " << delay;
            EXPECT_EQ(p.value, 1.f) << name << " delay " << delay;
        }
    }
}

TEST_F(TweenTest, CompletingAnEndlessLoopEndsItsCurrentLoop) {
    Prop p;
    int completed = 0;
    auto h = Linear(p, 1, 1).SetLoops(-1, LoopType::Incremental).OnComplete([&] { ++completed; });
    Run(5, 0.25f);  // 0.25 into the second loop
    // An endless tween has no last loop to jump to, so completion takes the end of the running
    // one. The second incremental loop goes from 1 to 2.
    h.Complete();
    EXPECT_EQ(p.value, 2.f);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, KillByTargetTakesTweensAndSequencesOfThatTargetOnly) {
    int a = 0, b = 0;
    Prop pa1, pa2, pb, none;
    Linear(pa1, 1, 1).SetTarget(&a);
    // The target is set on the sequence and not on the tween inside it. Kill returns 2 below
    // because the sequence counts as one and its child is stopped along with it.
    engine.Sequence().Append(Linear(pa2, 1, 1)).SetTarget(&a);
    Linear(pb, 1, 1).SetTarget(&b);
    Linear(none, 1, 1);
    Run(2, 0.25f);
    EXPECT_EQ(engine.Kill(&a), 2);
    EXPECT_EQ(engine.Kill(&a), 0);
    // A null target matches nothing, not even the tween that was created without a target.
    EXPECT_EQ(engine.Kill(nullptr), 0);
    EXPECT_EQ(engine.ActiveCount(), 2);
    Run(1, 0.25f);
    EXPECT_FLOAT_EQ(pa1.value, 0.5f);
    EXPECT_FLOAT_EQ(pa2.value, 0.5f);
    EXPECT_FLOAT_EQ(pb.value, 0.75f);
    EXPECT_FLOAT_EQ(none.value, 0.75f);
    EXPECT_EQ(engine.KillAll(), 2);
    EXPECT_EQ(engine.ActiveCount(), 0);
}

TEST_F(TweenTest, CompletionOrderIsStartOrder) {
    // Created A, B, C with shrinking durations, all reached on the same update.
    std::vector<char> order;
    Prop p[3];
    // All three durations lie between two frames (0.033 s) and three frames (0.05 s), so they end
    // on the same update. Sorting by end time would give C, B, A, while the expected order is that
    // of creation.
    const float durations[] = {0.05f, 0.045f, 0.04f};
    for (int i = 0; i < 3; ++i) {
        Linear(p[i], 1, durations[i]).OnComplete([&order, i] { order.push_back(char('A' + i)); });
    }
    Run(2);
    EXPECT_TRUE(order.empty());
    Run(1);
    EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'C'}));
}

TEST_F(TweenTest, TweenCreatedInACallbackStartsAtTheNextUpdate) {
    Prop first, second;
    // Adds a tween while the engine is in the middle of an update. The new one must neither be
    // lost nor advanced within that same update: its first step is the next one, which brings it
    // to 0.25 / 0.5 = half.
    Linear(first, 1, 0.25f).OnComplete([&] { Linear(second, 1, 0.5f); });
    engine.Update(0.25f);
    EXPECT_EQ(second.gets + second.sets, 0);
    EXPECT_EQ(engine.ActiveCount(), 1);
    engine.Update(0.25f);
    EXPECT_FLOAT_EQ(second.value, 0.5f);
    engine.Update(0.25f);
    EXPECT_EQ(second.value, 1.f);
    EXPECT_EQ(engine.ActiveCount(), 0);
}

TEST_F(TweenTest, KillingFromInsideCallbacksIsSafe) {
    // Itself from OnUpdate, mid-way or on the last step: stops right there, uncompleted.
    for (float at : {0.5f, 1.f}) {
        Prop p;
        int completed = 0;
        // Declared before the tween so that the callback can capture it by reference. It is
        // assigned by the time the callback first runs, since nothing runs before Update.
        TweenHandle h;
        h = Linear(p, 1, 1)
                .OnUpdate([&] {
                    if (p.value >= at) h.Kill();
                })
                .OnComplete([&] { ++completed; });
        Run(8, 0.25f);
        EXPECT_FLOAT_EQ(p.value, at);
        EXPECT_EQ(completed, 0) << "killed at " << at;
    }
    // Itself with completion from OnUpdate: ends once, on the end value.
    {
        Prop p;
        int completed = 0;
        TweenHandle h;
        // Complete is called from within the step at 0.25. That step must not write its own value
        // over the end afterwards, nor may completion be reported a second time.
        h = Linear(p, 1, 1).OnUpdate([&] { h.Complete(); }).OnComplete([&] { ++completed; });
        engine.Update(0.25f);
        EXPECT_EQ(p.value, 1.f);
        EXPECT_EQ(completed, 1);
    }
    // A later tween, and then everything, from an earlier one's completion.
    {
        Prop a, b, c;
        int bDone = 0;
        TweenHandle hb;
        Linear(a, 1, 0.25f).OnComplete([&] {
            // Runs while the engine is still working through this update. The tweens after this
            // one were due in the same update, so their setters must stay at 0 calls even though b
            // would also have reached its end.
            hb.Kill();
            engine.KillAll();
        });
        hb = Linear(b, 1, 0.25f).OnComplete([&] { ++bDone; });
        Linear(c, 1, 0.5f);
        engine.Update(0.25f);
        EXPECT_EQ(bDone, 0);
        EXPECT_EQ(b.sets, 0);
        EXPECT_EQ(c.sets, 0);
        EXPECT_EQ(engine.ActiveCount(), 0);
    }
    // A sequence from one of its own callbacks, with and without completion.
    for (bool complete : {false, true}) {
        Prop p;
        int later = 0, done = 0;
        SequenceHandle s = engine.Sequence();
        // Sits at time 0 of the sequence, so everything else is still to come. A completing kill
        // has to play the rest, with the tween going to 1 and the later callback and OnComplete
        // running once; a plain kill drops it.
        s.AppendCallback([&] { s.Kill(complete); })
            .Append(Linear(p, 1, 1))
            .AppendCallback([&] { ++later; })
            .OnComplete([&] { ++done; });
        Run(8, 0.25f);
        EXPECT_EQ(later, complete ? 1 : 0);
        EXPECT_EQ(done, complete ? 1 : 0);
        EXPECT_EQ(p.value, complete ? 1.f : 0.f);
    }
}

TEST_F(TweenTest, ThrowingCallbackKillsOnlyItsTween) {
    Prop bad, good;
    int steps = 0;
    auto h = engine.To(
        bad.Get(),
        [&](float) {
            // Throws on the second of four possible steps. The counter staying at 2 proves that
            // the setter is not called again after the failure.
            if (++steps == 2) throw std::runtime_error("boom");
        },
        1.f, 1.f);
    Linear(good, 1, 1);
    testing::internal::CaptureStderr();
    Run(4, 0.25f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boom"), std::string::npos);
    // One line break in the captured output means the error is reported once, on one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(h.IsActive());
    EXPECT_EQ(good.value, 1.f);
}

TEST_F(TweenTest, OwnerGoneKillsSilentlyBeforeTheSetter) {
    auto owner = std::make_shared<int>(0);
    Prop p, waiting;
    int completed = 0;
    // An owner is accepted as weak_ptr here and as shared_ptr on the next line. In both cases the
    // tween must not keep it alive, or the reset below would not end anything.
    auto h = Linear(p, 1, 1).SetOwner(std::weak_ptr<int>(owner)).OnComplete([&] { ++completed; });
    auto hw = Linear(waiting, 1, 1).SetDelay(1).SetOwner(owner);
    Run(2, 0.25f);
    const int sets = p.sets;
    owner.reset();
    testing::internal::CaptureStderr();
    Run(4, 0.25f);
    h.Complete();
    // Losing the owner is a normal way to end, unlike an exception in a callback, so nothing may
    // be printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.sets, sets);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(waiting.gets + waiting.sets, 0);
    EXPECT_FALSE(h.IsActive());
    EXPECT_FALSE(hw.IsActive());
    EXPECT_EQ(engine.ActiveCount(), 0);
}

TEST_F(TweenTest, OwnerIsAskedEveryStep) {
    auto owner = std::make_shared<int>(0);
    Prop p;
    Linear(p, 1, 1).SetOwner(owner);
    Run(1, 0.25f);
    // Released between two steps of a running tween: the value stays at 0.25, which shows that the
    // owner is checked beyond the start as well.
    owner.reset();
    Run(1, 0.25f);
    EXPECT_FLOAT_EQ(p.value, 0.25f);
    EXPECT_EQ(engine.ActiveCount(), 0);
}

TEST_F(TweenTest, OwnerGoneInACallbackStopsEverythingAfterIt) {
    // From OnStart: the tween never writes.
    {
        auto owner = std::make_shared<int>(0);
        Prop p;
        // The owner disappears between OnStart and the first write, so it has to be checked again
        // after the callback returns.
        Linear(p, 1, 1).SetOwner(owner).OnStart([&] { owner.reset(); });
        Run(2, 0.25f);
        EXPECT_EQ(p.sets, 0);
    }
    // From OnUpdate on the last step: no completion.
    {
        auto owner = std::make_shared<int>(0);
        Prop p;
        int completed = 0;
        Linear(p, 1, 1)
            .SetOwner(owner)
            .OnUpdate([&] {
                if (p.value == 1.f) owner.reset();
            })
            .OnComplete([&] { ++completed; });
        Run(4, 0.25f);
        EXPECT_EQ(p.value, 1.f);
        EXPECT_EQ(completed, 0);
    }
    // From a sequence callback: neither an item at the same time, nor a later one, nor the
    // completion runs.
    {
        auto owner = std::make_shared<int>(0);
        Prop p;
        std::vector<std::string> log;
        // The first two callbacks share time 0, so the owner has to be checked between items and
        // not just once per update.
        engine.Sequence()
            .AppendCallback([&] {
                log.push_back("first");
                owner.reset();
            })
            .AppendCallback([&] { log.push_back("same time"); })
            .Append(Linear(p, 1, 1))
            .OnComplete([&] { log.push_back("done"); })
            .SetOwner(owner);
        Run(8, 0.25f);
        EXPECT_EQ(log, std::vector<std::string>{"first"});
        EXPECT_EQ(p.gets + p.sets, 0);
    }
    EXPECT_EQ(engine.ActiveCount(), 0);
}

TEST_F(TweenTest, CompletingATweenWhoseOwnerIsGoneKillsItUncompleted) {
    static const int key = 0;
    // Both ways of completing have to look at the owner before they jump to the end. Otherwise the
    // setter would write 1 on behalf of an object that is gone.
    for (bool byTarget : {false, true}) {
        auto owner = std::make_shared<int>(0);
        Prop p;
        int completed = 0;
        auto h = Linear(p, 1, 1).SetOwner(owner).SetTarget(&key).OnComplete([&] { ++completed; });
        Run(1, 0.25f);
        owner.reset();
        if (byTarget)
            engine.Kill(&key, true);
        else
            h.Complete();
        EXPECT_FALSE(h.IsActive()) << byTarget;
        EXPECT_EQ(completed, 0) << byTarget;
        EXPECT_FLOAT_EQ(p.value, 0.25f) << byTarget;
    }
}

TEST_F(TweenTest, KillOrphanedTakesOnlyTweensWhoseOwnerIsGone) {
    auto gone = std::make_shared<int>(0);
    auto stays = std::make_shared<int>(0);
    Prop a, b, c, d;
    Linear(a, 1, 1).SetOwner(gone);
    engine.Sequence().Append(Linear(b, 1, 1)).SetOwner(gone);
    Linear(c, 1, 1).SetOwner(stays);
    Linear(d, 1, 1);
    gone.reset();
    // Works without an update and counts the sequence as one. The tween that had no owner to begin
    // with is not an orphan and keeps running.
    EXPECT_EQ(engine.KillOrphaned(), 2);
    EXPECT_EQ(engine.ActiveCount(), 2);
    Run(4, 0.25f);
    EXPECT_EQ(a.sets + b.sets, 0);
    EXPECT_EQ(c.value, 1.f);
    EXPECT_EQ(d.value, 1.f);
}

TEST_F(TweenTest, ATweenHasOneOwnerAndALaterOneReplacesIt) {
    auto first = std::make_shared<int>(0);
    auto second = std::make_shared<int>(0);
    Prop p;
    Linear(p, 1, 1).SetOwner(first).SetOwner(second);
    first.reset();
    Run(2, 0.25f);
    EXPECT_FLOAT_EQ(p.value, 0.5f);
    second.reset();
    Run(2, 0.25f);
    EXPECT_FLOAT_EQ(p.value, 0.5f);

    // An owner already gone still binds, so the tween never runs; an empty one unbinds.
    Prop bornOrphan, unbound;
    auto unbinds = std::make_shared<int>(0);
    // The temporary shared_ptr is destroyed at the end of this statement, so the owner is gone
    // before the first update.
    Linear(bornOrphan, 1, 1).SetOwner(std::make_shared<int>(0));
    // expired() is true for an empty weak_ptr as well as for one whose object is gone, so that
    // call alone cannot separate "no owner" from "owner lost". The two outcomes below differ: this
    // tween runs to its end, the one above does not run.
    Linear(unbound, 1, 1).SetOwner(unbinds).SetOwner(std::weak_ptr<const void>{});
    unbinds.reset();
    Run(4, 0.25f);
    EXPECT_EQ(bornOrphan.gets + bornOrphan.sets, 0);
    EXPECT_EQ(unbound.value, 1.f);
}

TEST_F(TweenTest, HandlesStaySafe) {
    TweenHandle empty;
    EXPECT_FALSE(empty.IsActive());
    // On a handle that refers to no tween the setters still return a handle, so a chain can go on
    // and has no effect.
    empty.SetEase(Ease::InBack).SetDelay(1).Kill(true);
    SequenceHandle noSequence;
    noSequence.Append(empty).AppendCallback([] {}).Kill();

    Prop p;
    TweenHandle h;
    {
        // Destroyed at the closing brace while its tween is a quarter of the way in. The outer
        // handle lives on and has to notice that there is nothing left to act on; FAIL would fire
        // if the completing kill still ran the callback.
        TweenEngine local;
        h = local.To(p.Get(), p.Set(), 1.f, 1.f);
        local.Update(0.25f);
    }
    EXPECT_FALSE(h.IsActive());
    h.SetLoops(3).OnComplete([] { FAIL(); }).Kill(true);
}

TEST_F(TweenTest, CallbacksOfAFinishedTweenAreFreed) {
    // A callback holding its own handle must not keep the tween (and what it captures) alive.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    Prop p;
    TweenHandle h = Linear(p, 1, 0.25f);
    h.OnComplete([token, h] {});
    // Leaves the copy inside the callback as the last owner of the token. The handle in this test
    // still exists when the token is checked, so the callback must be dropped when the tween
    // finishes and not when the last handle goes.
    token.reset();
    Run(2, 0.25f);
    EXPECT_TRUE(watch.expired());
}

// ---------------------------------------------------------------- sequences

TEST_F(TweenTest, IntervalThenCallbackFiresOnTheUpdateThatReachesIt) {
    struct Case {
        float interval, after, dt;
        int frames;
    };
    // 60 frames of 1/60 s; and 3 * 0.9f, which falls just short of 2.7f.
    for (Case c : {Case{1.f, 0, kFrame, 60}, Case{2.7f, 1, 0.9f, 3}}) {
        int fired = 0;
        engine.Sequence()
            .AppendInterval(c.interval)
            .AppendCallback([&] { ++fired; })
            .AppendInterval(c.after);
        Run(c.frames - 1, c.dt);
        EXPECT_EQ(fired, 0) << "interval " << c.interval;
        Run(1, c.dt);
        EXPECT_EQ(fired, 1) << "interval " << c.interval;
        Run(60, c.dt);
        EXPECT_EQ(fired, 1) << "interval " << c.interval;
    }
}

TEST_F(TweenTest, SequenceCompletesWithItsLastCallback) {
    std::vector<std::string> log;
    engine.Sequence()
        .AppendInterval(1.f)
        .AppendCallback([&] { log.push_back("callback"); })
        .OnComplete([&] { log.push_back("done"); });
    Run(59);
    EXPECT_TRUE(log.empty());
    Run(1);
    // Both fall on the same update, and the items of a sequence come before its own completion.
    EXPECT_EQ(log, (std::vector<std::string>{"callback", "done"}));
}

TEST_F(TweenTest, AppendedTweensRunOneAfterAnotherFromWhereTheLastStopped) {
    Prop p;
    int secondStarted = 0;
    // The tweens occupy 0 to 1, 1 to 2 and, after the inner delay, 2.5 to 3 seconds. Each reads
    // its start value when its turn comes, so the second begins at 10 and the third at 20, with
    // three getter calls in total. Taking them into the sequence leaves one active entry in the
    // engine.
    engine.Sequence()
        .Append(Linear(p, 10, 1))
        .Append(Linear(p, 20, 1).OnStart([&] { ++secondStarted; }))
        .Append(Linear(p, 0, 0.5f).SetDelay(0.5f));
    EXPECT_EQ(engine.ActiveCount(), 1);
    std::vector<float> got;
    for (int i = 0; i < 7; ++i) {
        engine.Update(0.5f);
        got.push_back(p.value);
    }
    EXPECT_EQ(got, (std::vector<float>{5, 10, 15, 20, 20, 0, 0}));
    EXPECT_EQ(p.gets, 3);
    EXPECT_EQ(secondStarted, 1);
    EXPECT_EQ(engine.ActiveCount(), 0);
}

TEST_F(TweenTest, JoinAndInsertTiming) {
    Prop x, y, z, w;
    // Join uses the start time of the item added before it. So y runs from 0 to 0.5 next to x, z
    // from 0.25 to 0.75, and w from 0.25 to 0.5 because it joins z and not x.
    engine.Sequence()
        .Append(Linear(x, 1, 1))
        .Join(Linear(y, 1, 0.5f))
        .Insert(0.25f, Linear(z, 1, 0.5f))
        .Join(Linear(w, 1, 0.25f));  // joins the inserted one
    // At 0.375 z has done 0.125 of 0.5 s, a quarter, and w 0.125 of 0.25 s, a half. The count for
    // z stops at 5: its final write falls at 0.75 and a finished item is not written again while
    // the sequence goes on.
    const struct {
        float x, y, z, w;
        int zSets;
    } expected[] = {
        {0.125f, 0.25f, 0, 0, 0},  // 0.125
        {0.25f, 0.5f, 0, 0, 1},    // 0.25: z and w start on their first value
        {0.375f, 0.75f, 0.25f, 0.5f, 2},
        {0.5f, 1, 0.5f, 1, 3},
        {0.625f, 1, 0.75f, 1, 4},
        {0.75f, 1, 1, 1, 5},
        {0.875f, 1, 1, 1, 5},
    };
    for (const auto& e : expected) {
        engine.Update(0.125f);
        EXPECT_FLOAT_EQ(x.value, e.x);
        EXPECT_FLOAT_EQ(y.value, e.y);
        EXPECT_FLOAT_EQ(z.value, e.z);
        EXPECT_FLOAT_EQ(w.value, e.w);
        EXPECT_EQ(z.sets, e.zSets);
    }
}

TEST_F(TweenTest, IntervalsShiftTheTimeline) {
    Prop p;
    int called = 0;
    // PrependInterval moves what is already there by half a second: the tween to 0.5..1.5 and the
    // callback from 1 to 1.5. The interval at the end delays completion until 2.0. The callback
    // adds 1 and completion adds 10, so the sum tells which of them has run.
    engine.Sequence()
        .Append(Linear(p, 1, 1))
        .InsertCallback(1, [&] { ++called; })
        .PrependInterval(0.5f)
        .AppendInterval(0.5f)
        .OnComplete([&] { called += 10; });
    engine.Update(0.25f);
    EXPECT_EQ(p.sets, 0);
    engine.Update(0.25f);
    EXPECT_EQ(p.sets, 1);
    engine.Update(0.5f);
    EXPECT_FLOAT_EQ(p.value, 0.5f);
    engine.Update(0.5f);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(p.value, 1.f);
    engine.Update(0.5f);
    EXPECT_EQ(called, 11);
}

TEST_F(TweenTest, SequenceEaseShapesItsOwnTimeline) {
    // An empty optional leaves the ease of the sequence unset. With InQuad the timeline position
    // at half time is 0.5 * 0.5 = 0.25 of one second, and the linear tween inside shows that
    // position directly.
    for (auto [ease, expected] : {std::pair{std::optional<Ease>{}, 0.5f},
                                  std::pair{std::optional<Ease>{Ease::InQuad}, 0.25f}}) {
        Prop p;
        SequenceHandle s = engine.Sequence().Append(Linear(p, 1, 1));
        if (ease) s.SetEase(*ease);
        engine.Update(0.5f);
        EXPECT_FLOAT_EQ(p.value, expected);
        engine.KillAll();
    }
}

TEST_F(TweenTest, SequenceLoops) {
    // A 0 -> 1 tween over 1 s then a callback, looped, sampled every 0.5 s.
    struct Case {
        LoopType type;
        int loops;
        std::vector<float> values;
        int calls;  // of the callback at the end
        bool completes;
    };
    // For Yoyo the callback lies on the turning point, which ends one loop and begins the next,
    // yet it may fire just once there: two loops give one call and three give two. The endless
    // Restart row covers eight half seconds, so four loops and four calls.
    const Case cases[] = {
        {LoopType::Restart, 3, {0.5f, 0, 0.5f, 0, 0.5f, 1, 1}, 3, true},
        {LoopType::Yoyo, 2, {0.5f, 1, 0.5f, 0, 0}, 1, true},
        {LoopType::Yoyo, 3, {0.5f, 1, 0.5f, 0, 0.5f, 1}, 2, true},
        {LoopType::Restart, -1, {0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0}, 4, false},
    };
    for (const Case& c : cases) {
        Prop p;
        int calls = 0, done = 0;
        auto s = engine.Sequence()
                     .Append(Linear(p, 1, 1))
                     .AppendCallback([&] { ++calls; })
                     .SetLoops(c.loops, c.type)
                     .OnComplete([&] { ++done; });
        for (size_t i = 0; i < c.values.size(); ++i) {
            engine.Update(0.5f);
            EXPECT_FLOAT_EQ(p.value, c.values[i])
                << "type " << static_cast<int>(c.type) << " loops " << c.loops << " step " << i;
        }
        EXPECT_EQ(calls, c.calls) << "type " << static_cast<int>(c.type) << " loops " << c.loops;
        EXPECT_EQ(done, c.completes ? 1 : 0);
        EXPECT_EQ(p.gets, 1) << "a looping sequence replays from the first start value";
        s.Kill();
    }
}

TEST_F(TweenTest, YoyoSequenceRewindsItemsInReverseOrder) {
    // Two tweens of one value, 0 -> 10 -> 20: going back over both in one step,
    // the earlier one must be the last to write.
    Prop p;
    // The timeline is at 1.25, then at 2.5 folded back to 1.5, then at 0.25, then past the end.
    // The third step crosses both tweens: the second returns to its start 10 and the first then
    // writes 2.5. In forward order the 10 would be left standing.
    engine.Sequence().Append(Linear(p, 10, 1)).Append(Linear(p, 20, 1)).SetLoops(2, LoopType::Yoyo);
    std::vector<float> got;
    for (int i = 0; i < 4; ++i) {
        engine.Update(1.25f);
        got.push_back(p.value);
    }
    EXPECT_EQ(got, (std::vector<float>{12.5f, 15, 2.5f, 0}));
}

TEST_F(TweenTest, EndlessTweenInsideASequenceRunsOnce) {
    Prop p;
    int done = 0;
    // An endless child would keep the sequence from ever reaching its end, so it counts as a
    // single loop of one second.
    engine.Sequence().Append(Linear(p, 1, 1).SetLoops(-1)).OnComplete([&] { ++done; });
    Run(3, 0.5f);
    EXPECT_EQ(p.value, 1.f);
    EXPECT_EQ(done, 1);
}

TEST_F(TweenTest, NestedSequences) {
    Prop p, q;
    std::vector<std::string> log;
    // Inside the outer sequence this one starts at 0.5 s, so its callback falls at 1.0 s, frame
    // 60, and its tween runs from 1.0 to 1.5 s. At frame 60 that tween has made one write, of its
    // start value. At 1.5 s the inner completion must come before the outer callback, which shares
    // the same moment.
    SequenceHandle inner = engine.Sequence()
                               .AppendInterval(0.5f)
                               .AppendCallback([&] { log.push_back("inner"); })
                               .Append(Linear(q, 1, 0.5f))
                               .OnComplete([&] { log.push_back("inner done"); });
    engine.Sequence()
        .Append(Linear(p, 1, 0.5f))
        .Append(inner)
        .AppendCallback([&] { log.push_back("outer"); })
        .OnComplete([&] { log.push_back("outer done"); });
    EXPECT_EQ(engine.ActiveCount(), 1);
    Run(59);
    EXPECT_EQ(log, std::vector<std::string>{});
    Run(1);
    EXPECT_EQ(log, std::vector<std::string>{"inner"});
    EXPECT_EQ(q.sets, 1);
    Run(30);
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "inner done", "outer", "outer done"}));
    EXPECT_EQ(q.value, 1.f);
}

TEST_F(TweenTest, CompletingASequenceRunsWhatIsLeftInOrder) {
    Prop a, b;
    std::vector<std::string> log;
    auto s = engine.Sequence()
                 .Append(Linear(a, 1, 1).OnComplete([&] { log.push_back("a"); }))
                 .AppendCallback([&] { log.push_back("call"); })
                 .Append(Linear(b, 2, 1).OnStart([&] { log.push_back("b start"); }))
                 .OnComplete([&] { log.push_back("done"); });
    engine.Update(0.5f);
    // Called with a halfway through and b not yet begun. The rest is played in timeline order,
    // including the OnStart of b, instead of just writing final values.
    s.Complete();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "call", "b start", "done"}));
    EXPECT_EQ(a.value, 1.f);
    EXPECT_EQ(b.value, 2.f);
    Run(4, 0.5f);
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(TweenTest, KilledSequenceTakesItsTweensAlong) {
    Prop p;
    TweenHandle child = Linear(p, 1, 1);
    auto s = engine.Sequence().Append(child);
    EXPECT_EQ(engine.ActiveCount(), 1);
    engine.Update(0.25f);
    // Had this taken effect, the value would be 1; the last check expects the 0.25 that the
    // sequence reached.
    child.Kill(true);  // ignored: the sequence drives it
    EXPECT_TRUE(child.IsActive());
    s.Kill();
    EXPECT_FALSE(child.IsActive());
    Run(4, 0.25f);
    EXPECT_FLOAT_EQ(p.value, 0.25f);
}

TEST_F(TweenTest, SequenceDelayAndOwnedTweensAreNotAdvancedTwice) {
    Prop p;
    // The tween was created in the engine before it was handed to the sequence. If the engine went
    // on advancing it as well, it would already be written during the delay and would not stand at
    // 0 here.
    engine.Sequence().Append(Linear(p, 1, 1)).SetDelay(0.5f);
    engine.Update(0.5f);
    EXPECT_EQ(p.sets, 1);
    EXPECT_FLOAT_EQ(p.value, 0);
    engine.Update(0.5f);
    EXPECT_FLOAT_EQ(p.value, 0.5f);
}

TEST_F(TweenTest, SequenceRefusesItemsOnceStartedOrNested) {
    Prop p, q;
    int late = 0;
    SequenceHandle inner = engine.Sequence().Append(Linear(p, 1, 1));
    SequenceHandle outer = engine.Sequence().Append(inner);
    inner.Append(outer);  // would contain itself
    // Refused because inner is already part of outer, even though nothing has started yet.
    inner.AppendCallback([&] { ++late; });
    engine.Update(0.5f);
    // Linear creates the tween before Append can refuse it, so it remains an ordinary tween of the
    // engine and is at 0.5 after the next half second. The callback has no such life of its own
    // and is dropped.
    outer.Append(Linear(q, 1, 1)).AppendCallback([&] { ++late; });
    outer.Append(outer);
    EXPECT_EQ(engine.ActiveCount(), 2) << "the refused tween runs on its own";
    engine.Update(0.5f);
    EXPECT_FLOAT_EQ(q.value, 0.5f);
    EXPECT_EQ(p.value, 1.f);
    Run(2, 0.5f);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(engine.ActiveCount(), 0);
}

TEST_F(TweenTest, OwnedTweenInsideASequenceDropsOut) {
    auto owner = std::make_shared<int>(0);
    Prop gone, stays;
    int after = 0;
    // The owner belongs to one item and not to the sequence. When it goes, that item freezes at
    // 0.5 while the joined tween and the callback after it keep their times.
    engine.Sequence()
        .Append(Linear(gone, 1, 1).SetOwner(owner))
        .Join(Linear(stays, 1, 1))
        .AppendCallback([&] { ++after; });
    engine.Update(0.5f);
    owner.reset();
    Run(2, 0.5f);
    EXPECT_FLOAT_EQ(gone.value, 0.5f);
    EXPECT_EQ(stays.value, 1.f);
    EXPECT_EQ(after, 1);
}

TEST_F(TweenTest, ThrowingSequenceCallbackDoesNotStopTheSequence) {
    Prop p;
    int done = 0;
    // Throws an int, which is not a std::exception and has no message, so only a catch-all handler
    // stops it and the test asks for no particular text. Unlike a throwing setter, which ends its
    // tween, a throwing sequence callback leaves the remaining items to run.
    engine.Sequence().AppendCallback([] { throw 42; }).Append(Linear(p, 1, 1)).OnComplete([&] {
        ++done;
    });
    testing::internal::CaptureStderr();
    Run(3, 0.5f);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.value, 1.f);
    EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace engine
