/*
 * Sizes a ring to a button's image, then grows and fades it together before destroying it.
 */
#include "feedback/effect_button.h"

#include "engine/tween_shortcuts.h"

void EffectButton::StartEff(engine::Image* parent) {
    engine::Image* image = Image.get();
    if (!image) return;
    if (!parent) parent = image;
    engine::GameObject* self = gameObject();
    image->SetColor(engine::Color::White(0));
    engine::Vec2 size = parent->transform().Size() + engine::Vec2{10, 10};
    self->transform().SetSize(size);
    engine::ObjRef me = self;
    engine::tw::SizeDelta(self, self->transform().sizeDelta() + engine::Vec2{70, 70}, 0.5f)
        .OnComplete([me] {
            if (auto* o = me.get()) o->runtime().Destroy(o);
        });
    // The fades take 0.1 + 0.4 s, as long as the growth, so the ring is clear again when it is
    // destroyed.
    engine::tw::Sequence(self)
        .Append(engine::tw::Fade(image, 1, 0.1f))
        .Append(engine::tw::Fade(image, 0, 0.4f));
}
