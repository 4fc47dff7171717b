/*
 * Spawns a batch of flakes at random heights and then keeps their number up without an update
 * loop: when a flake's fall completes, its callback returns it to the pool and calls CreateSnow
 * again. The area is read anew for each flake, so a changed layout applies from the next one on.
 */
#include "feedback/snow_background.h"

#include <algorithm>
#include <cmath>

#include "engine/tween_shortcuts.h"
#include "feedback/ketra_pool.h"

namespace snow {

Area AreaOf(const engine::ObjRef& layoutRect, engine::GameObject* fallback) {
    engine::GameObject* o = layoutRect ? layoutRect.get() : fallback;
    if (!o) return {};
    engine::Vec2 min = o->transform().RectMin(), size = o->transform().Size();
    return {min.x, min.y, size.x, size.y};
}

void Scatter(engine::GameObject* flake, const Area& r, float posY, engine::Random& rnd) {
    flake->transform().SetLocalPosition({r.x + rnd.Range(0.f, r.width), posY, 0});
    float s = rnd.Range(0.2f, 1.f);
    flake->transform().SetLocalScale({s, s, 0});
    float alpha = rnd.Range(0.5f, 1.f);
    if (auto* image = flake->GetComponent<engine::Image>())
        image->SetColor(engine::Color(1, 1, 1, alpha));
}

float FallTime(float distance, float speed) {
    float t = distance / speed;
    // A speed of 0 gives infinity or NaN, which becomes 0; a distance of -30 at speed 100 gives
    // -0.3, which is raised to 0.
    return std::isfinite(t) ? std::max(0.f, t) : 0.f;
}

}  // namespace snow

void SnowBackground::Awake() {
    if (ImageSnow) KetraPool::Preload(ImageSnow->gameObject(), gameObject(), 50);
}

// Runs right after Awake on an active object, so the snow starts at creation.
void SnowBackground::OnEnable() {
    // Once the first flakes are out their callbacks carry the cycle, so starting the routine again
    // would add another fifty.
    if (!_released) StartCoroutine(StartSnow());
}

engine::Routine SnowBackground::StartSnow() {
    co_await engine::WaitEndOfFrame{};
    _released = true;
    auto& rnd = runtime().random();
    for (int i = 0; i < 50; ++i) {
        snow::Area r = snow::AreaOf(LayoutRect, gameObject());
        CreateSnow(r.y + rnd.Range(0.f, r.height));
    }
}

void SnowBackground::CreateSnow(float posY) {
    if (!ImageSnow) return;
    engine::GameObject* flake = KetraPool::Spawn(ImageSnow->gameObject(), gameObject());
    if (!flake) return;
    auto& rnd = runtime().random();
    snow::Area r = snow::AreaOf(LayoutRect, gameObject());
    snow::Scatter(flake, r, posY, rnd);
    int speed = rnd.Range(100, 150);
    // The duration follows from the distance: 400 units above the bottom at speed 100 take 4
    // seconds.
    float y0 = flake->transform().localPosition().y;
    engine::Ref<SnowBackground> self = this;
    engine::ObjRef ref = flake;
    // Held while hidden or with reduced motion: the flake stays where it was scattered.
    engine::tw::LocalMoveY(flake, r.y, snow::FallTime(y0 - r.y, static_cast<float>(speed)))
        .SetDecoration()
        .OnComplete([self, ref] {
            // The flake goes back to the pool even when the component is gone; only the
            // replacement needs self.
            KetraPool::Despawn(ref.get());
            if (!self) return;
            snow::Area now = snow::AreaOf(self->LayoutRect, self->gameObject());
            self->CreateSnow(now.y + now.height);
        });
}
