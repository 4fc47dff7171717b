#include "engine/random.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
std::uint64_t DeviceSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}
}  // namespace

Random::Random() : engine_(DeviceSeed()) {}

std::uint32_t Random::Below(std::uint32_t span) {
    // The high half of each 64-bit output: the better-mixed bits of the generator.
    return random_detail::BoundedDraw<std::uint32_t, std::uint64_t>(
        span, [this] { return static_cast<std::uint32_t>(engine_() >> 32); });
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // In 64 bits: the distance between INT_MIN and INT_MAX does not fit an int.
    const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(maxExclusive) -
                                                 static_cast<std::int64_t>(minInclusive));
    return static_cast<int>(static_cast<std::int64_t>(minInclusive) + Below(span));
}

float Random::UnitFromRaw(std::uint32_t raw) {
    // Exact: raw has at most 24 significant bits and the divisor is a power of two.
    return static_cast<float>(std::min(raw, kUnitSteps)) / static_cast<float>(kUnitSteps);
}

float Random::Lerp(float from, float to, float unit) {
    // std::lerp returns the ends exactly at 0 and 1; the clamp keeps rounding inside the range.
    const float value = std::lerp(from, to, unit);
    return std::clamp(value, std::min(from, to), std::max(from, to));
}

float Random::Range(float minInclusive, float maxInclusive) {
    return Lerp(minInclusive, maxInclusive, Value());
}

float Random::Value() { return UnitFromRaw(Below(kUnitSteps + 1)); }

}  // namespace engine
