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
    void RemapRefs(const engine::RefMap& m) override { m(Text); }
};
