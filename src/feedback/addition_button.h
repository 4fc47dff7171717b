#pragma once
// The touch feel of a button: the click sound, a press-down scale and, for some, a ripple from
// the button's outline.
#include "shell/base_controller.h"

enum class EFFECT_TYPE : int { NORMAL = 0, CIRCLE = 1, RECTANGLE = 2, NOEFF = 3 };

class AdditionButton : public BaseController {
    ENGINE_COMPONENT(AdditionButton)
public:
    engine::Ref<engine::EventTrigger> trigger;
    EFFECT_TYPE EffectType = EFFECT_TYPE::NORMAL;

    void Awake() override;
    void EffectOnDown();
    void EffectOnExit();
};
