// Reminders handed over to the user session when the game leaves, with stand-ins for systemd-run
// and systemctl first on PATH: which timers are asked for, each argument on its own, what the
// next start takes back first, and the game's own reminders where there is no session manager.
#include "platform/posix/systemd_reminders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../../support/fake_systemd.h"
#include "../../support/scoped_env.h"
#include "services/notification_controller.h"
#include "sdk/scheduled_notifications.h"
#include "sdk/services.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeSystemd;
using testsupport::ScopedEnv;

constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kStart = 1709294400000;  // 2024-03-01 12:00 UTC
// The machine's zone in these tests: not UTC, so a time made in local time shows. Berlin's rule,
// spelled out so that it needs no zone files.
const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// The zone is in force: noon UTC is not noon there.
bool LocalTimeIsNotUtc() {
    const std::time_t t = kStart / 1000;
    std::tm local{};
    ::localtime_r(&t, &local);
    return local.tm_hour != 12;
}

class ClockPlatform final : public engine::Platform {
public:
    engine::Clock* clock() override { return &clock_; }
    engine::ManualClock clock_{kStart};
};

class Shown final : public sdk::NotificationSink {
public:
    void Show(const sdk::Notification& n, const sdk::NotificationChannel&) override {
        titles.push_back(n.title);
    }
    std::vector<std::string> titles;
};

// The game's reminders over a session manager reached through PATH, one process at a time.
class SystemdRemindersTest : public testing::Test {
protected:
    SystemdRemindersTest() {
        std::string pattern = (fs::temp_directory_path() / "plenor-systemd-XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir_ = pattern;
        notifier_ = dir_ / "plenor-notify";
        std::ofstream(notifier_) << "#!/bin/sh\n";
        fs::permissions(notifier_, fs::perms::owner_all);
        rt.SetPlatform(&platform);
    }
    ~SystemdRemindersTest() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A start of the game: its reminder service, then the controller that nothing calls.
    NotificationController* Start(engine::DataFiles* told = nullptr) {
        problems.str("");
        system = std::make_shared<SystemdReminders>(notifier_, &problems, told,
                                                    [this] { return platform.clock_.UtcMillis(); });
        center = std::make_shared<sdk::ScheduledNotificationCenter>(files, platform.clock_, shown,
                                                                    nullptr, system);
        sdk::Services services;
        services.notifications = center;
        services.listeners = {center};
        sdk::Install(rt, std::move(services));
        return rt.CreateObject("NotificationController")->AddComponent<NotificationController>();
    }
    // What the player sees `hours` after the start: the frames' deliveries.
    void Later(int hours) {
        platform.clock_.Set(kStart + hours * kHour);
        center->OnFrame(0);
    }

    fs::path dir_;
    fs::path notifier_;
    ClockPlatform platform;
    engine::MemoryDataFiles files;
    engine::Runtime rt;
    std::shared_ptr<Shown> shown = std::make_shared<Shown>();
    std::ostringstream problems;
    std::shared_ptr<SystemdReminders> system;
    std::shared_ptr<sdk::ScheduledNotificationCenter> center;
};

TEST_F(SystemdRemindersTest, LeavingMakesThreeTimersAndTheNextStartStopsThemFirst) {
    FakeSystemd fake(dir_ / "bin");
    ScopedEnv path("PATH", fake.bin().string());
    ScopedEnv zone("TZ", kBerlin);
    ASSERT_TRUE(LocalTimeIsNotUtc());
    Start();
    rt.SendApplicationPause(true);
    const std::vector<sdk::Notification> pending = center->Pending();
    ASSERT_EQ(pending.size(), 3u);

    auto calls = fake.Calls();
    ASSERT_EQ(calls.size(), 4u);
    const std::vector<std::string> stop = {"--user", "stop", "plenor-reminder-*.timer"};
    EXPECT_EQ(calls[0].program, "systemctl");  // the start's, before anything was scheduled
    EXPECT_EQ(calls[0].args, stop);
    const char* times[] = {"2024-03-02 12:00:00 UTC", "2024-03-03 12:00:00 UTC",
                           "2024-03-08 12:00:00 UTC"};
    std::set<std::string> units;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& run = calls[i + 1];
        EXPECT_EQ(run.program, "systemd-run");
        ASSERT_EQ(run.args.size(), 9u);
        EXPECT_EQ(run.args[0], "--user");
        EXPECT_EQ(run.args[1], std::string("--on-calendar=") + times[i]);
        EXPECT_EQ(run.args[2].rfind("--unit=plenor-reminder-", 0), 0u) << run.args[2];
        units.insert(run.args[2]);
        // The command: the notifier, then the title and the text, each one argument.
        EXPECT_EQ(run.args[6], notifier_.string());
        EXPECT_EQ(run.args[7], pending[i].title);
        EXPECT_EQ(run.args[8], pending[i].text);
    }
    EXPECT_EQ(units.size(), 3u);
    EXPECT_EQ(calls[1].args[7], "Hey,");
    EXPECT_EQ(calls[3].args[7], "We miss you");

    // Leaving again replaces the set: the three go, three new ones come.
    rt.SendApplicationQuit();
    calls = fake.Calls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[4].program, "systemctl");
    EXPECT_EQ(calls[4].args, stop);
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(calls[i].program, "systemd-run");

    // The session shows them: the game running on does not show them too.
    Later(25);
    EXPECT_TRUE(shown->titles.empty());
    EXPECT_EQ(center->Pending().size(), 2u);

    // The next start stops what is left before anything else.
    Start();
    calls = fake.Calls();
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[8].program, "systemctl");
    EXPECT_EQ(calls[8].args, stop);
    EXPECT_TRUE(center->Pending().empty());
    EXPECT_TRUE(problems.str().empty()) << problems.str();
}

TEST_F(SystemdRemindersTest, WithoutASessionManagerTheGameShowsThemAndSaysSoOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> failing;  // empty with `onPath` false: neither is there
        bool onPath;
        const char* said;
        std::size_t calls;  // asked before giving up
    };
    const Case cases[] = {
        {"neither on PATH", {}, false, "systemd-run is not on PATH", 0},
        {"no user bus", {"systemctl", "systemd-run"}, true, FakeSystemd::kNoBus, 1},
        {"a timer refused", {"systemd-run"}, true, FakeSystemd::kNoBus, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bin = dir_ / c.name;
        FakeSystemd fake(bin, c.failing);
        if (!c.onPath) fs::remove_all(bin), fs::create_directories(bin);
        ScopedEnv path("PATH", bin.string());
        files = engine::MemoryDataFiles();
        shown->titles.clear();
        platform.clock_.Set(kStart);
        Start();
        rt.SendApplicationPause(true);
        rt.SendApplicationPause(false);
        rt.SendApplicationPause(true);
        const std::string said = problems.str();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.rfind("reminders: no user session manager (", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_FALSE(system->available());
        EXPECT_EQ(fake.Calls().size(), c.calls);
        // As before: the game shows each one while it runs.
        Later(200);
        EXPECT_EQ(shown->titles, (std::vector<std::string>{"Hey,", "Hey,", "We miss you"}));
    }
}

TEST_F(SystemdRemindersTest, TheMissingSessionIsToldOnlyWhenAReminderNeedsItAndOnceADay) {
    FakeSystemd fake(dir_ / "bin", {"systemctl", "systemd-run"});
    ScopedEnv path("PATH", fake.bin().string());
    engine::MemoryDataFiles told;
    struct Run {
        const char* name;
        int hoursAfterStart;
        bool leaves;  // a departure schedules the reminders
        bool said;
    };
    const Run runs[] = {
        {"a start alone asks nothing of it", 0, false, false},
        {"the first departure", 0, true, true},
        {"an hour later", 1, true, false},
        {"the next day", 25, true, true},
        {"a clock set back", 2, true, true},
        {"right after that", 3, true, false},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        platform.clock_.Set(kStart + r.hoursAfterStart * kHour);
        Start(&told);
        if (r.leaves) {
            rt.SendApplicationPause(true);
            rt.SendApplicationQuit();
        }
        const std::string said = problems.str();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), r.said ? 1 : 0) << said;
        EXPECT_FALSE(system->available());
        EXPECT_NE(system->missing().find(FakeSystemd::kNoBus), std::string::npos)
            << system->missing();
        if (r.leaves) {
            EXPECT_EQ(center->Pending().size(), 3u);
        }
    }
}

TEST_F(SystemdRemindersTest, TextsTheSessionWouldRewriteStayTheGames) {
    FakeSystemd fake(dir_ / "bin");
    ScopedEnv path("PATH", fake.bin().string());
    SystemdReminders session(notifier_, &problems);
    const char* texts[] = {"100% fun", "$HOME sweet home", "two\nlines", ""};
    for (const char* text : texts) {
        sdk::Notification n;
        n.title = "Hey,";
        n.text = text;
        n.fireAtUtcMillis = kStart + kHour;
        EXPECT_FALSE(session.HandOver(n)) << text;
        std::swap(n.title, n.text);
        EXPECT_FALSE(session.HandOver(n)) << text;
    }
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(session.available());
}

// An install folder whose name the session manager would expand (a specifier, a variable) is
// never handed to systemd-run: the game shows its reminders itself, and one line says why.
TEST_F(SystemdRemindersTest, ANotifierPathTheSessionWouldExpandIsNeverHandedOver) {
    for (const char* folder : {"50%n off", "$HOME;x", "tab\there"}) {
        SCOPED_TRACE(folder);
        const fs::path bin = dir_ / (std::string("bin-") + std::to_string(folder[0]));
        FakeSystemd fake(bin);
        ScopedEnv path("PATH", bin.string());
        fs::create_directories(dir_ / folder);
        notifier_ = dir_ / folder / "plenor-notify";
        std::ofstream(notifier_) << "#!/bin/sh\n";
        fs::permissions(notifier_, fs::perms::owner_all);
        files = engine::MemoryDataFiles();
        shown->titles.clear();
        platform.clock_.Set(kStart);
        Start();
        rt.SendApplicationPause(true);
        rt.SendApplicationQuit();
        const std::string said = problems.str();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("reminders: the notifier's path "), std::string::npos) << said;
        EXPECT_NE(said.find("they show only while the game runs"), std::string::npos) << said;
        EXPECT_EQ(said.find('\t'), std::string::npos) << "control bytes show as \\xNN";
        // Timers of an earlier run are still stopped; none is made.
        for (const auto& call : fake.Calls()) EXPECT_EQ(call.program, "systemctl");
        EXPECT_FALSE(fake.Calls().empty());
        EXPECT_FALSE(system->handsOver());
        Later(200);
        EXPECT_EQ(shown->titles, (std::vector<std::string>{"Hey,", "Hey,", "We miss you"}));
    }
}

TEST(SystemdCalendarTime, IsTheUtcSecondAtOrBeforeTheInstantInAnyZone) {
    ScopedEnv zone("TZ", kBerlin);
    ASSERT_TRUE(LocalTimeIsNotUtc());
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {kStart, "2024-03-01 12:00:00 UTC"},
        {kStart + 999, "2024-03-01 12:00:00 UTC"},
        {1711846800000, "2024-03-31 01:00:00 UTC"},  // Europe's clocks jump that hour
        {1719835200000, "2024-07-01 12:00:00 UTC"},  // summer time there
        {-1, "1969-12-31 23:59:59 UTC"},
    };
    for (const auto& [millis, text] : cases)
        EXPECT_EQ(SystemdReminders::CalendarTime(millis), text) << millis;
}

}  // namespace
}  // namespace platform
