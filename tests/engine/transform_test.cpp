// World matrices cached per object: what a change makes stale, and what it leaves alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/views.h"

using namespace engine;

namespace {

// The world matrix from the placement values alone, with nothing cached.
Affine Uncached(const RectTransform& t) {
    // Multiplies up through the parents at every call, so it costs a full climb but cannot be
    // stale. That makes it the yardstick for the cached matrices.
    const RectTransform* p = t.parent();
    return p ? Uncached(*p) * t.LocalToParent() : t.LocalToParent();
}

// Compares the cached matrix of the object, and of everything below it, with one worked out anew.
// A failure carries the object's name, which tells how far down a change failed to reach.
void ExpectFresh(GameObject* o) {
    const Affine want = Uncached(o->transform());
    const Affine& got = o->transform().LocalToWorld();
    EXPECT_FLOAT_EQ(got.a, want.a) << o->name;
    EXPECT_FLOAT_EQ(got.b, want.b) << o->name;
    EXPECT_FLOAT_EQ(got.c, want.c) << o->name;
    EXPECT_FLOAT_EQ(got.d, want.d) << o->name;
    EXPECT_FLOAT_EQ(got.tx, want.tx) << o->name;
    EXPECT_FLOAT_EQ(got.ty, want.ty) << o->name;
    for (auto& ch : o->children()) ExpectFresh(ch.get());
}

// Fills the cache of a whole subtree. A change can only leave a stale matrix behind where one was
// cached before, so without this the tests could pass without testing anything.
void Warm(GameObject* o) {
    o->transform().LocalToWorld();
    for (auto& ch : o->children()) Warm(ch.get());
}

// The counter belongs to the class and not to a runtime, so it keeps growing from test to test;
// only differences between two readings mean something.
std::uint64_t Recomputes() { return RectTransform::worldRecomputations(); }

// canvas / parent / {corner (anchored top right), stretch (fills parent) / deep (anchored
// bottom left)}, and canvas / other.
struct Tree {
    // Declared ahead of the object pointers because the constructor builds everything in it. At
    // this size one layout unit is 2 pixels.
    Runtime rt{1440, 2560};
    GameObject* canvas;
    GameObject* parent;
    GameObject* corner;
    GameObject* stretch;
    GameObject* deep;
    GameObject* other;

    Tree() {
        canvas = rt.CreateObject("canvas");
        canvas->AddComponent<Canvas>();
        parent = canvas->AddChild("parent");
        parent->transform().SetSizeDelta({200, 100});
        parent->transform().SetAnchoredPosition({-50, 20});
        corner = parent->AddChild("corner");
        corner->transform().SetAnchor({1, 1});
        corner->transform().SetPivot({1, 1});
        corner->transform().SetSizeDelta({20, 20});
        stretch = parent->AddChild("stretch");
        stretch->transform().SetAnchors({0, 0}, {1, 1});
        stretch->transform().SetSizeDelta({-10, -10});
        deep = stretch->AddChild("deep");
        deep->transform().SetAnchor({0, 0});
        deep->transform().SetAnchoredPosition({5, 5});
        other = canvas->AddChild("other");
        other->transform().SetAnchoredPosition({100, -300});
        other->transform().SetLocalRotation(30);
        // Done last, so every test starts with all six matrices cached and counts only what its
        // own change causes.
        Warm(canvas);
    }
};

}  // namespace

TEST(WorldMatrices, EveryChangeLeavesNoStaleMatrixBelowIt) {
    // One kind of change with the name it is reported under. It gets the whole tree, since some
    // changes need a second object, the runtime or the screen.
    struct Case {
        const char* what;
        std::function<void(Tree&)> change;
    };
    const Case cases[] = {
        {"anchored position", [](Tree& t) { t.parent->transform().SetAnchoredPosition({70, -40}); }},
        {"local position", [](Tree& t) { t.parent->transform().SetLocalPosition({1, 2, 3}); }},
        {"world position", [](Tree& t) { t.stretch->transform().SetPosition({300, 400, 0}); }},
        {"rotation", [](Tree& t) { t.parent->transform().SetLocalRotation(45); }},
        {"world rotation", [](Tree& t) { t.stretch->transform().SetRotation(-60); }},
        {"scale", [](Tree& t) { t.parent->transform().SetLocalScale({2, 0.5f, 1}); }},
        {"pivot", [](Tree& t) { t.parent->transform().SetPivot({0, 1}); }},
        {"anchors", [](Tree& t) { t.parent->transform().SetAnchors({0.2f, 0.2f}, {0.8f, 0.4f}); }},
        {"size", [](Tree& t) { t.parent->transform().SetSizeDelta({500, 300}); }},
        {"size two levels up", [](Tree& t) { t.canvas->transform().SetSizeDelta({1000, 900}); }},
        {"set size", [](Tree& t) { t.stretch->transform().SetSize({40, 40}); }},
        {"copied values", [](Tree& t) { t.parent->transform().CopyValuesFrom(t.other->transform()); }},
        {"reparent keeping world", [](Tree& t) { t.stretch->SetParent(t.other, true); }},
        {"reparent keeping local", [](Tree& t) { t.stretch->SetParent(t.other, false); }},
        {"to the top", [](Tree& t) { t.parent->SetParent(nullptr, false); }},
        {"deactivated and back", [](Tree& t) {
             // The position changes while the object is off, and this must mark the matrices stale
             // just as it would on an active one.
             t.parent->SetActive(false);
             t.parent->transform().SetAnchoredPosition({0, 0});
             t.parent->SetActive(true);
         }},
        {"sibling order", [](Tree& t) {
             t.corner->SetAsLastSibling();
             t.parent->SetAsLastSibling();
         }},
        {"screen resized", [](Tree& t) { t.rt.SetScreenSize(720, 1600); }},
        {"destroyed child", [](Tree& t) {
             t.rt.DestroyImmediate(t.corner);
             // The pointer would dangle; the walk over the children no longer meets the object.
             t.corner = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so that staleness left by one change can't be mended or hidden
        // by the next.
        Tree t;
        c.change(t);
        // Starts from the roots and not from the canvas, because "to the top" makes the parent a
        // root of its own, out of the canvas's reach.
        for (auto& r : t.rt.roots()) ExpectFresh(r.get());
    }
}

TEST(WorldMatrices, MovingAParentMovesItsChildren) {
    Tree t;
    // Positions are kept as values, so they still hold the old place once the matrices have been
    // worked out again.
    const Vec3 corner = t.corner->transform().position();
    const Vec3 deep = t.deep->transform().position();
    t.parent->transform().SetAnchoredPosition(t.parent->transform().anchoredPosition() +
                                              Vec2{30, -10});
    // Two screen pixels per layout unit.
    EXPECT_FLOAT_EQ(t.corner->transform().position().x, corner.x + 60);
    EXPECT_FLOAT_EQ(t.corner->transform().position().y, corner.y - 20);
    EXPECT_FLOAT_EQ(t.deep->transform().position().x, deep.x + 60);
    EXPECT_FLOAT_EQ(t.deep->transform().position().y, deep.y - 20);

    t.parent->transform().SetLocalRotation(180);
    const Vec3 centre = t.parent->transform().position();
    const Vec3 turned = t.corner->transform().position();
    // The top-right corner, 100 x 50 units from the centre, now lies bottom left of it.
    EXPECT_NEAR(turned.x, centre.x - 200, 1e-3);
    EXPECT_NEAR(turned.y, centre.y - 100, 1e-3);
}

TEST(WorldMatrices, ResizingAParentMovesItsAnchoredChildrenButNotItself) {
    Tree t;
    const Vec3 parent = t.parent->transform().position();
    const Vec3 corner = t.corner->transform().position();
    const Vec3 deep = t.deep->transform().position();
    // Read after the three positions above, so that nothing those reads might compute is counted.
    const auto before = Recomputes();
    t.parent->transform().SetSizeDelta({300, 160});  // 50 and 30 units more on each side
    EXPECT_FLOAT_EQ(t.parent->transform().position().x, parent.x);
    EXPECT_FLOAT_EQ(t.corner->transform().position().x, corner.x + 100);
    EXPECT_FLOAT_EQ(t.corner->transform().position().y, corner.y + 60);
    // The stretched child grew with it, so what hangs on its bottom-left corner moved too.
    EXPECT_FLOAT_EQ(t.deep->transform().position().x, deep.x - 100);
    EXPECT_FLOAT_EQ(t.deep->transform().position().y, deep.y - 60);
    // Corner and deep were each read twice yet count once. Stretch was not read at all but counts,
    // because the matrix of deep is built on it.
    EXPECT_EQ(Recomputes() - before, 3u) << "corner, stretch and deep; the parent stays";
}

TEST(WorldMatrices, ASiblingsMoveRecomputesNothingOfTheOther) {
    Tree t;
    auto before = Recomputes();
    t.other->transform().SetAnchoredPosition({0, 0});
    // Reads all six matrices, so anything marked stale without need would add to the count.
    Warm(t.canvas);
    EXPECT_EQ(Recomputes() - before, 1u) << "only the moved object";

    before = Recomputes();
    t.corner->transform().SetLocalScale({3, 3, 1});
    Warm(t.canvas);
    EXPECT_EQ(Recomputes() - before, 1u) << "stretch and deep are the corner's siblings";

    before = Recomputes();
    // Each setter is given the value it already holds, the screen gets the size it was built with,
    // and a plain frame is run. None of these may mark a matrix stale.
    t.parent->transform().SetAnchoredPosition(t.parent->transform().anchoredPosition());
    t.other->transform().SetLocalRotation(t.other->transform().localRotation());
    t.rt.SetScreenSize(1440, 2560);
    t.rt.Frame(1.0 / 60);
    Warm(t.canvas);
    EXPECT_EQ(Recomputes() - before, 0u) << "setting what is already there changes nothing";
}

TEST(WorldMatrices, CopiesGetTheirOwnMatrices) {
    Tree t;
    // The copy goes under a parent that is turned by 30 degrees and keeps its world placement. Its
    // local values come out of a calculation, hence the tolerance in the checks below.
    GameObject* copy = t.rt.Instantiate(t.parent, t.other, true);
    EXPECT_NEAR(copy->transform().position().x, t.parent->transform().position().x, 1e-3);
    EXPECT_NEAR(copy->transform().position().y, t.parent->transform().position().y, 1e-3);
    // Moves the new parent, so the copy must follow while the original, under another parent,
    // stays put.
    t.other->transform().SetAnchoredPosition({-200, 0});
    ExpectFresh(t.canvas);
    const Vec3 original = t.parent->transform().position();
    copy->transform().SetAnchoredPosition({0, 0});
    // Compared exactly: moving the copy must not touch the original's matrix, not even by
    // rounding.
    EXPECT_EQ(t.parent->transform().position().x, original.x);
    ExpectFresh(t.canvas);
}
