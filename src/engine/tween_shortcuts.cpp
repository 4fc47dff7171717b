/*
 * Builds tweens for scene objects and views out of captureless lambdas, which convert to the plain
 * function pointers a PropertyTween stores. Transform shortcuts go through OnObject and colour
 * ones through OnGraphic; both pass the target as a void pointer, so a getter or setter must cast
 * back to the type its helper took. Number and Float instead wrap the caller's functions with To
 * and attach the owner afterwards. KillAllOf depends on the keys the two helpers choose: the
 * object's address or the view's.
 */
#include "engine/tween_shortcuts.h"

#include <cmath>

#include "engine/runtime.h"

namespace engine::tw {

namespace {

// The tween engine of the runtime the object lives in, which need not be the current one.
TweenEngine& EngineOf(const GameObject* o) { return o->runtime().tweens(); }

// Getter and setter on an object that must still exist when the tween touches it: the tween is
// owned by the object, so it dies before either can run on a destroyed one.
template <class T>
TweenHandle OnObject(GameObject* o, T to, float duration, T (*get)(void*, T),
                     void (*set)(void*, T)) {
    if (!o) return {};
    std::weak_ptr<const void> life = o->weak_from_this();
    // The object is target, key and owner at once, so one life guards both the value and the
    // ownership.
    return EngineOf(o).Property<T>(o, life, get, set, to, duration, o, o, life);
}

// Keyed by the view, owned by its object (a view lives exactly as long as its object).
template <class T>
TweenHandle OnGraphic(Graphic* g, T to, float duration, T (*get)(void*, T), void (*set)(void*, T)) {
    // A view without an object has no runtime to take an engine from.
    if (!g || !g->gameObject()) return {};
    GameObject* owner = g->gameObject();
    // The key is the view, so a Kill on the owner's address alone does not find this tween.
    return EngineOf(owner).Property<T>(g, g->weak_from_this(), get, set, to, duration, g, owner,
                                       owner->weak_from_this());
}

// The targets as the shortcuts hand them over.
RectTransform& Rect(void* o) { return static_cast<GameObject*>(o)->transform(); }
// Valid only because OnGraphic passes a Graphic pointer; a pointer to another class in the
// hierarchy could have a different address.
Graphic* View(void* g) { return static_cast<Graphic*>(g); }

// The current angle shifted by whole turns to lie within half a turn of the target.
float Nearest(float current, float target) {
    // fmod keeps the sign of the difference and stays under a full turn, so one correction is
    // enough. From 350 to 10: -340 becomes 20, and the start returned is -10. The start is shifted
    // rather than the target, so the tween still ends on the exact angle asked for.
    float d = std::fmod(target - current, 360.f);
    if (d > 180.f) d -= 360.f;
    if (d < -180.f) d += 360.f;
    return target - d;
}

}  // namespace

TweenHandle Move(GameObject* o, Vec3 to, float duration) {
    return OnObject<Vec3>(
        o, to, duration, [](void* g, Vec3) { return Rect(g).position(); },
        [](void* g, Vec3 v) { Rect(g).SetPosition(v); });
}

TweenHandle LocalMove(GameObject* o, Vec3 to, float duration) {
    return OnObject<Vec3>(
        o, to, duration, [](void* g, Vec3) { return Rect(g).localPosition(); },
        [](void* g, Vec3 v) { Rect(g).SetLocalPosition(v); });
}

TweenHandle LocalMoveX(GameObject* o, float to, float duration) {
    return OnObject<float>(
        o, to, duration, [](void* g, float) { return Rect(g).localPosition().x; },
        [](void* g, float v) {
            // Read again at each step, so y and z moved meanwhile by something else, such as a
            // LocalMoveY, are kept.
            Vec3 p = Rect(g).localPosition();
            Rect(g).SetLocalPosition({v, p.y, p.z});
        });
}

TweenHandle LocalMoveY(GameObject* o, float to, float duration) {
    return OnObject<float>(
        o, to, duration, [](void* g, float) { return Rect(g).localPosition().y; },
        [](void* g, float v) {
            Vec3 p = Rect(g).localPosition();
            Rect(g).SetLocalPosition({p.x, v, p.z});
        });
}

TweenHandle Scale(GameObject* o, Vec3 to, float duration) {
    return OnObject<Vec3>(
        o, to, duration, [](void* g, Vec3) { return Rect(g).localScale(); },
        [](void* g, Vec3 v) { Rect(g).SetLocalScale(v); });
}

TweenHandle Scale(GameObject* o, float to, float duration) {
    // Axes that start unequal each take their own way to the common value: from (1, 2, 1) to 2, y
    // stands still.
    return Scale(o, Vec3{to, to, to}, duration);
}

TweenHandle Rotate(GameObject* o, float toZ, float duration, RotateMode mode) {
    auto set = [](void* g, float v) { Rect(g).SetRotation(v); };
    // The getter's second argument is the end given, which Nearest needs at the moment the tween
    // starts.
    if (mode == RotateMode::Fast)
        return OnObject<float>(
            o, toZ, duration, [](void* g, float z) { return Nearest(Rect(g).rotation(), z); }, set);
    // The raw angle is kept: 0 to 720 makes two full turns, where Fast would start at 720 and show
    // no motion.
    return OnObject<float>(
        o, toZ, duration, [](void* g, float) { return Rect(g).rotation(); }, set);
}

TweenHandle LocalRotate(GameObject* o, float toZ, float duration, RotateMode mode) {
    auto set = [](void* g, float v) { Rect(g).SetLocalRotation(v); };
    if (mode == RotateMode::Fast)
        return OnObject<float>(
            o, toZ, duration, [](void* g, float z) { return Nearest(Rect(g).localRotation(), z); },
            set);
    return OnObject<float>(
        o, toZ, duration, [](void* g, float) { return Rect(g).localRotation(); }, set);
}

TweenHandle SizeDelta(GameObject* o, Vec2 to, float duration) {
    return OnObject<Vec2>(
        o, to, duration, [](void* g, Vec2) { return Rect(g).sizeDelta(); },
        [](void* g, Vec2 v) { Rect(g).SetSizeDelta(v); });
}

TweenHandle AnchorPos(GameObject* o, Vec2 to, float duration) {
    return OnObject<Vec2>(
        o, to, duration, [](void* g, Vec2) { return Rect(g).anchoredPosition(); },
        [](void* g, Vec2 v) { Rect(g).SetAnchoredPosition(v); });
}

TweenHandle AnchorPosX(GameObject* o, float to, float duration) {
    return OnObject<float>(
        o, to, duration, [](void* g, float) { return Rect(g).anchoredPosition().x; },
        [](void* g, float v) {
            // The current y is written back, so only x belongs to this tween.
            Vec2 p = Rect(g).anchoredPosition();
            Rect(g).SetAnchoredPosition({v, p.y});
        });
}

TweenHandle Color(Graphic* g, engine::Color to, float duration) {
    // Blends alpha too, so it competes with a Fade running on the same view.
    return OnGraphic<engine::Color>(
        g, to, duration, [](void* x, engine::Color) { return View(x)->color(); },
        [](void* x, engine::Color c) { View(x)->SetColor(c); });
}

TweenHandle Fade(Graphic* g, float alpha, float duration) {
    return OnGraphic<float>(
        g, alpha, duration, [](void* x, float) { return View(x)->color().a; },
        [](void* x, float a) { View(x)->SetAlpha(a); });
}

// Without an owner nothing would ever stop them: nothing starts.
TweenHandle Number(GameObject* owner, std::function<int()> get, std::function<void(int)> set,
                   int to, float duration) {
    if (!owner) return {};
    TweenHandle h = EngineOf(owner).To<int>(std::move(get), std::move(set), to, duration);
    // No step can come between To and this call, so the owner is set before the getter first runs.
    // The key stays null: to be found by Kill on a target, the tween needs a SetTarget from the
    // caller.
    h.SetOwner(owner);
    return h;
}

TweenHandle Float(GameObject* owner, std::function<float()> get, std::function<void(float)> set,
                  float to, float duration) {
    if (!owner) return {};
    TweenHandle h = EngineOf(owner).To<float>(std::move(get), std::move(set), to, duration);
    h.SetOwner(owner);
    return h;
}

SequenceHandle Sequence(GameObject* owner) {
    if (!owner) return {};
    SequenceHandle s = EngineOf(owner).Sequence();
    // Owns the sequence itself; items added later bring their own owners.
    s.SetOwner(owner);
    return s;
}

int KillAllOf(GameObject* o, bool complete) {
    if (!o) return 0;
    TweenEngine& engine = EngineOf(o);
    int n = engine.Kill(o, complete);
    // View tweens are keyed by the view's address, so each component is tried as a key; one that
    // keys no tween adds nothing to the count.
    for (auto& c : o->components()) n += engine.Kill(c.get(), complete);
    return n;
}

}  // namespace engine::tw
