#pragma once
// The calendar of a headless run: a start time plus the game time elapsed since, so the times a
// seeded run sees move with its frames, not with the machine.
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/clock.h"

namespace platform {

class HeadlessClock final : public engine::Clock {
public:
    HeadlessClock(std::int64_t startUtcMillis, std::function<double()> gameSeconds)
        : start_(startUtcMillis), gameSeconds_(std::move(gameSeconds)) {}

    std::int64_t UtcMillis() const override {
        return start_ + static_cast<std::int64_t>(std::llround(gameSeconds_() * 1000));
    }
    std::int64_t startUtcMillis() const { return start_; }

    // The start: PLENOR_CLOCK_START (Unix seconds, UTC) when set, else the real time now.
    // Nullopt with `error` set when the variable is not a time.
    static std::optional<std::int64_t> StartFromEnvironment(std::string& error);

private:
    std::int64_t start_;
    std::function<double()> gameSeconds_;
};

}  // namespace platform
