#pragma once
// A watch-ad button that shows, every frame, whether a rewarded video is ready: a spinning
// indicator while none is, the icon and an enabled button when one is.
#include "engine/runtime.h"
#include "engine/views.h"

class AdButton : public engine::Component {
    ENGINE_COMPONENT(AdButton)
public:
    engine::Ref<engine::Button> Button;
    engine::Ref<engine::Image> Load;
    engine::Ref<engine::Image> Icon;

    void Awake() override;
    void Update() override;
};
