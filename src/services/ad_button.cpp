/*
 * Polls the ads controller every frame and switches the button's parts to match, treating a
 * missing controller as no video ready; the endless turn of the loading image is started once, in
 * Awake.
 */
#include "services/ad_button.h"

#include "engine/tween_shortcuts.h"
#include "services/ads_controller.h"

void AdButton::Awake() {
    if (auto* load = Load.get())
        engine::tw::Rotate(load->gameObject(), -360, 2, engine::tw::RotateMode::FastBeyond360)
            .SetEase(engine::Ease::Linear)
            .SetLoops(-1, engine::LoopType::Restart);
}

void AdButton::Update() {
    auto* ads = runtime().Find<::AdsController>();
    bool ready = ads && ads->IsRewardReady();
    if (auto* load = Load.get()) load->gameObject()->SetActive(!ready);
    if (auto* icon = Icon.get()) icon->gameObject()->SetActive(ready);
    if (auto* button = Button.get()) button->interactable = ready;
}
