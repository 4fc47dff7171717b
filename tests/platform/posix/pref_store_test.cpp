/*
 * Exercises PrefStore, which keeps string values under string keys in memory and in a prefs.json
 * inside its folder. Most tests write through one instance and read through a new one, so the file
 * is checked and not just the memory. Others put something damaged, oversized or not a regular
 * file in its place and check that it is moved to a stamped ".unreadable-" name and that saving
 * goes on. The last tests cover the same kind of copies made for single values. TestClock fixes
 * the stamps where names matter, and stderr is captured around the calls that report.
 */
#include "platform/posix/pref_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include "../../support/kill_during_writes.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, just as an empty file does. Callers that
// care check for existence separately.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is closed on return, so a store opened next sees all the bytes.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lists files, links and folders of one level. Comparing the whole set also shows that no temp
// file was left behind.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The bytes 0 to 255 in order, added one at a time so that the leading NUL does not end the
// string.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// Each test gets its own new folder, so files of one test cannot show up in the listings of
// another.
class PrefStoreDisk : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pref_store_test-XXXXXX").string();
        // mkdtemp fills in the X characters in place; pattern is the real path from here on.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }

    fs::path root_;
};

TEST(PrefStoreMemory, EmptyFolderKeepsEverythingInMemory) {
    // The working folder may already hold a prefs.json that is not the test's. Its absence is
    // checked at the end only if it was absent at the start.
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
    EXPECT_FALSE(store.KeptAsideFile());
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
    // Entries that contain NUL bytes are built with an explicit length, since a plain literal
    // would end at the first one. The bytes that are not valid UTF-8 matter because JSON text
    // cannot hold them as they are, so the store has to encode them and undo that on loading.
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
        // The inner scope ends the first store before the second one reads the file.
        PrefStore store(root_);
        for (const Case& c : cases) store.SetString(c.key, c.value);
    }
    PrefStore reloaded(root_);
    EXPECT_FALSE(reloaded.KeptAsideFile());
    for (const Case& c : cases) {
        // The key is checked first because one of the values is empty, and an empty result alone
        // would not prove that it was saved.
        ASSERT_TRUE(reloaded.HasKey(c.key)) << c.name;
        EXPECT_EQ(reloaded.GetString(c.key), c.value) << c.name;
    }
}

// The file stays readable for other JSON parsers: valid text comes back unchanged from a plain
// parse. For bytes that are not valid UTF-8 the test asks only that they are a JSON string, not
// which form it has.
TEST_F(PrefStoreDisk, FileIsAJsonObjectWithTextStoredAsIs) {
    const std::string xml = "<DataGame>\n  <name>Zoë ✓</name>\n</DataGame>";
    {
        PrefStore store(root_);
        store.SetString("doc", xml);
        store.SetString("bytes", "\xff");
    }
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
        // Deleting a key that does not exist has to be harmless and must not create it.
        store.DeleteKey("never there");
        // Checked while the store is still open: the temp files of its writes must be gone by the
        // time the calls return.
        EXPECT_EQ(Names(root_), std::set<std::string>{"prefs.json"});
    }
    PrefStore reloaded(root_);
    EXPECT_EQ(reloaded.GetString("a"), "second");
    EXPECT_EQ(reloaded.GetString("b"), "kept");
    EXPECT_FALSE(reloaded.HasKey("c"));
    EXPECT_FALSE(reloaded.HasKey("never there"));
}

TEST_F(PrefStoreDisk, WritesLeftToTheStoresThreadLandInOrder) {
    {
        PrefStore store(root_);
        // The function that makes the value can run on the store's thread or on this one, so the
        // counter is atomic. It may also run more than once, so the check below asks for at least
        // one call.
        std::atomic<int> made{0};
        store.SetStringSoon("a", [&made] {
            ++made;
            return std::string("soon");
        });
        EXPECT_TRUE(store.HasKey("a"));
        EXPECT_EQ(store.GetString("a"), "soon");  // read back at once, made here if need be
        store.Flush();
        // A second store reads the file while the first is still open, so this sees what Flush put
        // on disk and not the first one's memory.
        EXPECT_EQ(PrefStore(root_).GetString("a"), "soon");
        EXPECT_GE(made.load(), 1);

        // A synced write after one left to the thread: both land, the later value wins.
        store.SetStringSoon("a", [] { return std::string("older"); });
        store.SetString("a", "newer");
        // Two writes to one key with no wait between them: the second has to win, whether or not
        // the first ever reaches the disk.
        store.SetStringSoon("b", [] { return std::string("b1"); });
        store.SetStringSoon("b", [] { return std::string("b2"); });
        store.Flush();
        PrefStore read(root_);
        EXPECT_EQ(read.GetString("a"), "newer");
        EXPECT_EQ(read.GetString("b"), "b2");

        // What is still waiting when the store ends is written by then.
        store.SetStringSoon("c", [] { return std::string("last"); });
        // A delete between two waiting writes: it has to take effect without dropping the write
        // before it or being undone by the one after.
        store.DeleteKey("b");
        store.SetStringSoon("d", [] { return std::string("at the end"); });
    }
    PrefStore reloaded(root_);
    EXPECT_EQ(reloaded.GetString("c"), "last");
    EXPECT_EQ(reloaded.GetString("d"), "at the end");
    EXPECT_FALSE(reloaded.HasKey("b"));
    EXPECT_EQ(Names(root_), std::set<std::string>{"prefs.json"});
}

TEST_F(PrefStoreDisk, CreatesAMissingFolder) {
    // None of the three levels exists yet, so the store has to create the parents as well.
    const fs::path folder = root_ / "a" / "b" / "c";
    {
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
    EXPECT_FALSE(store.KeptAsideFile());
    EXPECT_EQ(store.GetString("k"), "line\nnext");
    EXPECT_EQ(store.GetString("e"), "é🧩");
}

TEST_F(PrefStoreDisk, FailedWriteKeepsTheValueInMemoryAndDoesNotThrow) {
    PrefStore store(root_);
    // A non-empty folder where the file should go makes the final rename fail, even for root.
    fs::create_directories(root_ / "prefs.json" / "inside");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(store.SetString("k", "v"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not save"), std::string::npos) << err;
    EXPECT_EQ(store.GetString("k"), "v");
    // The temp file of the failed write has been removed; what is left is the folder that was in
    // the way.
    EXPECT_EQ(Names(root_), std::set<std::string>{"prefs.json"});
}

// Such a file would be kept aside at the next load, losing every other key with it.
TEST_F(PrefStoreDisk, DocumentOverTheSizeLimitIsNotWritten) {
    struct Case {
        const char* name;
        std::string value;
    };
    // The limit is 64 MiB and applies to the document as written. The first value is one byte over
    // by itself. The second is 33 MiB of newlines, each written as two characters in JSON, which
    // makes 66 MiB.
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
        // The value is still served from memory although it was not saved. The size is compared
        // rather than the text, so a failure does not print 64 MiB.
        EXPECT_EQ(store.GetString("big").size(), c.value.size());
        // The file still holds the state of the last successful save: "keep" is there and "big" is
        // not.
        PrefStore reloaded(folder);
        EXPECT_FALSE(reloaded.KeptAsideFile());
        EXPECT_FALSE(reloaded.HasKey("big"));
        EXPECT_EQ(reloaded.GetString("keep"), "1");
    }
}

TEST_F(PrefStoreDisk, FileAtTheSizeLimitLoads) {
    // Padding as whitespace keeps the parse of 64 MiB quick in unoptimised builds.
    std::string doc = "{\"k\":\"v\"}";
    // Pads to exactly 67108864 bytes, so the limit is inclusive. One byte more is tested further
    // down and is refused.
    doc.resize(64u << 20, ' ');
    WriteBytes(root_ / "prefs.json", doc);
    PrefStore store(root_);
    EXPECT_FALSE(store.KeptAsideFile());
    EXPECT_EQ(store.GetString("k"), "v");
}

TEST_F(PrefStoreDisk, LoadRemovesTempFilesOfDeadWritersOnly) {
    // A child that exits at once and has been waited for leaves a process id that no longer runs.
    // _exit skips the exit handlers and buffers inherited from the test program.
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);

    // A temp name carries the process id of its writer. Here one belongs to the dead child, one to
    // this running process, and a third name further down has no number at all.
    const std::string stale = "prefs.json.tmp-" + std::to_string(dead) + "-abcdef";
    const std::string live = "prefs.json.tmp-" + std::to_string(::getpid()) + "-abcdef";
    WriteBytes(root_ / stale, "{\"half");
    WriteBytes(root_ / live, "{}");
    WriteBytes(root_ / "prefs.json.tmp-notapid", "x");
    WriteBytes(root_ / "prefs.json", "{\"k\":\"v\"}");

    PrefStore store(root_);
    EXPECT_EQ(store.GetString("k"), "v");
    // Only the dead writer's file is gone. A live writer may still rename its own, and a name
    // without a process id cannot be matched to any writer.
    EXPECT_EQ(Names(root_), (std::set<std::string>{"prefs.json", live, "prefs.json.tmp-notapid"}));
}

// A writer killed at any point of its write must leave a loadable file holding one whole value.
TEST_F(PrefStoreDisk, KillDuringWritesLeavesOneCompleteValue) {
    // The values differ in letter, and b is 1.5 MiB against 1 MiB for the others. A cut or mixed
    // value therefore equals none of the three.
    const std::string initial(1 << 20, 'I');
    const std::string a(1 << 20, 'A');
    const std::string b(3 << 19, 'B');
    {
        PrefStore store(root_);
        store.SetString("big", initial);
        store.SetString("small", "kept");
    }
    // The fixed seed gives the same sequence of random numbers on every run.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        // Kill at a different point each round: after 0..3 writes, in even rounds straight away
        // (mostly while the next document is being built), in odd rounds once a temp file is
        // there (while it is written, synced or renamed); then a varying amount of work.
        testsupport::KillPoint at;
        // Round 5, for example, allows one write (5 % 4) and, being odd, then waits until a temp
        // file is seen.
        at.writesBefore = round % 4;
        if (round % 2 == 1)
            at.waitFor = [&] {
                for (const std::string& name : Names(root_))
                    if (name.rfind("prefs.json.tmp-", 0) == 0) return true;
                return false;
            };
        ASSERT_TRUE(testsupport::KillWriterMidway(
            [&] {
                // Held by a shared pointer because the returned function may be copied, and a copy
                // has to go on using the same store. The counter makes the writes alternate,
                // starting with a.
                auto store = std::make_shared<PrefStore>(root_);
                return
                    [store, &a, &b, i = 0]() mutable { store->SetString("big", i++ % 2 ? b : a); };
            },
            at, rng))
            << "round " << round;

        // Loading has to cope with what the killed writer left and remove its temp file, so the
        // listing below can ask for prefs.json alone.
        PrefStore reloaded(root_);
        ASSERT_FALSE(reloaded.KeptAsideFile()) << "round " << round;
        const std::string value = reloaded.GetString("big");
        EXPECT_TRUE(value == initial || value == a || value == b)
            << "round " << round << ": " << value.size() << " bytes";
        // A key that is not being rewritten has to survive as well, since each save replaces the
        // whole document.
        EXPECT_EQ(reloaded.GetString("small"), "kept");
        EXPECT_EQ(Names(root_), std::set<std::string>{"prefs.json"}) << "round " << round;
    }
}

// A UTC stamp with an optional number for copies made in the same second, as in
// prefs.json.unreadable-20240301T120000Z-2.
const std::regex kAsideName(R"(prefs\.json\.unreadable-\d{8}T\d{6}Z(-\d+)?)");

// Loads `bytes` as prefs.json from `folder` and checks the kept-aside outcome.
void ExpectKeptAsideThenUsable(const fs::path& folder, const std::string& bytes,
                               const std::string& label) {
    SCOPED_TRACE(label);
    fs::create_directories(folder);
    WriteBytes(folder / "prefs.json", bytes);
    // Capturing starts before the store exists because the message is printed while it loads.
    testing::internal::CaptureStderr();
    fs::path aside;
    {
        PrefStore store(folder);
        const std::string err = testing::internal::GetCapturedStderr();
        // A failed assertion leaves this helper but not the loop that calls it, so the remaining
        // cases still run.
        ASSERT_TRUE(store.KeptAsideFile());
        aside = *store.KeptAsideFile();
        EXPECT_EQ(aside.parent_path(), folder);
        EXPECT_TRUE(std::regex_match(aside.filename().string(), kAsideName)) << aside;
        EXPECT_EQ(ReadBytes(aside), bytes);
        // The file was moved and not copied, so the next load does not find the damage again.
        EXPECT_FALSE(fs::exists(folder / "prefs.json"));
        EXPECT_FALSE(store.HasKey("a"));
        // In one case "k" has a good value beside a bad one. The load takes all or nothing, so it
        // is not picked out; it survives in the copy.
        EXPECT_FALSE(store.HasKey("k"));
        // One line, naming where the file went.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(aside.string()), std::string::npos) << err;

        store.SetString("a", "fresh");
    }
    // The second load has to be an ordinary one: it reads the new document and leaves the copy as
    // it was.
    PrefStore reloaded(folder);
    EXPECT_FALSE(reloaded.KeptAsideFile());
    EXPECT_EQ(reloaded.GetString("a"), "fresh");
    EXPECT_EQ(ReadBytes(aside), bytes);
}

TEST_F(PrefStoreDisk, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Only an object whose values are all strings counts as readable. An empty file is damage too
    // and not an empty store, because a store that saved would have written an object.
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
        // Each case gets a numbered folder, so copies of one case cannot affect the names or
        // counts of another.
        ExpectKeptAsideThenUsable(root_ / std::to_string(n++), c.bytes, c.name);
    }
}

TEST_F(PrefStoreDisk, OversizedFileIsKeptAside) {
    const fs::path file = root_ / "prefs.json";
    WriteBytes(file, "{}");
    // Extends the file to one byte over 64 MiB without the test having to build that much data in
    // memory.
    fs::resize_file(file, (64u << 20) + 1);
    testing::internal::CaptureStderr();
    PrefStore store(root_);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.KeptAsideFile());
    // The full size shows that the file was moved whole and not cut to the limit.
    EXPECT_EQ(fs::file_size(*store.KeptAsideFile()), (64u << 20) + 1);
    store.SetString("a", "fresh");
    EXPECT_EQ(PrefStore(root_).GetString("a"), "fresh");
}

TEST_F(PrefStoreDisk, FolderInPlaceOfTheFileIsKeptAside) {
    fs::create_directories(root_ / "prefs.json");
    // With something inside, the folder cannot simply be removed or replaced by a file; it has to
    // be renamed along with its content.
    WriteBytes(root_ / "prefs.json" / "note", "mine");
    testing::internal::CaptureStderr();
    PrefStore store(root_);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.KeptAsideFile());
    EXPECT_EQ(ReadBytes(*store.KeptAsideFile() / "note"), "mine");
    store.SetString("a", "fresh");
    EXPECT_EQ(PrefStore(root_).GetString("a"), "fresh");
}

// Opening a pipe for reading waits for a writer, and there is none. A load that did so before
// looking at the type would hang the test here.
TEST_F(PrefStoreDisk, PipeInPlaceOfTheFileIsKeptAsideWithoutBlocking) {
    ASSERT_EQ(::mkfifo((root_ / "prefs.json").c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    PrefStore store(root_);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.KeptAsideFile());
    // Still a pipe under the new name, so it was renamed and not read into a copy.
    EXPECT_TRUE(fs::is_fifo(*store.KeptAsideFile()));
    store.SetString("a", "fresh");
    EXPECT_EQ(PrefStore(root_).GetString("a"), "fresh");
}

// A loop of links is what lies there, not the system saying no: it goes aside like any damage.
TEST_F(PrefStoreDisk, ALoopOfLinksInPlaceOfTheFileIsKeptAsideAndSavingWorks) {
    // Each inner list holds links as name and target. The first case is a link to itself, the
    // second a pair pointing at each other.
    const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
        {{"prefs.json", "prefs.json"}},
        {{"prefs.json", "other"}, {"other", "prefs.json"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].size());
        const fs::path folder = root_ / std::to_string(i);
        fs::create_directories(folder);
        // The targets are relative, so they resolve inside the case's own folder and the loop
        // stays closed.
        for (auto& [link, target] : cases[i]) fs::create_symlink(target, folder / link);
        testing::internal::CaptureStderr();
        {
            PrefStore store(folder);
            testing::internal::GetCapturedStderr();
            ASSERT_TRUE(store.KeptAsideFile());
            // The link itself was moved and not what it points to, so it keeps its old target.
            EXPECT_TRUE(fs::is_symlink(*store.KeptAsideFile()));
            EXPECT_EQ(fs::read_symlink(*store.KeptAsideFile()), cases[i][0].second);
            // An empty text means that nothing stands in the way of saving; it has to stay empty
            // after a real write too.
            EXPECT_EQ(store.SaveProblem(), "");
            store.SetString("a", "fresh");
            store.Flush();
            EXPECT_EQ(store.SaveProblem(), "");
        }
        // Saving put an ordinary file in place of the link and did not try to write through it.
        EXPECT_FALSE(fs::is_symlink(folder / "prefs.json"));
        PrefStore reloaded(folder);
        EXPECT_FALSE(reloaded.KeptAsideFile());
        EXPECT_EQ(reloaded.GetString("a"), "fresh");
    }
}

// 2024-03-01 12:00:00 UTC, and the stamp it gives.
constexpr std::time_t kNoon = 1709294400;
const std::string kNoonStamp = "20240301T120000Z";

// A clock the test moves.
struct TestClock {
    std::time_t now = kNoon;
    // The function captures this and reads now at every call. Moving the clock therefore affects
    // stores already open, and the clock has to outlive them.
    PrefStore::Now Fn() {
        return [this] { return now; };
    }
};

// Matches by prefix alone, so names whose ending is not a stamp are listed as well.
std::vector<std::string> AsideFilesOf(const fs::path& folder, const std::string& base) {
    std::vector<std::string> names;
    for (const std::string& name : Names(folder))
        if (name.rfind(base + ".unreadable-", 0) == 0) names.push_back(name);
    return names;  // sorted: stamp order
}

TEST_F(PrefStoreDisk, SuccessiveUnreadableLoadsNeverOverwriteEarlierCopies) {
    // Copies already named for this second force the loads onto numbered names.
    TestClock clock;
    // The plain name is taken by the decoy, so the first load has to use "-2" and the second "-3".
    // The clock stands still, which makes these names certain.
    const std::string base = "prefs.json.unreadable-" + kNoonStamp;
    WriteBytes(root_ / base, "decoy");
    std::vector<fs::path> asides;
    for (int round = 0; round < 2; ++round) {
        WriteBytes(root_ / "prefs.json", "not json " + std::to_string(round));
        testing::internal::CaptureStderr();
        // The store ends with each round, so the next one loads the newly damaged file from
        // scratch.
        PrefStore store(root_, clock.Fn());
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(store.KeptAsideFile());
        asides.push_back(*store.KeptAsideFile());
    }
    EXPECT_EQ(asides[0].filename(), base + "-2");
    EXPECT_EQ(asides[1].filename(), base + "-3");
    EXPECT_EQ(ReadBytes(root_ / base), "decoy");
    EXPECT_EQ(ReadBytes(asides[0]), "not json 0");
    EXPECT_EQ(ReadBytes(asides[1]), "not json 1");
}

// Every name a copy could take this second is taken: the unreadable file stays the only copy,
// nothing is written over it, and the store says why it does not save.
TEST_F(PrefStoreDisk, AnUnreadableFileThatCannotBeKeptAsideStaysAndTheStoreSaysSo) {
    TestClock clock;
    const std::string base = "prefs.json.unreadable-" + kNoonStamp;
    WriteBytes(root_ / base, "");
    // Together with the plain name these are 9999 files, taking the numbers 2 to 9999.
    for (int n = 2; n <= 9999; ++n) WriteBytes(root_ / (base + "-" + std::to_string(n)), "");
    WriteBytes(root_ / "prefs.json", "not json");
    testing::internal::CaptureStderr();
    PrefStore store(root_, clock.Fn());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store.KeptAsideFile());
    EXPECT_NE(err.find("could not be kept aside"), std::string::npos) << err;
    EXPECT_EQ(store.SaveProblem(), "the saved game could not be kept aside");
    store.SetString("a", "fresh");
    store.Flush();
    // Neither the write nor the flush touched the unreadable file, and the reason for not saving
    // is still reported after them.
    EXPECT_EQ(ReadBytes(root_ / "prefs.json"), "not json");
    EXPECT_EQ(store.SaveProblem(), "the saved game could not be kept aside");
}

// Each unreadable start keeps a copy; only the three newest stay, those of earlier versions
// (stamped 20240101-000000) included, and nothing else in the folder is touched.
TEST_F(PrefStoreDisk, OnlyTheThreeNewestCopiesOfAnUnreadableFileStay) {
    // The first is a copy in the older stamp form and counts towards the three. The next two do
    // not end in a stamp, so they belong to somebody else and have to stay.
    WriteBytes(root_ / "prefs.json.unreadable-20230101-000000", "old style");
    WriteBytes(root_ / "prefs.json.unreadable-notastamp", "mine");
    WriteBytes(root_ / "prefs.json.unreadable-20240301T120000Z.bak", "mine too");
    TestClock clock;
    for (int round = 0; round < 5; ++round) {
        // One minute a round gives the stamps 120000Z to 120400Z. The last three of them remain;
        // the copy from 2023 goes first.
        clock.now = kNoon + 60 * round;
        WriteBytes(root_ / "prefs.json", "bad " + std::to_string(round));
        testing::internal::CaptureStderr();
        PrefStore store(root_, clock.Fn());
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(store.KeptAsideFile());
    }
    EXPECT_EQ(Names(root_), (std::set<std::string>{
                                "prefs.json.unreadable-20240301T120200Z",
                                "prefs.json.unreadable-20240301T120300Z",
                                "prefs.json.unreadable-20240301T120400Z",
                                "prefs.json.unreadable-notastamp",
                                "prefs.json.unreadable-20240301T120000Z.bak",
                            }));
    EXPECT_EQ(ReadBytes(root_ / "prefs.json.unreadable-20240301T120400Z"), "bad 4");

    // A clock set back still keeps the copy it just made, dropping the oldest other one.
    clock.now = kNoon - 3600;
    WriteBytes(root_ / "prefs.json", "bad late");
    testing::internal::CaptureStderr();
    PrefStore store(root_, clock.Fn());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.KeptAsideFile());
    EXPECT_EQ(ReadBytes(*store.KeptAsideFile()), "bad late");
    EXPECT_EQ(AsideFilesOf(root_, "prefs.json").size(), 5u);  // 3 copies and the two of mine
    EXPECT_FALSE(fs::exists(root_ / "prefs.json.unreadable-20240301T120200Z"));
}

TEST(PrefStoreFileNames, KeysBecomeDistinctFileNamesThatStayInTheFolder) {
    struct Case {
        std::string key, name;
    };
    // Letters, digits, underscore and hyphen stay; other bytes become a percent sign and two
    // upper-case hex digits. The empty key gets a bare "%", which no other key can give because a
    // real percent sign becomes "%25". Dots are escaped as well, so no key can lead out of the
    // folder or name prefs.json.
    const std::vector<Case> cases = {
        {"PlenorHexaTorvel", "PlenorHexaTorvel"},
        {"a_b-C9", "a_b-C9"},
        {"", "%"},
        {"%", "%25"},
        {"a.b", "a%2Eb"},
        {"prefs.json", "prefs%2Ejson"},
        {"../up", "%2E%2E%2Fup"},
        {std::string("n\0l\xff", 4), "n%00l%FF"},
        {"with space", "with%20space"},
    };
    for (const Case& c : cases) EXPECT_EQ(PrefStore::FileNameOfKey(c.key), c.name) << c.name;

    // The keys have 300 and 301 characters and agree in the first 300. Cutting them to 160 would
    // give both the same name, so a long name has to depend on the whole key.
    const std::string longA(300, 'a');
    const std::string longB = longA + "b";
    const std::string a = PrefStore::FileNameOfKey(longA), b = PrefStore::FileNameOfKey(longB);
    EXPECT_LE(a.size(), 160u);
    EXPECT_LE(b.size(), 160u);
    EXPECT_NE(a, b);
}

TEST_F(PrefStoreDisk, KeptAsideValuesAreFilesBesideTheDocument) {
    TestClock clock;
    // Holds every byte value and stops in the middle of a tag, so the copy has to be written raw,
    // with no conversion.
    const std::string text = "<DataGame>\n" + AllBytes() + "</Data";
    std::string name;
    {
        PrefStore store(root_, clock.Fn());
        store.SetString("PlenorHexaTorvel", text);
        // The returned name is what KeptAside lists and ReadKeptAside takes. It is the key's file
        // name with the stamp added.
        name = store.KeepAside("PlenorHexaTorvel", text);
        EXPECT_EQ(name, "PlenorHexaTorvel.unreadable-" + kNoonStamp);
        store.SetString("PlenorHexaTorvel", "fresh");
        EXPECT_EQ(store.KeptAside("PlenorHexaTorvel"), std::vector<std::string>{name});
        EXPECT_EQ(store.ReadKeptAside(name), text);
        // A copy is not a key of the store, so it does not appear among the live values.
        EXPECT_FALSE(store.HasKey(name));
    }
    // Read after the store has ended; the file holds exactly the bytes passed in.
    EXPECT_EQ(ReadBytes(root_ / name), text);
    // The document holds the live value only.
    const auto doc = nlohmann::json::parse(ReadBytes(root_ / "prefs.json"));
    EXPECT_EQ(doc, nlohmann::json({{"PlenorHexaTorvel", "fresh"}}));
    // Copies are found through the folder, so a new store can read one that an earlier store made.
    PrefStore reloaded(root_, clock.Fn());
    EXPECT_EQ(reloaded.ReadKeptAside(name), text);
}

TEST_F(PrefStoreDisk, ReadKeptAsideReadsOnlyCopiesOfKeys) {
    TestClock clock;
    PrefStore store(root_, clock.Fn());
    store.SetString("k", "live");
    const std::string copy = store.KeepAside("k", "kept");
    // The name looks like a copy, but it is one of the whole document and not of a key, so it must
    // not be readable this way.
    WriteBytes(root_ / ("prefs.json.unreadable-" + kNoonStamp), "the store's own");
    WriteBytes(root_ / "secret", "no");
    // A link and a pipe under well-formed names: the name alone is not enough, the entry has to be
    // a regular file. Following the link would hand out the content of "secret", and opening the
    // pipe could block.
    ASSERT_EQ(
        ::symlink((root_ / "secret").c_str(), (root_ / ("j.unreadable-" + kNoonStamp)).c_str()), 0);
    ::mkfifo((root_ / ("f.unreadable-" + kNoonStamp)).c_str(), 0600);
    // The names with "../", "./" or a trailing slash would reach the real copy if they were simply
    // appended to the folder, and still have to be refused. "k.unreadable-" has no stamp.
    for (const std::string& name : std::vector<std::string>{
             "prefs.json", "secret", "prefs.json.unreadable-" + kNoonStamp, "../" + copy,
             "./" + copy, copy + "/", "j.unreadable-" + kNoonStamp, "f.unreadable-" + kNoonStamp,
             "k.unreadable-", ""})
        EXPECT_EQ(store.ReadKeptAside(name), std::nullopt) << name;
    // Shows that the refusals above were due to the names and not to a copy that could not be
    // read.
    EXPECT_EQ(store.ReadKeptAside(copy), "kept");
}

TEST_F(PrefStoreDisk, KeepAsideInMemoryOrUnusableFolderKeepsNothing) {
    PrefStore memory;
    // An empty name means that nothing was kept. A store without a folder has nowhere to put a
    // copy.
    EXPECT_EQ(memory.KeepAside("k", "v"), "");
    EXPECT_TRUE(memory.KeptAside("k").empty());

    // A file where the folder should be.
    WriteBytes(root_ / "file", "x");
    testing::internal::CaptureStderr();
    PrefStore broken(root_ / "file");
    // The folder path is an ordinary file, so no copy can be created inside it. The failure is an
    // empty name and a line on stderr, not an exception.
    EXPECT_EQ(broken.KeepAside("k", "v"), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not keep"), std::string::npos);
}

// Earlier versions kept unreadable values inside the document as "<key>.unreadable-<stamp>"
// keys, rewritten by every save; they move out, the three newest of each key kept.
TEST_F(PrefStoreDisk, CopiesInsideAnOldDocumentMoveOutOfIt) {
    // The first key has four copies, so the oldest, "a", is dropped. The one ending in "-2" was
    // made in the same second as "b" and counts as newer. "yesterday" is not a stamp, which makes
    // the last entry an ordinary key.
    nlohmann::json old = {
        {"PlenorHexaTorvel", "<DataGame/>"},
        {"PlenorHexaTorvel.unreadable-20240101T000000Z", "a"},
        {"PlenorHexaTorvel.unreadable-20240102T000000Z", "b"},
        {"PlenorHexaTorvel.unreadable-20240102T000000Z-2", "c"},
        {"PlenorHexaTorvel.unreadable-20240103T000000Z", "d"},
        {"other.unreadable-20240101T000000Z", "e"},
        {"looks.unreadable-yesterday", "f"},
    };
    WriteBytes(root_ / "prefs.json", old.dump());
    TestClock clock;
    {
        PrefStore store(root_, clock.Fn());
        EXPECT_FALSE(store.KeptAsideFile());
        EXPECT_EQ(store.GetString("PlenorHexaTorvel"), "<DataGame/>");
        EXPECT_EQ(store.GetString("looks.unreadable-yesterday"), "f");
        // Once moved out, a copy is no longer a key; it can be reached through KeptAside and
        // ReadKeptAside.
        EXPECT_FALSE(store.HasKey("PlenorHexaTorvel.unreadable-20240103T000000Z"));
        const std::vector<std::string> kept = store.KeptAside("PlenorHexaTorvel");
        ASSERT_EQ(kept.size(), 3u);
        // Oldest first: b, c and d, so the numbered copy stands between its own second and the
        // next day.
        EXPECT_EQ(kept[0], "PlenorHexaTorvel.unreadable-20240102T000000Z");
        EXPECT_EQ(store.ReadKeptAside(kept[0]), "b");
        EXPECT_EQ(store.ReadKeptAside(kept[1]), "c");
        EXPECT_EQ(store.ReadKeptAside(kept[2]), "d");
        // The limit of three applies to each key separately, so the single copy of another key
        // stays although it is as old as the one dropped.
        EXPECT_EQ(store.ReadKeptAside("other.unreadable-20240101T000000Z"), "e");
    }
    const auto doc = nlohmann::json::parse(ReadBytes(root_ / "prefs.json"));
    // The document was rewritten without the copies, although the test itself set no value.
    EXPECT_EQ(doc, nlohmann::json(
                       {{"PlenorHexaTorvel", "<DataGame/>"}, {"looks.unreadable-yesterday", "f"}}));
}

}  // namespace
}  // namespace platform
