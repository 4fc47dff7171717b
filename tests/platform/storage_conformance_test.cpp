// What every KeyValueStore and every DataFiles promises, run against each of them: values and
// files come back as they went, across a restart where the store lasts; what is not there reads
// as missing; an unreadable value or file is kept aside under the one rule of names, with the
// three newest copies per name kept, each stored where its backend has always put it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"
#include "platform/posix/posix_data_files.h"
#include "platform/posix/pref_store.h"
#include "platform/posix/split_data_files.h"
#include "platform/web/browser_data_files.h"
#include "platform/web/local_storage_store.h"
#include "platform/web/storage_area.h"
#include "platform/web/stored_text.h"

namespace {

namespace fs = std::filesystem;
using Status = engine::DataFiles::ReadStatus;

constexpr std::time_t kNoon = 1717243200;  // 2024-06-01 12:00:00 UTC
// The stamp is kNoon written in UTC, so the two must change together.
const std::string kAt = ".unreadable-20240601T120000Z";
const std::string kAtNextSecond = ".unreadable-20240601T120001Z";

// Makes a folder of its own for each instance and removes it with all its contents at the end, so
// tests on disk do not see each other's files.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "storage_conformance-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // buffer. If it fails, path stays empty and the destructor removes nothing.
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        // With an error code remove_all reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    // A copy would remove the folder while the other instance still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    fs::path path;
};

// Gives the raw bytes of a file, or nothing if no regular file has that name.
std::optional<std::string> FileBytes(const fs::path& file) {
    std::error_code ec;
    // symlink_status does not follow links, so a link in place of a copy counts as absent. A
    // missing file has a type of its own here and needs no separate check.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    // The stream buffer iterator takes every byte as it is, white space included.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each backend as the suite drives it. Open() makes the store anew over what the one before left
// (a restart; the memory stores live on), `now` stamps the copies, and Stored() reads a kept copy
// as the backend lays it out, without asking the store.

struct MemoryPrefs {
    static constexpr const char* kName = "Memory";
    engine::KeyValueStore& Open() {
        // Made once only, because a second store would start empty. The clock lambda reads `now`
        // through this object at each call, so a test can move the time after opening, and the
        // object must stay where it is.
        if (!store) store = std::make_unique<engine::MemoryKeyValueStore>([this] { return now; });
        return *store;
    }
    // The copies live nowhere but in the store.
    std::optional<std::string> Stored(const std::string& name) {
        // Needs an earlier Open(), as the store is made there.
        return store->ReadKeptAside(name);
    }

    std::time_t now = kNoon;
    std::unique_ptr<engine::MemoryKeyValueStore> store;
};

struct PosixPrefs {
    static constexpr const char* kName = "Posix";
    engine::KeyValueStore& Open() {
        // The old store goes before the new one is built; a plain assignment would build the new
        // one first and have two open on the folder. References from an earlier Open() are dead
        // from here on.
        store.reset();
        store = std::make_unique<platform::PrefStore>(folder.path, [this] { return now; });
        return *store;
    }
    // A file of the copy's name beside prefs.json.
    std::optional<std::string> Stored(const std::string& name) {
        return FileBytes(folder.path / name);
    }

    // Declared before the store, so it is destroyed after it and the folder outlasts its user.
    TempFolder folder;
    std::time_t now = kNoon;
    std::unique_ptr<platform::PrefStore> store;
};

struct BrowserPrefs {
    static constexpr const char* kName = "Browser";
    engine::KeyValueStore& Open() {
        // As with a page that is loaded again, the old store is gone before the next one reads the
        // area.
        store.reset();
        store = std::make_unique<platform::LocalStorageStore>(area, [this] { return now; });
        return *store;
    }
    // The entry "plenor.kept.<name>".
    std::optional<std::string> Stored(const std::string& name) {
        const auto it = area.values.find("plenor.kept." + name);
        if (it == area.values.end()) return std::nullopt;
        // The entry holds an encoded form of the value, so it is decoded before the test compares
        // bytes.
        return platform::DecodeStoredValue(it->second);
    }

    // This is what lasts across a restart: the stores come and go over it.
    platform::MemoryStorageArea area;
    std::time_t now = kNoon;
    std::unique_ptr<platform::LocalStorageStore> store;
};

struct MemoryFiles {
    static constexpr const char* kName = "Memory";
    engine::DataFiles& Open() {
        // Kept across calls, since the files live in this object and nowhere else.
        if (!files) files = std::make_unique<engine::MemoryDataFiles>([this] { return now; });
        return *files;
    }
    std::optional<std::string> Stored(const std::string& name) {
        // Copies lie in the same map as the live files, under their full stamped names, so this
        // looks past Read().
        const auto it = files->files().find(name);
        if (it == files->files().end()) return std::nullopt;
        return it->second;
    }

    std::time_t now = kNoon;
    std::unique_ptr<engine::MemoryDataFiles> files;
};

struct PosixFiles {
    static constexpr const char* kName = "Posix";
    engine::DataFiles& Open() {
        // The folder alone carries the files over to the new object; the old one is released once
        // the new one stands.
        files = std::make_unique<platform::PosixDataFiles>(folder.path, [this] { return now; });
        return *files;
    }
    std::optional<std::string> Stored(const std::string& name) {
        return FileBytes(folder.path / name);
    }

    TempFolder folder;
    std::time_t now = kNoon;
    std::unique_ptr<platform::PosixDataFiles> files;
};

struct SplitFiles {
    static constexpr const char* kName = "Split";
    engine::DataFiles& Open() {
        const fs::path root = folder.path;
        // The three folders lie under one temporary root, so removing that root clears them all.
        // They are not created here.
        files = std::make_unique<platform::SplitDataFiles>(
            platform::SplitDataFiles::Folders{root / "data", root / "config", root / "state"},
            [this] { return now; });
        return *files;
    }
    // The settings and their copies in the configuration folder, the events in the state folder,
    // the rest in the data folder.
    std::optional<std::string> Stored(const std::string& name) {
        // rfind with position 0 tests for a prefix. So "settings.json.unreadable-20240601T120000Z"
        // is looked for in config, but "settings.json.bak" in data, as only the file itself and
        // its stamped copies match.
        const char* place =
            name == "settings.json" || name.rfind("settings.json.unreadable-", 0) == 0 ? "config"
            : name.rfind("analytics/", 0) == 0                                         ? "state"
                                                                                       : "data";
        // The name keeps its own folder part: a copy of the upload state is sought under
        // state/analytics/.
        return FileBytes(folder.path / place / name);
    }

    TempFolder folder;
    std::time_t now = kNoon;
    std::unique_ptr<platform::SplitDataFiles> files;
};

struct BrowserFiles {
    static constexpr const char* kName = "Browser";
    engine::DataFiles& Open() {
        files.reset();
        files = std::make_unique<platform::BrowserDataFiles>(area, [this] { return now; });
        return *files;
    }
    // A header "plenor.file.<name>" = "v1 <generation> <chunks> <bytes>" and the chunks
    // "plenor.file.<name>#<generation>.<index>" (the names here need no escaping).
    std::optional<std::string> Stored(const std::string& name) {
        // Rebuilds a file by hand from its entries. A header "v1 2 2 300" leads to the chunks
        // ending in "#2.0" and "#2.1", whose decoded sizes must add up to 300.
        const std::string key = "plenor.file." + name;
        const auto header = area.values.find(key);
        if (header == area.values.end()) return std::nullopt;
        unsigned long long generation = 0, chunks = 0, bytes = 0;
        // All three numbers must be read; a header of another form counts as no file.
        if (std::sscanf(header->second.c_str(), "v1 %llu %llu %llu", &generation, &chunks,
                        &bytes) != 3)
            return std::nullopt;
        std::string data;
        for (unsigned long long i = 0; i < chunks; ++i) {
            // The generation is part of the key, so chunks left from another write of the same
            // name are not mixed in.
            const auto chunk =
                area.values.find(key + "#" + std::to_string(generation) + "." + std::to_string(i));
            if (chunk == area.values.end()) return std::nullopt;
            const auto text = platform::DecodeStoredValue(chunk->second);
            if (!text) return std::nullopt;
            data += *text;
        }
        // The size is counted after decoding, so a chunk that is cut short or too long makes the
        // whole file unreadable here.
        if (data.size() != bytes) return std::nullopt;
        return data;
    }

    platform::MemoryStorageArea area;
    std::time_t now = kNoon;
    std::unique_ptr<platform::BrowserDataFiles> files;
};

// GoogleTest asks this for a label for each type, so a failure reads "KeyValueStoreContract/Posix"
// rather than giving a bare index.
struct NameOfBackend {
    template <typename T>
    static std::string GetName(int) {
        return T::kName;
    }
};

// ------------------------------------------------------------------------------ KeyValueStore

template <typename Backend>
class KeyValueStoreContract : public testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so every test starts with an empty backend at
    // kNoon.
    Backend backend;
};

using Stores = testing::Types<MemoryPrefs, PosixPrefs, BrowserPrefs>;
TYPED_TEST_SUITE(KeyValueStoreContract, Stores, NameOfBackend);

// Each byte value once, 256 in all. Among them are the zero byte, line ends and bytes that are not
// valid UTF-8, which a store that handles text could lose or change.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

TYPED_TEST(KeyValueStoreContract, ValuesComeBackAsTheyWentAcrossARestart) {
    struct Case {
        std::string key, value;
    };
    // Keys that look like the stores' own separators and names stay keys like any other.
    const std::vector<Case> cases = {
        {"PlenorHexaTorvel", "<?xml version=\"1.0\"?>\n<DataGame>Zoë ✓ 🧩</DataGame>\r\n"},
        {"empty", ""},
        {"bytes", AllBytes()},
        {"nul", std::string("a\0b", 3)},
        {"", "under the empty key"},
        {"a/b", "1"},
        {"a%2Fb", "2"},
        {"a.b", "3"},
        {"prefs.json", "4"},
    };
    {
        engine::KeyValueStore& store = this->backend.Open();
        // Every key is written before any gets its final value. If two keys shared a place, such
        // as "a/b" and "a%2Fb", the later write would win and the first would read back "2"
        // instead of "1".
        for (const Case& c : cases) store.SetString(c.key, "first");
        for (const Case& c : cases) store.SetString(c.key, c.value);
        // A deletion has to last across the restart as well.
        store.SetString("gone", "x");
        store.DeleteKey("gone");
    }
    // The restart. The inner block keeps the reference to the earlier store from being used after
    // this.
    engine::KeyValueStore& store = this->backend.Open();
    for (const Case& c : cases) {
        EXPECT_TRUE(store.HasKey(c.key)) << c.key;
        EXPECT_EQ(store.GetString(c.key, "fallback"), c.value) << c.key;
    }
    EXPECT_FALSE(store.HasKey("gone"));
    EXPECT_TRUE(store.KeptAside("k").empty());
}

TYPED_TEST(KeyValueStoreContract, WhatIsNotThereReadsAsMissing) {
    engine::KeyValueStore& store = this->backend.Open();
    EXPECT_FALSE(store.HasKey("never"));
    // Without a second argument the fallback is the empty string.
    EXPECT_EQ(store.GetString("never"), "");
    EXPECT_EQ(store.GetString("never", "fallback"), "fallback");
    // Deleting a key that is not there must do no harm and must not bring it into being.
    store.DeleteKey("never");
    // Opened again: the first store is gone with it.
    engine::KeyValueStore& again = this->backend.Open();
    EXPECT_FALSE(again.HasKey("never"));
    EXPECT_TRUE(again.KeptAside("never").empty());
    // The empty name, a bare key and a well-formed copy name all have to read as missing, not as
    // an empty value.
    for (const std::string& name : std::vector<std::string>{"", "never", "never" + kAt})
        EXPECT_EQ(again.ReadKeptAside(name), std::nullopt) << name;
}

TYPED_TEST(KeyValueStoreContract, AnUnreadableValueIsKeptAsideUnderItsStampedName) {
    // Cut off in the middle of the closing tag and full of odd bytes, as damaged data may be; the
    // copy must still match it byte for byte.
    const std::string bad = "<DataGame>\n" + AllBytes() + "</Data";
    const std::string name = "PlenorHexaTorvel" + kAt;
    {
        engine::KeyValueStore& store = this->backend.Open();
        store.SetString("PlenorHexaTorvel", bad);
        // The store is handed the value along with the key, and answers with the name under which
        // the copy can be read.
        EXPECT_EQ(store.KeepAside("PlenorHexaTorvel", bad), name);
        // Outside the live entries: a later write of the key leaves it be.
        store.SetString("PlenorHexaTorvel", "<DataGame/>");
        EXPECT_FALSE(store.HasKey(name));
        EXPECT_EQ(store.ReadKeptAside(name), bad);
    }
    engine::KeyValueStore& store = this->backend.Open();
    EXPECT_EQ(store.GetString("PlenorHexaTorvel"), "<DataGame/>");
    // The copy is found by its key after the restart too, so the list does not depend on what the
    // first store held in memory.
    EXPECT_EQ(store.KeptAside("PlenorHexaTorvel"), std::vector<std::string>{name});
    EXPECT_EQ(store.ReadKeptAside(name), bad);
    // Checks the place and layout directly. For the memory backend this is the same question as
    // the line above.
    EXPECT_EQ(this->backend.Stored(name), bad);
}

TYPED_TEST(KeyValueStoreContract, OnlyTheThreeNewestCopiesOfAKeyStay) {
    engine::KeyValueStore& store = this->backend.Open();
    // Made first and at the same second, so counting copies over all keys together would drop it.
    const std::string other = store.KeepAside("k2", "other");
    std::vector<std::string> made;
    for (int i = 0; i < 5; ++i) {
        // Rounds 0 to 2 stay at noon, round 3 is one second later and round 4 two seconds later.
        this->backend.now = kNoon + (i < 3 ? 0 : i - 2);  // three in one second: numbered
        made.push_back(store.KeepAside("k", "v" + std::to_string(i)));
    }
    EXPECT_EQ(made,
              (std::vector<std::string>{"k" + kAt, "k" + kAt + "-2", "k" + kAt + "-3",
                                        "k" + kAtNextSecond, "k.unreadable-20240601T120002Z"}));
    // The numbered "-3" copy ranks above the two made in the same second, so of five copies the
    // first two go. The list runs from oldest to newest.
    const std::vector<std::string> newest = {made[2], made[3], made[4]};
    EXPECT_EQ(store.KeptAside("k"), newest);
    for (int i = 0; i < 5; ++i) {
        const auto want =
            i < 2 ? std::nullopt : std::optional<std::string>("v" + std::to_string(i));
        EXPECT_EQ(store.ReadKeptAside(made[i]), want) << made[i];
        // Dropped copies must be gone from the backend itself, not just hidden by the store.
        EXPECT_EQ(this->backend.Stored(made[i]), want) << made[i];
    }
    // Each key keeps its own.
    EXPECT_EQ(other, "k2" + kAt);
    EXPECT_EQ(store.KeptAside("k2"), std::vector<std::string>{other});
    EXPECT_EQ(store.ReadKeptAside(other), "other");
    // Opening again may destroy the store that `store` refers to, so this comes last.
    EXPECT_EQ(this->backend.Open().KeptAside("k"), newest);
}

// Whatever the clock says, the copy just made is one of those that stay.
TYPED_TEST(KeyValueStoreContract, AClockSetBackStillKeepsTheNewCopy) {
    engine::KeyValueStore& store = this->backend.Open();
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        // Stamps 12:00, 12:01 and 12:02 fill the three places.
        this->backend.now = kNoon + 60 * i;
        made.push_back(store.KeepAside("k", "v" + std::to_string(i)));
    }
    // An hour before noon, so the next copy has the oldest stamp of the four. Pruning by stamp
    // alone would drop it at once.
    this->backend.now = kNoon - 3600;
    const std::string late = store.KeepAside("k", "late");
    EXPECT_EQ(late, "k.unreadable-20240601T110000Z");
    // The list is still sorted by stamp, with the new copy first; the oldest of the earlier ones
    // made room for it.
    EXPECT_EQ(store.KeptAside("k"), (std::vector<std::string>{late, made[1], made[2]}));
    EXPECT_EQ(store.ReadKeptAside(late), "late");
    EXPECT_EQ(store.ReadKeptAside(made[0]), std::nullopt);
}

TYPED_TEST(KeyValueStoreContract, KeysOfAnySpellingKeepTheirCopiesApart) {
    engine::KeyValueStore& store = this->backend.Open();
    // The last key looks like a copy of "a". Its own copy carries two stamps, and must not be
    // listed under "a". The empty key gives a name that is the bare suffix.
    const std::vector<std::string> keys = {"a", "a.b", "a/b", "a%2Fb", "", "a" + kAt};
    std::vector<std::string> made;
    // All are kept before any is read, so a copy that overwrote another would be noticed.
    for (const std::string& key : keys) made.push_back(store.KeepAside(key, "of " + key));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(store.KeptAside(keys[i]), std::vector<std::string>{made[i]}) << keys[i];
        EXPECT_EQ(store.ReadKeptAside(made[i]), "of " + keys[i]) << keys[i];
        // These keys were never set: KeepAside works from the value it is given and creates no
        // live entry.
        EXPECT_FALSE(store.HasKey(keys[i])) << keys[i];
    }
}

// --------------------------------------------------------------------------------- DataFiles

template <typename Backend>
class DataFilesContract : public testing::Test {
  protected:
    // New for each test, but shared by the names a single test loops over.
    Backend backend;
};

using Files = testing::Types<MemoryFiles, PosixFiles, SplitFiles, BrowserFiles>;
TYPED_TEST_SUITE(DataFilesContract, Files, NameOfBackend);

// The files the services keep aside, one for each folder a desktop puts files in.
const std::vector<std::string> kKeptFiles = {"notifications.json", "analytics/upload-state.json",
                                             "settings.json"};

// Reads up to 1 MiB. A missing file and a failed read both give nothing, so tests that tell them
// apart look at the status themselves.
std::optional<std::string> Text(const engine::DataFiles& files, const std::string& name) {
    const auto r = files.Read(name, 1 << 20);
    if (r.status != Status::Ok) return std::nullopt;
    return r.data;
}

TYPED_TEST(DataFilesContract, FilesComeBackAsTheyWentAcrossARestart) {
    {
        engine::DataFiles& files = this->backend.Open();
        ASSERT_TRUE(files.Write("settings.json", "{}"));
        // A second write replaces the file whole.
        ASSERT_TRUE(files.Write("settings.json", "{\"ads.fill\":50}"));
        ASSERT_TRUE(files.Write("svc/deep/state.json", AllBytes()));
        ASSERT_TRUE(files.Write("empty", ""));
        // Appending to a file that does not exist yet creates it.
        ASSERT_TRUE(files.Append("analytics/events.jsonl", "{\"a\":1}\n"));
        // The length is given because the text contains a zero byte, which would otherwise end it
        // after one byte.
        ASSERT_TRUE(files.Append("analytics/events.jsonl", std::string("\xff\0\n", 3)));
        ASSERT_TRUE(files.Write("analytics/events.jsonl.1", "older"));
        // The target already exists, and the rename has to replace it: "older" must not be seen
        // again.
        ASSERT_TRUE(files.Rename("analytics/events.jsonl", "analytics/events.jsonl.1"));
        ASSERT_TRUE(files.Write("gone", "x"));
        ASSERT_TRUE(files.Remove("gone"));
    }
    engine::DataFiles& files = this->backend.Open();
    EXPECT_EQ(Text(files, "settings.json"), "{\"ads.fill\":50}");
    EXPECT_EQ(Text(files, "svc/deep/state.json"), AllBytes());
    EXPECT_EQ(Text(files, "empty"), "");
    EXPECT_EQ(Text(files, "analytics/events.jsonl.1"), std::string("{\"a\":1}\n\xff\0\n", 11));
    // Eight bytes from the first append and three from the second.
    EXPECT_EQ(files.Size("analytics/events.jsonl.1"), 11u);
    EXPECT_EQ(files.Read("analytics/events.jsonl", 100).status, Status::Missing);
    EXPECT_EQ(files.Read("gone", 100).status, Status::Missing);
    // The size limit counts the whole file.
    EXPECT_EQ(files.Read("svc/deep/state.json", 256).status, Status::Ok);
    // The file has 256 bytes, so a limit of 256 passes and 255 fails. The failed read gives no
    // data rather than the part that fits.
    const auto over = files.Read("svc/deep/state.json", 255);
    EXPECT_EQ(over.status, Status::Failed);
    EXPECT_TRUE(over.data.empty());
}

TYPED_TEST(DataFilesContract, WhatIsNotThereReadsAsMissing) {
    engine::DataFiles& files = this->backend.Open();
    // Backends may report these failures on stderr; the text is caught and dropped, as the results
    // are what counts.
    testing::internal::CaptureStderr();
    for (const std::string name : {"never.json", "svc/never.json"}) {
        EXPECT_EQ(files.Read(name, 100).status, Status::Missing) << name;
        EXPECT_EQ(files.Size(name), std::nullopt) << name;
        EXPECT_FALSE(files.Remove(name)) << name;
        EXPECT_FALSE(files.Rename(name, "elsewhere")) << name;
        // With no file to keep the answer is the empty name, and the next line checks that no copy
        // appeared.
        EXPECT_EQ(files.KeepAside(name), "") << name;
        EXPECT_EQ(files.Read(name + kAt, 100).status, Status::Missing) << name;
    }
    testing::internal::GetCapturedStderr();
}

TYPED_TEST(DataFilesContract, AnUnreadableFileIsKeptAsideBesideIt) {
    for (const std::string& name : kKeptFiles) {
        SCOPED_TRACE(name);
        const std::string copy = name + kAt;
        {
            engine::DataFiles& files = this->backend.Open();
            ASSERT_TRUE(files.Write(name, "{\"bad"));
            // Here the file itself is set aside, unlike in the key store, where the value is
            // passed in: afterwards the name reads as missing.
            EXPECT_EQ(files.KeepAside(name), copy);
            EXPECT_EQ(files.Read(name, 100).status, Status::Missing);
            // The name is free for a good file, which leaves the copy be.
            ASSERT_TRUE(files.Write(name, "{}"));
        }
        // A restart within each round, so files from the earlier names have to outlast it as well.
        engine::DataFiles& files = this->backend.Open();
        EXPECT_EQ(Text(files, name), "{}");
        EXPECT_EQ(Text(files, copy), "{\"bad");
        EXPECT_EQ(this->backend.Stored(copy), "{\"bad");
    }
}

TYPED_TEST(DataFilesContract, OnlyTheThreeNewestCopiesOfAFileStay) {
    for (const std::string& name : kKeptFiles) {
        SCOPED_TRACE(name);
        engine::DataFiles& files = this->backend.Open();
        // A neighbour whose name also begins with the file's name; clearing out old copies must
        // leave it alone.
        ASSERT_TRUE(files.Write(name + ".bak", "mine"));
        std::vector<std::string> made;
        for (int i = 0; i < 5; ++i) {
            // Rounds 0 and 1 share noon, then each round is one second later, up to three seconds
            // past noon in round 4.
            this->backend.now = kNoon + (i < 2 ? 0 : i - 1);  // two in one second: numbered
            // Written anew each time, since keeping the file aside takes it away.
            ASSERT_TRUE(files.Write(name, "bad " + std::to_string(i)));
            made.push_back(files.KeepAside(name));
        }
        EXPECT_EQ(made[0], name + kAt);
        EXPECT_EQ(made[1], name + kAt + "-2");
        EXPECT_EQ(made[2], name + kAtNextSecond);
        for (int i = 0; i < 5; ++i) {
            // The copies numbered 0 and 1 are the two oldest of five, so they are gone and 2 to 4
            // remain.
            const auto want =
                i < 2 ? std::nullopt : std::optional<std::string>("bad " + std::to_string(i));
            EXPECT_EQ(Text(files, made[i]), want) << made[i];
            EXPECT_EQ(this->backend.Stored(made[i]), want) << made[i];
        }
        EXPECT_EQ(Text(files, name + ".bak"), "mine");
        // The next name expects its first copy to be stamped with noon again.
        this->backend.now = kNoon;
    }
}

TYPED_TEST(DataFilesContract, AClockSetBackStillKeepsTheNewCopy) {
    engine::DataFiles& files = this->backend.Open();
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        // Three copies a minute apart, as many as may stay.
        this->backend.now = kNoon + 60 * i;
        ASSERT_TRUE(files.Write("state.json", "v" + std::to_string(i)));
        made.push_back(files.KeepAside("state.json"));
    }
    this->backend.now = kNoon - 3600;
    // The file has to exist again before it can be kept aside a fourth time.
    ASSERT_TRUE(files.Write("state.json", "late"));
    const std::string late = files.KeepAside("state.json");
    EXPECT_EQ(late, "state.json.unreadable-20240601T110000Z");
    EXPECT_EQ(Text(files, late), "late");
    // The oldest of the earlier copies gives way, although the new copy's stamp is older still.
    EXPECT_EQ(Text(files, made[0]), std::nullopt);
    EXPECT_EQ(Text(files, made[1]), "v1");
    EXPECT_EQ(Text(files, made[2]), "v2");
}

}  // namespace
