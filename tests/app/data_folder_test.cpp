// The game's data folder as the real binary meets it: found beside the executable or named by
// PLENOR_ASSETS, and every file the game refers to checked before the game starts.
#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/shell_run.h"
#include "layouts/asset_list.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::Quote;
using testsupport::Result;

// Runs the game through a shell with its environment under the test's control. Everything a run
// may write lands below dir_, which belongs to one test alone and goes when that test ends.
class DataFolderCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus test name keeps tests that run at the same time in different processes
        // out of each other's folders. The removal that follows clears what an earlier process
        // with the same id may have left.
        dir_ = fs::temp_directory_path() /
               ("plenor-datafolder-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A copy of the built data folder, to break.
    fs::path CopyOfData(const fs::path& where) {
        // A recursive fs::copy makes the target folder itself but not the folders above it, so
        // these must exist first. It also throws on a file that is already there, which is why
        // callers delete one copy before making the next at the same place.
        fs::create_directories(where.parent_path());
        fs::copy(PLENOR_DATA_DIR, where, fs::copy_options::recursive);
        return where;
    }

    // `binary` with `args`, no display (a desktop game's message box cannot show, so it says it
    // on stderr alone), the environment's PLENOR_ASSETS replaced by `assets` (empty: unset).
    Result Run(const fs::path& binary, const std::string& args, const std::string& assets,
               const std::string& prefix = "") {
        // The order matters: env takes its -u options first, then the assignments, then the
        // command. `prefix` stands between the assignments and `timeout`, so it can be a command
        // that starts the rest as another user. HOME inside dir_ keeps the game's files out of the
        // real home, and a hung game ends after 60 seconds with code 124.
        const std::string cmd =
            "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u PLENOR_ASSETS " +
            (assets.empty() ? std::string() : "PLENOR_ASSETS=" + Quote(assets) + " ") +
            "HOME=" + Quote(dir_ / "home") + " XDG_DATA_HOME= " + prefix + "timeout 60 " +
            Quote(binary) + " " + args + " 2>" + Quote(dir_ / "err.txt") + " </dev/null";
        return testsupport::RunShell(cmd, dir_ / "err.txt");
    }

    // The script is standard input, which Run ties to /dev/null, so a run that gets past its
    // checks reads an empty script at once instead of waiting for one.
    std::string Headless() const {
        return "--headless --data-dir " + Quote(dir_ / "player") + " --script -";
    }

    fs::path dir_;
};

// Eight broken files, each tried with and without --headless, make 16 runs. Every one must exit
// with 2, print a single line on stderr, print nothing on stdout and leave no player folder
// behind.
TEST_F(DataFolderCli, AMissingOrBrokenFileStopsBothModesWithOneErrorLineNamingIt) {
    struct Case {
        const char* what;
        const char* file;  // in the data folder
        std::function<void(const fs::path&)> breakIt;
        std::string message;  // after "error: ", the file's path joined on at "%"
    };
    // Three ways to break a file: it is gone, it holds seven bytes of no known format, or it is
    // there with no bytes at all. Opening an ofstream truncates, so nothing of the old content is
    // left after the word is written.
    auto remove = [](const fs::path& f) { fs::remove(f); };
    auto garbage = [](const fs::path& f) { std::ofstream(f, std::ios::binary) << "garbage"; };
    auto empty = [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::trunc); };
    const std::vector<Case> cases = {
        {"picture removed", "Images/UI/background.svg", remove, "missing picture % (or .png)"},
        {"picture garbled", "Images/Board/cell_block.svg", garbage,
         "cannot read picture %: not an SVG or PNG with a size"},
        {"picture emptied", "Images/UI/panel.svg", empty,
         "cannot read picture %: it is empty or cannot be read"},
        {"window icon removed", "icon.png", remove,
         "cannot read picture %: No such file or directory"},
        {"sound removed", "Audios/Effect/explode-4-3.wav", remove, "missing sound %"},
        {"sound garbled", "Audios/Effect/click_button.wav", garbage, "cannot decode sound %: "},
        {"font removed", "Fonts/DejaVuSans.ttf", remove, "cannot open font %: "},
        {"font garbled", "Fonts/DejaVuSans-Bold.ttf", garbage, "cannot open font %: "},
    };
    // Each case breaks a fresh copy and deletes it at the end, so just one file is wrong at a time
    // and the error can only be about that one.
    for (const Case& c : cases) {
        const fs::path data = CopyOfData(dir_ / "data");
        c.breakIt(data / c.file);
        // "missing picture % (or .png)" becomes "error: missing picture
        // <dir_>/data/Images/UI/background.svg (or .png)". Every message needs its '%': without
        // one, find gives npos and replace throws.
        std::string want = "error: " + c.message;
        want.replace(want.find('%'), 1, (data / c.file).string());
        for (const std::string& args :
             {Headless(), std::string("--data-dir ") + Quote(dir_ / "player")}) {
            const Result r = Run(PLENOR_BINARY, args, data.string());
            const auto lines = Lines(r.err);
            EXPECT_EQ(r.code, 2) << c.what << " | " << args << " | " << r.err;
            // An ASSERT, because lines[0] below may only be read when the line exists.
            ASSERT_EQ(lines.size(), 1u) << c.what << " | " << args << " | " << r.err;
            // rfind from position 0 asks whether the line starts with `want`. Messages that end in
            // ": " thus leave the reason that follows open.
            EXPECT_EQ(lines[0].rfind(want, 0), 0u) << c.what << " | " << args << "\n" << lines[0];
            EXPECT_TRUE(r.out.empty()) << c.what;
            EXPECT_FALSE(fs::exists(dir_ / "player")) << c.what << ": nothing may be written";
        }
        fs::remove_all(data);
    }
}

// Only root may switch to another user, and root itself is not stopped by permission bits, so the
// game has to run as someone else for the file to be unreadable.
TEST_F(DataFolderCli, APictureThePlayerMayNotReadIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the game as another user";
    const fs::path data = CopyOfData(dir_ / "data");
    const fs::path file = data / "Images/UI/cup.svg";
    fs::permissions(file, fs::perms::none);
    // The player (nobody) reaches the folder but not the file; the data dir is theirs to make.
    fs::permissions(dir_, fs::perms::all);
    // The switch to user and group 65534 happens inside the command, while the outer shell opens
    // err.txt with its own rights. Dropping the supplementary groups keeps root's group rights
    // from following the game.
    const Result r = Run(PLENOR_BINARY, Headless(), data.string(),
                         "setpriv --reuid=65534 --regid=65534 --clear-groups ");
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err, "error: cannot read picture " + file.string() + ": Permission denied\n");
}

// Four situations in a row with the same copied binary: no folder at all, a good folder at each of
// the two places, a broken folder named by the variable, and a named folder that does not exist.
TEST_F(DataFolderCli, TheDataIsFoundBesideTheExecutableUnlessPlenorAssetsNamesIt) {
    // A copy of the game alone: /proc/self/exe is the copy, so it looks beside the copy.
    const fs::path bin = dir_ / "prefix/bin/plenor";
    fs::create_directories(bin.parent_path());
    fs::copy_file(PLENOR_BINARY, bin);
    // With the binary in prefix/bin, the installed folder is one level up, under prefix/share, and
    // the build tree's folder is under share right beside the binary.
    const fs::path installed = dir_ / "prefix/share/plenor-block-puzzle";
    const fs::path built = dir_ / "prefix/bin/share/plenor-block-puzzle";

    // Neither folder exists yet, so the error has to name both places. This run must come before
    // any CopyOfData call here.
    Result r = Run(bin, Headless(), "");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "error: no data folder: " + installed.string() + " is missing (and " +
                         built.string() +
                         " of a build tree); PLENOR_ASSETS may name the game's data folder\n");

    const std::string script = "wait 1\nstate\n";
    std::ofstream(dir_ / "script.txt") << script;
    const std::string play = "--headless --data-dir " + Quote(dir_ / "player") + " --script " +
                             Quote(dir_ / "script.txt");
    // Only one of the two folders exists in each round, so a run that reaches PLAY proves that
    // this place is enough by itself. The player folder is removed as well, so the second round
    // starts as fresh as the first.
    for (const fs::path& data : {installed, built}) {
        CopyOfData(data);
        r = Run(bin, play, "");
        EXPECT_EQ(r.code, 0) << data << ": " << r.err;
        EXPECT_NE(r.out.find("\"stage\":\"PLAY\""), std::string::npos) << data << ": " << r.out;
        fs::remove_all(data);
        fs::remove_all(dir_ / "player");
    }

    // PLENOR_ASSETS wins over a good folder beside the game, and must name a folder.
    CopyOfData(installed);
    // The installed folder stays complete while this one lacks a picture. An error that names the
    // file in `other` shows that the variable decided and that the game did not fall back to the
    // good folder.
    const fs::path other = CopyOfData(dir_ / "other");
    fs::remove(other / "Images/UI/dot.svg");
    r = Run(bin, play, other.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("missing picture " + (other / "Images/UI/dot.svg").string()),
              std::string::npos)
        << r.err;
    r = Run(bin, play, (dir_ / "nowhere").string());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "error: PLENOR_ASSETS names " + (dir_ / "nowhere").string() +
                         ", which is not a folder\n");
}

// Every resource path the source names is one the start-up checks for.
TEST(ReferencedAssets, EveryPictureAndSoundTheSourceNamesIsChecked) {
    const auto& pictures = layouts::ReferencedPictures();
    const auto& sounds = layouts::ReferencedSounds();
    // Sets, because each path found in the source is looked up by its full text.
    const std::set<std::string> known(pictures.begin(), pictures.end());
    const std::set<std::string> knownSounds(sounds.begin(), sounds.end());
    // Group 1 is the path without its quotes: from "Images/UI/cup" in the source it takes
    // Images/UI/cup. A path counts only if its literal begins with one of the two folder names.
    const std::regex literal("\"((Images|Audios)/[^\"]*)\"");
    int seen = 0;
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(PLENOR_SOURCE_DIR) / "src")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The text needs a name of its own, since the regex iterators point into it and it must
        // outlive the loop.
        const std::string source = text.str();
        // A default-constructed sregex_iterator marks the end of the matches.
        for (std::sregex_iterator m(source.begin(), source.end(), literal), end; m != end; ++m) {
            const std::string path = (*m)[1];
            if (path.back() == '/') continue;  // a folder, joined to names listed elsewhere
            ++seen;
            // The first folder name picks the list: paths under Images/ are looked up among the
            // pictures, the rest among the sounds.
            const bool listed =
                path.rfind("Images/", 0) == 0 ? known.count(path) : knownSounds.count(path);
            EXPECT_TRUE(listed) << path << " in " << entry.path();
        }
    }
    // Guards against passing on nothing: with a wrong source folder or a pattern that no longer
    // matches, the loop would check no path and report no failure. At least 41 literals must be
    // seen.
    EXPECT_GT(seen, 40);
}

// Checks both directions: the start-up check accepts the built folder, and each picture file in it
// is on the list.
TEST(ReferencedAssets, TheBuiltDataFolderHoldsEveryOne) {
    std::string error;
    EXPECT_TRUE(app::CheckDataFolder(PLENOR_DATA_DIR, error)) << error;
    // Nothing the game would never use: every picture in the folder is referred to.
    const auto& pictures = layouts::ReferencedPictures();
    const std::set<std::string> known(pictures.begin(), pictures.end());
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(PLENOR_DATA_DIR) / "Images")) {
        if (!entry.is_regular_file()) continue;
        // The list holds paths relative to the data folder and without an extension, so
        // <data>/Images/UI/dot.svg is looked up as Images/UI/dot.
        std::string path = fs::relative(entry.path(), PLENOR_DATA_DIR).replace_extension().string();
        EXPECT_TRUE(known.count(path)) << path << " is shipped but never checked";
    }
}

}  // namespace
