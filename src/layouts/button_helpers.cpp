/*
 * Puts together the wide and round buttons from a face image, an engine::Button and the press
 * feel. The face is the part that takes touches, while icon and label are children that let them
 * through.
 */
#include "layouts/button_helpers.h"

#include "layouts/build_helpers.h"

namespace layouts {

namespace {
// The faces are drawn with their shadow below: contents sit on the raised part.
constexpr float FACE_LIFT = 4;
}  // namespace

AdditionButton* AddPressFeel(engine::GameObject* button, EFFECT_TYPE type) {
    auto* feel = button->AddComponent<AdditionButton>();
    feel->EffectType = type;
    return feel;
}

engine::Button* WideButton(engine::GameObject* parent, const std::string& name, engine::Vec2 pos,
                           const std::string& face, const std::string& icon,
                           const std::string& label) {
    engine::GameObject* obj = Node(parent, name, pos, WIDE_BUTTON_SIZE);
    AddImage(obj, face, engine::Color::White(), true);
    auto* button = obj->AddComponent<engine::Button>();
    AddPressFeel(obj, EFFECT_TYPE::RECTANGLE);
    // Icon and label share the face without touching: the icon spans x -144 to -88, the label -85
    // to 145, within the button's ±180.
    AddImage(Node(obj, "Icon", {-116, FACE_LIFT}, {56, 56}), icon);
    AddText(Node(obj, "Label", {30, FACE_LIFT}, {230, 80}), label, 44);
    return button;
}

engine::Button* RoundButton(engine::GameObject* parent, const std::string& name, engine::Vec2 pos,
                            const std::string& picture) {
    engine::GameObject* obj = Node(parent, name, pos, ROUND_BUTTON_SIZE);
    // Without a picture the face is fully transparent but remains a raycast target, so the button
    // can still be pressed.
    AddImage(obj, picture, picture.empty() ? engine::Color::White(0) : engine::Color::White(),
             true);
    auto* button = obj->AddComponent<engine::Button>();
    AddPressFeel(obj, EFFECT_TYPE::CIRCLE);
    return button;
}

}  // namespace layouts
