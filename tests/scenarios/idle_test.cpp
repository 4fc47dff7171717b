// A still game through the real layouts, as a backend that sleeps while nothing is due sees it:
// how long it may sleep, and that what the game counts in its own updates still happens.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "platform/host/host_session.h"

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr double kFrame = 1.0 / 60.0;

}  // namespace

class IdleScenario : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        LaunchReturning();
        Run("wait 2\n");  // the banner's load
        ASSERT_EQ(State()["status"], "PLAY");
    }

    // Runs the game for `seconds` of game time as the desktop's loop does, with no bound on a
    // sleep: a frame at the frame rate while the screen changes or work is due now, otherwise
    // one sleep until the game's next due work. The game times at which it woke from a sleep.
    std::vector<double> Sleeping(double seconds) {
        platform::HostSession session(*rt_);
        double now = rt_->time();
        const double end = now + seconds;
        std::uint64_t shown = rt_->BuildDrawList().Fingerprint();
        bool changed = true;
        std::vector<double> woke;
        session.Frame(now, 0);
        while (true) {
            const double sleep = session.SleepAfterFrame(changed, kNever);
            const double slept = sleep > 0 ? sleep : 0;
            if (now + (sleep > 0 ? sleep : kFrame) > end) break;
            now += sleep > 0 ? sleep : kFrame;
            if (sleep > 0) woke.push_back(now);
            session.Frame(now, slept);
            const std::uint64_t look = rt_->BuildDrawList().Fingerprint();
            changed = look != shown;
            shown = look;
        }
        return woke;
    }
};

TEST_F(IdleScenario, AStillPlayStageSleepsUntilItsBannerRefreshes) {
    ASSERT_EQ(State()["banner"], "shown");
    const double start = rt_->time();
    const std::vector<double> woke = Sleeping(95);
    // Its first sleep lasts until the house banner's next card, thirty seconds after the one it
    // shows; then one a card: nothing else wakes it.
    ASSERT_GE(woke.size(), 2u);
    EXPECT_GE(woke[0] - start, 5) << "no wake-up for 5 s";
    for (std::size_t i = 1; i < woke.size(); ++i) EXPECT_NEAR(woke[i] - woke[i - 1], 30, 0.1) << i;
    EXPECT_LE(woke.size(), 4u);
}

TEST_F(IdleScenario, ThePauseDialogSleepsAsLong) {
    Run("click ButtonPause\nwait 1\n");
    ASSERT_EQ(State()["dialogs"].size(), 1u);
    const double start = rt_->time();
    const std::vector<double> woke = Sleeping(20);
    for (double t : woke) EXPECT_GE(t - start, 5) << "no wake-up for 5 s";
}
