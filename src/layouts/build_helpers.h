#pragma once
// Small helpers that keep the layout builders readable.
#include <string>

#include "engine/runtime.h"
#include "engine/views.h"

namespace layouts {

// A child at `pos` (anchored position, centre anchor and pivot) with the given size.
engine::GameObject* Node(engine::GameObject* parent, const std::string& name, engine::Vec2 pos,
                         engine::Vec2 size);
// A child stretched over the whole of its parent.
engine::GameObject* Fill(engine::GameObject* parent, const std::string& name);
engine::Image* AddImage(engine::GameObject* obj, const std::string& picture,
                        engine::Color color = engine::Color::White(), bool raycast = false);
engine::Text* AddText(engine::GameObject* obj, const std::string& text, float fontSize,
                      engine::Color color = engine::Color::White(), bool bold = true,
                      engine::TextAlign align = engine::TextAlign::Center);
engine::GameObject* TopCanvas(engine::Runtime& rt, const std::string& name, int sortingOrder);

}  // namespace layouts
