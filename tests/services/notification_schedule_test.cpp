// The reminders' schedule kept in notifications.json: what it keeps across processes, what it
// delivers and when, and what an unreadable or half-written file gets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/kill_during_writes.h"
#include "engine/clock.h"
#include "engine/storage.h"
#include "platform/posix/posix_data_files.h"
#include "sdk/scheduled_notifications.h"

namespace sdk {
namespace {

using engine::DataFiles;
using engine::ManualClock;
using engine::MemoryDataFiles;

namespace fs = std::filesystem;
constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kStart = 1709294400000;  // 2024-03-01 12:00 UTC
const char* kFile = ScheduledNotificationCenter::kFileName;

// Holds copies, since Show gets references and the tests look at the values after the call has
// returned.
struct Shown {
    Notification notification;
    NotificationChannel channel;
};

// Counts into variables owned by the test, because the center holds the sink. The results
// therefore add up across reopened centers, and the variables must outlive each of them.
class RecordingSink final : public NotificationSink {
public:
    RecordingSink(std::vector<Shown>& shown, int& withdrawals, int& scheduled)
        : shown_(shown), withdrawals_(withdrawals), scheduled_(scheduled) {}
    void Show(const Notification& n, const NotificationChannel& c) override {
        shown_.push_back({n, c});
    }
    void WithdrawAll() override { ++withdrawals_; }
    void Scheduled() override { ++scheduled_; }

private:
    std::vector<Shown>& shown_;
    int& withdrawals_;
    int& scheduled_;
};

NotificationChannel Channel() {
    return {"plenor_notification_channel", "Plenor Block Puzzle Notification Channel",
            NotificationImportance::High, "Generic Notification Channel"};
}

// The id is left alone, as Schedule hands it out. The title is repeated in the text, so an
// overlong title makes the text overlong too.
Notification Note(const std::string& title, std::int64_t fireAt) {
    Notification n;
    n.title = title;
    n.text = "text of " + title;
    n.channel = "plenor_notification_channel";
    n.fireAtUtcMillis = fireAt;
    return n;
}

class ScheduleTest : public testing::Test {
protected:
    // Stands for a new process: another center over the same files, clock and counters. The
    // problem text is cleared first, so it tells only of the latest opening, while shown_ and both
    // counts carry on.
    std::unique_ptr<ScheduledNotificationCenter> Open() {
        problems_.str("");
        return std::make_unique<ScheduledNotificationCenter>(
            files_, clock_, std::make_shared<RecordingSink>(shown_, withdrawals_, scheduled_),
            &problems_);
    }
    std::string FileText() { return files_.Read(kFile, 1 << 20).data; }

    MemoryDataFiles files_;
    ManualClock clock_{kStart};
    std::vector<Shown> shown_;
    int withdrawals_ = 0;
    int scheduled_ = 0;
    std::ostringstream problems_;
};

TEST_F(ScheduleTest, ChannelsAndPendingOnesOutliveTheProcessAndIdsAreNeverGivenTwice) {
    std::int64_t first, second;
    {
        // The block destroys this center before the next one opens, so what is checked afterwards
        // came from the file.
        auto center = Open();
        center->RegisterChannel(Channel());
        first = center->Schedule(Note("Hey,", kStart + 24 * kHour));
        second = center->Schedule(Note("We miss you", kStart + 168 * kHour));
    }
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    auto center = Open();
    EXPECT_TRUE(problems_.str().empty()) << problems_.str();
    EXPECT_EQ(center->Channels(), std::vector<NotificationChannel>{Channel()});
    auto pending = center->Pending();
    ASSERT_EQ(pending.size(), 2u);
    Notification want = Note("Hey,", kStart + 24 * kHour);
    // The comparison takes in the id, so the id given by the first center has to come back
    // unchanged.
    want.id = first;
    EXPECT_EQ(pending[0], want);
    EXPECT_EQ(pending[1].title, "We miss you");
    // Cancelled ones leave no id behind to be reused.
    center->CancelAll();
    // Nothing is pending when this center opens, so the next id cannot be worked out from the
    // list. The file itself has to remember how far the ids have gone.
    const std::int64_t third = Open()->Schedule(Note("Hey,", kStart + kHour));
    EXPECT_GT(third, second);
}

TEST_F(ScheduleTest, FireTimesAreUtcInstantsInTheFile) {
    Open()->Schedule(Note("Hey,", kStart + 24 * kHour));
    auto doc = nlohmann::json::parse(FileText());
    // Reads the raw JSON instead of asking a center, which pins the stored form: a whole number of
    // milliseconds, here 1709294400000 + 86400000 = 1709380800000.
    EXPECT_EQ(doc["pending"][0]["fireAtUtcMillis"].get<std::int64_t>(), kStart + 24 * kHour);
}

TEST_F(ScheduleTest, ADueNotificationIsDeliveredOnceInFireTimeOrderAndLeavesTheFile) {
    auto center = Open();
    center->RegisterChannel(Channel());
    // Scheduled out of time order on purpose, so that delivery in the order of scheduling would
    // fail below.
    center->Schedule(Note("later", kStart + 2 * kHour));
    center->Schedule(Note("first", kStart + kHour));
    center->Schedule(Note("last", kStart + 48 * kHour));
    // Due at the same instant as "first" but scheduled after it, so it is expected second: equal
    // times keep the order of scheduling. Its channel was not registered, and it must still be
    // shown, with a channel that carries the requested id.
    Notification stray = Note("no channel", kStart + kHour);
    stray.channel = "unregistered";
    center->Schedule(stray);

    // One millisecond before the earliest fire time, so nothing may be shown yet.
    clock_.Set(kStart + kHour - 1);
    center->DeliverDue();
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(scheduled_, 4);  // the sink heard of each, in time to ask for a permission

    // The game was away for a while: both that came due meanwhile, earliest first, at the
    // services' next frame.
    clock_.Set(kStart + 3 * kHour);
    // The frame length is 0, so what is due has to come from the clock. At three hours the two at
    // one hour and the one at two hours are due, and the one at 48 hours stays.
    center->OnFrame(0);
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_EQ(shown_[0].notification.title, "first");
    EXPECT_EQ(shown_[0].channel, Channel());
    EXPECT_EQ(shown_[1].notification.title, "no channel");
    EXPECT_EQ(shown_[1].channel.id, "unregistered");
    EXPECT_EQ(shown_[2].notification.title, "later");
    center->DeliverDue();
    EXPECT_EQ(shown_.size(), 3u);

    // Nor again in the next process.
    center.reset();
    // The old center is gone, so a delivered entry still in the file would be shown a second time
    // here.
    center = Open();
    center->DeliverDue();
    EXPECT_EQ(shown_.size(), 3u);
    ASSERT_EQ(center->Pending().size(), 1u);
    EXPECT_EQ(center->Pending()[0].title, "last");
}

TEST_F(ScheduleTest, CancelAllDropsThePendingOnesAndTakesBackTheShownOnes) {
    auto center = Open();
    center->Schedule(Note("Hey,", kStart + kHour));
    center->CancelAll();
    EXPECT_TRUE(center->Pending().empty());
    // Opening a center withdraws nothing by itself; the one call comes from CancelAll.
    EXPECT_EQ(withdrawals_, 1);
    EXPECT_TRUE(Open()->Pending().empty());
}

// What a backend's own copy of the schedule (the browser's service worker reads one) hears.
class KeepingSink final : public NotificationSink {
public:
    void Show(const Notification&, const NotificationChannel&) override {}
    void Kept(const std::vector<Notification>& pending) override {
        std::vector<std::string> titles;
        for (const Notification& n : pending) titles.push_back(n.title);
        // One inner list per call, which lets the test check both how often the list was handed
        // over and what was in it.
        kept.push_back(titles);
    }
    std::vector<std::vector<std::string>> kept;
};

TEST(ScheduleCopy, EveryScheduleAndCancelHandsTheWholePendingListOverWithItsIds) {
    engine::MemoryDataFiles files;
    engine::ManualClock clock(kStart);
    auto sink = std::make_shared<KeepingSink>();
    ScheduledNotificationCenter center(files, clock, sink);
    const std::int64_t first = center.Schedule(Note("one", kStart + kHour));
    center.Schedule(Note("two", kStart + 2 * kHour));
    using List = std::vector<std::vector<std::string>>;
    // The second call repeats "one", so a receiver can replace its copy outright and need not
    // merge changes. The parentheses around the list keep the macro from splitting it at its
    // commas.
    EXPECT_EQ(sink->kept, (List{{"one"}, {"one", "two"}}));
    EXPECT_EQ(center.Pending()[0].id, first);
    center.CancelAll();
    // A cancel with nothing pending still empties a copy an earlier visit may have left.
    center.CancelAll();
    EXPECT_EQ(sink->kept, (List{{"one"}, {"one", "two"}, {}, {}}));
    // One refused is no change to hand over.
    center.Schedule(Note(std::string(ScheduledNotificationCenter::kMaxTextBytes + 1, 'x'), kStart));
    EXPECT_EQ(sink->kept.size(), 4u);
}

TEST_F(ScheduleTest, WhatItRefusesToKeepLeavesAReadableFile) {
    auto center = Open();
    // One byte over the limit, the shortest text that must be refused.
    const std::string tooLong(ScheduledNotificationCenter::kMaxTextBytes + 1, 'x');
    Notification longText = Note("long", kStart);
    longText.text = tooLong;
    // Zero means refused. Ids that are given out are above zero, so the two cannot be confused.
    EXPECT_EQ(center->Schedule(longText), 0);
    EXPECT_EQ(scheduled_, 0);  // nothing to ask a permission for
    NotificationChannel longName = Channel();
    longName.name = tooLong;
    center->RegisterChannel(longName);
    EXPECT_TRUE(center->Channels().empty());
    // The list has to take exactly kMaxPending entries. The one after that gets 0 although nothing
    // is wrong with it.
    for (std::size_t i = 0; i < ScheduledNotificationCenter::kMaxPending; ++i)
        ASSERT_GT(center->Schedule(Note("n" + std::to_string(i), kStart + kHour)), 0);
    EXPECT_EQ(center->Schedule(Note("one too many", kStart + kHour)), 0);
    // Bytes that are no UTF-8 are stored replaced, never as a file that cannot be read back.
    center->CancelAll();
    // The bytes 0xff and 0xfe occur nowhere in UTF-8, and nlohmann's dump throws on such text by
    // default. The space after \xfe also ends the escape, which would otherwise swallow the b as
    // another hex digit.
    center->Schedule(Note(std::string("bad \xff\xfe bytes"), kStart + kHour));
    auto reopened = Open();
    EXPECT_TRUE(reopened->keptAside().empty()) << problems_.str();
    ASSERT_EQ(reopened->Pending().size(), 1u);
    // Checks only the readable start of the title, so the form of the replacement is left open.
    EXPECT_EQ(reopened->Pending()[0].title.rfind("bad ", 0), 0u);
}

TEST_F(ScheduleTest, AnUnreadableFileIsKeptAsideAndTheScheduleStartsEmpty) {
    // Builds a document with the center's own Write, holding one channel and one entry with id 2,
    // and applies a single change to it. A case made this way differs from a readable file in that
    // one point.
    auto valid = [](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json doc =
            nlohmann::json::parse(ScheduledNotificationCenter::Write(3, {Channel()}, {[] {
                                                                         Notification n =
                                                                             Note("Hey,", kStart);
                                                                         n.id = 2;
                                                                         return n;
                                                                     }()}));
        change(doc);
        return doc.dump();
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"version\": 1, \"pending\": ["},
        {"not an object", "[]"},
        {"empty", ""},
        {"another version", valid([](auto& d) { d["version"] = 2; })},
        {"pending not a list", valid([](auto& d) { d["pending"] = "none"; })},
        {"no channels", valid([](auto& d) { d.erase("channels"); })},
        {"fire time as text", valid([](auto& d) { d["pending"][0]["fireAtUtcMillis"] = "soon"; })},
        {"fire time not whole", valid([](auto& d) { d["pending"][0]["fireAtUtcMillis"] = 1.5; })},
        {"fire time past 64 bits",
         valid([](auto& d) { d["pending"][0]["fireAtUtcMillis"] = 18446744073709551615ull; })},
        {"negative id", valid([](auto& d) { d["pending"][0]["id"] = -4; })},
        {"id twice", valid([](auto& d) { d["pending"].push_back(d["pending"][0]); })},
        {"title a number", valid([](auto& d) { d["pending"][0]["title"] = 7; })},
        {"unknown importance", valid([](auto& d) { d["channels"][0]["importance"] = "urgent"; })},
        {"channel twice", valid([](auto& d) { d["channels"].push_back(d["channels"][0]); })},
        {"too many pending", valid([](auto& d) {
             auto one = d["pending"][0];
             // The document already holds one entry, so adding kMaxPending more makes it one too
             // many. The ids start at 10 to stay clear of id 2 and of each other, otherwise the
             // case would fail for a repeated id.
             for (std::size_t i = 0; i < ScheduledNotificationCenter::kMaxPending; ++i) {
                 one["id"] = 10 + i;
                 d["pending"].push_back(one);
             }
         })},
        {"text over the limit", valid([](auto& d) {
             d["pending"][0]["text"] =
                 std::string(ScheduledNotificationCenter::kMaxTextBytes + 1, 'x');
         })},
        {"larger than the file limit",
         std::string(ScheduledNotificationCenter::kMaxFileBytes + 1, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the store, so neither the schedule nor the kept copy of the case before can
        // affect this one.
        files_ = MemoryDataFiles();
        ASSERT_TRUE(files_.Write(kFile, c.text));
        auto center = Open();
        EXPECT_TRUE(center->Pending().empty());
        // The channels go too, even where only a pending entry is bad: nothing is picked out of a
        // file that fails a check.
        EXPECT_TRUE(center->Channels().empty());
        ASSERT_FALSE(center->keptAside().empty());
        // The message has to name the copy, so that whoever reads it can find the old data.
        EXPECT_NE(problems_.str().find(center->keptAside()), std::string::npos) << problems_.str();
        EXPECT_EQ(files_.files().at(center->keptAside()), c.text);
        // The schedule goes on in a fresh file; the copy stays as it was.
        center->Schedule(Note("Hey,", kStart + kHour));
        // Another center reads the file back, which shows that saving works again after the bad
        // file was moved out of the way.
        EXPECT_EQ(Open()->Pending().size(), 1u);
        EXPECT_EQ(files_.files().at(center->keptAside()), c.text);
    }
    // The unchanged document reads: the cases fail for their own change only.
    files_ = MemoryDataFiles();
    ASSERT_TRUE(files_.Write(kFile, valid([](auto&) {})));
    EXPECT_EQ(Open()->Pending().size(), 1u);
    EXPECT_TRUE(problems_.str().empty()) << problems_.str();
}

// Keeps nothing aside: the unreadable file must stay the only copy.
class NoKeepAsideFiles final : public DataFiles {
public:
    ReadResult Read(const std::string& n, std::size_t max) const override {
        return inner.Read(n, max);
    }
    bool Write(const std::string& n, const std::string& d) override { return inner.Write(n, d); }
    bool Append(const std::string& n, const std::string& d) override { return inner.Append(n, d); }
    std::optional<std::uint64_t> Size(const std::string& n) const override { return inner.Size(n); }
    bool Rename(const std::string& f, const std::string& t) override { return inner.Rename(f, t); }
    bool Remove(const std::string& n) override { return inner.Remove(n); }
    // An empty name reports that no copy was made.
    std::string KeepAside(const std::string&) override { return {}; }
    MemoryDataFiles inner;
};

TEST(ScheduleFile, AnUnreadableFileThatCannotBeKeptAsideIsNeverOverwritten) {
    NoKeepAsideFiles files;
    ASSERT_TRUE(files.Write(kFile, "{broken"));
    ManualClock clock(kStart);
    std::ostringstream problems;
    ScheduledNotificationCenter center(files, clock, nullptr, &problems);
    // The message is there before the first call, so the file is read and judged in the
    // constructor.
    EXPECT_NE(problems.str().find("nothing will be saved"), std::string::npos);
    center.RegisterChannel(Channel());
    center.Schedule(Note("Hey,", kStart + kHour));
    EXPECT_EQ(center.Pending().size(), 1u);  // in memory for this run
    // Both calls above changed the schedule, and neither may have reached the file.
    EXPECT_EQ(files.Read(kFile, 1024).data, "{broken");
}

// A writer killed at any moment of its work leaves a schedule that reads: one of the states it
// went through, never a mix and never a file that is kept aside.
TEST(ScheduleFile, AKillDuringItsWritesLeavesAReadableSchedule) {
    // mkdtemp writes the chosen name over the X's, so from then on this string is the real
    // directory, which the cleanup at the end relies on.
    std::string pattern = (fs::temp_directory_path() / "notification_schedule-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path data = fs::path(pattern) / "data";
    std::mt19937 rng(11);
    // The rounds share one directory. Each writer after the first starts from whatever the killed
    // one left, so damage would also show in later rounds.
    for (int round = 0; round < 12; ++round) {
        testsupport::KillPoint at;
        at.writesBefore = round % 3;
        ASSERT_TRUE(testsupport::KillWriterMidway(
            [&] {
                // The step returned below runs after this lambda has ended. It captures all three
                // pointers because the center only refers to the files and the clock and does not
                // keep them alive.
                auto files = std::make_shared<platform::PosixDataFiles>(data);
                auto clock = std::make_shared<ManualClock>(kStart);
                auto center =
                    std::make_shared<ScheduledNotificationCenter>(*files, *clock, nullptr);
                center->RegisterChannel(Channel());
                // What every pause does: a fresh set of three.
                return [files, clock, center] {
                    // Each of these calls is a change of its own, so a kill may leave none, one,
                    // two or three entries, or still the full set of the round before.
                    center->CancelAll();
                    center->Schedule(Note("Hey,", kStart + 24 * kHour));
                    center->Schedule(Note("Hey,", kStart + 48 * kHour));
                    center->Schedule(Note("We miss you", kStart + 168 * kHour));
                };
            },
            at, rng))
            << "round " << round;

        platform::PosixDataFiles files(data);
        ManualClock clock(kStart);
        std::ostringstream problems;
        ScheduledNotificationCenter center(files, clock, nullptr, &problems);
        EXPECT_TRUE(center.keptAside().empty()) << "round " << round << ": " << problems.str();
        // The channel is registered during the set-up, before the work that gets interrupted, so
        // it must be present whichever state is found.
        EXPECT_EQ(center.Channels(), std::vector<NotificationChannel>{Channel()});
        const auto pending = center.Pending();
        ASSERT_LE(pending.size(), 3u) << "round " << round;
        const char* titles[] = {"Hey,", "Hey,", "We miss you"};
        const std::int64_t hours[] = {24, 48, 168};
        // Whatever is left has to be the beginning of the set, in order. With two entries, for
        // example, they must be those at 24 and 48 hours; a gap would mean a state the writer
        // never had.
        for (std::size_t i = 0; i < pending.size(); ++i) {
            EXPECT_EQ(pending[i].title, titles[i]);
            EXPECT_EQ(pending[i].fireAtUtcMillis, kStart + hours[i] * kHour);
        }
    }
    // With an error code, remove_all reports a failed cleanup there instead of throwing out of the
    // test.
    std::error_code ec;
    fs::remove_all(pattern, ec);
}

}  // namespace
}  // namespace sdk

namespace sdk {
namespace {

// The services' frame work, which a hidden page runs without frames, delivers what fell due.
TEST(ScheduleInServices, ASleepingGameWakesWhenThePendingOneFallsDue) {
    engine::Runtime rt;
    engine::MemoryDataFiles files;
    engine::ManualClock clock(kStart);
    std::vector<Shown> shown;
    int withdrawals = 0, scheduled = 0;
    auto center = std::make_shared<ScheduledNotificationCenter>(
        files, clock, std::make_shared<RecordingSink>(shown, withdrawals, scheduled));
    Services services;
    services.notifications = center;
    // The center is installed twice: as the service to schedule with, and as a listener so that
    // the frame work reaches it.
    services.listeners = {center};
    Install(rt, std::move(services));
    rt.Frame(0.1);
    // An infinite wait means that no reminder gives the game a reason to wake.
    EXPECT_TRUE(std::isinf(rt.SecondsUntilWork())) << "nothing pending";
    // The later one goes in first, so the wait has to follow the earliest fire time and not the
    // first entry made.
    center->Schedule(Note("later", kStart + 3 * kHour));
    center->Schedule(Note("sooner", kStart + kHour));
    rt.Frame(0.1);
    // The manual clock did not move during the frame, so the full hour remains, given in seconds
    // and not in milliseconds.
    EXPECT_NEAR(rt.SecondsUntilWork(), 3600, 1e-6);
    clock.Set(kStart + kHour);
    rt.Frame(3600);  // the sleep, as one long frame
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].notification.title, "sooner");
    // The delivered one no longer counts. The other is due at three hours and the clock stands at
    // one, which leaves 7200 seconds.
    EXPECT_NEAR(rt.SecondsUntilWork(), 2 * 3600, 1e-6);
}

// What earlier runs left with the system goes once, before anything of this run is handed over:
// at once, or, for a start with its first frame to show, when asked or before the first
// hand-over, whichever comes first.
TEST(ScheduleWithTheSystem, WhatEarlierRunsLeftIsTakenBackOnceBeforeAnyHandOver) {
    // Both kinds of call go into one list, so the test can compare their order and not just their
    // number.
    struct System final : SystemReminders {
        std::vector<std::string>& calls;
        explicit System(std::vector<std::string>& c) : calls(c) {}
        void CancelAll() override { calls.push_back("take back"); }
        bool HandOver(const Notification& n) override {
            calls.push_back("hand over " + n.title);
            return true;
        }
    };
    struct Case {
        const char* what;
        ScheduledNotificationCenter::TakeBack when;
        bool askedFirst;  // TakeBackFromSystem before the first schedule
        // atStart is compared right after construction, atEnd after both schedules and the last
        // request to take back.
        std::vector<std::string> atStart, atEnd;
    };
    using T = ScheduledNotificationCenter::TakeBack;
    const Case cases[] = {
        {"at once", T::Now, false, {"take back"}, {"take back", "hand over a", "hand over b"}},
        {"later, asked", T::Later, true, {}, {"take back", "hand over a", "hand over b"}},
        {"later, by the first hand-over", T::Later, false, {},
         {"take back", "hand over a", "hand over b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::MemoryDataFiles files;
        engine::ManualClock clock(kStart);
        std::vector<std::string> calls;
        ScheduledNotificationCenter center(files, clock, nullptr, nullptr,
                                           std::make_shared<System>(calls), c.when);
        EXPECT_EQ(calls, c.atStart);
        if (c.askedFirst) center.TakeBackFromSystem();
        center.Schedule(Note("a", kStart + kHour));
        // By now the taking back is done in all three cases, so this must do nothing. Running
        // again would add a second "take back" after "hand over a", and would cancel a reminder of
        // this run.
        center.TakeBackFromSystem();
        center.Schedule(Note("b", kStart + 2 * kHour));
        EXPECT_EQ(calls, c.atEnd);
    }
}

TEST(ScheduleInServices, TheServicesStepDeliversWithoutAFrame) {
    engine::Runtime rt;
    engine::MemoryDataFiles files;
    engine::ManualClock clock(kStart);
    std::vector<Shown> shown;
    int withdrawals = 0, scheduled = 0;
    auto center = std::make_shared<ScheduledNotificationCenter>(
        files, clock, std::make_shared<RecordingSink>(shown, withdrawals, scheduled));
    Services services;
    services.notifications = center;
    services.listeners = {center};
    Install(rt, std::move(services));
    center->Schedule(Note("Hey,", kStart + kHour));
    // Exactly the fire time, not past it: a reminder is due as soon as the clock reaches its
    // instant.
    clock.Set(kStart + kHour);
    Step(rt);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].notification.title, "Hey,");
    // Proves that the delivery came from Step alone and that no frame was run behind it.
    EXPECT_EQ(rt.frameCount(), 0u);
}

}  // namespace
}  // namespace sdk
