// Tweens of scene objects and views: each dies with the object that owns it.
#include "engine/tween_shortcuts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/frames.h"
#include "engine/runtime.h"
#include "engine/views.h"

using namespace engine;

namespace {

using testsupport::Frames;

// A shortcut and the value it animates, read back from the object or its text view.
struct Shortcut {
    const char* name;
    // Starts a one-second tween and returns its handle. Object and text are both passed so that
    // all entries share one signature; each uses the one it needs.
    std::function<TweenHandle(GameObject*, Text*)> start;
    // Reads a single number that the tween changes, enough to tell whether it is still moving.
    std::function<float(GameObject*, Text*)> read;
};

std::vector<Shortcut> Shortcuts() {
    // The return type is spelled out because a lambda would otherwise deduce a plain value and
    // return a copy of the transform instead of a reference to it.
    auto T = [](GameObject* o) -> RectTransform& { return o->transform(); };
    return {
        {"Move",
         [](GameObject* o, Text*) {
             return tw::Move(o, {100, 0, 0}, 1);
         },
         [T](GameObject* o, Text*) { return T(o).position().x; }},
        {"LocalMove",
         [](GameObject* o, Text*) {
             return tw::LocalMove(o, {100, 0, 0}, 1);
         },
         [T](GameObject* o, Text*) { return T(o).localPosition().x; }},
        {"LocalMoveX", [](GameObject* o, Text*) { return tw::LocalMoveX(o, 100, 1); },
         [T](GameObject* o, Text*) { return T(o).localPosition().x; }},
        {"LocalMoveY", [](GameObject* o, Text*) { return tw::LocalMoveY(o, 100, 1); },
         [T](GameObject* o, Text*) { return T(o).localPosition().y; }},
        {"Scale", [](GameObject* o, Text*) { return tw::Scale(o, 3.f, 1); },
         [T](GameObject* o, Text*) { return T(o).localScale().x; }},
        {"Rotate", [](GameObject* o, Text*) { return tw::Rotate(o, 90, 1); },
         [T](GameObject* o, Text*) { return T(o).rotation(); }},
        {"LocalRotate", [](GameObject* o, Text*) { return tw::LocalRotate(o, 90, 1); },
         [T](GameObject* o, Text*) { return T(o).localRotation(); }},
        {"SizeDelta",
         [](GameObject* o, Text*) {
             return tw::SizeDelta(o, {300, 300}, 1);
         },
         [T](GameObject* o, Text*) { return T(o).sizeDelta().x; }},
        {"AnchorPos",
         [](GameObject* o, Text*) {
             return tw::AnchorPos(o, {100, 0}, 1);
         },
         [T](GameObject* o, Text*) { return T(o).anchoredPosition().x; }},
        {"AnchorPosX", [](GameObject* o, Text*) { return tw::AnchorPosX(o, 100, 1); },
         [T](GameObject* o, Text*) { return T(o).anchoredPosition().x; }},
        {"Color",
         [](GameObject*, Text* t) {
             // Fades to black with full alpha; the red channel alone is read back as the sign of
             // movement.
             return tw::Color(t, {0, 0, 0, 1}, 1);
         },
         [](GameObject*, Text* t) { return t->color().r; }},
        {"Fade", [](GameObject*, Text* t) { return tw::Fade(t, 0, 1); },
         [](GameObject*, Text* t) { return t->color().a; }},
    };
}

}  // namespace

TEST(ShortcutOwners, EveryShortcutStopsOnceItsObjectsDestructionIsAsked) {
    for (const Shortcut& s : Shortcuts()) {
        Runtime rt;
        GameObject* o = rt.CreateObject("animated");
        Text* text = o->AddComponent<Text>();
        // Kept in memory past the destruction, so a tween that outlived its owner would show.
        std::shared_ptr<GameObject> keepObject = o->shared_from_this();
        std::shared_ptr<Component> keepText = text->shared_from_this();
        const float start = s.read(o, text);
        bool completed = false;
        s.start(o, text).OnComplete([&] { completed = true; });
        // Ten frames are a sixth of the one-second tween, so it is caught in the middle, with a
        // value that is neither start nor end.
        Frames(rt, 10);
        const float before = s.read(o, text);
        // Guards the checks below: if the tween had never moved the value, "unchanged after
        // destruction" would hold without proving anything.
        EXPECT_NE(before, start) << s.name;

        rt.Destroy(o);
        Frames(rt, 1);
        // The object itself lasts until the end of this frame, yet the value may not take even one
        // more step: the tween stops at the request, not when the object is removed.
        EXPECT_EQ(s.read(o, text), before) << s.name << ": moved after its destruction was asked";
        EXPECT_EQ(rt.tweens().ActiveCount(), 0) << s.name;
        // Runs past the point where the tween would have finished, so a late completion call would
        // show as well.
        Frames(rt, 60);
        EXPECT_EQ(s.read(o, text), before) << s.name;
        EXPECT_FALSE(completed) << s.name;
    }
}

// Two runtimes at once (a test beside a game, a tool): a tween runs where its object lives, not
// in whichever runtime was made last.
TEST(ShortcutOwners, EveryShortcutRunsInTheRuntimeOfItsObject) {
    for (const Shortcut& s : Shortcuts()) {
        Runtime home;
        GameObject* o = home.CreateObject("animated");
        Text* text = o->AddComponent<Text>();
        // Made second so that it becomes the current runtime. A shortcut that asked for the
        // current one, instead of its object's, would put the tween here.
        Runtime newer;
        ASSERT_EQ(&Runtime::Current(), &newer);
        const float start = s.read(o, text);
        s.start(o, text);
        EXPECT_EQ(newer.tweens().ActiveCount(), 0) << s.name;
        EXPECT_EQ(home.tweens().ActiveCount(), 1) << s.name;
        // Only the object's runtime is advanced, so any change in the value must come from a tween
        // living there.
        Frames(home, 10);
        EXPECT_NE(s.read(o, text), start) << s.name;
        // The count is 1 for the colour and fade entries too, though they animate the text:
        // killing by object includes its views.
        EXPECT_EQ(tw::KillAllOf(o), 1) << s.name;
    }

    Runtime home;
    GameObject* owner = home.CreateObject("owner");
    Runtime newer;
    int n = 0;
    float f = 0;
    // These three animate no property of the object; the owner alone tells them which runtime to
    // run in.
    tw::Number(
        owner, [&] { return n; }, [&](int v) { n = v; }, 100, 1);
    tw::Float(
        owner, [&] { return f; }, [&](float v) { f = v; }, 1.f, 1);
    tw::Sequence(owner).AppendInterval(1);
    EXPECT_EQ(newer.tweens().ActiveCount(), 0);
    EXPECT_EQ(home.tweens().ActiveCount(), 3);
    // A sixth of a second is enough for the integer to leave 0, because it runs to 100 within one
    // second.
    Frames(home, 10);
    EXPECT_GT(n, 0);
    EXPECT_GT(f, 0.f);
}

TEST(ShortcutOwners, DestroyingAnAncestorStopsTheTweensBelowIt) {
    Runtime rt;
    GameObject* parent = rt.CreateObject("parent");
    GameObject* child = parent->AddChild("child");
    Text* text = child->AddComponent<Text>();
    // Holds the child beyond the destruction of its parent so that its scale can still be read
    // afterwards.
    std::shared_ptr<GameObject> keep = child->shared_from_this();
    tw::Scale(child, 3.f, 1);
    tw::Fade(text, 0, 1);
    Frames(rt, 10);
    const float scale = child->transform().localScale().x;
    const float alpha = text->color().a;
    // Names only the parent. Both the tween of the child and that of the child's text must stop at
    // this request, two levels down.
    rt.Destroy(parent);
    Frames(rt, 1);
    EXPECT_EQ(child->transform().localScale().x, scale);
    EXPECT_EQ(text->color().a, alpha);
    EXPECT_EQ(rt.tweens().ActiveCount(), 0);
}

TEST(ShortcutOwners, SequencesNumbersAndFloatsDieWithTheirOwner) {
    Runtime rt;
    GameObject* owner = rt.CreateObject("owner");
    int n = 0;
    float f = 0;
    int calls = 0, completions = 0;
    tw::Number(
        owner, [&] { return n; }, [&](int v) { n = v; }, 100, 1)
        .OnComplete([&] { ++completions; });
    tw::Float(
        owner, [&] { return f; }, [&](float v) { f = v; }, 1.f, 1)
        .OnComplete([&] { ++completions; });
    // Its callback is due after 0.5 s, but the owner goes after 10 frames, about 0.17 s, so it
    // must never be called.
    tw::Sequence(owner).AppendInterval(0.5f).AppendCallback([&] { ++calls; }).OnComplete([&] {
        ++completions;
    });
    Frames(rt, 10);
    const int nBefore = n;
    const float fBefore = f;
    EXPECT_GT(nBefore, 0);
    rt.Destroy(owner);
    // A second and a half, longer than any of the three would have lasted; completions that were
    // merely delayed would turn up here.
    Frames(rt, 90);
    EXPECT_EQ(n, nBefore);
    EXPECT_EQ(f, fBefore);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(rt.tweens().ActiveCount(), 0);
}

TEST(ShortcutOwners, ACallbackThatDestroysTheSequencesOwnerEndsTheSequenceThere) {
    // Runs once with a deferred request and once with destruction on the spot. The second removes
    // the owner while its sequence is still in the middle of calling this callback.
    for (bool immediate : {false, true}) {
        Runtime rt;
        GameObject* owner = rt.CreateObject("owner");
        GameObject* other = rt.CreateObject("other");
        std::vector<std::string> log;
        tw::Sequence(owner)
            .AppendCallback([&] {
                log.push_back("first");
                if (immediate)
                    rt.DestroyImmediate(owner);
                else
                    rt.Destroy(owner);
            })
            .AppendCallback([&] { log.push_back("same time"); })
            .Join(tw::Scale(other, 2.f, 0.5f))
            .AppendCallback([&] { log.push_back("later"); })
            .OnComplete([&] { log.push_back("done"); });
        Frames(rt, 60);
        // Even the second callback, due in the same step as the first, is not reached: the
        // sequence checks its owner between items, not only between frames.
        EXPECT_EQ(log, std::vector<std::string>{"first"}) << "immediate " << immediate;
        EXPECT_EQ(other->transform().localScale().x, 1.f) << "immediate " << immediate;
    }
}

namespace {
// Destroys its target after the tweens of the frame have run.
class LateDestroyer : public Component {
    ENGINE_COMPONENT(LateDestroyer)
  public:
    ObjRef target;
    void LateUpdate() override {
        // The reference reads empty once the target is gone, so in later frames this does nothing.
        if (auto* t = target.get()) runtime().Destroy(t);
    }
};
}  // namespace

// Three moments of destruction, each with its own handle: a request between frames, an immediate
// call, and a request made late in a frame, after the sequence has already stepped.
TEST(ShortcutOwners, TweensOfADestroyedObjectAreGoneByTheEndOfItsDestruction) {
    Runtime rt;
    GameObject* now = rt.CreateObject("now");
    GameObject* late = rt.CreateObject("late");
    GameObject* asked = rt.CreateObject("asked");
    TweenHandle hNow = tw::Scale(now, 2.f, 1);
    SequenceHandle hLate = tw::Sequence(late).AppendInterval(1);
    TweenHandle hAsked = tw::Fade(asked->AddComponent<Text>(), 0, 1);
    rt.CreateObject("destroyer")->AddComponent<LateDestroyer>()->target = late;
    rt.Destroy(asked);
    EXPECT_FALSE(hAsked.IsActive()) << "it will never run again";
    rt.DestroyImmediate(now);
    EXPECT_FALSE(hNow.IsActive());
    // What remains is the sequence of "late", whose destruction has not been asked for yet.
    EXPECT_EQ(rt.tweens().ActiveCount(), 1);
    // Within this one frame the sequence steps, LateUpdate asks for the destruction, and the end
    // of the frame carries it out. The handle must be dead by then, without waiting for another
    // tween step.
    Frames(rt, 1);
    EXPECT_FALSE(hLate.IsActive());
    EXPECT_EQ(rt.tweens().ActiveCount(), 0);
}

TEST(ShortcutOwners, KillByTargetStillTakesAnObjectsTweensAndItsViews) {
    Runtime rt;
    GameObject* o = rt.CreateObject("o");
    Text* text = o->AddComponent<Text>();
    int n = 0;
    tw::Move(o, {100, 0, 0}, 1);
    tw::Fade(text, 0, 1);
    tw::Number(
        o, [&] { return n; }, [&](int v) { n = v; }, 10, 1);  // owned, not keyed
    // Killing by the text takes just its fade. Killing by the object then takes the move, again
    // one, and the number tween goes on because its owner is not its key.
    EXPECT_EQ(rt.tweens().Kill(text), 1);
    EXPECT_EQ(tw::KillAllOf(o), 1);
    EXPECT_EQ(rt.tweens().ActiveCount(), 1);
    Frames(rt, 60);
    EXPECT_EQ(n, 10);
    // No frame ran between starting and killing the two tweens, so position and alpha are still at
    // their starting values.
    EXPECT_EQ(o->transform().position().x, 0.f);
    EXPECT_EQ(text->color().a, 1.f);
}

// A null object or view gives an inactive handle that still accepts chained calls, so callers need
// no check of their own before adding to it. The setters and callbacks given along with it never
// run.
TEST(ShortcutOwners, WithoutAnObjectNothingStarts) {
    Runtime rt;
    int n = 0;
    EXPECT_FALSE(tw::Move(nullptr, {1, 0, 0}, 1).IsActive());
    EXPECT_FALSE(tw::Fade(nullptr, 0, 1).IsActive());
    EXPECT_FALSE(tw::Number(
                     nullptr, [&] { return n; }, [&](int v) { n = v; }, 5, 1)
                     .IsActive());
    EXPECT_FALSE(tw::Sequence(nullptr).AppendCallback([&] { n = 1; }).IsActive());
    EXPECT_EQ(tw::KillAllOf(nullptr), 0);
    Frames(rt, 60);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(rt.tweens().ActiveCount(), 0);
}

// A loop held by one object that moves another (a pointer looped between two places): once the
// moved object is gone an endless loop has nothing left to change or call, so it ends; one that
// ends on its own, or still has a callback to run, goes on.
TEST(ShortcutOwners, ASequenceEndsWhenItsItemsDiedAndItCouldOnlyLoopOnEmpty) {
    struct Case {
        const char* what;
        int loops;
        bool callback;
        bool onUpdate;
        // Expected result: true if the sequence should be gone shortly after the moved object is,
        // false if it should still be active then.
        bool endsAtOnce;
    };
    const Case cases[] = {
        {"endless, only moves", -1, false, false, true},
        {"endless, with a callback item", -1, true, false, false},
        {"endless, told of every step", -1, false, true, false},
        {"three loops", 3, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime rt;
        GameObject* holder = rt.CreateObject("holder");
        GameObject* moved = rt.CreateObject("moved");
        int calls = 0, steps = 0, completions = 0;
        // The holder owns the sequence and outlives the moved object, so the rule about a dead
        // owner does not apply; only the items die. One pass takes 0.5 + 0.2 = 0.7 s.
        SequenceHandle seq = tw::Sequence(holder)
                                 .Append(tw::Move(moved, {100, 0, 0}, 0.5f))
                                 .Append(tw::Move(moved, {0, 0, 0}, 0.2f));
        if (c.callback) seq.AppendCallback([&] { ++calls; });
        if (c.onUpdate) seq.OnUpdate([&] { ++steps; });
        seq.SetLoops(c.loops).OnComplete([&] { ++completions; });
        Frames(rt, 10);
        // Asked for 10 frames into the first pass, while the first move is still under way.
        rt.Destroy(moved);
        Frames(rt, 2);
        EXPECT_EQ(seq.IsActive(), !c.endsAtOnce);
        EXPECT_EQ(rt.tweens().ActiveCount(), c.endsAtOnce ? 0 : 1);
        const int stepsBefore = steps;
        Frames(rt, 180);  // 3 s: past the end of three loops of 0.7 s
        if (c.callback) {
            // Passes end at 0.7, 1.4, 2.1 and 2.8 s, so at least three calls fit even though both
            // moves are dead: the pass keeps its length without them.
            EXPECT_GE(calls, 3);
        }
        if (c.onUpdate) {
            EXPECT_GT(steps, stepsBefore);
        }
        // Three loops take 2.1 s and then complete exactly once. An endless sequence never
        // completes, and the one that ended early must not report completion either.
        EXPECT_EQ(completions, c.loops > 0 ? 1 : 0);
    }
}
