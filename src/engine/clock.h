#pragma once
// Wall-clock time, for what must be timed across runs (what falls due days later, event
// stamps). Game time is the runtime's; this is the calendar.
#include <chrono>
#include <cstdint>

namespace engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch, UTC: a change of time zone or daylight saving moves
    // nothing stored in it.
    virtual std::int64_t UtcMillis() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t UtcMillis() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// Stands still until moved: tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t utcMillis = 0) : now_(utcMillis) {}
    std::int64_t UtcMillis() const override { return now_; }
    void Set(std::int64_t utcMillis) { now_ = utcMillis; }
    void Advance(std::int64_t millis) { now_ += millis; }

private:
    std::int64_t now_;
};

}  // namespace engine
