/*
 * Declares a component that shows a word, given by the caller or picked from _strings, over a
 * background image.
 */
#pragma once
// The praise banner of a multi-line clear.
#include <array>
#include <string>

#include "engine/runtime.h"
#include "engine/tween.h"
#include "engine/views.h"

class PerfectEffect : public engine::Component {
    ENGINE_COMPONENT(PerfectEffect)
public:
    engine::Ref<engine::Image> Background;
    engine::Ref<engine::Text> Text;

    void StartEffect(const std::string& text);
    void StartEffect();
    void Reset();

private:
    std::array<std::string, 3> _strings{"COOL", "GREAT", "GOOD"};
    // Kept so that Reset can kill an unfinished run.
    engine::SequenceHandle _sequence;
};
