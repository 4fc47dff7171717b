/*
 * Checks the preference store on an in-memory storage area: each key is one entry under
 * "plenor.pref.", whose value starts with a letter that tells its form. The tests plant raw
 * entries or fill the area, then look at what the store reads, what it keeps aside and which
 * problem it reports. A second store on the same area plays the restart.
 */
#include "platform/web/local_storage_store.h"

#include <gtest/gtest.h>

#include "platform/web/stored_text.h"

namespace {

using platform::LocalStorageStore;
using platform::MemoryStorageArea;

constexpr std::time_t kNoon = 1717243200;  // 2024-06-01 12:00:00 UTC

// Stores made by Open share one area, and setting area.full makes later writes fail while the
// entries already there stay readable.
class LocalStorageStoreTest : public ::testing::Test {
  protected:
    LocalStorageStore Open() {
        return LocalStorageStore(area, [this] { return now; });
    }

    MemoryStorageArea area;
    std::time_t now = kNoon;
};

TEST_F(LocalStorageStoreTest, OneEntryPerKeyWrittenWholeAndReadBackAfterARestart) {
    {
        auto store = Open();
        store.SetString("PlenorHexaTorvel", "<DataGame/>");
        store.SetString("other", std::string("\x00\xff", 2));
        store.SetString("gone", "x");
        store.DeleteKey("gone");
    }
    EXPECT_EQ(area.values.at("plenor.pref.PlenorHexaTorvel"), "t<DataGame/>");
    // Two entries, not three: deleting "gone" removed its entry and left no marker.
    EXPECT_EQ(area.values.size(), 2u);
    auto store = Open();
    EXPECT_TRUE(store.HasKey("PlenorHexaTorvel"));
    EXPECT_EQ(store.GetString("PlenorHexaTorvel"), "<DataGame/>");
    EXPECT_EQ(store.GetString("other"), std::string("\x00\xff", 2));
    EXPECT_FALSE(store.HasKey("gone"));
    EXPECT_EQ(store.GetString("gone", "fallback"), "fallback");
}

TEST_F(LocalStorageStoreTest, AnUnreadableEntryIsKeptAsideAtStartAndReadsAsAbsent) {
    // This text lacks the leading form letter, so it does not decode, while "tyes" is the text
    // "yes".
    area.values["plenor.pref.PlenorHexaTorvel"] = "<DataGame>written by hand";
    area.values["plenor.pref.fine"] = "tyes";
    auto store = Open();
    EXPECT_FALSE(store.HasKey("PlenorHexaTorvel"));
    EXPECT_EQ(store.GetString("fine"), "yes");
    const auto kept = store.KeptAside("PlenorHexaTorvel");
    // The suffix is the fixture's clock in UTC, which makes the name predictable.
    ASSERT_EQ(kept, std::vector<std::string>{"PlenorHexaTorvel.unreadable-20240601T120000Z"});
    EXPECT_EQ(store.ReadKeptAside(kept[0]), "<DataGame>written by hand");
    // A later write does not touch the copy.
    store.SetString("PlenorHexaTorvel", "<DataGame/>");
    EXPECT_EQ(store.ReadKeptAside(kept[0]), "<DataGame>written by hand");
}

TEST_F(LocalStorageStoreTest, AFullStorageKeepsTheOldValueAndKeepsNothingAside) {
    auto store = Open();
    store.SetString("k", "old");
    area.full = true;
    testing::internal::CaptureStderr();
    store.SetString("k", "new");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    EXPECT_EQ(store.GetString("k"), "old");
    // KeepAside returns the name of the copy, so an empty one means that no copy was made.
    EXPECT_EQ(store.KeepAside("k", "x"), "");
}

// A full quota must not hide the saved game: it is read as stored, each save tries again, the
// player is told until one lands; a store that keeps nothing says so from the start.
TEST_F(LocalStorageStoreTest, AFullStorageStillReadsTheSavedGameAndSaysSoUntilASaveLands) {
    // A temporary store saves the game before the area fills up, so the store under test starts on
    // a full one.
    Open().SetString("PlenorHexaTorvel", "<DataGame/>");
    area.full = true;
    auto store = Open();
    EXPECT_EQ(store.GetString("PlenorHexaTorvel"), "<DataGame/>");
    // Being full is no problem by itself; one is reported once a save has been refused.
    EXPECT_EQ(store.SaveProblem(), "");
    testing::internal::CaptureStderr();
    store.SetString("PlenorHexaTorvel", "<DataGame>1</DataGame>");
    store.SetString("PlenorHexaTorvel", "<DataGame>2</DataGame>");
    testing::internal::GetCapturedStderr();
    EXPECT_NE(store.SaveProblem(), "");
    // Reads give the last value that landed, not one of the two that were refused.
    EXPECT_EQ(store.GetString("PlenorHexaTorvel"), "<DataGame/>");
    area.full = false;
    store.SetString("PlenorHexaTorvel", "<DataGame>3</DataGame>");
    EXPECT_EQ(store.SaveProblem(), "");
    // A new store reads it, which shows that the value reached the area and not just the first
    // store.
    EXPECT_EQ(Open().GetString("PlenorHexaTorvel"), "<DataGame>3</DataGame>");

    // No write is refused here, yet the store passes on the area's own message.
    MemoryStorageArea unkept;
    unkept.problem = "the browser keeps no storage for this page";
    LocalStorageStore memory(unkept);
    memory.SetString("k", "v");
    EXPECT_EQ(memory.SaveProblem(), unkept.problem);
}

}  // namespace
