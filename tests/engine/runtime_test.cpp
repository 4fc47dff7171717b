// Scene objects, lifecycle, routines, stages and copies.
#include "engine/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../support/frames.h"
#include "engine/events.h"
#include "engine/tween_shortcuts.h"
#include "engine/views.h"

using namespace engine;

namespace {

using testsupport::Frames;

// One log can serve several probes and steppers at once, so the order of its lines shows how calls
// on different objects interleave, not just the order within one object.
struct Log {
    std::vector<std::string> lines;
};

// Writes a "tag:step" line for each lifecycle call it receives. The two references play no part in
// logging; the copy test uses them to see where references lead after Instantiate.
class Probe : public Component {
    ENGINE_COMPONENT(Probe)
  public:
    Probe() = default;
    // Given before it is attached, the log sees what AddComponent itself runs.
    Probe(Log* l, std::string t) : log(l), tag(std::move(t)) {}
    Log* log = nullptr;
    std::string tag;
    // One reference to a component and one to an object, because a copy has to redirect both
    // kinds.
    Ref<Probe> other;
    ObjRef target;
    void Awake() override { Say("awake"); }
    void OnEnable() override { Say("enable"); }
    void Start() override { Say("start"); }
    void Update() override { Say("update"); }
    void OnDisable() override { Say("disable"); }
    void OnDestroy() override { Say("destroy"); }
    void Say(const std::string& what) {
        // With no log set the call is dropped. A probe added to an active object without
        // constructor arguments therefore wakes unrecorded, and its log starts with whatever runs
        // after the field is assigned.
        if (log) log->lines.push_back(tag + ":" + what);
    }
};

// Records the frame number at which a routine carries on after a wait, so a test can compare exact
// frames. The vector belongs to the component and outlasts any single routine; tests clear it
// between cases.
class Waiter : public Component {
    ENGINE_COMPONENT(Waiter)
  public:
    std::vector<std::uint64_t> resumedAt;
    // The argument is taken by value, so it lives in the coroutine's own frame and is still valid
    // after the caller has returned.
    Routine WaitThenMark(float seconds) {
        co_await WaitSeconds{seconds};
        resumedAt.push_back(runtime().frameCount());
    }
    // Waits before it records, so nothing is noted in the call that starts it: n gives n entries,
    // the first from the next frame. Both n and i survive each suspension inside the coroutine.
    Routine EveryFrame(int n) {
        for (int i = 0; i < n; ++i) {
            co_await WaitFrame{};
            resumedAt.push_back(runtime().frameCount());
        }
    }
    Routine EndOfFrame() {
        co_await WaitEndOfFrame{};
        resumedAt.push_back(runtime().frameCount());
    }
};

// An inactive object carrying a probe that logs under `tag`.
GameObject* InactiveProbe(Runtime& rt, Log& log, const std::string& tag) {
    GameObject* o = rt.CreateObject(tag);
    // Must come before AddComponent: on an active object the component would wake inside that
    // call, before its log and tag are set, and those lines would be lost.
    o->SetActive(false);
    auto* p = o->AddComponent<Probe>();
    p->log = &log;
    p->tag = tag;
    return o;
}

}  // namespace

TEST(Lifecycle, AwakeAtOnceStartBeforeFirstUpdate) {
    Runtime rt;
    Log log;
    GameObject* o = rt.CreateObject("a");
    // Log and tag go through the constructor because awake and enable run inside this very call;
    // assigning the fields afterwards would miss them.
    o->AddComponent<Probe>(&log, "a");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a:awake", "a:enable"}));
    // The first frame runs start and then update, the second update alone, which is why start
    // appears once and update twice.
    Frames(rt, 2);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"a:awake", "a:enable", "a:start", "a:update", "a:update"}));
}

namespace {
// Overrides no frame step, so its step mask is expected to be zero.
class Quiet : public Component {
    ENGINE_COMPONENT(Quiet)
};
// Has the fixed and late steps but no Update, leaving a gap in the mask. Unlike Probe it uses the
// log unchecked, so the pointer must be set before the first frame runs.
class Stepper : public Component {
    ENGINE_COMPONENT(Stepper)
  public:
    Log* log = nullptr;
    std::string tag;
    void FixedUpdate() override { log->lines.push_back(tag + ":fixed"); }
    void LateUpdate() override { log->lines.push_back(tag + ":late"); }
};
// Adds the one step its base lacks and inherits the other two, so its mask must hold all three:
// inherited overrides count as much as its own.
class UpdatingStepper : public Stepper {
    ENGINE_COMPONENT(UpdatingStepper)
  public:
    void Update() override { log->lines.push_back(tag + ":update"); }
};
}  // namespace

TEST(Lifecycle, EachFrameStepReachesTheClassesThatHaveItInCreationOrder) {
    Runtime rt;
    Log log;
    EXPECT_EQ(rt.CreateObject("q")->AddComponent<Quiet>()->steps(), 0u);
    auto* a = rt.CreateObject("a")->AddComponent<Stepper>();
    EXPECT_EQ(a->steps(), Component::FIXED_UPDATE | Component::LATE_UPDATE);
    auto* b = rt.CreateObject("b")->AddComponent<UpdatingStepper>();
    EXPECT_EQ(b->steps(), Component::ALL_STEPS);
    a->log = b->log = &log;
    a->tag = "a";
    b->tag = "b";
    // The copy is made after a's fields are set and later receives only a new tag. Its lines reach
    // the log because the log pointer was copied along with the component.
    auto* c = rt.Instantiate(a->gameObject())->GetComponent<Stepper>();
    EXPECT_EQ(c->steps(), a->steps());
    c->tag = "c";
    // A frame of exactly one fixed step makes FixedUpdate run once. The expected list goes step by
    // step and not object by object: all fixed calls, then b's update, then all late calls, with
    // a, b, c in creation order inside each.
    rt.Frame(Runtime::kFixedStep);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a:fixed", "b:fixed", "c:fixed", "b:update",
                                                   "a:late", "b:late", "c:late"}));
}

TEST(Lifecycle, LayoutComponentsWakeAfterTheirFieldsAreBound) {
    Runtime rt;
    Log log;
    {
        // While the guard lives, adding a component to an active object does not wake it. The
        // inner scope ends the guard, and the held-back awake and enable run then, with log and
        // tag already filled in.
        Runtime::AwakeGuard guard(rt);
        GameObject* o = rt.CreateObject("a");
        auto* p = o->AddComponent<Probe>();
        p->log = &log;
        p->tag = "a";
        EXPECT_TRUE(log.lines.empty());
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a:awake", "a:enable"}));
}

// An object that was never active gets no calls at all, not even awake. Its first activation runs
// awake and enable at once, while start waits for the next frame.
TEST(Lifecycle, InactiveObjectsWakeAndStartOnFirstActivation) {
    Runtime rt;
    Log log;
    GameObject* o = InactiveProbe(rt, log, "a");
    Frames(rt, 2);
    EXPECT_TRUE(log.lines.empty());
    o->SetActive(true);
    Frames(rt, 1);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a:awake", "a:enable", "a:start", "a:update"}));
    log.lines.clear();
    // Deactivation reports disable inside the call, so no frame is needed before the check.
    o->SetActive(false);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a:disable"}));
}

TEST(Routines, WaitSecondsResumesOnFirstFrameAtOrAfterTheTime) {
    Runtime rt;
    auto* w = rt.CreateObject("w")->AddComponent<Waiter>();
    Frames(rt, 1);  // time = 1/60 when the routine starts
    w->StartCoroutine(w->WaitThenMark(0.5f));
    // Forty frames run well past the expected frame 31, so the single entry also shows that the
    // routine resumed once and not again.
    Frames(rt, 40);
    ASSERT_EQ(w->resumedAt.size(), 1u);
    // Started in frame 1 at t=1/60; 0.5 s later is frame 31 (t = 31/60).
    EXPECT_EQ(w->resumedAt[0], 31u);
}

TEST(Routines, FrameAndEndOfFrameWaits) {
    Runtime rt;
    auto* w = rt.CreateObject("w")->AddComponent<Waiter>();
    Frames(rt, 1);
    // Started after frame 1, it resumes in frames 2, 3 and 4. The five frames reach frame 6, so
    // the last two show that it has finished.
    w->StartCoroutine(w->EveryFrame(3));
    Frames(rt, 5);
    EXPECT_EQ(w->resumedAt, (std::vector<std::uint64_t>{2, 3, 4}));

    w->resumedAt.clear();
    w->StartCoroutine(w->EndOfFrame());  // outside a frame: at the end of the next one
    EXPECT_TRUE(w->resumedAt.empty());
    // Six frames have run by now, so the next one is number 7.
    Frames(rt, 1);
    EXPECT_EQ(w->resumedAt, (std::vector<std::uint64_t>{7}));
}

// Covers two ways to lose a wait: an explicit stop, and switching the object off. A wait of 0.1 s
// is about 6 frames, so 20 frames would show any routine that survived.
TEST(Routines, StopAllCancelsPendingWaitsAndDeactivationStopsThem) {
    Runtime rt;
    GameObject* o = rt.CreateObject("w");
    auto* w = o->AddComponent<Waiter>();
    w->StartCoroutine(w->WaitThenMark(0.1f));
    w->StopAllCoroutines();
    Frames(rt, 20);
    EXPECT_TRUE(w->resumedAt.empty());

    w->StartCoroutine(w->WaitThenMark(0.1f));
    o->SetActive(false);
    // Switching the object back on does not revive the routine; both the empty record and the
    // scheduler's count of zero check that.
    o->SetActive(true);
    Frames(rt, 20);
    EXPECT_TRUE(w->resumedAt.empty());
    EXPECT_EQ(rt.scheduler().Count(), 0u);
}

TEST(Destroy, ReferencesReadEmptyAfterTheFrameAndRoutinesNeverResume) {
    Runtime rt;
    Log log;
    GameObject* o = rt.CreateObject("gone");
    auto* w = o->AddComponent<Waiter>();
    auto* p = o->AddComponent<Probe>();
    p->log = &log;
    p->tag = "p";
    // Neither reference keeps its target alive: both must read empty once the destruction has been
    // carried out, though nobody resets them.
    ObjRef objRef = o;
    Ref<Waiter> waiterRef = w;
    // With 100 waits the routine is certainly still suspended when its object goes, so the
    // scheduler has to drop it rather than let it run out.
    w->StartCoroutine(w->EveryFrame(100));
    Frames(rt, 1);
    rt.Destroy(o);
    EXPECT_TRUE(objRef);  // still there until the end of the frame step
    Frames(rt, 1);
    EXPECT_FALSE(objRef);
    EXPECT_FALSE(waiterRef);
    EXPECT_EQ(rt.scheduler().Count(), 0u);
    // Destroy is the last thing the probe reports; an update logged after it would mean a
    // destroyed component was still being called.
    EXPECT_EQ(log.lines.back(), "p:destroy");
    Frames(rt, 5);  // nothing dangling runs
}

namespace {
// Destroys, from inside its own step, its object (and so itself) and another object at once,
// then reads its own fields.
class SelfDestroyer : public Component {
    ENGINE_COMPONENT(SelfDestroyer)
  public:
    Log* log = nullptr;
    GameObject* other = nullptr;
    // A string member, so reading it after the destruction needs the component itself to be still
    // in memory, not merely its address.
    std::string tag = "self";
    // The other object goes first, while its own update is still to come in this frame. The
    // runtime must keep this component alive until the function returns, because the last line
    // still reads its log and tag.
    void Update() override {
        runtime().DestroyImmediate(other);
        runtime().DestroyImmediate(gameObject());
        log->lines.push_back(tag + ":after");
    }
};
}  // namespace

TEST(Destroy, AStepThatDestroysItsOwnObjectAtOnceRunsToItsEndAndNothingGoneIsCalled) {
    Runtime rt;
    Log log;
    GameObject* o = rt.CreateObject("self");
    auto* d = o->AddComponent<SelfDestroyer>();
    d->log = &log;
    // Created after the destroyer, so its turn in the update pass comes later. That makes it the
    // object a loop over already collected components could still call by mistake.
    GameObject* later = rt.CreateObject("later");
    auto* u = later->AddComponent<UpdatingStepper>();
    u->log = &log;
    u->tag = "later";
    d->other = later;
    Ref<SelfDestroyer> ref = d;
    Frames(rt, 1);
    EXPECT_FALSE(ref);  // gone once its step returned
    // Exactly one line proves both that the step ran on past its own destruction and that it was
    // not called again. The two zero counts show that the other object lost its update and its
    // late step in the same frame.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "self:after"), 1);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "later:update"), 0);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "later:late"), 0);
    Frames(rt, 2);
}

TEST(Destroy, TweensOfDestroyedObjectsDieQuietly) {
    Runtime rt;
    GameObject* o = rt.CreateObject("moving");
    bool completed = false;
    // The tween lasts 30 frames and its object is destroyed after 2. The 60 frames that follow
    // pass its natural end, so a tween left running would have set the flag.
    tw::Move(o, {100, 0, 0}, 0.5f).OnComplete([&] { completed = true; });
    Frames(rt, 2);
    rt.Destroy(o);
    Frames(rt, 60);
    EXPECT_FALSE(completed);
    EXPECT_EQ(rt.tweens().ActiveCount(), 0);
}

TEST(Stages, LoadReplacesAllButSurvivorsAndIsSeenDoneAFrameLater) {
    Runtime rt;
    // The builder only describes the stage; its objects appear when a load runs it. The immediate
    // load does so inside the call, so fromA can be looked up straight afterwards.
    rt.resources().RegisterStage("A", [&rt](GameObject*) { rt.CreateObject("fromA"); });
    rt.resources().RegisterStage("B", [&rt](GameObject*) { rt.CreateObject("fromB"); });
    rt.LoadStageImmediate("A");
    GameObject* keep = rt.CreateObject("keeper");
    // Without this mark the keeper would go the way of fromA when stage B replaces stage A.
    rt.DontDestroyOnLoad(keep);
    ObjRef fromA = rt.Find("fromA");
    ASSERT_TRUE(fromA);

    auto op = rt.LoadStageAsync("B");
    EXPECT_FALSE(op->isDone);
    EXPECT_TRUE(fromA);  // nothing happens within the request's own frame
    Frames(rt, 1);
    EXPECT_TRUE(op->isDone);
    EXPECT_FALSE(fromA);
    EXPECT_NE(rt.Find("fromB"), nullptr);
    EXPECT_NE(rt.Find("keeper"), nullptr);
}

TEST(Copies, ReferencesInsideTheTreePointIntoTheCopy) {
    Runtime rt;
    GameObject* tpl = rt.CreateTemplateRoot("piece");
    GameObject* child = tpl->AddChild("child");
    auto* a = tpl->AddComponent<Probe>();
    auto* b = child->AddComponent<Probe>();
    GameObject* outside = rt.CreateObject("outside");
    // Parent to child, once as a component and once as an object. In the copy both must lead to
    // the copied child, or changing the copy would reach into the template.
    a->other = b;
    a->target = child;
    b->target = outside;  // leads out of the tree: stays as it is

    GameObject* copy = rt.Instantiate(tpl);
    auto* ca = copy->GetComponent<Probe>();
    GameObject* cchild = copy->FindChild("child");
    ASSERT_NE(cchild, nullptr);
    EXPECT_EQ(ca->other.get(), cchild->GetComponent<Probe>());
    EXPECT_EQ(ca->target.get(), cchild);
    EXPECT_EQ(cchild->GetComponent<Probe>()->target.get(), outside);
    EXPECT_NE(ca, a);
    // Instantiate has already woken the copy when it returns; no frame runs in this test.
    EXPECT_TRUE(ca->awoken());
    EXPECT_FALSE(a->awoken());  // templates never wake
}

TEST(Transforms, AnchorsPivotAndCanvasScaling) {
    Runtime rt(1440, 2560);
    GameObject* canvas = rt.CreateObject("canvas");
    canvas->AddComponent<Canvas>();
    GameObject* box = canvas->AddChild("box");
    box->transform().SetSizeDelta({100, 50});
    box->transform().SetAnchoredPosition({60, 30});
    // Centre of the screen plus 60 x 30 layout units at 2 px per unit.
    EXPECT_FLOAT_EQ(box->transform().position().x, 720 + 120);
    EXPECT_FLOAT_EQ(box->transform().position().y, 1280 + 60);

    GameObject* corner = canvas->AddChild("corner");
    // With anchor and pivot both at (1, 1) and no offset, the object's own corner sits on the
    // corner of the screen, so its position equals the full size, 1440 x 2560.
    corner->transform().SetAnchor({1, 1});
    corner->transform().SetPivot({1, 1});
    corner->transform().SetAnchoredPosition({0, 0});
    EXPECT_FLOAT_EQ(corner->transform().position().x, 1440);
    EXPECT_FLOAT_EQ(corner->transform().position().y, 2560);

    // Reparenting with the world placement kept.
    GameObject* holder = canvas->AddChild("holder");
    // A quarter turn and a half scale make the new parent's space differ from the old one, so
    // keeping the placement needs a real conversion and not a plain copy of the local values.
    holder->transform().SetLocalRotation(90);
    holder->transform().SetLocalScale({0.5f, 0.5f, 1});
    Vec3 before = box->transform().position();
    box->SetParent(holder, true);
    EXPECT_NEAR(box->transform().position().x, before.x, 1e-3);
    EXPECT_NEAR(box->transform().position().y, before.y, 1e-3);
    // The world scale was 2 from the canvas. Under a holder scaled by 0.5 the box needs a local
    // scale of 2 to stay there: 2 x 0.5 x 2 = 2.
    EXPECT_NEAR(box->transform().lossyScale().x, 2.f, 1e-5);
}

namespace {
// Accepts each pointer event type and notes them in arrival order. The list belongs to the test
// and is used unchecked, so it has to be set before any input is sent.
struct Catcher : Component, PointerHandler {
    ENGINE_COMPONENT(Catcher)
  public:
    std::vector<PointerEvent>* seen = nullptr;
    bool Handles(PointerEvent) const override { return true; }
    void OnPointer(PointerEvent t, PointerEventData&) override { seen->push_back(t); }
};

// A 200 x 200 image in the middle of its parent. The pointer tests press at (360, 640) to hit it
// and at (10, 10) to miss it.
GameObject* Box(GameObject* parent, const char* name, bool raycast) {
    GameObject* o = parent->AddChild(name);
    o->transform().SetSizeDelta({200, 200});
    o->AddComponent<Image>()->raycastTarget = raycast;
    return o;
}
}  // namespace

TEST(Pointer, DragBeginsOnlyAfterTenPixels) {
    Runtime rt;
    GameObject* canvas = rt.CreateObject("canvas");
    canvas->AddComponent<Canvas>();
    std::vector<PointerEvent> seen;
    Box(canvas, "box", true)->AddComponent<Catcher>()->seen = &seen;
    Frames(rt, 1);
    auto count = [&](PointerEvent t) { return std::count(seen.begin(), seen.end(), t); };
    rt.PointerDown({360, 640});
    // Nine pixels from the press, one short of the limit, so no drag yet. The next move, to 370,
    // makes it exactly ten: the limit itself already counts.
    rt.PointerMove({369, 640});
    Frames(rt, 1);
    EXPECT_EQ(count(PointerEvent::Down), 1);
    EXPECT_EQ(count(PointerEvent::BeginDrag), 0);
    rt.PointerMove({370, 640});
    Frames(rt, 1);
    EXPECT_EQ(count(PointerEvent::BeginDrag), 1);
    // The move that begins the drag also delivers the first Drag event, in the same frame.
    EXPECT_EQ(count(PointerEvent::Drag), 1);
    rt.PointerUp({370, 640});
    Frames(rt, 1);
    EXPECT_EQ(count(PointerEvent::EndDrag), 1);
    EXPECT_EQ(count(PointerEvent::Up), 1);
}

TEST(Pointer, ViewThatDoesNotCatchLetsEventsThroughToTheOneBelow) {
    Runtime rt;
    GameObject* canvas = rt.CreateObject("canvas");
    canvas->AddComponent<Canvas>();
    std::vector<PointerEvent> below, above;
    Box(canvas, "below", true)->AddComponent<Catcher>()->seen = &below;
    // Its catcher would take any event, but its image is not a raycast target, so the hit test
    // passes over it to the box below.
    GameObject* top = Box(canvas, "above", false);  // drawn later: on top
    top->AddComponent<Catcher>()->seen = &above;
    Frames(rt, 1);
    EXPECT_EQ(rt.events().Raycast({360, 640})->name, "below");
    rt.PointerDown({360, 640});
    Frames(rt, 1);
    EXPECT_EQ(std::count(below.begin(), below.end(), PointerEvent::Down), 1);
    EXPECT_TRUE(above.empty());

    // Turning the flag on is enough: the very next raycast, with no frame between, finds the upper
    // box.
    top->GetComponent<Image>()->raycastTarget = true;
    EXPECT_EQ(rt.events().Raycast({360, 640})->name, "above");
    EXPECT_EQ(rt.events().Raycast({10, 10}), nullptr);
}

TEST(Pointer, ClickNeedsPressAndReleaseOnTheSameButton) {
    Runtime rt;
    GameObject* canvas = rt.CreateObject("canvas");
    canvas->AddComponent<Canvas>();
    int clicks = 0;
    GameObject* b = Box(canvas, "button", true);
    b->AddComponent<Button>()->AddListener([&] { ++clicks; });
    Frames(rt, 1);
    rt.PointerDown({360, 640});
    // Moved by 5 px on each axis but still on the button, so it counts as a click. The second
    // release, at (10, 10), lies outside and leaves the count at 1.
    rt.PointerUp({365, 645});
    Frames(rt, 1);
    EXPECT_EQ(clicks, 1);
    rt.PointerDown({360, 640});
    rt.PointerUp({10, 10});
    Frames(rt, 1);
    EXPECT_EQ(clicks, 1);
}

TEST(Lifecycle, ActivatedDuringALayoutBuildWakesWithTheBatch) {
    Runtime rt;
    Log log;
    GameObject* o = InactiveProbe(rt, log, "late");
    {
        Runtime::AwakeGuard guard(rt);
        // Activation normally wakes an object inside this call; under the guard it joins the
        // objects waiting for the guard to end.
        o->SetActive(true);
        EXPECT_TRUE(log.lines.empty());
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"late:awake", "late:enable"}));
}

TEST(Lifecycle, DestroyedWhileALayoutOrACopyIsBuiltNeverWakes) {
    Runtime rt;
    Log log;
    GameObject* tpl = rt.CreateTemplateRoot("tpl");
    // The template carries a log so that a copy which did wake would betray itself with a "copy:"
    // line.
    tpl->AddComponent<Probe>()->log = &log;
    tpl->GetComponent<Probe>()->tag = "copy";
    auto probe = [&](const std::string& tag) {
        GameObject* o = rt.CreateObject(tag);
        auto* p = o->AddComponent<Probe>();
        p->log = &log;
        p->tag = tag;
        return o;
    };
    // Objects made while a stage is built wake only when the build is over. Each one except "kept"
    // is destroyed before that: at once, by request, through its parent, or as a copy. The exact
    // list after the load shows that a mere request for destruction already rules out waking.
    rt.resources().RegisterStage("Built", [&](GameObject*) {
        probe("kept");
        rt.DestroyImmediate(probe("now"));
        rt.Destroy(probe("later"));
        GameObject* child = probe("parent")->AddChild("child");
        auto* c = child->AddComponent<Probe>();
        c->log = &log;
        c->tag = "child";
        // Only the parent is named, yet the child's probe must stay silent too: the request covers
        // the whole subtree.
        rt.Destroy(child->parent());
        rt.DestroyImmediate(rt.Instantiate(tpl));
        ObjRef copy = rt.Instantiate(tpl);
        rt.Destroy(copy.get());
    });
    rt.LoadStageImmediate("Built");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"kept:awake", "kept:enable"}));
    Frames(rt, 2);
    EXPECT_EQ(rt.Find("later"), nullptr);
    EXPECT_EQ(rt.Find("parent"), nullptr);
    EXPECT_EQ(log.lines.back(), "kept:update");
}

TEST(Runtimes, TheCurrentOneIsTheNewestAliveWhateverOrderTheyEndIn) {
    auto first = std::make_unique<Runtime>();
    auto second = std::make_unique<Runtime>();
    EXPECT_EQ(&Runtime::Current(), second.get());
    // Ending a runtime that is not the current one must leave the current one alone. When the
    // third ends, the current one falls back to the second, since the first is already gone.
    first.reset();
    EXPECT_EQ(&Runtime::Current(), second.get());
    auto third = std::make_unique<Runtime>();
    third.reset();
    EXPECT_EQ(&Runtime::Current(), second.get());
    second.reset();
    EXPECT_FALSE(Runtime::HasCurrent());
}

// Moving one object to either end of its siblings keeps the others in their order, among a
// parent's children and among the roots alike.
TEST(Siblings, FirstAndLastMoveOneAndKeepTheRestInOrder) {
    Runtime rt;
    GameObject* parent = rt.CreateObject("parent");
    std::vector<GameObject*> kids;
    for (const char* n : {"a", "b", "c", "d"}) kids.push_back(rt.CreateObject(n, parent));
    auto order = [](const std::vector<std::shared_ptr<GameObject>>& v) {
        std::string s;
        for (auto& c : v) s += c->name;
        return s;
    };
    struct Step {
        // Index into kids, which keeps the order of creation: 1 is always b, wherever b stands
        // among its siblings by then.
        int which;
        bool last;
        const char* after;
    };
    // Each step starts from the result of the one before: abcd with b sent last gives acdb, then d
    // sent first gives dacb. The third and fourth steps move a child already at that end and must
    // change nothing.
    const Step steps[] = {{1, true, "acdb"},  {3, false, "dacb"}, {1, true, "dacb"},
                          {3, false, "dacb"}, {0, false, "adcb"}, {2, true, "adbc"}};
    for (const Step& s : steps) {
        if (s.last)
            kids[s.which]->SetAsLastSibling();
        else
            kids[s.which]->SetAsFirstSibling();
        EXPECT_EQ(order(parent->children()), s.after);
    }
    // The stored index of each child has to agree with its place in the list after all those
    // moves.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(parent->children()[static_cast<std::size_t>(i)]->GetSiblingIndex(), i);

    GameObject* x = rt.CreateObject("x");
    GameObject* y = rt.CreateObject("y");
    x->SetAsLastSibling();
    EXPECT_GT(x->GetSiblingIndex(), y->GetSiblingIndex());
    x->SetAsFirstSibling();
    EXPECT_EQ(x->GetSiblingIndex(), 0);
    // Moving x to the front of the roots shifts the others back but keeps parent ahead of y, as
    // they were created.
    EXPECT_GT(y->GetSiblingIndex(), parent->GetSiblingIndex());
}

// Moving several children to the end at once leaves the order that moving each in turn does,
// whatever the list: in any order, with repeats, with objects that are not children.
TEST(Siblings, SeveralMovedToTheEndAtOnceAsIfOneAfterAnother) {
    // A fixed seed gives the same 200 rounds on each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        Runtime rt;
        GameObject* once = rt.CreateObject("once");
        GameObject* each = rt.CreateObject("each");
        GameObject* stranger = rt.CreateObject("stranger");
        const int n = 1 + static_cast<int>(rng() % 12);
        std::vector<GameObject*> a, b;
        for (int i = 0; i < n; ++i) {
            a.push_back(rt.CreateObject(std::string(1, static_cast<char>('a' + i)), once));
            b.push_back(rt.CreateObject(std::string(1, static_cast<char>('a' + i)), each));
        }
        std::vector<GameObject*> list;
        // Lists hold 0 to 7 entries, so empty ones and ones longer than the number of children
        // both come up.
        for (int k = static_cast<int>(rng() % 8); k > 0; --k) {
            const int i = static_cast<int>(rng() % n);
            list.push_back(rng() % 9 == 0 ? stranger : a[i]);
            // The second family is the model: it makes the same moves one at a time. With repeats
            // the last mention decides: abc with the list a, b, a goes bca, cab, cba. The stranger
            // is skipped here, as the batch call must skip it.
            if (list.back() != stranger) b[i]->SetAsLastSibling();
        }
        once->MoveChildrenToEnd(list);
        std::string got, want;
        for (auto& c : once->children()) got += c->name;
        for (auto& c : each->children()) want += c->name;
        ASSERT_EQ(got, want) << "round " << round;
    }
}
