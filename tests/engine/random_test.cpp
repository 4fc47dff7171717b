/*
 * Tests the random number source from exact arithmetic up to statistics: the bounded draw over
 * 8-bit inputs, then integer and float ranges, then seeding and bucket counts. Integer ranges
 * leave out their upper end, while float ranges may return both ends. Except where unseeded
 * instances are compared, generators run from fixed seeds, so a failure repeats on the next run.
 * Tests that compare whole sequences depend on the order of calls, because each draw moves the
 * generator on.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace engine {
namespace {

// With 8-bit raw values every input can be tried: each result must come from exactly
// floor(256 / span) accepted raw values and the other 256 mod span must be drawn again.
TEST(RandomBoundedDraw, EveryResultEquallyLikelyOverAllRawValues) {
    // Stops at 255 because 256 does not fit the 8-bit span and would be cast to 0.
    for (unsigned span = 1; span <= 255; ++span) {
        std::vector<int> hits(span, 0);
        int rejected = 0;
        for (unsigned raw = 0; raw <= 255; ++raw) {
            int calls = 0;
            const std::uint8_t result = random_detail::BoundedDraw<std::uint8_t, std::uint16_t>(
                static_cast<std::uint8_t>(span), [&]() -> std::uint8_t {
                    // 255 is accepted for every span, so a second call ends the draw.
                    return static_cast<std::uint8_t>(calls++ == 0 ? raw : 255);
                });
            // Must stop the test here, since the result is used as an index into hits below.
            ASSERT_LT(result, span) << "span " << span << " raw " << raw;
            // Only first-call results are counted. A redraw is answered with 255, so counting it
            // would pile every rejected raw value onto one result.
            if (calls == 1) {
                ++hits[result];
            } else {
                ++rejected;
            }
        }
        // For span 6, 256 % 6 = 4 raw values are redrawn and each of the 6 results gets 42 hits: 6
        // * 42 + 4 = 256.
        EXPECT_EQ(rejected, static_cast<int>(256 % span)) << "span " << span;
        for (unsigned r = 0; r < span; ++r) {
            EXPECT_EQ(hits[r], static_cast<int>(256 / span)) << "span " << span << " result " << r;
        }
    }
}

TEST(RandomRange, IntLowerIncludedUpperExcluded) {
    struct Case {
        int min, max;
    };
    // The last two cases touch the ends of int, where computing a bound one step too far would
    // overflow.
    for (const Case c : {Case{-3, 4}, Case{0, 1}, Case{0, 2}, Case{INT_MAX - 3, INT_MAX},
                         Case{INT_MIN, INT_MIN + 5}}) {
        Random random(7);
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            const int v = random.Range(c.min, c.max);
            ASSERT_GE(v, c.min);
            ASSERT_LT(v, c.max);
            seen.insert(v);
        }
        // With the bounds already asserted, the number of distinct values proves that each one
        // turned up: -3..4 must give 7, from -3 to 3.
        EXPECT_EQ(seen.size(), static_cast<size_t>(c.max - c.min)) << c.min << ".." << c.max;
    }
}

TEST(RandomRange, IntWholeRangeDoesNotOverflow) {
    Random random(11);
    bool negative = false, positive = false;
    for (int i = 0; i < 1000; ++i) {
        // The width of this range is 2^32 - 1 for a 32-bit int, too large for int itself, so it
        // has to be computed in another type.
        const int v = random.Range(INT_MIN, INT_MAX);
        ASSERT_LT(v, INT_MAX);
        negative |= v < 0;
        positive |= v > 0;
    }
    // Both signs must appear, which a width that had collapsed to a small or one-sided range would
    // not give.
    EXPECT_TRUE(negative && positive);
}

TEST(RandomRange, EmptyIntRangeReturnsMin) {
    struct Case {
        int min, max;
    };
    Random random(3);
    // Reversed bounds must be recognised by comparing them, not by their difference: for 0 and
    // INT_MIN the 32-bit unsigned difference is 2^31, which looks like a valid width.
    for (const Case c :
         {Case{5, 5}, Case{5, 4}, Case{0, INT_MIN}, Case{INT_MAX, INT_MIN}, Case{-1, -1}}) {
        EXPECT_EQ(random.Range(c.min, c.max), c.min) << c.min << ", " << c.max;
    }
}

TEST(RandomUnit, ExtremeRawValuesGiveExactEnds) {
    EXPECT_EQ(Random::UnitFromRaw(0), 0.f);
    EXPECT_EQ(Random::UnitFromRaw(Random::kUnitSteps), 1.f);
    EXPECT_EQ(Random::UnitFromRaw(Random::kUnitSteps / 2), 0.5f);
    // The neighbours of both ends must stay distinct from them, so rounding to float may not merge
    // the last step into 1 or the first into 0.
    EXPECT_LT(Random::UnitFromRaw(Random::kUnitSteps - 1), 1.f);
    EXPECT_GT(Random::UnitFromRaw(1), 0.f);
}

TEST(RandomUnit, FloatRangeEndsAreExactAndInsideIsBounded) {
    struct Case {
        float from, to;
    };
    const Case cases[] = {{0.f, 1.f},       {0.1f, 0.7f},    {-3.3f, 1e6f},
                          {-1e-3f, -1e-7f}, {5.f, -5.f},     {2.5f, 2.5f},
                          {-0.f, 0.f},      {1e-30f, 3e38f}, {0.3f, std::nextafter(0.3f, 1.f)}};
    for (const Case c : cases) {
        // Exact comparison is intended, as the ends may not drift by rounding. It treats -0 and 0
        // as equal, so the sign of a zero is not checked.
        EXPECT_EQ(Random::Lerp(c.from, c.to, Random::UnitFromRaw(0)), c.from) << c.from;
        EXPECT_EQ(Random::Lerp(c.from, c.to, Random::UnitFromRaw(Random::kUnitSteps)), c.to)
            << c.to;
        // The bounds are sorted because a range may run downwards, as 5 to -5 does.
        const float lo = std::min(c.from, c.to), hi = std::max(c.from, c.to);
        float previous = c.from;
        // Samples one raw value in 4099. The loop need not land on the top step, which the exact
        // check above covers.
        for (std::uint32_t raw = 0; raw <= Random::kUnitSteps; raw += 4099) {
            const float v = Random::Lerp(c.from, c.to, Random::UnitFromRaw(raw));
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
            // Moves monotonically from `from` towards `to`.
            if (c.from <= c.to) {
                ASSERT_GE(v, previous);
            } else {
                ASSERT_LE(v, previous);
            }
            previous = v;
        }
    }
}

TEST(RandomUnit, DrawsStayInsideTheirRanges) {
    Random random(5);
    for (int i = 0; i < 20000; ++i) {
        const float u = random.Value();
        ASSERT_GE(u, 0.f);
        ASSERT_LE(u, 1.f);
        const float r = random.Range(-2.f, 0.5f);
        ASSERT_GE(r, -2.f);
        ASSERT_LE(r, 0.5f);
        // A reversed float range still draws between its two ends, unlike a reversed int range,
        // which returns min.
        const float reversed = random.Range(3.f, 1.f);
        ASSERT_GE(reversed, 1.f);
        ASSERT_LE(reversed, 3.f);
    }
    EXPECT_EQ(random.Range(4.f, 4.f), 4.f);
}

// Interleaves the int and float draws so that a comparison also covers how they share one
// generator. Ints and floats convert to double without loss, so comparing the vectors is exact.
std::vector<double> MixedDraws(Random& random, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(random.Range(0, 1000));
        out.push_back(random.Range(-1.f, 1.f));
        out.push_back(random.Value());
        out.push_back(random.Range(INT_MIN, INT_MAX));
    }
    return out;
}

TEST(RandomSeed, SameSeedSameSequence) {
    Random a(42), b(42), reseeded;
    reseeded.Seed(42);
    const std::vector<double> expected = MixedDraws(a, 500);
    EXPECT_EQ(MixedDraws(b, 500), expected);
    EXPECT_EQ(MixedDraws(reseeded, 500), expected);

    // Seeding again mid-stream restarts the sequence.
    reseeded.Seed(42);
    EXPECT_EQ(MixedDraws(reseeded, 500), expected);

    Random other(43);
    EXPECT_NE(MixedDraws(other, 500), expected);
}

// Pinned outputs: a seeded run must repeat on every standard library and compiler, so any change
// of algorithm (or a slip back to a std distribution) shows here.
TEST(RandomSeed, SeededOutputIsPinned) {
    Random random(20240601);
    std::vector<int> ints;
    for (int i = 0; i < 8; ++i) ints.push_back(random.Range(0, 100));
    // The floats below continue the same stream, so adding or removing a draw here changes them
    // too.
    EXPECT_EQ(ints, (std::vector<int>{11, 18, 16, 84, 8, 75, 42, 51}));
    std::vector<float> floats;
    for (int i = 0; i < 4; ++i) floats.push_back(random.Value());
    EXPECT_EQ(floats, (std::vector<float>{0.852782428f, 0.98102504f, 0.647720218f, 0.735660315f}));
}

TEST(RandomSeed, UnseededInstancesDiffer) {
    Random a, b;
    std::vector<int> da, db;
    for (int i = 0; i < 8; ++i) {
        // With 2^30 possible values per draw, eight equal pairs by chance are practically
        // impossible.
        da.push_back(a.Range(0, 1 << 30));
        db.push_back(b.Range(0, 1 << 30));
    }
    EXPECT_NE(da, db);
}

// Chi-square with 9 degrees of freedom; 27.88 is the 0.1% critical value. The seeds are fixed,
// so this cannot flicker: it fails only for a skewed draw.
TEST(RandomDistribution, TenBucketsLookUniform) {
    constexpr int kDraws = 100000;
    constexpr int kBuckets = 10;
    constexpr double kExpected = double(kDraws) / kBuckets;
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        Random random(seed);
        std::array<int, kBuckets> ints{}, floats{};
        for (int i = 0; i < kDraws; ++i) {
            ++ints[random.Range(0, kBuckets)];
            const float u = random.Value();
            // Value() can return exactly 1, which would give index 10, one past the array; the
            // clamp puts it in bucket 9. A value of 0.37 goes to bucket 3.
            ++floats[std::min(kBuckets - 1, static_cast<int>(u * kBuckets))];
        }
        double chiInts = 0, chiFloats = 0;
        for (int b = 0; b < kBuckets; ++b) {
            // Each bucket expects 10000 hits, so one holding 10100 adds 100 * 100 / 10000 = 1 to
            // the sum.
            chiInts += std::pow(ints[b] - kExpected, 2) / kExpected;
            chiFloats += std::pow(floats[b] - kExpected, 2) / kExpected;
        }
        EXPECT_LT(chiInts, 27.88) << "seed " << seed;
        EXPECT_LT(chiFloats, 27.88) << "seed " << seed;
    }
}

}  // namespace
}  // namespace engine
