#pragma once
// Uniform random numbers. Only the generator comes from the standard library: its output is fixed
// by the standard, while the standard distributions differ between library vendors, and a seeded
// run must repeat everywhere.
#include <cstdint>
#include <random>
#include <type_traits>

namespace engine {

namespace random_detail {

// Lemire's multiply-and-reject: a uniform draw in [0, span) from uniform raw values of type UInt.
// A template so that tests can check it exhaustively on 8-bit raw values.
template <class UInt, class Wide, class NextRaw>
UInt BoundedDraw(UInt span, NextRaw&& nextRaw) {
    static_assert(std::is_unsigned_v<UInt> && std::is_unsigned_v<Wide> &&
                  sizeof(Wide) == 2 * sizeof(UInt));
    if (span == 0) return 0;
    constexpr int kBits = 8 * sizeof(UInt);
    Wide m = static_cast<Wide>(static_cast<Wide>(nextRaw()) * span);
    UInt low = static_cast<UInt>(m);
    if (low < span) {
        // 2^bits mod span: the raw values that would make some results more likely than others.
        const UInt threshold = static_cast<UInt>(static_cast<UInt>(UInt(0) - span) % span);
        while (low < threshold) {
            m = static_cast<Wide>(static_cast<Wide>(nextRaw()) * span);
            low = static_cast<UInt>(m);
        }
    }
    return static_cast<UInt>(m >> kBits);
}

}  // namespace random_detail

class Random {
  public:
    // Raw values for the float draws lie in [0, kUnitSteps]: both ends of a float range come out.
    static constexpr std::uint32_t kUnitSteps = 1u << 24;

    // Seeded from std::random_device.
    Random();
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    void Seed(std::uint64_t seed) { engine_.seed(seed); }

    // [minInclusive, maxExclusive); minInclusive when the range is empty.
    int Range(int minInclusive, int maxExclusive);
    // [minInclusive, maxInclusive]; the bounds may come in either order.
    float Range(float minInclusive, float maxInclusive);
    // [0, 1].
    float Value();

    // The float mapping, exposed so its extremes can be checked: raw in [0, kUnitSteps].
    static float UnitFromRaw(std::uint32_t raw);
    static float Lerp(float from, float to, float unit);

  private:
    std::uint32_t Below(std::uint32_t span);

    std::mt19937_64 engine_;
};

}  // namespace engine
