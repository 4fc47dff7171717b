#pragma once
// Game time for tests: the runtime's frames as the headless backend runs them, 1/60 s each.
#include <chrono>
#include <functional>
#include <thread>

#include "engine/runtime.h"

namespace testsupport {

inline constexpr double kFrame = 1.0 / 60.0;

inline void Frames(engine::Runtime& rt, int n = 1) {
    for (int i = 0; i < n; ++i) rt.Frame(kFrame);
}

// Runs frames until `done` holds, for results that other threads hand back through the main
// queue. `patience` only bounds a hang; false when it ran out first.
inline bool FramesUntil(engine::Runtime& rt, const std::function<bool()>& done,
                        std::chrono::steady_clock::duration patience = std::chrono::seconds(60)) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        rt.Frame(kFrame);
        std::this_thread::yield();
    }
    return true;
}

}  // namespace testsupport
