// Reminders on a desktop without the library or without a notification daemon: one line on
// stderr each, and the game's thread never waits for the daemon.
#include "platform/posix/libnotify_sink.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

namespace platform {
namespace {

sdk::Notification Reminder() {
    sdk::Notification n;
    n.id = 1;
    n.title = "Hey,";
    n.text = "Play now, Devavav Udevod, No Matter Where You Are.";
    n.channel = "plenor_notification_channel";
    return n;
}

sdk::NotificationChannel Channel() {
    return {"plenor_notification_channel", "Plenor Block Puzzle Notification Channel",
            sdk::NotificationImportance::High, "Generic Notification Channel"};
}

std::string ShownBy(LibnotifySink& sink, int count) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < count; ++i) sink.Show(Reminder(), Channel());
    sink.Flush();
    return testing::internal::GetCapturedStderr();
}

TEST(LibnotifySink, WithoutTheLibraryEachReminderIsALineOnStderr) {
    LibnotifySink sink("Plenor Block Puzzle", "libplenor-no-such-notify.so.0");
    const std::string err = ShownBy(sink, 2);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_EQ(err.rfind(LibnotifySink::FallbackLine(Reminder()), 0), 0u) << err;
}

TEST(LibnotifySink, WithoutADaemonEachReminderIsALineOnStderr) {
    // A session bus that is not there: the library loads, nothing answers.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plenor-test-bus", 1);
    LibnotifySink sink("Plenor Block Puzzle");
    const std::string err = ShownBy(sink, 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind(LibnotifySink::FallbackLine(Reminder()), 0), 0u) << err;
    // Taking back nothing shown says nothing.
    testing::internal::CaptureStderr();
    sink.WithdrawAll();
    sink.Flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LibnotifySink, TheFallbackIsOneLineWhateverTheTextsHold) {
    sdk::Notification n = Reminder();
    n.title = "two\nlines";
    n.text = "tab\tand\rreturn";
    const std::string line = LibnotifySink::FallbackLine(n);
    EXPECT_EQ(line.find_first_of("\n\r\t"), std::string::npos) << line;
    EXPECT_NE(line.find("two lines"), std::string::npos) << line;
}

}  // namespace
}  // namespace platform
