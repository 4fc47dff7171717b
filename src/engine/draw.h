#pragma once
// What one frame shows, in drawing order, for a backend to put on screen.
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/views.h"

namespace engine {

struct DrawItem {
    enum class Kind { Image, Text } kind;
    Affine toScreen;  // local units -> screen pixels (y up)
    Vec2 rectMin;     // local rectangle
    Vec2 rectSize;
    Color color;
    const Picture* picture = nullptr;
    const Image* graphic = nullptr;
    const Text* text = nullptr;
};

struct DrawList {
    std::vector<DrawItem> items;
};

}  // namespace engine
