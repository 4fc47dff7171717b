/*
 * Drives a horizontal list of five pages through drags and checks which page it snaps to, when it
 * reports the change and how it moves there. List builds the scene and records each end callback
 * together with the content's position at that moment. Most tests call the drag handlers directly
 * and then run frames until the snap is over; the last one sends pointer events through the
 * runtime. Pages run to the left, so with a width of 3600 page -2 lies at x = -1440, and a snap
 * ends between 0 and -4.
 */
#include "shell/snap_scroll_rect.h"

#include <gtest/gtest.h>

#include <vector>

#include "../support/frames.h"
#include "engine/runtime.h"

namespace {

using testsupport::Frames;

struct List {
    engine::Runtime rt{720, 1280};
    engine::GameObject* view = nullptr;
    engine::GameObject* content = nullptr;
    SnapScrollRect* snap = nullptr;
    int calls = 0;
    std::vector<float> xAtCall;

    explicit List(float width) {
        view = rt.CreateObject("View");
        view->transform().SetSizeDelta({720, 480});
        view->transform().SetAnchoredPosition({360, 640});
        view->AddComponent<engine::Image>()->SetColor(engine::Color(1, 1, 1, 0));
        snap = view->AddComponent<SnapScrollRect>();
        content = view->AddChild("Content");
        // Anchored and pivoted on the left edge, the content has x = 0 on the first page, and x is
        // the page index times the page width.
        content->transform().SetAnchors({0, 0.5f}, {0, 0.5f});
        content->transform().SetPivot({0, 0.5f});
        content->transform().SetSizeDelta({width, 480});
        snap->content = content;
        // The callback holds this object's address, so a List has to stay where it was built.
        snap->SetEndCallBack([this] {
            ++calls;
            xAtCall.push_back(X());
        });
    }
    float X() const { return content->transform().anchoredPosition().x; }
    // The list's own handlers, as the event system calls them, with the content moved by dx.
    void Drag(float dx) {
        engine::PointerEventData d;
        d.position = {400, 640};
        snap->OnBeginDrag(d);
        d.position = {400 + dx, 640};
        snap->OnDrag(d);
        snap->OnEndDrag(d);
    }
    // Twenty frames are a third of a second, just more than the 0.3 s of a snap.
    void Settle() { Frames(rt, 20); }
};

TEST(SnapScrollRect, SnapsToThePageTheDragAsksFor) {
    struct Case {
        const char* what;
        int startPage;
        float drag;
        int index;
        float x;
    };
    // A drag of more than 30 turns a page even when rounding would not: -31 / 720 rounds to 0, yet
    // the index becomes -1. Longer drags go to the nearest page, with halves to even: -1800 / 720
    // is -2.5 and gives -2.
    const Case cases[] = {
        {"25 left springs back", 0, -25, 0, 0},
        {"30 left is not enough", -2, -30, -2, -1440},
        {"31 left turns one page", 0, -31, -1, -720},
        {"25 right springs back", -1, 25, -1, -720},
        {"31 right turns back one page", -1, 31, 0, 0},
        {"far left goes to the nearest page", 0, -2000, -3, -2160},
        {"a half page rounds to the even page", 0, -1800, -2, -1440},
        {"a half page back rounds to the even page", -4, 1080, -2, -1440},
        {"left of the last page stays there", -4, -100, -4, -2880},
        {"far past the last page stays there", -3, -5000, -4, -2880},
        {"right of the first page stays there", 0, 100, 0, 0},
        {"far right of the first page stays there", -2, 9000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List l(3600);
        l.snap->SetIndex(c.startPage);
        ASSERT_EQ(l.X(), 720.f * c.startPage);
        // SetIndex fires the callback too, so the record is cleared before the drag that is being
        // measured.
        l.calls = 0;
        l.xAtCall.clear();
        l.Drag(c.drag);
        EXPECT_EQ(l.snap->Index, c.index);
        // Told at the start of the snap, before the content has moved back.
        ASSERT_EQ(l.calls, 1);
        EXPECT_EQ(l.xAtCall[0], 720.f * c.startPage + c.drag);
        l.Settle();
        EXPECT_EQ(l.X(), c.x);
    }
}

TEST(SnapScrollRect, TheSnapTakesThreeTenthsOfASecondEasingOut) {
    List l(3600);
    l.Drag(-100);
    Frames(l.rt, 9);  // 0.15 s: OutQuad is three quarters of the way
    EXPECT_NEAR(l.X(), -100 + (-720 + 100) * 0.75f, 2);
    Frames(l.rt, 9);
    EXPECT_EQ(l.X(), -720);
}

TEST(SnapScrollRect, SetIndexIsUnclampedAndExactWhileASnapUsesWholePages) {
    // A fifth of 3602 is 720.4. SetIndex places the content at that exact value, while a snap cuts
    // the page to 720 pixels.
    List l(3602);
    l.snap->SetIndex(-1);
    EXPECT_FLOAT_EQ(l.X(), -720.4f);
    EXPECT_EQ(l.calls, 1);
    l.snap->SetIndex(0);
    l.Drag(-100);
    l.Settle();
    EXPECT_EQ(l.X(), -720);

    // SetIndex accepts a page beyond the last; the next drag, however short, brings the index back
    // to -4.
    l.snap->SetIndex(-7);
    EXPECT_EQ(l.snap->Index, -7);
    EXPECT_FLOAT_EQ(l.X(), -3602.f * 7 / 5);
    l.Drag(-10);  // too short to turn a page: only the clamp applies
    EXPECT_EQ(l.snap->Index, -4);
}

TEST(SnapScrollRect, ADragDuringASnapStopsItWhereItStands) {
    List l(3600);
    l.Drag(-100);
    Frames(l.rt, 5);
    float midway = l.X();
    engine::PointerEventData d;
    d.position = {400, 640};
    l.snap->OnBeginDrag(d);
    // Longer than the rest of the snap would take, so a tween still running would have moved the
    // content.
    Frames(l.rt, 30);
    EXPECT_EQ(l.X(), midway);
    EXPECT_EQ(l.snap->oldAnchored.x, midway);
}

TEST(SnapScrollRect, ASetIndexDuringASnapIsNotUndone) {
    List l(3600);
    l.Drag(-100);
    Frames(l.rt, 5);
    l.snap->SetIndex(-3);
    l.Settle();
    EXPECT_EQ(l.X(), -2160);
}

TEST(SnapScrollRect, ContentNarrowerThanFivePagesDoesNotBreakTheSnap) {
    // A fifth of 3 is zero whole pixels, so the nearest page cannot be found by dividing. The drag
    // still turns one page, and page -1 lies at 0 like the others.
    List l(3);
    l.Drag(-100);
    l.Settle();
    EXPECT_EQ(l.snap->Index, -1);
    EXPECT_EQ(l.X(), 0);
}

TEST(SnapScrollRect, RealPointerDragsTurnPages) {
    List l(3600);
    // The drag begins 10 pixels from the press; the content follows from there.
    auto drag = [&](float from, float to) {
        l.rt.PointerDown({from, 640});
        Frames(l.rt, 1);
        float dir = to < from ? -1.f : 1.f;
        l.rt.PointerMove({from + 10 * dir, 640});
        Frames(l.rt, 1);
        l.rt.PointerMove({to, 640});
        Frames(l.rt, 1);
        l.rt.PointerUp({to, 640});
        Frames(l.rt, 1);
        l.Settle();
    };
    drag(600, 500);
    EXPECT_EQ(l.snap->Index, -1);
    EXPECT_EQ(l.X(), -720);
    drag(600, 580);  // 10 past the start of the drag
    EXPECT_EQ(l.X(), -720);
    // The content follows for 190 pixels, from -720 to -530. The nearest page would still be -1;
    // passing the 30 pixel limit is what turns it back to 0.
    drag(100, 300);
    EXPECT_EQ(l.snap->Index, 0);
    EXPECT_EQ(l.X(), 0);
}

}  // namespace
