#include "feedback/text_fly.h"

#include "engine/tween_shortcuts.h"

void TextFly::StartEffect(const std::string& text, float timeDelay) {
    engine::Text* t = Text.get();
    if (!t) return;
    engine::tw::KillAllOf(t->gameObject());
    t->text = text;
    transform().SetLocalScale({0.7f, 0.7f, 0.7f});
    t->SetAlpha(0);
    engine::ObjRef self = gameObject();
    engine::tw::Sequence(gameObject())
        .AppendCallback([self] {
            engine::tw::Scale(self.get(), 1.f, 0.4f).SetEase(engine::Ease::OutBack);
        })
        .Append(engine::tw::Fade(t, 0.9f, 0.2f).SetEase(engine::Ease::Linear))
        .AppendInterval(0.8f)
        .Append(engine::tw::Fade(t, 0.f, 0.2f).SetEase(engine::Ease::Linear))
        .SetDelay(timeDelay)
        .SetTarget(t->gameObject());
}
