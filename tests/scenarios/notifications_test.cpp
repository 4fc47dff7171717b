// Reminders through the real layouts: what leaving, coming back and starting again leave in
// notifications.json, as `state.notifications` and the file show it.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>

#include "../support/scoped_env.h"
#include "game_fixture.h"
#include "sdk/scheduled_notifications.h"
#include "sdk/services.h"

namespace {

// Which text a reminder gets is not fixed, so the tests check membership in this set instead of an
// exact string.
const std::set<std::string> kTexts = {
    "Play now, Devavav Udevod, No Matter Where You Are.",
    "Build and destroy blocks, Do brain exercise now!!",
    "Build and destroy blocks, Play & relax now!!",
};

using testsupport::ScopedEnv;

}  // namespace

class NotificationScenario : public GameFixture {
protected:
    // Parses without exceptions: a missing or broken file gives a discarded value instead of
    // throwing out of the test.
    nlohmann::json File() {
        std::ifstream in(dir_ / "data" / sdk::ScheduledNotificationCenter::kFileName);
        return nlohmann::json::parse(in, nullptr, false);
    }
    // Checks three reminders in firing order, with times in hours. sinceLeaving is subtracted from
    // each, so 0.5 would expect 23.5, 47.5 and 167.5. A failed size check leaves only this helper,
    // not the calling test.
    static void ExpectTheSet(const nlohmann::json& pending, double sinceLeaving = 0) {
        ASSERT_EQ(pending.size(), 3u) << pending;
        const std::pair<const char*, double> rows[] = {
            {"Hey,", 24}, {"Hey,", 48}, {"We miss you", 168}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(pending[i]["title"], rows[i].first);
            EXPECT_EQ(pending[i]["channel"], "plenor_notification_channel");
            EXPECT_TRUE(kTexts.count(pending[i]["text"].get<std::string>())) << pending[i];
            EXPECT_NEAR(pending[i]["fireIn"].get<double>(), rows[i].second - sinceLeaving, 1e-9);
        }
    }
};

TEST_F(NotificationScenario, APauseSchedulesThreeRemindersOnTheChannel) {
    LaunchReturning();
    EXPECT_TRUE(State()["notifications"].empty());
    Run("pause\n");
    ExpectTheSet(State()["notifications"]);
    auto file = File();
    ASSERT_EQ(file["pending"].size(), 3u);
    EXPECT_EQ(file["channels"], nlohmann::json::parse(R"([{"id": "plenor_notification_channel",
        "name": "Plenor Block Puzzle Notification Channel", "importance": "high",
        "description": "Generic Notification Channel"}])"));
}

TEST_F(NotificationScenario, PauseThenQuitLeavesOneSetTimedFromTheQuit) {
    LaunchReturning();
    // Quitting a minute after the pause must replace the first set. If that set had stayed, its
    // first reminder would be about 23.983 hours away instead of 24, and adding a second set would
    // give six entries.
    Run("pause\nwait 60\nquit\n");
    ExpectTheSet(State()["notifications"]);
    EXPECT_EQ(File()["pending"].size(), 3u);
}

TEST_F(NotificationScenario, AResumeChangesNothing) {
    LaunchReturning();
    Run("pause\n");
    auto before = State()["notifications"];
    // 36 seconds are 0.01 hours, and the extra second adds under 0.0003, which the tolerance of
    // 0.001 absorbs. Rescheduling on resume would put the times back near 24 hours and miss by ten
    // times that tolerance.
    Run("wait 36\nresume\nwait 1\n");
    auto after = State()["notifications"];
    ASSERT_EQ(after.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i]["text"], before[i]["text"]);
        EXPECT_NEAR(after[i]["fireIn"].get<double>(), before[i]["fireIn"].get<double>() - 0.01,
                    1e-3);
    }
}

TEST_F(NotificationScenario, AStartCancelsTheRemindersOfTheLastDeparture) {
    LaunchReturning();
    Run("pause\n");
    Stop();  // killed in the background
    // Confirms that the reminders outlive the stopped game, so the empty list after the next
    // launch is the work of that start.
    ASSERT_EQ(File()["pending"].size(), 3u);
    Launch();
    EXPECT_TRUE(State()["notifications"].empty());
    EXPECT_TRUE(File()["pending"].empty());
    // Cancelling removes the reminders but keeps the channel, and starting again must not register
    // it twice.
    EXPECT_EQ(File()["channels"].size(), 1u);
}

TEST_F(NotificationScenario, FireTimesAreInstantsWhateverTheTimeZoneAndItsClockChange) {
    // The day before Europe's clocks go forward: local 24 h later would be 23 h away.
    ScopedEnv zone("TZ", "Europe/Berlin");
    // The zone and the start time have to be in the environment before Launch, and they stay in
    // force until the test ends.
    ScopedEnv start("PLENOR_CLOCK_START", "1711800000");  // 2024-03-30 12:00 UTC
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("pause\n");
    auto pending = File()["pending"];
    ASSERT_EQ(pending.size(), 3u);
    // The expected value is the start in milliseconds plus 86,400,000. Counting by local calendar
    // day would come out 3,600,000 short, as that day lasts 23 hours.
    EXPECT_EQ(pending[0]["fireAtUtcMillis"], 1711800000000LL + 24LL * 3600 * 1000);
    EXPECT_EQ(pending[2]["fireAtUtcMillis"], 1711800000000LL + 168LL * 3600 * 1000);
}

TEST_F(NotificationScenario, ADueReminderIsDeliveredOnceWhileTheGameRuns) {
    LaunchReturning();
    sdk::Notification soon;
    soon.title = "Hey,";
    soon.text = "Build and destroy blocks, Play & relax now!!";
    soon.channel = "plenor_notification_channel";
    // Due 1.5 seconds from now, so the first one-second wait ends half a second early and the
    // second ends half a second past it.
    soon.fireAtUtcMillis = rt_->clock().UtcMillis() + 1500;
    sdk::Find(*rt_)->notifications->Schedule(soon);
    Run("wait 1\n");
    EXPECT_TRUE(State()["notificationsDelivered"].empty());
    Run("wait 1\n");
    auto s = State();
    ASSERT_EQ(s["notificationsDelivered"].size(), 1u);
    EXPECT_EQ(s["notificationsDelivered"][0]["title"], "Hey,");
    EXPECT_EQ(s["notificationsDelivered"][0]["channel"], "plenor_notification_channel");
    EXPECT_TRUE(s["notifications"].empty());
    Run("wait 2\n");
    // The earlier read took the delivered entry, so anything found here would be a second
    // delivery.
    EXPECT_TRUE(State()["notificationsDelivered"].empty());
    EXPECT_TRUE(File()["pending"].empty());
}

TEST_F(NotificationScenario, AnUnreadableScheduleIsKeptAsideAndTheGamePlays) {
    // The broken file has to exist before the launch, because the game reads the schedule as it
    // starts.
    std::filesystem::create_directories(dir_ / "data");
    std::ofstream(dir_ / "data" / "notifications.json") << "{\"pending\": [";
    DataGame d = ReturningPlayer();
    // Capturing starts ahead of Launch so that a message printed during start-up is not missed.
    testing::internal::CaptureStderr();
    Launch(&d);
    Run("wait 1\npause\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("notifications.json is unreadable"), std::string::npos) << err;
    EXPECT_EQ(State()["stage"], "PLAY");
    ExpectTheSet(State()["notifications"]);
    int copies = 0;
    // Looks for names that begin with the file name and a further dot, so the live
    // notifications.json is not counted. One copy must exist, holding the broken text unchanged.
    for (auto& e : std::filesystem::directory_iterator(dir_ / "data"))
        if (e.path().filename().string().rfind("notifications.json.", 0) == 0) {
            ++copies;
            std::ifstream kept(e.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"pending\": [");
        }
    EXPECT_EQ(copies, 1);
}
