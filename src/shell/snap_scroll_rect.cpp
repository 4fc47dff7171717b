#include "shell/snap_scroll_rect.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kThreshold = 30;  // layout units a drag must cover to turn the page
constexpr float kSnapTime = 0.3f;

// Halves go to the even neighbour; the result stays far inside the range of a page index.
long long RoundHalfEven(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::clamp(v, -1e9, 1e9);
    double f = std::floor(v);
    double rest = v - f;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(f, 2.0) != 0)) f += 1;
    return static_cast<long long>(f);
}
}  // namespace

void SnapScrollRect::OnBeginDrag(engine::PointerEventData& d) {
    // A drag that starts during a snap takes the content where it stands; the snap would
    // otherwise pull it away from under the finger.
    _tween.Kill(false);
    engine::ScrollRect::OnBeginDrag(d);
    if (engine::GameObject* c = content.get()) oldAnchored = c->transform().anchoredPosition();
}

void SnapScrollRect::OnEndDrag(engine::PointerEventData& d) {
    engine::ScrollRect::OnEndDrag(d);
    engine::GameObject* c = content.get();
    if (!c) return;
    engine::RectTransform& t = c->transform();
    const float width = t.Size().x;
    const int page = std::isfinite(width) && std::abs(width) < 1e9f
                         ? static_cast<int>(width) / PAGES
                         : 0;
    const float x = t.anchoredPosition().x;
    const float moved = oldAnchored.x - x;
    auto nearest = [&] { return page != 0 ? RoundHalfEven(x / static_cast<float>(page)) : 0LL; };
    // Wide enough for an index set from outside without a clamp.
    long long index = Index;
    if (moved > kThreshold) {
        index -= 1;
        index = std::min(nearest(), index);
    } else if (moved < -kThreshold) {
        index += 1;
        index = std::max(nearest(), index);
    }
    Index = static_cast<int>(std::clamp(index, static_cast<long long>(1 - PAGES), 0LL));
    _tween.Kill(false);
    _tween = engine::tw::AnchorPosX(c, static_cast<float>(page * Index), kSnapTime)
                 .SetEase(engine::Ease::OutQuad);
    if (_callBack) _callBack();
}

void SnapScrollRect::SetIndex(int index) {
    Index = index;
    if (engine::GameObject* c = content.get()) {
        // A jump: a snap still running would carry the content back.
        _tween.Kill(false);
        engine::RectTransform& t = c->transform();
        float width = t.Size().x;
        t.SetAnchoredPosition({width * static_cast<float>(index) / PAGES, t.anchoredPosition().y});
    }
    if (_callBack) _callBack();
}
