/*
 * Tests reading a picture's size from SVG and PNG files and finding picture and audio files by
 * name without extension. Each test writes real files into its own temporary folder, which the
 * fixture creates before and deletes after it. Unreadable sizes come back as 0 and failed lookups
 * as an empty path.
 */
#include "engine/resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ResourceFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test name and process id keep tests running in parallel out of each other's folders.
        dir_ = fs::path(::testing::TempDir()) /
               ("plenor_resources_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::string& contents) {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(p, std::ios::binary) << contents;
        return p;
    }

    fs::path dir_;
};

TEST_F(ResourceFiles, SvgSizeComesFromTheRootElementsWidthAndHeight) {
    struct Case {
        const char* svg;
        float w, h;
    };
    for (const Case& c : {
             Case{"<svg width=\"64\" height=\"32\">", 64, 32},
             Case{"<svg height='2.5' width='10.25'>", 10.25f, 2.5f},
             Case{"<svg width = \" 512px\"\n  height=\"512px\" viewBox=\"0 0 512 512\">", 512, 512},
             Case{"<?xml version=\"1.0\"?>\n<!-- a comment -->\n<svg width=\"7\" height=\"9\">", 7,
                  9},
             // Only whole attribute names count, and only the root element's.
             Case{"<svg data-width=\"5\" width=\"8\" height=\"4\"><rect width=\"99\"/></svg>", 8,
                  4},
             Case{"<svg viewBox=\"0 0 4 4\"><rect width=\"3\" height=\"3\"/></svg>", 0, 0},
             Case{"<svg width=\"auto\" height=\".\">", 0, 0},
             Case{"not a picture", 0, 0},
         }) {
        const engine::Vec2 size = engine::ReadPictureSize(Write("p.svg", c.svg));
        EXPECT_FLOAT_EQ(size.x, c.w) << c.svg;
        EXPECT_FLOAT_EQ(size.y, c.h) << c.svg;
    }
}

TEST_F(ResourceFiles, PngSizeComesFromItsHeader) {
    // The length is given because the data holds zero bytes, at which a plain C string would end.
    // Width and height are the last two big-endian 4-byte numbers: 00 00 01 00 is 256 and 00 00 00
    // 30 is 48.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\x00\0\0\0\x30", 24);
    const engine::Vec2 size = engine::ReadPictureSize(Write("p.png", png));
    EXPECT_FLOAT_EQ(size.x, 256);
    EXPECT_FLOAT_EQ(size.y, 48);
    EXPECT_FLOAT_EQ(engine::ReadPictureSize(Write("short.png", "\x89PNG")).x, 0);
    EXPECT_FLOAT_EQ(engine::ReadPictureSize(dir_ / "absent.png").x, 0);
}

TEST_F(ResourceFiles, FindersTakeTheFirstKnownExtensionAndStayInsideTheFolder) {
    Write("Images/a.svg", "<svg/>");
    Write("Images/a.png", "png");
    Write("Images/b.png", "png");
    Write("Audios/s.ogg", "ogg");
    // This file really exists one level above the search root, so "../outside" has to be refused
    // for its path.
    Write("outside.svg", "<svg/>");
    // A folder with a picture's extension must not count as a file.
    fs::create_directories(dir_ / "Images/folder.svg");
    const fs::path root = dir_ / "Images";
    EXPECT_EQ(engine::FindPictureFile(root, "a"), root / "a.svg");
    EXPECT_EQ(engine::FindPictureFile(root, "b"), root / "b.png");
    EXPECT_EQ(engine::FindAudioFile(dir_ / "Audios", "s"), dir_ / "Audios/s.ogg");
    for (const char* path : {"c", "folder", "../outside", "/outside", ""})
        EXPECT_TRUE(engine::FindPictureFile(root, path).empty()) << path;
}

}  // namespace
