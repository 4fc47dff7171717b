/*
 * Slides a word in from the right over a backdrop that fades in, holds it, slides it out to the
 * left and switches the object off. Each run first goes through Reset, which kills a running
 * sequence and puts both views back at their starting state.
 */
#include "feedback/perfect_effect.h"

#include "engine/tween_shortcuts.h"
#include "document/preference.h"

void PerfectEffect::Reset() {
    if (_sequence.IsActive()) _sequence.Kill();
    engine::Image* bg = Background.get();
    engine::Text* text = Text.get();
    if (!bg || !text) return;
    bg->SetAlpha(0);
    // With both centred, half of each width puts the text just outside the backdrop: widths 600
    // and 200 give 400, so the text's left edge sits at 300, the backdrop's right edge.
    float w = bg->transform().Size().x / 2 + text->transform().Size().x / 2;
    text->transform().SetAnchoredPosition({w, 0});
}

void PerfectEffect::StartEffect() {
    StartEffect(_strings[runtime().random().Range(0, static_cast<int>(_strings.size()))]);
}

void PerfectEffect::StartEffect(const std::string& word) {
    engine::Image* bg = Background.get();
    engine::Text* text = Text.get();
    if (!bg || !text) return;
    gameObject()->SetAsLastSibling();
    gameObject()->SetActive(true);
    Reset();
    text->text = word;
    // Runs beside the sequence, not in it: the backdrop is at 0.9 after 0.2 s while the text
    // slides for 0.5 s.
    engine::tw::Fade(bg, 0.9f, 0.2f).SetEase(engine::Ease::Linear);
    float w = bg->transform().Size().x / 2 + text->transform().Size().x / 2;
    // The sequence is this object's: its callbacks cannot outlive it.
    _sequence = engine::tw::Sequence(gameObject())
                    .Append(engine::tw::AnchorPosX(text->gameObject(), 0, 0.5f)
                                .SetEase(engine::Ease::OutBack))
                    .AppendCallback([this] {
                        auto& data = Preference::Instance(runtime()).DataGame;
                        if (data.FirstMulti) data.FirstMulti = false;
                    })
                    .AppendInterval(0.7f)
                    .Append(engine::tw::AnchorPosX(text->gameObject(), -w, 0.5f)
                                .SetEase(engine::Ease::InBack))
                    .Append(engine::tw::Fade(bg, 0.f, 0.2f).SetEase(engine::Ease::Linear))
                    .OnComplete([this] { gameObject()->SetActive(false); });
}
