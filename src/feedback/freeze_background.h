#pragma once
// Thirty plain flakes and three spinning flakes of each further picture, falling for ever
// through an area; the flakes come from the object pool.
#include <vector>

#include "engine/runtime.h"
#include "engine/views.h"

class FreezeBackground : public engine::Component {
    ENGINE_COMPONENT(FreezeBackground)
public:
    engine::Ref<engine::Image> ImageSnow;
    std::vector<engine::Ref<engine::Image>> ImageSnowFlake;
    engine::ObjRef LayoutRect;

    void Awake() override;
    void OnEnable() override;
    engine::Routine StartSnow();
    void CreateSnow(float posY, engine::GameObject* template_, bool rotate, float v);

private:
    // The first flakes are out. Until then a deactivation (a dialog built hidden) stops the
    // routine, and the next activation starts it again.
    bool _released = false;
};
