/*
 * Sweeps a band across a view, each finished sweep starting the next while both still exist.
 */
#include "feedback/flash_efffect.h"

#include "engine/tween_shortcuts.h"

void FlashEfffect::Awake() {
    if (auto* flash = Flash.get()) StartFlashEffect(flash);
}

void FlashEfffect::StartFlashEffect(engine::Image* image) {
    if (!image || !Image) return;
    float width = Image->transform().Size().x;
    // A 200-wide view sends the band from 200 to -200; the width is read anew each sweep, so a
    // resized view is followed.
    image->transform().SetLocalPosition({width, 0, 0});
    engine::Ref<FlashEfffect> self = this;
    engine::Ref<engine::Image> band = image;
    engine::tw::LocalMoveX(image->gameObject(), -width, time)
        .SetEase(engine::Ease::Linear)
        .SetDelay(timeDelay)
        // Still while hidden or with reduced motion: the band waits beside the view.
        .SetDecoration()
        .OnComplete([self, band] {
            if (auto* f = self.get()) f->StartFlashEffect(band.get());
        });
}
