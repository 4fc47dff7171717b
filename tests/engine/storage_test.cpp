/*
 * Tests the check on data file names: relative paths inside the folder pass, while absolute ones,
 * dot steps, empty parts, backslashes and control characters fail.
 */
#include "engine/storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

TEST(IsSafeDataName, AcceptsRelativeNamesInsideTheFolderOnly) {
    for (const char* name :
         {"settings.json", "analytics/events.jsonl", "a/b/c", ".hidden", "a..b", "-x", "é.json"})
        EXPECT_TRUE(IsSafeDataName(name)) << name;
    // Kept as strings, not char pointers: the explicit length of 5 carries a NUL inside the name.
    for (const std::string& name :
         {std::string(), std::string("/abs"), std::string("a/"), std::string("a//b"),
          std::string("."), std::string(".."), std::string("../x"), std::string("a/../b"),
          std::string("a/./b"), std::string("a\\b"), std::string("tab\t"), std::string("\x7f"),
          std::string("nul\0x", 5), std::string(256, 'n')})
        EXPECT_FALSE(IsSafeDataName(name)) << name;
    // 255 characters pass, 256 do not.
    EXPECT_TRUE(IsSafeDataName(std::string(255, 'n')));
}

}  // namespace
}  // namespace engine
