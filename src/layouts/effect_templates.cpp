#include "feedback/effect_button.h"
#include "layouts/build_helpers.h"
#include "layouts/layouts.h"
#include "shell/data_resources.h"

namespace layouts {

namespace {
// A ring that never takes a touch: it must not widen the button it grows from.
void BuildRipple(engine::GameObject* root, const std::string& picture) {
    root->transform().SetSizeDelta({100, 100});
    AddImage(root, picture, engine::Color::White(0));
    root->AddComponent<EffectButton>();
}
}  // namespace

void RegisterEffectTemplates(engine::Runtime& rt) {
    rt.resources().RegisterTemplate(DATA_RESOURCES::CIRCLE_BUTTON_EFF, [](engine::GameObject* root) {
        BuildRipple(root, "Images/Effect/ring");
    });
    rt.resources().RegisterTemplate(DATA_RESOURCES::REC_BUTTON_EFF, [](engine::GameObject* root) {
        BuildRipple(root, "Images/Effect/ring_rect");
    });
}

}  // namespace layouts
