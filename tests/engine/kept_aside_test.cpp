/*
 * Checks how copies of entries that could not be read are named, recognised, sorted and limited in
 * number. The naming functions are tried on plain strings first. KeepAsideCopy is then run against
 * a map that answers its three callbacks, so a test can plant entries, make some impossible to
 * remove or make every new copy fail. Together the cases fix the order of work: a copy is made
 * under a free name first, and older ones are dropped only after that has succeeded.
 */
#include "engine/kept_aside.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace engine {
namespace {

TEST(KeptAside, StampsAreUtcSeconds) {
    EXPECT_EQ(AsideStamp(0), "19700101T000000Z");
    // This is the last second of a leap day, so a slip in the calendar or a local time zone would
    // change the date.
    EXPECT_EQ(AsideStamp(1709251199), "20240229T235959Z");
    // Number 1 adds no suffix, so the first numbered name of a second ends in -2.
    EXPECT_EQ(AsideName("k", "20240229T235959Z", 1), "k.unreadable-20240229T235959Z");
    EXPECT_EQ(AsideName("k", "20240229T235959Z", 12), "k.unreadable-20240229T235959Z-12");
}

TEST(KeptAside, WhatCountsAsACopyOfAName) {
    // Both stamp forms count, with T and Z or with a plain dash, and a number may have up to nine
    // digits.
    for (const char* name : {"k.unreadable-20240131T235959Z", "k.unreadable-20240131T235959Z-2",
                             "k.unreadable-20240131T235959Z-123456789",
                             "k.unreadable-20240131-235959", "k.unreadable-20240131-235959-3"})
        EXPECT_TRUE(IsAsideCopyOf(name, "k")) << name;
    // The whole name must fit: a number of 0, one with a leading zero or one of ten digits is
    // refused, as is anything before the key or after the stamp.
    for (const char* name :
         {"k", "k.unreadable-", "k.unreadable-20240131T235959", "k.unreadable-20240131T235959Z-",
          "k.unreadable-20240131T235959Z-0", "k.unreadable-20240131T235959Z-02",
          "k.unreadable-20240131T235959Z-1234567890", "k.unreadable-20240131T235959Zx",
          "k.unreadable-2024013xT235959Z", "k.unreadable-20240131T235959Z.bak",
          "kk.unreadable-20240131T235959Z", "x.k.unreadable-20240131T235959Z",
          "k.b.unreadable-20240131T235959Z", "k.unreadable-notastamp"})
        EXPECT_FALSE(IsAsideCopyOf(name, "k")) << name;
    // A copy of a copy belongs to the copy.
    const std::string copy = "k.unreadable-20240131T235959Z";
    EXPECT_TRUE(IsAsideCopyOf(copy + ".unreadable-20240201T000000Z", copy));
    EXPECT_FALSE(IsAsideCopyOf(copy + ".unreadable-20240201T000000Z", "k"));
}

TEST(KeptAside, CopiesSortByStampThenByNumber) {
    const std::vector<std::string> names = {
        "k.unreadable-20240102T000000Z-10",  "k.unreadable-20240102T000000Z",
        "other.unreadable-20200101T000000Z", "k.unreadable-20240102T000000Z-9",
        "k.unreadable-20231231-235959",      "k",
        "k.unreadable-20240101T000000Z",     "k.unreadable-later",
    };
    // Numbers are compared by value, since as text -10 would come before -9. Names of another key
    // or without a proper stamp are left out.
    EXPECT_EQ(AsideCopiesOf(names, "k"),
              (std::vector<std::string>{
                  "k.unreadable-20231231-235959", "k.unreadable-20240101T000000Z",
                  "k.unreadable-20240102T000000Z", "k.unreadable-20240102T000000Z-9",
                  "k.unreadable-20240102T000000Z-10"}));
}

// A space of named entries in a map, as a backend would hold them.
struct MapSpace {
    // The callbacks hold a pointer to this object, so it must outlive the returned space.
    AsideSpace Space() {
        AsideSpace space;
        space.names = [this] {
            std::vector<std::string> out;
            for (auto& [name, v] : entries) out.push_back(name);
            return out;
        };
        // Emplacing never overwrites, so Taken leaves the earlier entry as it was and lets the
        // caller try the next number. Failed tells it to give up.
        space.put = [this](const std::string& name) {
            if (failPut) return AsideSpace::Put::Failed;
            return entries.emplace(name, "copy").second ? AsideSpace::Put::Made
                                                        : AsideSpace::Put::Taken;
        };
        space.remove = [this](const std::string& name) {
            return !stuck.count(name) && entries.erase(name) != 0;
        };
        return space;
    }
    std::set<std::string> Names() const {
        std::set<std::string> out;
        for (auto& [name, v] : entries) out.insert(name);
        return out;
    }

    std::map<std::string, std::string> entries;
    std::set<std::string> stuck;  // entries that will not go
    bool failPut = false;
};

TEST(KeptAside, KeepingTakesTheFirstFreeNameAndDropsTheOldest) {
    MapSpace m;
    m.entries["k.unreadable-20240101T000000Z"] = "";
    m.entries["k.unreadable-20240102T000000Z"] = "";
    m.entries["k.unreadable-20240102T000000Z-3"] = "";  // a gap is used, not filled past
    m.entries["k.unreadable-mine"] = "";
    m.entries["k2.unreadable-20200101T000000Z"] = "";
    // The plain name is taken and -2 is free. That makes four copies of k, so the one of 1 January
    // goes and three stay.
    EXPECT_EQ(KeepAsideCopy(m.Space(), "k", "20240102T000000Z"), "k.unreadable-20240102T000000Z-2");
    EXPECT_EQ(m.Names(), (std::set<std::string>{
                             "k.unreadable-20240102T000000Z", "k.unreadable-20240102T000000Z-2",
                             "k.unreadable-20240102T000000Z-3", "k.unreadable-mine",
                             "k2.unreadable-20200101T000000Z"}));
}

TEST(KeptAside, TheNewCopyStaysAndACopyThatWillNotGoIsPassedOver) {
    MapSpace m;
    for (const char* stamp : {"20240101T000000Z", "20240102T000000Z", "20240103T000000Z"})
        m.entries[AsideName("k", stamp, 1)] = "";
    // In order of age come the new copy, the stuck one, then 2 and 3 January. The first two are
    // passed over, so 2 January is dropped to get back to three.
    m.stuck.insert(AsideName("k", "20240101T000000Z", 1));
    // Stamped before all the others: the oldest, and still kept.
    const std::string made = KeepAsideCopy(m.Space(), "k", "20231231T000000Z");
    EXPECT_EQ(made, "k.unreadable-20231231T000000Z");
    EXPECT_EQ(m.Names(), (std::set<std::string>{made, "k.unreadable-20240101T000000Z",
                                                "k.unreadable-20240103T000000Z"}));
}

TEST(KeptAside, NothingIsDroppedWhenTheCopyCannotBeMade) {
    MapSpace m;
    // Four copies are already more than the three that are kept, so any clearing before the failed
    // put would show.
    for (int n = 1; n <= 4; ++n) m.entries[AsideName("k", "20240101T000000Z", n)] = "";
    m.failPut = true;
    EXPECT_EQ(KeepAsideCopy(m.Space(), "k", "20240102T000000Z"), "");
    EXPECT_EQ(m.entries.size(), 4u);

    // Nor when every number of the second is taken.
    MapSpace full;
    // With numbers 1 to 9999 taken, the search ends with an empty name and does not go on to
    // 10000.
    for (int n = 1; n <= 9999; ++n) full.entries[AsideName("k", "20240101T000000Z", n)] = "";
    EXPECT_EQ(KeepAsideCopy(full.Space(), "k", "20240101T000000Z"), "");
    EXPECT_EQ(full.entries.size(), 9999u);
}

}  // namespace
}  // namespace engine
