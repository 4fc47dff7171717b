#pragma once
// A shine that sweeps across a view again and again. The band moves beyond the view on both
// sides: the layout clips it with a mask.
#include "engine/runtime.h"
#include "engine/views.h"

class FlashEfffect : public engine::Component {
    ENGINE_COMPONENT(FlashEfffect)
public:
    engine::Ref<engine::Image> Image;
    engine::Ref<engine::Image> Flash;
    float time = 1.5f;
    float timeDelay = 1.5f;

    void Awake() override;
    void StartFlashEffect(engine::Image* image);
};
