#include "feedback/freeze_background.h"

#include "engine/tween_shortcuts.h"
#include "feedback/ketra_pool.h"
#include "feedback/snow_background.h"

void FreezeBackground::Awake() {
    if (ImageSnow) KetraPool::Preload(ImageSnow->gameObject(), gameObject(), 30);
}

// Runs right after Awake on an active object, so the snow starts at creation.
void FreezeBackground::OnEnable() {
    if (!_released) StartCoroutine(StartSnow());
}

engine::Routine FreezeBackground::StartSnow() {
    co_await engine::WaitEndOfFrame{};
    _released = true;
    auto& rnd = runtime().random();
    auto height = [&] {
        snow::Area r = snow::AreaOf(LayoutRect, gameObject());
        return r.y + rnd.Range(0.f, r.height);
    };
    for (int i = 0; i < 30; ++i)
        if (ImageSnow) CreateSnow(height(), ImageSnow->gameObject(), false, 125);
    for (auto& picture : ImageSnowFlake)
        for (int i = 0; i < 3; ++i)
            if (picture) CreateSnow(height(), picture->gameObject(), true, 100);
}

void FreezeBackground::CreateSnow(float posY, engine::GameObject* tmpl, bool rotate, float v) {
    if (!tmpl) return;
    engine::GameObject* flake = KetraPool::Spawn(tmpl, gameObject());
    if (!flake) return;
    auto& rnd = runtime().random();
    snow::Area r = snow::AreaOf(LayoutRect, gameObject());
    snow::Scatter(flake, r, posY, rnd);
    if (rotate) {
        // From upright, so each loop is one whole turn and its restart does not jump.
        flake->transform().SetLocalRotation(0);
        engine::tw::LocalRotate(flake, -360, rnd.Range(5.f, 8.f),
                                engine::tw::RotateMode::FastBeyond360)
            .SetLoops(-1, engine::LoopType::Restart)
            .SetDecoration();
    }
    float speed = rnd.Range(v - 25, v + 25);
    float y0 = flake->transform().localPosition().y;
    engine::Ref<FreezeBackground> self = this;
    engine::ObjRef ref = flake, tmplRef = tmpl;
    // Held while hidden or with reduced motion, as the spin: the flake stays where it was put.
    engine::tw::LocalMoveY(flake, r.y - 30, snow::FallTime(y0 - r.y, speed))
        .SetDecoration()
        .OnComplete([self, ref, tmplRef, rotate, v] {
            KetraPool::Despawn(ref.get());
            if (!self || !tmplRef) return;
            snow::Area now = snow::AreaOf(self->LayoutRect, self->gameObject());
            self->CreateSnow(now.y + now.height, tmplRef.get(), rotate, v);
        });
}
