/*
 * Drives BrowserDataFiles over an in-memory storage area whose key-value map the tests also read
 * and edit directly. A file is a header entry under its name plus chunk entries under
 * name#generation.part, and reads go by the header. So a test fakes an interrupted write by adding
 * a chunk that no header counts, and damage by overwriting a header. Opening a second object on
 * the same area stands for a restart.
 */
#include "platform/web/browser_data_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::BrowserDataFiles;
using platform::MemoryStorageArea;
using Status = engine::DataFiles::ReadStatus;

constexpr std::time_t kNoon = 1717243200;  // 2024-06-01 12:00:00 UTC

// The area and the clock belong to the fixture, so what a second Open finds has come through
// storage.
class BrowserDataFilesTest : public ::testing::Test {
  protected:
    BrowserDataFiles Open() {
        return BrowserDataFiles(area, [this] { return now; });
    }
    std::string Text(BrowserDataFiles& files, const std::string& name) {
        // The limit is 1 MiB, far above what is written here. A failed read is reported but still
        // returns its data, so the caller's comparison goes on.
        auto r = files.Read(name, 1 << 20);
        EXPECT_EQ(r.status, Status::Ok) << name << ": " << r.problem;
        return r.data;
    }
    // Counts the keys that begin with prefix. Callers end it with "#", which leaves out the header
    // entry and counts the chunks alone.
    std::size_t Entries(const std::string& prefix) const {
        std::size_t n = 0;
        for (auto& [k, v] : area.values) n += k.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    MemoryStorageArea area;
    std::time_t now = kNoon;
};

TEST_F(BrowserDataFilesTest, WriteAppendReadSizeAcrossARestart) {
    {
        auto files = Open();
        EXPECT_EQ(files.Read("settings.json", 100).status, Status::Missing);
        EXPECT_FALSE(files.Size("settings.json"));
        ASSERT_TRUE(files.Write("settings.json", "{}"));
        ASSERT_TRUE(files.Append("analytics/events.jsonl", "{\"a\":1}\n"));
        // The explicit length keeps the NUL, where a plain literal would end, and 0xff is not
        // valid UTF-8. With the 8 bytes of the first line, these 3 make the 11 expected below.
        ASSERT_TRUE(files.Append("analytics/events.jsonl", std::string("\xff\0\n", 3)));
        ASSERT_TRUE(files.Write("settings.json", "{\"ads.fill\":50}"));
    }
    auto files = Open();
    EXPECT_EQ(Text(files, "settings.json"), "{\"ads.fill\":50}");
    EXPECT_EQ(Text(files, "analytics/events.jsonl"), std::string("{\"a\":1}\n\xff\0\n", 11));
    EXPECT_EQ(files.Size("analytics/events.jsonl"), 11u);
    // One chunk for the rewritten file: the first generation is gone.
    EXPECT_EQ(Entries("plenor.file.settings.json#"), 1u);
}

TEST_F(BrowserDataFilesTest, NamesThatCouldLeaveTheirPlaceAreRefused) {
    auto files = Open();
    for (const char* bad : {"", "/abs", "../up", "a/../b", "a\\b", "a/"}) {
        EXPECT_FALSE(files.Write(bad, "x")) << bad;
        EXPECT_EQ(files.Read(bad, 10).status, Status::Failed) << bad;
    }
    EXPECT_TRUE(area.values.empty());
    // Separators of the storage keys are plain characters of names.
    ASSERT_TRUE(files.Write("a#1.0", "one"));
    // The first chunk of "a" is keyed a#1.0, which would also be the header key of the other file
    // if names went into keys unescaped.
    ASSERT_TRUE(files.Write("a", "two"));
    EXPECT_EQ(Text(files, "a#1.0"), "one");
    EXPECT_EQ(Text(files, "a"), "two");
}

TEST_F(BrowserDataFilesTest, AnInterruptedWriteLeavesTheOldFileAndIsSweptAtStart) {
    auto files = Open();
    files.Write("notifications.json", "old");
    // A write that stopped after its chunk, before the header moved on.
    area.values["plenor.file.notifications.json#9.0"] = "tnew";
    // Opening drops chunks that the header does not refer to: generation 9 goes, and the one chunk
    // of the old content stays.
    auto reopened = Open();
    EXPECT_EQ(Text(reopened, "notifications.json"), "old");
    EXPECT_EQ(Entries("plenor.file.notifications.json#"), 1u);
    // And an append that stopped the same way.
    reopened.Append("notifications.json", "!");
    // The write made part 0 and the append part 1, so part 2 is where the next append would go.
    // The header still counts two parts, so the read ignores this one even without reopening.
    area.values["plenor.file.notifications.json#1.2"] = "tlost";
    EXPECT_EQ(Text(reopened, "notifications.json"), "old!");
}

TEST_F(BrowserDataFilesTest, AFullStorageFailsTheWriteAndKeepsTheOldContent) {
    auto files = Open();
    files.Write("f", "old");
    files.Append("log", "a");
    area.full = true;
    // Whatever the two failures print is captured and dropped, which keeps the test output quiet.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(files.Write("f", "new"));
    EXPECT_FALSE(files.Append("log", "b"));
    testing::internal::GetCapturedStderr();
    area.full = false;
    EXPECT_EQ(Text(files, "f"), "old");
    EXPECT_EQ(Text(files, "log"), "a");
}

TEST_F(BrowserDataFilesTest, ManyAppendsFoldIntoOneChunk) {
    auto files = Open();
    std::string want;
    for (std::uint64_t i = 0; i < BrowserDataFiles::kMaxChunks + 5; ++i) {
        const std::string line = std::to_string(i) + "\n";
        ASSERT_TRUE(files.Append("log", line));
        want += line;
    }
    EXPECT_EQ(Text(files, "log"), want);
    // Going five appends past the limit forces a fold. One folded chunk and up to five later ones
    // make the bound of 6.
    EXPECT_LE(Entries("plenor.file.log#"), 6u);
    EXPECT_EQ(files.Size("log"), want.size());
}

TEST_F(BrowserDataFilesTest, RenameReplacesAndRemoveForgets) {
    auto files = Open();
    files.Write("events.jsonl", "new");
    files.Write("events.jsonl.1", "older");
    // The target exists already, so its old chunks have to go too; the empty area at the end shows
    // that neither name left anything behind.
    ASSERT_TRUE(files.Rename("events.jsonl", "events.jsonl.1"));
    EXPECT_EQ(files.Read("events.jsonl", 10).status, Status::Missing);
    EXPECT_EQ(Text(files, "events.jsonl.1"), "new");
    EXPECT_FALSE(files.Rename("missing", "x"));
    EXPECT_TRUE(files.Remove("events.jsonl.1"));
    EXPECT_FALSE(files.Remove("events.jsonl.1"));
    EXPECT_TRUE(area.values.empty());
}

TEST_F(BrowserDataFilesTest, DamagedStorageReadsAsFailedNotAsEmpty) {
    auto files = Open();
    files.Write("f", "text");
    // A header that does not parse. Failed differs from Missing, so a caller can tell damage from
    // a file never written, and an append must refuse instead of starting afresh.
    area.values["plenor.file.f"] = "v1 garbage";
    EXPECT_EQ(files.Read("f", 10).status, Status::Failed);
    EXPECT_FALSE(files.Append("f", "more"));
    area.values["plenor.file.f"] = "v1 1 2 4";  // a second part that is not there
    EXPECT_EQ(files.Read("f", 10).status, Status::Failed);
}

}  // namespace
