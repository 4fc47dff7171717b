/*
 * Gives a button its touch feedback, wired up once in Awake according to EffectType. Normally
 * pointer down plays the click, shrinks the object and may spawn a ripple, and pointer up scales
 * it back. NOEFF buttons only click, through their Button's listener.
 */
#include "feedback/addition_button.h"

#include "engine/tween_shortcuts.h"
#include "feedback/effect_button.h"
#include "shell/audio_controller.h"
#include "shell/data_resources.h"
#include "shell/game_controller.h"

namespace {
void PlayClick(engine::Runtime& rt) {
    if (auto* audio = rt.Find<::AudioController>())
        audio->PlayOneShot(DATA_RESOURCES::AUDIO::EFFECT_CLICK);
}
}  // namespace

void AdditionButton::Awake() {
    // No EventTrigger here: it would catch every pointer event reaching the object, drags
    // included.
    if (EffectType == EFFECT_TYPE::NOEFF) {
        engine::Ref<AdditionButton> self = this;
        if (auto* button = GetComponent<engine::Button>()) button->AddListener([self] {
            if (auto* b = self.get()) PlayClick(b->runtime());
        });
        return;
    }
    auto* t = gameObject()->AddComponent<engine::EventTrigger>();
    trigger = t;
    // The handlers live in the trigger, so they hold a Ref and do nothing once this component is
    // gone.
    engine::Ref<AdditionButton> self = this;
    t->Add(engine::PointerEvent::Down, [self](engine::PointerEventData&) {
        if (auto* b = self.get()) b->EffectOnDown();
    });
    t->Add(engine::PointerEvent::Up, [self](engine::PointerEventData&) {
        if (auto* b = self.get()) b->EffectOnExit();
    });
}

void AdditionButton::EffectOnDown() {
    PlayClick(runtime());
    engine::tw::Scale(gameObject(), engine::Vec3{0.95f, 0.95f, 0.95f}, 0.2f);
    const char* ripple = EffectType == EFFECT_TYPE::CIRCLE      ? DATA_RESOURCES::CIRCLE_BUTTON_EFF
                         : EffectType == EFFECT_TYPE::RECTANGLE ? DATA_RESOURCES::REC_BUTTON_EFF
                                                                : nullptr;
    // NORMAL ends here, with sound and scale but no ripple.
    if (!ripple) return;
    engine::GameObject* copy = InstantiateTemplate(ripple);
    if (!copy) return;
    copy->SetParent(gameObject(), false);
    if (auto* eff = copy->GetComponent<EffectButton>()) eff->StartEff(GetComponent<engine::Image>());
}

// Returns to scale 1 whatever the scale was before the press, so the button must rest at 1.
void AdditionButton::EffectOnExit() {
    engine::tw::Scale(gameObject(), engine::Vec3{1, 1, 1}, 0.2f);
}
