/*
 * Picks the moment a headless run's calendar starts from, either the environment's fixed time or
 * the machine's clock.
 */
#include "platform/headless/headless_clock.h"

#include <chrono>
#include <cstdlib>

namespace platform {

// An empty variable counts as unset. Digits only: a sign, a space or a fraction is refused, and
// "86400" gives 86400000.
std::optional<std::int64_t> HeadlessClock::StartFromEnvironment(std::string& error) {
    const char* text = std::getenv("PLENOR_CLOCK_START");
    if (!text || !*text) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // Up to the last second of the year 9999.
    constexpr std::int64_t kLast = 253402300799;
    std::int64_t seconds = 0;
    const std::string s = text;
    // Twelve digits are enough for kLast and keep both the sum and the later product with 1000 far
    // from overflow.
    bool ok = s.size() <= 12;
    for (char c : s) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) seconds = seconds * 10 + (c - '0');
    }
    if (!ok || seconds > kLast) {
        error = "PLENOR_CLOCK_START needs a time in Unix seconds, got " + s;
        return std::nullopt;
    }
    return seconds * 1000;
}

}  // namespace platform
