#include "engine/storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace engine {
namespace {

TEST(IsSafeDataName, AcceptsRelativeNamesInsideTheFolderOnly) {
    for (const char* name :
         {"settings.json", "analytics/events.jsonl", "a/b/c", ".hidden", "a..b", "-x", "é.json"})
        EXPECT_TRUE(IsSafeDataName(name)) << name;
    for (const std::string& name :
         {std::string(), std::string("/abs"), std::string("a/"), std::string("a//b"),
          std::string("."), std::string(".."), std::string("../x"), std::string("a/../b"),
          std::string("a/./b"), std::string("a\\b"), std::string("tab\t"), std::string("\x7f"),
          std::string("nul\0x", 5), std::string(256, 'n')})
        EXPECT_FALSE(IsSafeDataName(name)) << name;
    EXPECT_TRUE(IsSafeDataName(std::string(255, 'n')));
}

TEST(MemoryKeyValueStore, KeepsTheThreeNewestCopiesOfEachKeyOutsideTheEntries) {
    MemoryKeyValueStore store;
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) names.push_back(store.KeepAside("k", "v" + std::to_string(i)));
    store.KeepAside("other", "o");
    EXPECT_EQ(store.KeptAside("k"), (std::vector<std::string>{names[2], names[3], names[4]}));
    EXPECT_EQ(store.ReadKeptAside(names[4]), "v4");
    EXPECT_EQ(store.ReadKeptAside(names[0]), std::nullopt);
    EXPECT_FALSE(store.HasKey(names[4]));
    EXPECT_EQ(store.KeptAside("other").size(), 1u);
}

TEST(MemoryDataFiles, KeepAsideKeepsTheThreeNewestCopies) {
    MemoryDataFiles files;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {  // past ten, so the numbers' widths differ
        files.Write("svc/state.json", std::to_string(i));
        names.push_back(files.KeepAside("svc/state.json"));
    }
    std::vector<std::string> left;
    for (auto& [name, data] : files.files()) left.push_back(data);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"10", "11", "9"}));
    EXPECT_EQ(files.KeepAside("missing"), "");
}

}  // namespace
}  // namespace engine
