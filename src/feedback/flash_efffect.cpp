#include "feedback/flash_efffect.h"

#include <algorithm>

#include "engine/tween_shortcuts.h"

void FlashEfffect::Awake() {
    if (auto* flash = Flash.get()) {
        _flashAlpha = flash->color().a;
        StartFlashEffect(flash);
    }
}

void FlashEfffect::StartFlashEffect(engine::Image* image) {
    if (!image || !Image) return;
    float width = Image->transform().Size().x;
    image->transform().SetLocalPosition({width, 0, 0});
    engine::Ref<FlashEfffect> self = this;
    engine::Ref<engine::Image> band = image;
    engine::tw::LocalMoveX(image->gameObject(), -width, time)
        .SetEase(engine::Ease::Linear)
        .SetDelay(timeDelay)
        .OnComplete([self, band] {
            if (auto* f = self.get()) f->StartFlashEffect(band.get());
        });
}

void FlashEfffect::LateUpdate() {
    // Views are not clipped to their parents: the band shows only while all of it lies inside
    // Image, fading in and out over half its width, so it never shows beyond the view it crosses.
    engine::Image* flash = Flash.get();
    engine::Image* image = Image.get();
    if (!flash || !image) return;
    const engine::RectTransform& area = image->transform();
    float left = area.RectMin().x, right = left + area.Size().x;
    float band = flash->transform().Size().x * flash->transform().localScale().x;
    float x = flash->transform().localPosition().x;
    float inset = std::min(x - left, right - x) - band / 2;
    float visible = band > 0 ? std::clamp(inset / (band / 2), 0.f, 1.f) : 1.f;
    flash->SetAlpha(_flashAlpha * visible);
}
