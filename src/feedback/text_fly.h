#pragma once
// The floating score text of a line clear.
#include <string>

#include "engine/runtime.h"
#include "engine/views.h"

class TextFly : public engine::Component {
    ENGINE_COMPONENT(TextFly)
public:
    engine::Ref<engine::Text> Text;
    void StartEffect(const std::string& text, float timeDelay);

private:
    // What the last effect started, stopped by the next one: nothing else animates the text.
    engine::TweenHandle _sequence, _scale;
};
