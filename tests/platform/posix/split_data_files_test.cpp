/*
 * Exercises SplitDataFiles against real directories: which folder each relative name ends up in,
 * how files in an older single-folder layout are moved, and how the folders are derived from
 * environment variables. The fixture names fresh folders for each test, and the migration tests
 * fill the data folder by hand before constructing a SplitDataFiles, because construction is what
 * moves the files. Results are then checked both through the object's own Read and by looking at
 * the disk directly, so a wrong location cannot hide behind a correct answer. The last test
 * touches no files; it changes the process environment and restores it before asserting.
 */
#include "platform/posix/split_data_files.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened yields an empty string, so comparing with expected
// non-empty text fails the check instead of throwing.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SplitDataFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart. Ids get reused, so
        // whatever an interrupted run left under the same name is removed first.
        root_ = fs::temp_directory_path() / ("plenor-split-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        // The three folders are only named here, not created: the first test thereby also shows
        // that writing creates them, and the migration tests create the data folder themselves.
        folders_ = {root_ / "data", root_ / "config", root_ / "state"};
    }
    void TearDown() override {
        fs::remove_all(root_);
        // Empty except in the test that puts the data folder on another file system.
        if (!elsewhere_.empty()) fs::remove_all(elsewhere_);
    }

    fs::path root_, elsewhere_;
    SplitDataFiles::Folders folders_;
};

TEST_F(SplitDataFilesTest, EachKindOfFileLivesInItsOwnFolder) {
    SplitDataFiles files(folders_);
    ASSERT_TRUE(files.Write("settings.json", "{}"));
    ASSERT_TRUE(files.Append("analytics/events.jsonl", "a\n"));
    ASSERT_TRUE(files.Write("notifications.json", "[]"));
    EXPECT_EQ(Bytes(folders_.config / "settings.json"), "{}");
    EXPECT_EQ(Bytes(folders_.state / "analytics" / "events.jsonl"), "a\n");
    EXPECT_EQ(Bytes(folders_.data / "notifications.json"), "[]");
    // Finding the file in its new folder is not enough; these checks also rule out a second copy,
    // or an empty analytics folder, among the data.
    EXPECT_FALSE(fs::exists(folders_.data / "settings.json"));
    EXPECT_FALSE(fs::exists(folders_.data / "analytics"));
    // The event log rotates within its folder.
    ASSERT_TRUE(files.Rename("analytics/events.jsonl", "analytics/events.jsonl.1"));
    EXPECT_EQ(Bytes(folders_.state / "analytics" / "events.jsonl.1"), "a\n");
    EXPECT_EQ(files.Read("settings.json", 100).data, "{}");
}

TEST_F(SplitDataFilesTest, WhatAnEarlierVersionLeftInTheDataFolderMovesOnceAndIsKept) {
    fs::create_directories(folders_.data / "analytics");
    std::ofstream(folders_.data / "settings.json") << R"({"ads":{"fill":50}})";
    std::ofstream(folders_.data / "analytics" / "events.jsonl") << "unsent\n";
    std::ofstream(folders_.data / "analytics" / "upload-state.json") << "{\"sent\":0}";
    std::ofstream(folders_.data / "prefs.json") << "{}";
    {
        // The inner scope ends this instance before the disk is inspected and a second one is
        // constructed below.
        SplitDataFiles files(folders_);
        EXPECT_EQ(files.Read("settings.json", 100).data, R"({"ads":{"fill":50}})");
        EXPECT_EQ(files.Read("analytics/events.jsonl", 100).data, "unsent\n");
        EXPECT_EQ(files.Read("analytics/upload-state.json", 100).data, "{\"sent\":0}");
    }
    EXPECT_FALSE(fs::exists(folders_.data / "settings.json"));
    EXPECT_FALSE(fs::exists(folders_.data / "analytics"));
    EXPECT_TRUE(fs::exists(folders_.data / "prefs.json"));  // the saved game stays with the data

    // A file already in its new place is never replaced by an older one.
    std::ofstream(folders_.data / "settings.json") << "older";
    // Now settings.json exists in both folders. The copy in config wins, and the one in data is
    // left as it was, neither moved nor deleted.
    SplitDataFiles again(folders_);
    EXPECT_EQ(again.Read("settings.json", 100).data, R"({"ads":{"fill":50}})");
    EXPECT_EQ(Bytes(folders_.data / "settings.json"), "older");
}

// Names and sizes of everything under `folder`, for comparing the folders before and after.
std::map<std::string, std::string> Tree(const fs::path& folder) {
    // Keys are paths relative to `folder` and values are file contents, with "/" marking a
    // directory. Being a map, it compares equal whatever order the directory is walked in.
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? Bytes(e.path()) : "/";
    return out;
}

// The data folder on a memory file system, the others on the temp folder's: no rename crosses,
// so each file is copied and the old one removed.
TEST_F(SplitDataFilesTest, AcrossFileSystemsTheFilesMoveOnceAndASecondStartDoesNothing) {
    struct stat shm {
    }, tmp{};
    // Equal st_dev values mean one file system, where a plain rename would succeed and the copying
    // would go untested. Both stat calls must succeed before the devices are compared.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own beside the temp folder";
    // Set before anything is created there, so that TearDown cleans up even if a later assertion
    // ends the test early.
    elsewhere_ = fs::path("/dev/shm") / root_.filename();
    fs::remove_all(elsewhere_);
    folders_.data = elsewhere_ / "data";
    fs::create_directories(folders_.data / "analytics");
    std::ofstream(folders_.data / "settings.json") << R"({"ads":{"fill":50}})";
    std::ofstream(folders_.data / "analytics" / "events.jsonl") << "unsent\n";
    std::ofstream(folders_.data / "analytics" / "events.jsonl.state.json") << "{\"sent\":0}";
    std::ofstream(folders_.data / "prefs.json") << "{}";

    testing::internal::CaptureStderr();
    { SplitDataFiles files(folders_); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Whole trees are compared, so a leftover partial copy or an emptied analytics folder would
    // show up as an extra entry.
    const std::map<std::string, std::string> data = {{"prefs.json", "{}"}};
    EXPECT_EQ(Tree(folders_.data), data);
    const std::map<std::string, std::string> config = {{"settings.json", R"({"ads":{"fill":50}})"}};
    EXPECT_EQ(Tree(folders_.config), config);
    const std::map<std::string, std::string> state = {
        {"analytics", "/"},
        {"analytics/events.jsonl", "unsent\n"},
        {"analytics/events.jsonl.state.json", "{\"sent\":0}"}};
    EXPECT_EQ(Tree(folders_.state), state);

    // With nothing left to move, the second construction must print nothing and leave all three
    // trees identical.
    testing::internal::CaptureStderr();
    SplitDataFiles again(folders_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Tree(folders_.data), data);
    EXPECT_EQ(Tree(folders_.config), config);
    EXPECT_EQ(Tree(folders_.state), state);
    EXPECT_EQ(again.Read("settings.json", 100).data, R"({"ads":{"fill":50}})");
}

TEST_F(SplitDataFilesTest, TheFoldersFollowTheXdgVariablesWithTheirFallbacks) {
    const char* keep[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"};
    std::vector<std::pair<std::string, std::string>> saved;
    // Only variables that are set get saved. The restore therefore unsets all four first, so one
    // that was absent at the start is absent again afterwards.
    for (const char* k : keep)
        if (const char* v = std::getenv(k)) saved.emplace_back(k, v);
    ::setenv("HOME", "/home/player", 1);
    ::setenv("XDG_DATA_HOME", "/d", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    ::unsetenv("XDG_STATE_HOME");
    std::string error;
    // Results are kept and checked only after the environment is restored, since a failing ASSERT
    // returns at once and would leave later tests with the altered variables.
    const auto f = SplitDataFiles::FromEnvironment(error);
    // Without HOME, the home folder of the user database; never the current folder.
    ::unsetenv("HOME");
    const auto unset = SplitDataFiles::FromEnvironment(error);
    ::setenv("HOME", "relative", 1);
    const auto relative = SplitDataFiles::FromEnvironment(error);
    for (const char* k : keep) ::unsetenv(k);
    for (auto& [k, v] : saved) ::setenv(k.c_str(), v.c_str(), 1);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->data, fs::path("/d/plenor-block-puzzle"));
    // XDG_CONFIG_HOME held a relative path, which counts as unset, so the result is HOME plus
    // .config.
    EXPECT_EQ(f->config, fs::path("/home/player/.config/plenor-block-puzzle"));
    EXPECT_EQ(f->state, fs::path("/home/player/.local/state/plenor-block-puzzle"));
    const passwd* me = ::getpwuid(::getuid());
    // An account may have no entry in the user database, or no absolute home there; the fallback
    // then has no expected value and is not checked.
    if (me && me->pw_dir && *me->pw_dir == '/') {
        ASSERT_TRUE(unset) << error;
        EXPECT_EQ(unset->config, fs::path(me->pw_dir) / ".config/plenor-block-puzzle");
        ASSERT_TRUE(relative) << error;
        EXPECT_EQ(relative->state, fs::path(me->pw_dir) / ".local/state/plenor-block-puzzle");
        // An absolute XDG_DATA_HOME needs no home folder, so /d still applies with HOME unset.
        EXPECT_EQ(unset->data, fs::path("/d/plenor-block-puzzle"));
    }
}

}  // namespace
}  // namespace platform
