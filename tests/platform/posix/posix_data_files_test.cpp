/*
 * Checks a store of named files under one data folder against the real file system. Each test gets
 * a fresh temporary root holding the data folder, not yet created, and a folder beside it with a
 * file that must stay unchanged. The tests call the store, then look at the disk with the plain
 * helpers here, so that a mistake in the store's own reading can't hide one in its writing. The
 * last test kills a writer process at varying moments and checks what the next instance finds.
 */
#include "platform/posix/posix_data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../../support/kill_during_writes.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Status = engine::DataFiles::ReadStatus;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A set makes the comparison independent of the order in which the folder lists its entries, and
// shows leftover files as well as missing ones.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// 2024-03-01 12:00:00 UTC.
constexpr std::time_t kNoon = 1709294400;

class PosixDataFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "data_files_test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern holds the real folder name only after
        // this call. ASSERT stops the set-up here, before any path is built from a folder that
        // wasn't made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Only named, not created: the tests rely on the store making the folder with its first
        // write.
        data_ = root_ / "data";
        outside_ = root_ / "outside";
        fs::create_directories(outside_);
        WriteBytes(outside_ / "secret", "secret");
    }
    void TearDown() override {
        // The error code overload keeps a failed clean-up from throwing out of the fixture.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    PosixDataFiles Files() {
        // Each call gives a new instance on the same folder. The clock reads now_ through the
        // fixture, so changing now_ also reaches instances made earlier.
        return PosixDataFiles(data_, [this] { return now_; });
    }

    fs::path root_, data_, outside_;
    std::time_t now_ = kNoon;
};

TEST_F(PosixDataFilesTest, WritesReadsAndReplacesInCreatedFolders) {
    PosixDataFiles files = Files();
    EXPECT_EQ(files.Read("settings.json", 100).status, Status::Missing);
    EXPECT_EQ(files.Read("analytics/events.jsonl", 100).status, Status::Missing);
    EXPECT_FALSE(fs::exists(data_));  // nothing made by looking

    // The length is given because a plain literal would end at the NUL; the five bytes include one
    // that is not valid UTF-8, so the content must be treated as raw bytes.
    const std::string bytes("a\0b\n\xff", 5);
    ASSERT_TRUE(files.Write("analytics/deep/events.jsonl", bytes));
    auto r = files.Read("analytics/deep/events.jsonl", 100);
    EXPECT_EQ(r.status, Status::Ok) << r.problem;
    EXPECT_EQ(r.data, bytes);
    EXPECT_EQ(files.Size("analytics/deep/events.jsonl"), 5u);

    ASSERT_TRUE(files.Write("analytics/deep/events.jsonl", "new"));
    EXPECT_EQ(ReadBytes(data_ / "analytics/deep/events.jsonl"), "new");
    // Only the target may remain, so no temporary file outlives a finished write.
    EXPECT_EQ(Names(data_ / "analytics/deep"), std::set<std::string>{"events.jsonl"});
    ASSERT_TRUE(files.Write("empty", ""));
    // A limit of 0 still admits an empty file, which must read as Ok and not as Missing.
    EXPECT_EQ(files.Read("empty", 0).status, Status::Ok);
    EXPECT_EQ(files.Size("nothing"), std::nullopt);
}

TEST_F(PosixDataFilesTest, ReadRefusesWhatIsOverTheLimit) {
    PosixDataFiles files = Files();
    ASSERT_TRUE(files.Write("f", std::string(1000, 'x')));
    EXPECT_EQ(files.Read("f", 1000).status, Status::Ok);
    // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999, and then no partial data is
    // handed out.
    auto r = files.Read("f", 999);
    EXPECT_EQ(r.status, Status::Failed);
    EXPECT_TRUE(r.data.empty());
    EXPECT_NE(r.problem.find("larger than 999"), std::string::npos) << r.problem;
}

TEST_F(PosixDataFilesTest, AppendAddsAndCreates) {
    PosixDataFiles files = Files();
    ASSERT_TRUE(files.Append("analytics/events.jsonl", "{\"a\":1}\n"));
    ASSERT_TRUE(files.Append("analytics/events.jsonl", "{\"b\":2}\n"));
    EXPECT_EQ(ReadBytes(data_ / "analytics/events.jsonl"), "{\"a\":1}\n{\"b\":2}\n");
    // What the store creates must not be readable by other users of the machine.
    EXPECT_EQ((fs::status(data_ / "analytics/events.jsonl").permissions() & fs::perms::others_read),
              fs::perms::none);
}

TEST_F(PosixDataFilesTest, RenameReplacesAndRemoveRemoves) {
    PosixDataFiles files = Files();
    ASSERT_TRUE(files.Write("a", "A"));
    ASSERT_TRUE(files.Write("b", "B"));
    EXPECT_TRUE(files.Rename("a", "b"));
    EXPECT_EQ(files.Read("b", 10).data, "A");
    EXPECT_EQ(files.Read("a", 10).status, Status::Missing);
    // The target's folder "old" doesn't exist yet, so the rename has to create it.
    EXPECT_TRUE(files.Rename("b", "old/b.1"));
    EXPECT_EQ(ReadBytes(data_ / "old/b.1"), "A");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(files.Rename("missing", "c"));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(files.Remove("old/b.1"));
    EXPECT_FALSE(files.Remove("old/b.1"));
    EXPECT_FALSE(fs::exists(data_ / "old/b.1"));
}

// Every name that could leave the folder, or mean something else than a file in it.
TEST_F(PosixDataFilesTest, NamesThatAreNotDataNamesAreRefused) {
    PosixDataFiles files = Files();
    ASSERT_TRUE(files.Write("ok", "ok"));
    // The NUL case needs its explicit length, or it would be the harmless name "nul". The last
    // name is one byte over the 255 that Linux allows for a file name.
    const std::vector<std::string> names = {
        "",
        "/etc/passwd",
        "../outside/secret",
        "a/../../outside/secret",
        ".",
        "..",
        "a//b",
        "a/",
        "./a",
        "a\\b",
        "line\nbreak",
        std::string("nul\0x", 5),
        "\x7f",
        std::string(256, 'n'),
    };
    testing::internal::CaptureStderr();
    for (const std::string& name : names) {
        EXPECT_EQ(files.Read(name, 100).status, Status::Failed) << name;
        EXPECT_FALSE(files.Write(name, "x")) << name;
        EXPECT_FALSE(files.Append(name, "x")) << name;
        EXPECT_EQ(files.Size(name), std::nullopt) << name;
        EXPECT_FALSE(files.Rename("ok", name)) << name;
        EXPECT_FALSE(files.Rename(name, "ok2")) << name;
        EXPECT_FALSE(files.Remove(name)) << name;
        EXPECT_EQ(files.KeepAside(name), "") << name;
    }
    testing::internal::GetCapturedStderr();
    // "ok" alone shows that none of the refused calls created a file, and that no rename moved
    // "ok" away or produced "ok2".
    EXPECT_EQ(Names(data_), std::set<std::string>{"ok"});
    EXPECT_EQ(Names(outside_), std::set<std::string>{"secret"});
    EXPECT_EQ(ReadBytes(outside_ / "secret"), "secret");
}

// A link inside the data folder, at the name or on the way to it, is no way out.
TEST_F(PosixDataFilesTest, SymbolicLinksAreNeverFollowed) {
    PosixDataFiles files = Files();
    ASSERT_TRUE(files.Write("real/file", "mine"));
    fs::create_symlink(outside_ / "secret", data_ / "link");
    fs::create_symlink(outside_, data_ / "dir");
    fs::create_symlink(data_ / "real", data_ / "inner");  // even one that stays inside
    testing::internal::CaptureStderr();
    // The names cover a link as the file itself, an existing and a new file behind a linked
    // folder, and a link whose target is inside the data folder.
    for (const std::string name : {"link", "dir/secret", "dir/new", "inner/file"}) {
        const auto r = files.Read(name, 100);
        EXPECT_EQ(r.status, Status::Failed) << name;
        EXPECT_TRUE(r.data.empty()) << name;
        EXPECT_FALSE(files.Write(name, "x")) << name;
        EXPECT_FALSE(files.Append(name, "x")) << name;
        EXPECT_EQ(files.Size(name), std::nullopt) << name;
        EXPECT_FALSE(files.Remove(name)) << name;
        EXPECT_FALSE(files.Rename(name, "moved")) << name;
        EXPECT_FALSE(files.Rename("real/file", name)) << name;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_NE(files.Read("link", 100).problem.find("symbolic link"), std::string::npos);
    EXPECT_EQ(Names(outside_), std::set<std::string>{"secret"});
    EXPECT_EQ(ReadBytes(outside_ / "secret"), "secret");
    // The link must still be there: the refused write and remove may not replace or delete it
    // either.
    EXPECT_TRUE(fs::is_symlink(data_ / "link"));
    EXPECT_EQ(ReadBytes(data_ / "real/file"), "mine");

    // Kept aside, the link itself moves out of the way (its target untouched), and the name is
    // free for a real file.
    const std::string aside = files.KeepAside("link");
    ASSERT_FALSE(aside.empty());
    EXPECT_TRUE(fs::is_symlink(data_ / aside));
    EXPECT_TRUE(files.Write("link", "data"));
    EXPECT_EQ(ReadBytes(outside_ / "secret"), "secret");
}

TEST_F(PosixDataFilesTest, AFifoAtTheNameNeverBlocks) {
    PosixDataFiles files = Files();
    fs::create_directories(data_);
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a blocking
    // open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((data_ / "fifo").c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    const auto r = files.Read("fifo", 100);
    EXPECT_EQ(r.status, Status::Failed);
    EXPECT_NE(r.problem.find("not a regular file"), std::string::npos) << r.problem;
    EXPECT_FALSE(files.Append("fifo", "x"));
    EXPECT_FALSE(files.Write("fifo", "x"));
    EXPECT_EQ(files.Size("fifo"), std::nullopt);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(files.KeepAside("fifo").empty());
    EXPECT_TRUE(files.Write("fifo", "now a file"));
}

TEST_F(PosixDataFilesTest, ANameTooLongForACopyIsNotKeptAsideAndStaysPut) {
    PosixDataFiles files = Files();
    // Of the 255 bytes a file name may have, 230 leave 25 for a suffix.
    const std::string name(230, 'n');  // fits with a temp suffix, not with a stamp
    ASSERT_TRUE(files.Write(name, "x"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(files.KeepAside(name), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too long"), std::string::npos);
    EXPECT_EQ(files.Read(name, 10).data, "x");
}

// A writer killed at any point of a write leaves the old or the new content, never a mix, and
// its leftovers go with the next write.
TEST_F(PosixDataFilesTest, KillDuringWritesLeavesOldOrNewContent) {
    // Three different letters and two sizes, 1048576 and 1572864 bytes, make a mixed or cut-off
    // file differ from every whole one.
    const std::string initial(1 << 20, 'I');
    const std::string a(1 << 20, 'A');
    const std::string b(3 << 19, 'B');
    ASSERT_TRUE(Files().Write("svc/state.json", initial));
    std::mt19937 rng(99);
    for (int round = 0; round < 12; ++round) {
        testsupport::KillPoint at;
        // Together with the odd and even rounds, 0, 1 or 2 writes beforehand give six
        // combinations, each met twice in twelve rounds.
        at.writesBefore = round % 3;
        // In odd rounds once a temp file is there.
        if (round % 2 == 1)
            at.waitFor = [&] {
                for (const std::string& name : Names(data_ / "svc"))
                    if (name.rfind("state.json.tmp-", 0) == 0) return true;
                return false;
            };
        ASSERT_TRUE(testsupport::KillWriterMidway(
            [&] {
                // The returned step shares ownership of the store, which therefore lives as long
                // as the step does. The first write is `a`, the next `b`, and so on in turn.
                auto files = std::make_shared<PosixDataFiles>(data_);
                return [files, &a, &b, i = 0]() mutable {
                    files->Write("svc/state.json", i++ % 2 ? b : a);
                };
            },
            at, rng))
            << "round " << round;

        PosixDataFiles files = Files();
        const auto r = files.Read("svc/state.json", 4 << 20);
        ASSERT_EQ(r.status, Status::Ok) << "round " << round << ": " << r.problem;
        // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of
        // letters. `initial` is possible only until some round's write has landed, since each
        // round carries on from the last one's file.
        EXPECT_TRUE(r.data == initial || r.data == a || r.data == b)
            << "round " << round << ": " << r.data.size() << " bytes";
        // Writing the same content back changes nothing for the next round, but it is this write
        // that must clear the killed writer's temporary files.
        ASSERT_TRUE(files.Write("svc/state.json", r.data));
        EXPECT_EQ(Names(data_ / "svc"), std::set<std::string>{"state.json"}) << "round " << round;
    }
}

}  // namespace
}  // namespace platform
