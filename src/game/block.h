/*
 * Declares a cell whose flags change along with its images through the methods below; a colour id
 * of -1 means no colour.
 */
#pragma once
// One board cell: empty, previewed or filled, and enabled or disabled.
#include "engine/runtime.h"
#include "engine/views.h"

class Block : public engine::Component {
    ENGINE_COMPONENT(Block)
public:
    static constexpr engine::Color FILLED{1, 1, 1, 1};
    static constexpr engine::Color PREVIEW{1, 1, 1, 0.3f};
    // 40/255 is about 0.16 and 80/255 about 0.31, so a disabled cell's background is the more
    // opaque one.
    static constexpr engine::Color ENABLED{1, 1, 1, 40.f / 255.f};
    static constexpr engine::Color DISABLED{1, 1, 1, 80.f / 255.f};

    engine::Ref<engine::Image> ImageBackground;
    engine::Ref<engine::Image> ImageBlock;
    int Id = 0;
    bool IsSet = false;
    bool IsTemp = false;
    int ColorId = -1;
    bool IsDisable = false;

    void Reset();
    void SetColor(int colorID);
    void SetTemp(int colorTemp);
    void SetDisable(bool isdisable);
};
