#pragma once
// A ripple: a ring that starts just outside a button's outline, grows, flashes and removes itself.
#include "engine/runtime.h"
#include "engine/views.h"

class EffectButton : public engine::Component {
    ENGINE_COMPONENT(EffectButton)
public:
    engine::Ref<engine::Image> Image;

    void Awake() override { Image = GetComponent<engine::Image>(); }
    void StartEff(engine::Image* parent);
};
