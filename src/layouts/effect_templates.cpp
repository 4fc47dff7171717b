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
constexpr engine::Color FOCUS_GOLD = engine::Color::Rgb(0xffd54a);
constexpr float FOCUS_MARGIN = 10;
constexpr float FOCUS_LINE = 6;

// The keyboard's focus: four solid bars around the button it is put on, taking no touch.
void BuildFocusRing(engine::GameObject* root) {
    engine::RectTransform& t = root->transform();
    t.SetAnchors({0, 0}, {1, 1});
    t.SetSizeDelta({2 * FOCUS_MARGIN, 2 * FOCUS_MARGIN});
    struct Bar {
        const char* name;
        engine::Vec2 anchorMin, anchorMax, size;
    };
    const Bar bars[] = {
        {"Top", {0, 1}, {1, 1}, {0, FOCUS_LINE}},
        {"Bottom", {0, 0}, {1, 0}, {0, FOCUS_LINE}},
        {"Left", {0, 0}, {0, 1}, {FOCUS_LINE, 0}},
        {"Right", {1, 0}, {1, 1}, {FOCUS_LINE, 0}},
    };
    for (const Bar& b : bars) {
        engine::GameObject* bar = root->AddChild(b.name);
        engine::RectTransform& bt = bar->transform();
        bt.SetAnchors(b.anchorMin, b.anchorMax);
        // Inside the ring's rectangle, on its edge.
        bt.SetPivot({b.anchorMin.x == b.anchorMax.x ? b.anchorMin.x : 0.5f,
                     b.anchorMin.y == b.anchorMax.y ? b.anchorMin.y : 0.5f});
        bt.SetSizeDelta(b.size);
        bt.SetAnchoredPosition({0, 0});
        auto* image = bar->AddComponent<engine::Image>();
        image->SetColor(FOCUS_GOLD);
        image->raycastTarget = false;
    }
}
}  // namespace

void RegisterEffectTemplates(engine::Runtime& rt) {
    rt.resources().RegisterTemplate(DATA_RESOURCES::FOCUS_RING, BuildFocusRing);
    rt.resources().RegisterTemplate(DATA_RESOURCES::CIRCLE_BUTTON_EFF, [](engine::GameObject* root) {
        BuildRipple(root, "Images/Effect/ring");
    });
    rt.resources().RegisterTemplate(DATA_RESOURCES::REC_BUTTON_EFF, [](engine::GameObject* root) {
        BuildRipple(root, "Images/Effect/ring_rect");
    });
}

}  // namespace layouts
