#pragma once
// Buttons as the dialogs and stages draw them, each with its press feel attached.
#include <string>

#include "engine/runtime.h"
#include "engine/views.h"
#include "feedback/addition_button.h"

namespace layouts {

// The wide face of button_blue / button_green / button_red.
inline constexpr engine::Vec2 WIDE_BUTTON_SIZE{360, 110};
inline constexpr engine::Vec2 ROUND_BUTTON_SIZE{96, 96};

// A wide button with an icon on the left and a label, rippling from its rectangle.
engine::Button* WideButton(engine::GameObject* parent, const std::string& name, engine::Vec2 pos,
                           const std::string& face, const std::string& icon,
                           const std::string& label);
// A round button of `picture`, rippling from its circle; an empty picture gives an invisible
// face for icons placed on it.
engine::Button* RoundButton(engine::GameObject* parent, const std::string& name, engine::Vec2 pos,
                            const std::string& picture);
// Gives an existing button its press feel.
AdditionButton* AddPressFeel(engine::GameObject* button, EFFECT_TYPE type);

}  // namespace layouts
