/*
 * Grows a text while it fades in, holds it for 0.8 seconds and fades it out, after killing what
 * the previous call started.
 */
#include "feedback/text_fly.h"

#include "engine/tween_shortcuts.h"

void TextFly::StartEffect(const std::string& text, float timeDelay) {
    engine::Text* t = Text.get();
    if (!t) return;
    _sequence.Kill();
    _scale.Kill();
    t->text = text;
    transform().SetLocalScale({0.7f, 0.7f, 0.7f});
    t->SetAlpha(0);
    // The sequence is this object's: the callback cannot outlive it.
    _sequence = engine::tw::Sequence(gameObject())
        .AppendCallback([this] {
            // Started from the sequence, the scaling waits out timeDelay too, then runs beside the
            // fade under its own handle.
            _scale = engine::tw::Scale(gameObject(), 1.f, 0.4f).SetEase(engine::Ease::OutBack);
        })
        .Append(engine::tw::Fade(t, 0.9f, 0.2f).SetEase(engine::Ease::Linear))
        .AppendInterval(0.8f)
        .Append(engine::tw::Fade(t, 0.f, 0.2f).SetEase(engine::Ease::Linear))
        .SetDelay(timeDelay)
        .SetTarget(t->gameObject());
}
