/*
 * Runs PrefStore against real folders, mostly by writing through one instance and reading through
 * a new one, so that a value can only have travelled by way of prefs.json. A fixture gives each
 * test its own temporary folder, where small helpers plant raw files and read back what is left.
 * The cases cover values of any bytes, writes that fail or are refused, a writer killed in the
 * middle of its work, and files that cannot be used and are moved aside. Where a message is
 * expected, stderr is captured before the action and collected right after it.
 */
#include "engine/pref_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, just
// as an empty file does.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the bytes are in place before a test opens a store on them.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Comparing this whole set with the expected one also shows that no temporary file was left
// behind.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string AllBytes() {
    std::string bytes;
    // The counter is an int because a one-byte type could not hold 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

class PrefStoreDisk : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters inside this string, so afterwards it holds the real
        // path of the new folder.
        std::string pattern = (fs::temp_directory_path() / "pref_store_test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path root_;
};

TEST(PrefStoreMemory, EmptyFolderKeepsEverythingInMemory) {
    // A prefs.json may already lie in the working directory, so its absence is checked at the end
    // only if it was absent at the start.
    const bool hadFile = fs::exists("prefs.json");
    PrefStore store;
    EXPECT_TRUE(store.FilePath().empty());
    EXPECT_FALSE(store.HasKey("a"));
    EXPECT_EQ(store.GetString("a", "fallback"), "fallback");
    store.SetString("a", "1");
    EXPECT_TRUE(store.HasKey("a"));
    EXPECT_EQ(store.GetString("a", "fallback"), "1");
    store.DeleteKey("a");
    EXPECT_FALSE(store.HasKey("a"));
    EXPECT_FALSE(store.KeptAside());
    if (!hadFile) {
        EXPECT_FALSE(fs::exists("prefs.json"));
    }
}

// Values are arbitrary bytes: the saved XML document, but also whatever a damaged or foreign
// writer put under a key. Each must come back byte for byte from a new instance.
TEST_F(PrefStoreDisk, AnyBytesRoundTripAcrossInstances) {
    struct Case {
        const char* name;
        std::string key, value;
    };
    // Strings with a NUL inside are built with an explicit length, because otherwise they would
    // end at the first NUL. All byte values appear twice in a row, so the highest byte is also
    // followed by the lowest.
    const std::vector<Case> cases = {
        {"empty value", "empty", ""},
        {"xml with newlines and UTF-8", "PlenorHexaTorvel",
         "<?xml version=\"1.0\"?>\n<DataGame score=\"12\">\r\n\t<name>Zoë ✓ 🧩</name>\n"
         "</DataGame>\n"},
        {"json-looking text", "json", "{\"a\": [1, \"\\u0000\"], \"b\": \"\\\\\"}"},
        {"embedded NUL", "nul", std::string("a\0b\0", 4)},
        {"control characters", "ctl", "\x01\x1f\x7f\b\f"},
        {"lone high bytes", "high", "\xff\xfe\x80"},
        {"overlong encoding", "overlong", "\xc0\x80\xe0\x80\xaf"},
        {"encoded surrogate", "surrogate", "\xed\xa0\x80"},
        {"truncated sequence at the end", "truncated", "ok\xe2\x82"},
        {"past U+10FFFF", "toobig", "\xf4\x90\x80\x80"},
        {"the escape code points themselves", "escapes",
         "\xf4\x8f\xbc\x80\xf4\x8f\xbf\xbf\xf4\x8f\xbc"},
        {"every byte value", "all", AllBytes() + AllBytes()},
        {"key with odd bytes", std::string("k\xff\n\0y", 5), "v"},
        {"empty key", "", "empty key"},
    };
    {
        // All cases go into one document, so a value that broke the file would take the others
        // with it.
        PrefStore store(root_);
        for (const Case& c : cases) store.SetString(c.key, c.value);
    }
    PrefStore reloaded(root_);
    EXPECT_FALSE(reloaded.KeptAside());
    for (const Case& c : cases) {
        // A missing key is answered with a fallback, so presence is checked before the value.
        ASSERT_TRUE(reloaded.HasKey(c.key)) << c.name;
        EXPECT_EQ(reloaded.GetString(c.key), c.value) << c.name;
    }
}

TEST_F(PrefStoreDisk, FileIsAJsonObjectWithTextStoredAsIs) {
    const std::string xml = "<DataGame>\n  <name>Zoë ✓</name>\n</DataGame>";
    {
        PrefStore store(root_);
        store.SetString("doc", xml);
        store.SetString("bytes", "\xff");
    }
    // Parsing with the JSON library alone shows that the file is readable without the store. Text
    // must be found unchanged, while a byte that is not valid UTF-8 need only be held in some
    // string form.
    const auto doc = nlohmann::json::parse(ReadBytes(root_ / "prefs.json"));
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.at("doc"), xml);
    EXPECT_TRUE(doc.at("bytes").is_string());
}

TEST_F(PrefStoreDisk, OverwritesAndDeletesPersist) {
    {
        PrefStore store(root_);
        store.SetString("a", "first");
        store.SetString("a", "second");
        store.SetString("b", "kept");
        store.SetString("c", "gone");
        store.DeleteKey("c");
        store.DeleteKey("never there");
        // The store is still open here, so the file is written by the calls themselves and not at
        // destruction.
        EXPECT_EQ(Names(root_), std::set<std::string>{"prefs.json"});
    }
    PrefStore reloaded(root_);
    EXPECT_EQ(reloaded.GetString("a"), "second");
    EXPECT_EQ(reloaded.GetString("b"), "kept");
    EXPECT_FALSE(reloaded.HasKey("c"));
    EXPECT_FALSE(reloaded.HasKey("never there"));
}

TEST_F(PrefStoreDisk, CreatesAMissingFolder) {
    const fs::path folder = root_ / "a" / "b" / "c";
    {
        // None of the three levels exists yet, so the whole chain has to be created.
        PrefStore store(folder);
        EXPECT_EQ(store.FilePath(), folder / "prefs.json");
        store.SetString("k", "v");
    }
    EXPECT_EQ(PrefStore(folder).GetString("k"), "v");
}

TEST_F(PrefStoreDisk, ReadsADocumentWrittenByHand) {
    WriteBytes(root_ / "prefs.json",
               "  {\"k\": \"line\\nnext\", \"e\": \"\\u00e9\\ud83e\\udde9\"}\n");
    PrefStore store(root_);
    EXPECT_FALSE(store.KeptAside());
    EXPECT_EQ(store.GetString("k"), "line\nnext");
    EXPECT_EQ(store.GetString("e"), "é🧩");
}

TEST_F(PrefStoreDisk, FailedWriteKeepsTheValueInMemoryAndDoesNotThrow) {
    // The store must be built before the folder is put in its way, since a folder found at load
    // would be moved aside and the write would then succeed.
    PrefStore store(root_);
    // A non-empty folder where the file should go makes the final rename fail, even for root.
    fs::create_directories(root_ / "prefs.json" / "inside");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(store.SetString("k", "v"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not save"), std::string::npos) << err;
    EXPECT_EQ(store.GetString("k"), "v");
    // The temporary file of the failed save has been removed again.
    EXPECT_EQ(Names(root_), std::set<std::string>{"prefs.json"});
}

// Such a file would be kept aside at the next load, losing every other key with it.
TEST_F(PrefStoreDisk, DocumentOverTheSizeLimitIsNotWritten) {
    struct Case {
        const char* name;
        std::string value;
    };
    // The limit is 64 MiB, or 67108864 bytes. The second value is only 33 MiB, but each newline is
    // written as two characters, which makes 66 MiB.
    const std::vector<Case> cases = {
        {"raw size over the limit", std::string((64u << 20) + 1, 'x')},
        {"over the limit only once escaped", std::string(33u << 20, '\n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root_ / c.name;
        PrefStore store(folder);
        store.SetString("keep", "1");
        testing::internal::CaptureStderr();
        store.SetString("big", c.value);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("not saved"), std::string::npos);
        // Memory keeps the big value although the file does not. Comparing sizes keeps a failure
        // from printing tens of megabytes.
        EXPECT_EQ(store.GetString("big").size(), c.value.size());
        // The file still holds the last document that fitted, so "keep" survives the refused save.
        PrefStore reloaded(folder);
        EXPECT_FALSE(reloaded.KeptAside());
        EXPECT_FALSE(reloaded.HasKey("big"));
        EXPECT_EQ(reloaded.GetString("keep"), "1");
    }
}

TEST_F(PrefStoreDisk, FileAtTheSizeLimitLoads) {
    // Padding as whitespace keeps the parse of 64 MiB quick in unoptimised builds.
    std::string doc = "{\"k\":\"v\"}";
    // The document is padded to exactly the limit, which must still load. One byte more is moved
    // aside in the oversized case further down.
    doc.resize(64u << 20, ' ');
    WriteBytes(root_ / "prefs.json", doc);
    PrefStore store(root_);
    EXPECT_FALSE(store.KeptAside());
    EXPECT_EQ(store.GetString("k"), "v");
}

TEST_F(PrefStoreDisk, LoadRemovesTempFilesOfDeadWritersOnly) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    // A finished child holds its process id until it is waited for, so without this the writer
    // would still seem to exist.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);

    // The number after "tmp-" is the writer's process id. The first name belongs to the ended
    // child, the second to this running test, and a name with no number there is left alone too.
    const std::string stale = "prefs.json.tmp-" + std::to_string(dead) + "-abcdef";
    const std::string live = "prefs.json.tmp-" + std::to_string(::getpid()) + "-abcdef";
    WriteBytes(root_ / stale, "{\"half");
    WriteBytes(root_ / live, "{}");
    WriteBytes(root_ / "prefs.json.tmp-notapid", "x");
    WriteBytes(root_ / "prefs.json", "{\"k\":\"v\"}");

    PrefStore store(root_);
    EXPECT_EQ(store.GetString("k"), "v");
    EXPECT_EQ(Names(root_), (std::set<std::string>{"prefs.json", live, "prefs.json.tmp-notapid"}));
}

// A writer killed at any point of its write must leave a loadable file holding one whole value.
TEST_F(PrefStoreDisk, KillDuringWritesLeavesOneCompleteValue) {
    // The three values differ in letter, and the last also in length at 1.5 MiB instead of 1 MiB,
    // so a cut or mixed value equals none of them.
    const std::string initial(1 << 20, 'I');
    const std::string a(1 << 20, 'A');
    const std::string b(3 << 19, 'B');
    {
        PrefStore store(root_);
        store.SetString("big", initial);
        store.SetString("small", "kept");
    }
    // The fixed seed repeats the same amounts of work on each run, though the exact moment of the
    // kill still depends on timing.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // The child opens its own store after the fork, so its temporary files carry its own
            // process id.
            PrefStore store(root_);
            // One byte when started, one after each completed write. A vanished parent closes
            // the pipe and the next write ends this process.
            char c = 's';
            if (::write(pipeFds[1], &c, 1) != 1) ::_exit(1);
            // The loop is bounded, so the child ends by itself even if it is never killed.
            for (int i = 0; i < 100000; ++i) {
                store.SetString("big", i % 2 ? b : a);
                c = 'w';
                if (::write(pipeFds[1], &c, 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        // Kill at a different point each round: after 1..4 messages, in even rounds straight
        // away (mostly while the next document is being built), in odd rounds once a temp file
        // is there (while it is written, synced or renamed); then a varying amount of work.
        bool writerAlive = true;
        // In round 0 one message is awaited, the start byte, so the kill may come before any write
        // is complete. In round 3 four are awaited, which means three finished writes. An
        // interrupted read is repeated without being counted.
        for (int got = 0; got < 1 + round % 4 && writerAlive;) {
            char c;
            const ssize_t n = ::read(pipeFds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            writerAlive = n == 1;
            ++got;
        }
        // The poll limit keeps the test from hanging if no temporary file is ever seen; the kill
        // then goes ahead anyway.
        for (int polls = 0; round % 2 == 1 && writerAlive && polls < 1000000; ++polls) {
            bool tempSeen = false;
            for (const std::string& name : Names(root_)) {
                tempSeen |= name.rfind("prefs.json.tmp-", 0) == 0;
            }
            if (tempSeen) break;
        }
        // Being volatile, the sum cannot be optimised away, so the loop really takes time.
        volatile std::uint64_t work = 0;
        const std::uint32_t steps = rng() % 200000;
        for (std::uint32_t i = 0; i < steps; ++i) work = work + i;
        // SIGKILL cannot be caught, so the writer has no chance to tidy up. The call also succeeds
        // on a child that has ended but not been waited for, hence the separate check below.
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipeFds[0]);
        // This is checked after the child has been waited for and the pipe closed, so a failure
        // here leaves neither behind.
        ASSERT_TRUE(writerAlive) << "writer ended early in round " << round;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;

        // Loading is also what removes the dead writer's temporary file, so the folder is listed
        // after this.
        PrefStore reloaded(root_);
        ASSERT_FALSE(reloaded.KeptAside()) << "round " << round;
        const std::string value = reloaded.GetString("big");
        // The value may come from this round or an earlier one, or still be the first if nothing
        // has replaced it.
        EXPECT_TRUE(value == initial || value == a || value == b)
            << "round " << round << ": " << value.size() << " bytes";
        EXPECT_EQ(reloaded.GetString("small"), "kept");
        EXPECT_EQ(Names(root_), std::set<std::string>{"prefs.json"}) << "round " << round;
    }
}

// The stamp is eight digits, a dash and six digits. A number follows only when that name was
// already taken.
const std::regex kAsideName(R"(prefs\.json\.unreadable-\d{8}-\d{6}(-\d+)?)");

// Loads `bytes` as prefs.json from `folder` and checks the kept-aside outcome.
void ExpectKeptAsideThenUsable(const fs::path& folder, const std::string& bytes,
                               const std::string& label) {
    SCOPED_TRACE(label);
    fs::create_directories(folder);
    WriteBytes(folder / "prefs.json", bytes);
    testing::internal::CaptureStderr();
    fs::path aside;
    {
        PrefStore store(folder);
        // The capture is collected before the first fatal check, because an early return would
        // leave it open and the next capture could not start.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(store.KeptAside());
        // The path is copied out because it is needed again after the store is gone.
        aside = *store.KeptAside();
        EXPECT_EQ(aside.parent_path(), folder);
        EXPECT_TRUE(std::regex_match(aside.filename().string(), kAsideName)) << aside;
        EXPECT_EQ(ReadBytes(aside), bytes);
        // The file was moved and not copied, which leaves its name free for the next save.
        EXPECT_FALSE(fs::exists(folder / "prefs.json"));
        EXPECT_FALSE(store.HasKey("a"));
        // One of the cases has a good value under "k" beside a bad one. The document is refused
        // whole, not loaded in part.
        EXPECT_FALSE(store.HasKey("k"));
        // One line, naming where the file went.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(aside.string()), std::string::npos) << err;

        store.SetString("a", "fresh");
    }
    PrefStore reloaded(folder);
    EXPECT_FALSE(reloaded.KeptAside());
    EXPECT_EQ(reloaded.GetString("a"), "fresh");
    EXPECT_EQ(ReadBytes(aside), bytes);
}

TEST_F(PrefStoreDisk, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Valid JSON is not enough: the top level must be an object and each value a string.
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"whitespace only", " \n\t"},
        {"truncated JSON", "{\"a\": \"half a val"},
        {"trailing garbage", "{\"a\": \"b\"} x"},
        {"array", "[\"a\", \"b\"]"},
        {"bare string", "\"a\""},
        {"null document", "null"},
        {"number value", "{\"a\": 1}"},
        {"null value", "{\"a\": null}"},
        {"object value", "{\"a\": {\"b\": \"c\"}}"},
        {"one bad value among good ones", "{\"k\": \"v\", \"a\": true}"},
        {"invalid UTF-8 inside a string", "{\"a\": \"\xff\"}"},
        {"lone surrogate escape", "{\"a\": \"\\udc80\"}"},
        {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18)},
        {"NUL bytes", std::string(100, '\0')},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a numbered folder of its own, so copies from one cannot be taken for
        // another's.
        ExpectKeptAsideThenUsable(root_ / std::to_string(n++), c.bytes, c.name);
    }
}

TEST_F(PrefStoreDisk, OversizedFileIsKeptAside) {
    const fs::path file = root_ / "prefs.json";
    WriteBytes(file, "{}");
    // Growing the file fills it with zero bytes up to 67108865, one past the largest size that
    // still loads.
    fs::resize_file(file, (64u << 20) + 1);
    testing::internal::CaptureStderr();
    PrefStore store(root_);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.KeptAside());
    EXPECT_EQ(fs::file_size(*store.KeptAside()), (64u << 20) + 1);
    store.SetString("a", "fresh");
    EXPECT_EQ(PrefStore(root_).GetString("a"), "fresh");
}

TEST_F(PrefStoreDisk, FolderInPlaceOfTheFileIsKeptAside) {
    fs::create_directories(root_ / "prefs.json");
    // The note shows that the folder is moved with its contents and not emptied or replaced.
    WriteBytes(root_ / "prefs.json" / "note", "mine");
    testing::internal::CaptureStderr();
    PrefStore store(root_);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.KeptAside());
    EXPECT_EQ(ReadBytes(*store.KeptAside() / "note"), "mine");
    store.SetString("a", "fresh");
    EXPECT_EQ(PrefStore(root_).GetString("a"), "fresh");
}

TEST_F(PrefStoreDisk, PipeInPlaceOfTheFileIsKeptAsideWithoutBlocking) {
    // Opening a pipe to read normally waits for a writer, and there is none here, so a plain open
    // would hang the constructor.
    ASSERT_EQ(::mkfifo((root_ / "prefs.json").c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    PrefStore store(root_);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.KeptAside());
    EXPECT_TRUE(fs::is_fifo(*store.KeptAside()));
    store.SetString("a", "fresh");
    EXPECT_EQ(PrefStore(root_).GetString("a"), "fresh");
}

std::string StampAt(std::time_t when) {
    std::tm utc{};
    // The time is broken down in UTC, so the planted names match the store's stamps in any time
    // zone.
    gmtime_r(&when, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return stamp;
}

TEST_F(PrefStoreDisk, SuccessiveUnreadableLoadsNeverOverwriteEarlierCopies) {
    // Copies already named for the next few seconds force the loads onto numbered names.
    const std::time_t now = std::time(nullptr);
    std::vector<fs::path> decoys;
    // Seven names are taken, from one second ago to five seconds ahead, so the loads still meet a
    // clash if the clock ticks on during the test.
    for (int s = -1; s <= 5; ++s) {
        decoys.push_back(root_ / ("prefs.json.unreadable-" + StampAt(now + s)));
        WriteBytes(decoys.back(), "decoy");
    }
    std::vector<fs::path> asides;
    for (int round = 0; round < 3; ++round) {
        // Each round has its own text, so a copy overwritten by a later round would be noticed.
        const std::string garbage = "not json " + std::to_string(round);
        WriteBytes(root_ / "prefs.json", garbage);
        testing::internal::CaptureStderr();
        PrefStore store(root_);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(store.KeptAside());
        asides.push_back(*store.KeptAside());
    }
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(ReadBytes(asides[round]), "not json " + std::to_string(round));
    }
    EXPECT_EQ(std::set<fs::path>(asides.begin(), asides.end()).size(), asides.size());
    // All seven decoys must survive alongside the three new copies, so these loads drop no earlier
    // copy to make room.
    for (const fs::path& decoy : decoys) EXPECT_EQ(ReadBytes(decoy), "decoy") << decoy;
}

}  // namespace
}  // namespace engine
