/*
 * Redraws the dots from the list's Index each time the list calls back.
 */
#include "shell/page_dots.h"

#include "engine/tween_shortcuts.h"

void PageDots::Start() {
    if (!List) return;
    engine::Ref<PageDots> self = this;
    List->SetEndCallBack([self] {
        if (self) self->Refresh();
    });
    // Has to follow SetEndCallBack: SetIndex calls back at once, and that draws the dots for the
    // first time.
    List->SetIndex(0);
}

void PageDots::Refresh() {
    if (!List) return;
    // Index counts down from 0, so -2 lights Dots[2].
    const int page = -List->Index;
    for (std::size_t i = 0; i < Dots.size(); ++i) {
        engine::Image* dot = Dots[i].get();
        if (!dot) continue;
        const bool on = static_cast<int>(i) == page;
        dot->SetColor(on ? ColorOn : ColorOff);
        // Stops a scale still running, which would otherwise compete with the new one.
        engine::tw::KillAllOf(dot->gameObject());
        engine::tw::Scale(dot->gameObject(), on ? 1.3f : 1.f, 0.15f);
    }
}
