/*
 * Runs SvgAtSize over a table of documents and compares the whole returned text, so attribute
 * order, quotes and untouched content all count. Each document in the table is asked for at 30 x
 * 20, and an empty result means that it was refused. A second loop then keeps one good document
 * and varies the requested size instead.
 */
#include "platform/sdl/svg_size.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(SvgAtSize, GivesTheRootTheSizeAndStretchesTheViewBox) {
    struct Case {
        const char* doc;
        const char* expected;  // empty: cannot be resized
    };
    // A viewBox that is there stays; without one, plain sizes become it: width 4 and height 2 give
    // "0 0 4 2". The new size goes at the end of the root tag, and stroke-width survives although
    // its name ends in width.
    const Case cases[] = {
        {"<svg xmlns='x' width='62px' height='62px' viewBox='0 0 62 62'><rect/></svg>",
         "<svg xmlns='x' viewBox='0 0 62 62' width=\"30\" height=\"20\" "
         "preserveAspectRatio=\"none\"><rect/></svg>"},
        {"<?xml version='1.0'?>\n<svg\n  width=\"4\" height=\"2\" stroke-width='3'>"
         "<svgx/></svg>",
         "<?xml version='1.0'?>\n<svg viewBox=\"0 0 4 2\" stroke-width='3' width=\"30\" "
         "height=\"20\" preserveAspectRatio=\"none\"><svgx/></svg>"},
        {"<svg viewBox='0 0 1 1' preserveAspectRatio='xMidYMid meet'/>",
         "<svg viewBox='0 0 1 1' width=\"30\" height=\"20\" preserveAspectRatio=\"none\"/>"},
        {"<svg width='4mm' height='2mm'/>", ""},
        {"<svg width='4'/>", ""},
        {"<svg viewBox='0 0 1 1", ""},
        {"<g/>", ""},
        // The root itself, not an element before it whose name begins alike; spaces around "=".
        {"<svgish width='1' height='1'/><svg width = \"4\"\nheight='2'/>",
         "<svgish width='1' height='1'/><svg viewBox=\"0 0 4 2\" width=\"30\" height=\"20\" "
         "preserveAspectRatio=\"none\"/>"},
        // Sizes that map nothing: none, negative, not a number.
        {"<svg width='0' height='2'/>", ""},
        {"<svg width='-4' height='2'/>", ""},
        {"<svg width='wide' height='2'/>", ""},
        {"<svg width='4' height='2", ""},  // a quote left open
        {"<svg width=4 height=2/>", ""},   // not XML
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(platform::SvgAtSize(c.doc, 30, 20), c.expected);
    }
    // This document can be resized, so the empty result comes from the size alone.
    for (auto [w, h] : {std::pair{0, 20}, {30, 0}, {-1, -1}})
        EXPECT_EQ(platform::SvgAtSize("<svg viewBox='0 0 1 1'/>", w, h), "") << w << "x" << h;
}

}  // namespace
