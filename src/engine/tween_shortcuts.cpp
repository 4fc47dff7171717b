#include "engine/tween_shortcuts.h"

#include <cmath>

#include "engine/runtime.h"

namespace engine::tw {

namespace {

TweenEngine& Engine() { return Runtime::Current().tweens(); }

// Getter and setter on an object that must still exist when the tween touches it: the tween is
// owned by the object, so it dies before either can run on a destroyed one.
template <class T, class Get, class Set>
TweenHandle OnObject(GameObject* o, T to, float duration, Get get, Set set) {
    if (!o) return {};
    std::weak_ptr<GameObject> weak = o->weak_from_this();
    TweenHandle h = Engine().To<T>([weak, get] { return get(weak.lock().get()); },
                                   [weak, set](T v) { set(weak.lock().get(), v); }, to, duration);
    h.SetTarget(o).SetOwner(o);
    return h;
}

// Keyed by the view, owned by its object (a view lives exactly as long as its object).
template <class T, class Get, class Set>
TweenHandle OnGraphic(Graphic* g, T to, float duration, Get get, Set set) {
    if (!g || !g->gameObject()) return {};
    std::weak_ptr<Component> weak = g->weak_from_this();
    auto cast = [](const std::weak_ptr<Component>& w) {
        return static_cast<Graphic*>(w.lock().get());
    };
    TweenHandle h = Engine().To<T>([weak, get, cast] { return get(cast(weak)); },
                                   [weak, set, cast](T v) { set(cast(weak), v); }, to, duration);
    h.SetTarget(g).SetOwner(g->gameObject());
    return h;
}

// The current angle shifted by whole turns to lie within half a turn of the target.
float Nearest(float current, float target) {
    float d = std::fmod(target - current, 360.f);
    if (d > 180.f) d -= 360.f;
    if (d < -180.f) d += 360.f;
    return target - d;
}

}  // namespace

TweenHandle Move(GameObject* o, Vec3 to, float duration) {
    return OnObject<Vec3>(
        o, to, duration, [](GameObject* g) { return g->transform().position(); },
        [](GameObject* g, Vec3 v) { g->transform().SetPosition(v); });
}

TweenHandle LocalMove(GameObject* o, Vec3 to, float duration) {
    return OnObject<Vec3>(
        o, to, duration, [](GameObject* g) { return g->transform().localPosition(); },
        [](GameObject* g, Vec3 v) { g->transform().SetLocalPosition(v); });
}

TweenHandle LocalMoveX(GameObject* o, float to, float duration) {
    return OnObject<float>(
        o, to, duration, [](GameObject* g) { return g->transform().localPosition().x; },
        [](GameObject* g, float v) {
            Vec3 p = g->transform().localPosition();
            g->transform().SetLocalPosition({v, p.y, p.z});
        });
}

TweenHandle LocalMoveY(GameObject* o, float to, float duration) {
    return OnObject<float>(
        o, to, duration, [](GameObject* g) { return g->transform().localPosition().y; },
        [](GameObject* g, float v) {
            Vec3 p = g->transform().localPosition();
            g->transform().SetLocalPosition({p.x, v, p.z});
        });
}

TweenHandle Scale(GameObject* o, Vec3 to, float duration) {
    return OnObject<Vec3>(
        o, to, duration, [](GameObject* g) { return g->transform().localScale(); },
        [](GameObject* g, Vec3 v) { g->transform().SetLocalScale(v); });
}

TweenHandle Scale(GameObject* o, float to, float duration) {
    return Scale(o, Vec3{to, to, to}, duration);
}

TweenHandle Rotate(GameObject* o, float toZ, float duration, RotateMode mode) {
    return OnObject<float>(
        o, toZ, duration,
        [mode, toZ](GameObject* g) {
            float cur = g->transform().rotation();
            return mode == RotateMode::Fast ? Nearest(cur, toZ) : cur;
        },
        [](GameObject* g, float v) { g->transform().SetRotation(v); });
}

TweenHandle LocalRotate(GameObject* o, float toZ, float duration, RotateMode mode) {
    return OnObject<float>(
        o, toZ, duration,
        [mode, toZ](GameObject* g) {
            float cur = g->transform().localRotation();
            return mode == RotateMode::Fast ? Nearest(cur, toZ) : cur;
        },
        [](GameObject* g, float v) { g->transform().SetLocalRotation(v); });
}

TweenHandle SizeDelta(GameObject* o, Vec2 to, float duration) {
    return OnObject<Vec2>(
        o, to, duration, [](GameObject* g) { return g->transform().sizeDelta(); },
        [](GameObject* g, Vec2 v) { g->transform().SetSizeDelta(v); });
}

TweenHandle AnchorPos(GameObject* o, Vec2 to, float duration) {
    return OnObject<Vec2>(
        o, to, duration, [](GameObject* g) { return g->transform().anchoredPosition(); },
        [](GameObject* g, Vec2 v) { g->transform().SetAnchoredPosition(v); });
}

TweenHandle AnchorPosX(GameObject* o, float to, float duration) {
    return OnObject<float>(
        o, to, duration, [](GameObject* g) { return g->transform().anchoredPosition().x; },
        [](GameObject* g, float v) {
            Vec2 p = g->transform().anchoredPosition();
            g->transform().SetAnchoredPosition({v, p.y});
        });
}

TweenHandle Color(Graphic* g, engine::Color to, float duration) {
    return OnGraphic<engine::Color>(
        g, to, duration, [](Graphic* x) { return x->color(); },
        [](Graphic* x, engine::Color c) { x->SetColor(c); });
}

TweenHandle Fade(Graphic* g, float alpha, float duration) {
    return OnGraphic<float>(
        g, alpha, duration, [](Graphic* x) { return x->color().a; },
        [](Graphic* x, float a) { x->SetAlpha(a); });
}

// Without an owner nothing would ever stop them: nothing starts.
TweenHandle Number(GameObject* owner, std::function<int()> get, std::function<void(int)> set,
                   int to, float duration) {
    if (!owner) return {};
    TweenHandle h = Engine().To<int>(std::move(get), std::move(set), to, duration);
    h.SetOwner(owner);
    return h;
}

TweenHandle Float(GameObject* owner, std::function<float()> get, std::function<void(float)> set,
                  float to, float duration) {
    if (!owner) return {};
    TweenHandle h = Engine().To<float>(std::move(get), std::move(set), to, duration);
    h.SetOwner(owner);
    return h;
}

SequenceHandle Sequence(GameObject* owner) {
    if (!owner) return {};
    SequenceHandle s = Engine().Sequence();
    s.SetOwner(owner);
    return s;
}

int KillAllOf(GameObject* o, bool complete) {
    if (!o) return 0;
    int n = Engine().Kill(o, complete);
    for (auto& c : o->components()) n += Engine().Kill(c.get(), complete);
    return n;
}

}  // namespace engine::tw
