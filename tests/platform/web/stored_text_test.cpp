/*
 * Checks the coding that turns any bytes into storable text and back: a leading "t" keeps valid
 * UTF-8 readable, and a leading "b" marks the form for other bytes. Decoding must refuse what the
 * encoder would not produce. Key names have an escape of their own, with percent codes.
 */
#include "platform/web/stored_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::DecodeStoredValue;
using platform::EncodeStoredValue;

TEST(StoredText, EveryByteStringComesBackAsItWent) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string cases[] = {
        "",
        "<DataGame><HighScore>12</HighScore></DataGame>",
        "caf\xc3\xa9 \xf0\x9f\x8e\xb2",
        all,
        std::string("nul\0inside", 10),
        "\xed\xa0\x80",  // a surrogate
        "\xc0\xaf",
        "\xff",
        "ab\xe2\x82",  // overlong, never UTF-8, cut short
    };
    for (const std::string& c : cases) {
        const std::string stored = EncodeStoredValue(c);
        EXPECT_EQ(DecodeStoredValue(stored), c) << stored;
    }
    EXPECT_EQ(EncodeStoredValue("plain text"), "tplain text");  // readable in the browser's tools
    EXPECT_EQ(EncodeStoredValue("\xff")[0], 'b');
}

TEST(StoredText, WhatWeNeverWriteIsUnreadable) {
    // The "b" cases have a stray character, missing padding, data after padding and too much
    // padding. The last claims to be text but is not UTF-8.
    for (const char* stored : {"", "x", "plain", "b*", "bQQ", "bQQ=A", "bQ===", "t\xff"})
        EXPECT_FALSE(DecodeStoredValue(stored)) << stored;
}

TEST(StoredText, NamesEscapeEverythingButPlainCharacters) {
    EXPECT_EQ(platform::EscapeStorageName("PlenorHexaTorvel", false), "PlenorHexaTorvel");
    EXPECT_EQ(platform::EscapeStorageName("analytics/events.jsonl", true),
              "analytics/events.jsonl");
    EXPECT_EQ(platform::EscapeStorageName("a/b#c d%", false), "a%2Fb%23c%20d%25");
    // The percent sign is escaped too: "a%2F" becomes "a%252F", so it cannot meet "a/", which
    // becomes "a%2F".
    EXPECT_NE(platform::EscapeStorageName("a%2F", false), platform::EscapeStorageName("a/", false));
}

}  // namespace
