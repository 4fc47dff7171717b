// The reminders' controller over the persisted schedule: what a start, a pause, a resume and a
// quit leave pending.
#include "services/notification_controller.h"

#include <gtest/gtest.h>

#include <set>

#include "sdk/scheduled_notifications.h"
#include "sdk/services.h"

namespace {

// Milliseconds, the unit of fireAtUtcMillis, so a day is 24 * kHour = 86,400,000.
constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kStart = 1709294400000;  // 2024-03-01 12:00 UTC
// The order counts: tests index this list with Range(0, 3), so it has to match the order the
// controller picks from.
const std::vector<std::string> kTexts = {
    "Play now, Devavav Udevod, No Matter Where You Are.",
    "Build and destroy blocks, Do brain exercise now!!",
    "Build and destroy blocks, Play & relax now!!",
};

class ClockPlatform final : public engine::Platform {
public:
    engine::Clock* clock() override { return &clock_; }
    engine::ManualClock clock_{kStart};
};

// Restart swaps the center while files and rt live on, so only what was written to files passes
// from one center to the next.
class NotificationControllerTest : public testing::Test {
protected:
    NotificationControllerTest() {
        rt.SetPlatform(&platform);
        Restart();
    }
    // The next process's service, over the same file.
    void Restart() {
        center =
            std::make_shared<sdk::ScheduledNotificationCenter>(files, platform.clock_, nullptr);
        sdk::Services services;
        services.notifications = center;
        sdk::Install(rt, std::move(services));
    }
    NotificationController* Create() {
        return rt.CreateObject("NotificationController")->AddComponent<NotificationController>();
    }
    std::vector<sdk::Notification> Pending() { return center->Pending(); }

    // The platform and the files are declared ahead of rt and center, so they are destroyed after
    // the objects that use them.
    ClockPlatform platform;
    engine::MemoryDataFiles files;
    engine::Runtime rt;
    std::shared_ptr<sdk::ScheduledNotificationCenter> center;
};

TEST_F(NotificationControllerTest, AStartCancelsEverythingAndRegistersTheChannel) {
    sdk::Notification old;
    old.title = "left from the last run";
    old.fireAtUtcMillis = kStart + kHour;
    center->Schedule(old);
    // A new center has to read the old reminder back from the file. The size check then proves
    // there was something for the controller to cancel.
    Restart();
    ASSERT_EQ(Pending().size(), 1u);
    Create();
    // No frame has run, so the cancel has to happen while the component is being added.
    EXPECT_TRUE(Pending().empty());
    sdk::NotificationChannel expected{
        "plenor_notification_channel", "Plenor Block Puzzle Notification Channel",
        sdk::NotificationImportance::High, "Generic Notification Channel"};
    EXPECT_EQ(center->Channels(), std::vector<sdk::NotificationChannel>{expected});
    EXPECT_EQ(NotificationController::NOTIFICATION_CHANNEL_ID, "plenor_notification_channel");
}

TEST_F(NotificationControllerTest, OnePauseSchedulesThreeOnTheChannelAtOneTwoAndSevenDays) {
    // Seeded before Create, so a draw made during the start would shift the three texts compared
    // below.
    rt.random().Seed(5);
    Create();
    // The clock moves after the start so that the fire times show which moment they count from:
    // the first is the pause at 90 s plus 24 hours.
    platform.clock_.Advance(90 * 1000);
    rt.SendApplicationPause(true);
    auto pending = Pending();
    ASSERT_EQ(pending.size(), 3u);
    const std::pair<const char*, std::int64_t> rows[] = {
        {"Hey,", 24}, {"Hey,", 48}, {"We miss you", 168}};
    // The texts are the generator's next three draws, one per row.
    engine::Random same(5);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pending[i].title, rows[i].first);
        EXPECT_EQ(pending[i].fireAtUtcMillis, kStart + 90 * 1000 + rows[i].second * kHour);
        EXPECT_EQ(pending[i].channel, "plenor_notification_channel");
        EXPECT_EQ(pending[i].text, kTexts[same.Range(0, 3)]);
    }
    // Persisted: the next process finds the same three.
    Restart();
    EXPECT_EQ(Pending(), pending);
}

TEST_F(NotificationControllerTest, PauseThenQuitLeavesOneSetTimedFromTheQuit) {
    Create();
    rt.SendApplicationPause(true);
    platform.clock_.Advance(40 * 60 * 1000);
    rt.SendApplicationQuit();
    auto pending = Pending();
    // A quit that only added its own set would leave six here.
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].fireAtUtcMillis, kStart + 40 * 60 * 1000 + 24 * kHour);
    EXPECT_EQ(pending[2].fireAtUtcMillis, kStart + 40 * 60 * 1000 + 168 * kHour);
}

TEST_F(NotificationControllerTest, AResumeChangesNothing) {
    Create();
    rt.SendApplicationPause(true);
    auto pending = Pending();
    // Five hours later, a resume that scheduled again would show up as different fire times.
    platform.clock_.Advance(5 * kHour);
    rt.SendApplicationPause(false);
    EXPECT_EQ(Pending(), pending);
}

TEST_F(NotificationControllerTest, WithoutAServiceTheTextsAreStillDrawn) {
    // No services are installed in this runtime, so the controller has nothing to schedule with.
    engine::Runtime bare;
    bare.random().Seed(9);
    auto* c = bare.CreateObject("NotificationController")->AddComponent<NotificationController>();
    bare.SendApplicationPause(true);
    bare.SendApplicationQuit();
    // The texts are still drawn, so the game's random numbers go as where reminders are kept.
    engine::Random same(9);
    // Skips the three draws of the pause and the three of the quit. The controller's next draw has
    // to be the seventh of this sequence.
    for (int i = 0; i < 6; ++i) same.Range(0, 3);
    EXPECT_EQ(c->RandomMessage(), kTexts[same.Range(0, 3)]);
}

TEST_F(NotificationControllerTest, EachTextIsDrawnWithTheSameChance) {
    rt.random().Seed(17);
    auto* c = Create();
    std::map<std::string, int> counts;
    constexpr int kDraws = 30000;
    for (int i = 0; i < kDraws; ++i) ++counts[c->RandomMessage()];
    ASSERT_EQ(counts.size(), 3u);
    for (auto& text : kTexts) {
        // The expected count is 10,000. The standard deviation is about 82, so 600 either way
        // allows some seven of them, and the fixed seed makes the result repeatable.
        EXPECT_GT(counts[text], kDraws / 3 - 600) << text;
        EXPECT_LT(counts[text], kDraws / 3 + 600) << text;
    }
}

}  // namespace
