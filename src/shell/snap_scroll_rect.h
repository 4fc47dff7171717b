#pragma once
// A horizontal list of five pages that snaps to a page at the end of every drag.
#include <functional>

#include "engine/tween_shortcuts.h"
#include "engine/views.h"

class SnapScrollRect : public engine::ScrollRect {
    ENGINE_COMPONENT(SnapScrollRect)
public:
    using CallBack = std::function<void()>;
    static constexpr int PAGES = 5;

    SnapScrollRect() = default;
    // A copy starts without the original's callback and snap.
    SnapScrollRect(const SnapScrollRect& o)
        : engine::ScrollRect(o), Index(o.Index), oldAnchored(o.oldAnchored) {}

private:
    CallBack _callBack;

public:
    // 0 is the first page; the pages go to -4 as the content moves left.
    int Index = 0;
    engine::Vec3 oldAnchored;

    void SetEndCallBack(CallBack callBack) { _callBack = std::move(callBack); }
    void SetIndex(int index);

    void OnBeginDrag(engine::PointerEventData& d) override;
    void OnEndDrag(engine::PointerEventData& d) override;

private:
    engine::TweenHandle _tween;
};
