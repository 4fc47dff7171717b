// The game as a player installs it: the Debian package made from this build tree by cpack, and
// `cmake --install` into a prefix that then moves. Both run headless from where they landed; the
// desktop entry, the metainfo, the man page and the package pass their own validators.
// Nothing is installed on the machine: every tree is a temporary folder.
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/shell_run.h"
#include "sdk/settings.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::Quote;
using testsupport::Result;
using testsupport::FileText;

// The tools the checks need come with scripts/setup; a test never installs them.
::testing::AssertionResult Have(std::initializer_list<const char*> tools) {
    // Collects the names of all absent tools before failing, so one run tells everything that has
    // to be set up.
    std::string missing;
    for (const char* tool : tools)
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    if (missing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing " << missing << ": run scripts/setup";
}

// How many colours a PNG shows: one for a blank screen, hundreds for the board on its
// background.
std::size_t Colours(const fs::path& png) {
    // An image that cannot be loaded or converted counts as 0 colours, which fails the caller's
    // lower bound without a separate check.
    SDL_Surface* loaded = IMG_Load(png.c_str());
    if (!loaded) return 0;
    // The conversion gives each pixel exactly four bytes, whatever the PNG's own format, so that a
    // pixel can be read as one Uint32 below.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) return 0;
    std::set<Uint32> seen;
    for (int y = 0; y < rgba->h; ++y) {
        // Rows are pitch bytes apart, which may be more than width times four; stepping by the
        // width would read padding as pixels and shift the rows after it.
        const auto* row = reinterpret_cast<const Uint32*>(
            static_cast<const Uint8*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch);
        seen.insert(row, row + rgba->w);
    }
    SDL_FreeSurface(rgba);
    return seen.size();
}

class Package : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("plenor-package-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an aborted run is cleared before
        // use.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A shell command line, standard error kept apart, without any PLENOR_ASSETS of the caller's.
    Result Run(const std::string& command) {
        // The command follows env, so it has to be one simple command: with a pipe or a second
        // command, the environment would reach just the first part and the redirections just the
        // last. Standard input is /dev/null, so a program that reads it meets the end at once
        // instead of waiting.
        const std::string cmd = "env -u PLENOR_ASSETS HOME=" + Quote(dir_ / "home") +
                                " XDG_DATA_HOME= " + command + " 2>" + Quote(dir_ / "err.txt") +
                                " </dev/null";
        return testsupport::RunShell(cmd, dir_ / "err.txt");
    }

    // `cmake --install` of this build tree into `prefix`.
    void Install(const fs::path& prefix, const std::string& options = "") {
        const Result r = Run(std::string(PLENOR_CMAKE) + " --install " + Quote(PLENOR_BUILD_DIR) +
                             " --prefix " + Quote(prefix) + " " + options);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
    }

    // The game at `binary` plays its first second headless from a fresh data folder and shows
    // the board: the play stage in its state, many colours in its screenshot.
    void PlaysAndShowsTheBoard(const fs::path& binary) {
        const fs::path shot = dir_ / "shot.png";
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before the game opens it.
        std::ofstream(dir_ / "script.txt") << "wait 1\nstate\nscreenshot " << shot.string() << "\n";
        fs::remove_all(dir_ / "player");
        // A game that hangs is ended by timeout, whose exit code 124 then fails the check below.
        const Result r = Run("timeout 60 " + Quote(binary) + " --headless --data-dir " +
                             Quote(dir_ / "player") + " --script " + Quote(dir_ / "script.txt"));
        ASSERT_EQ(r.code, 0) << binary << ": " << r.err;
        // The false turns exceptions off, so malformed output comes back as a discarded value and
        // can be shown in the failure. The whole output is parsed as one document, which is why
        // the script asks for the state just once.
        const auto state = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(state.is_discarded()) << r.out;
        EXPECT_EQ(state["stage"], "PLAY");
        EXPECT_EQ(state["board"].size(), 100u);
        // An unreadable or absent screenshot gives 0 and fails here too.
        EXPECT_GT(Colours(shot), 200u) << "the screenshot of " << binary << " is nearly one colour";
    }

    // What an installation at `usr` (a prefix) holds beside the binary, by GNUInstallDirs.
    void HoldsTheDesktopFiles(const fs::path& usr, const std::string& what) {
        const std::string id = PLENOR_APP_ID;
        const fs::path share = usr / PLENOR_INSTALL_DATADIR;
        std::vector<fs::path> files = {
            share / "plenor-block-puzzle/icon.png",
            share / "plenor-block-puzzle/Fonts/DejaVuSans.ttf",
            share / "plenor-block-puzzle/Fonts/DejaVuSans-Bold.ttf",
            share / "plenor-block-puzzle/Images/Board/cell_block.svg",
            share / "plenor-block-puzzle/Audios/Effect/click_button.wav",
            share / "applications" / (id + ".desktop"),
            share / "metainfo" / (id + ".metainfo.xml"),
            share / "icons/hicolor/scalable/apps" / (id + ".svg"),
            usr / PLENOR_INSTALL_MANDIR / "man6/plenor.6.gz",
            usr / PLENOR_INSTALL_MANDIR / "man6/plenor-notify.6.gz",
            usr / PLENOR_INSTALL_DOCDIR / "LICENSE",
            usr / PLENOR_INSTALL_DOCDIR / "THIRD-PARTY-NOTICES",
            usr / PLENOR_INSTALL_DOCDIR / "copyright",
            // The player's README and the rest of the documentation, where --help points.
            usr / PLENOR_INSTALL_DOCDIR / "README.md",
            usr / PLENOR_INSTALL_DOCDIR / "docs/driver.md",
            usr / PLENOR_INSTALL_DOCDIR / "docs/hosting.md",
            usr / PLENOR_INSTALL_DOCDIR / "docs/publishing.md",
            usr / PLENOR_INSTALL_DOCDIR / "docs/packaging.md",
        };
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const std::string sz = std::to_string(size) + "x" + std::to_string(size);
            const fs::path png = share / "icons/hicolor" / sz / "apps" / (id + ".png");
            files.push_back(png);
            SDL_Surface* icon = IMG_Load(png.c_str());
            ASSERT_NE(icon, nullptr) << what << ": " << png << ": " << IMG_GetError();
            EXPECT_EQ(icon->w, size) << png;
            EXPECT_EQ(icon->h, size) << png;
            SDL_FreeSurface(icon);
        }
        for (const auto& f : files) EXPECT_TRUE(fs::is_regular_file(f)) << what << " lacks " << f;
    }

    fs::path dir_;
};

TEST_F(Package, TheDebIsCleanUnpacksAndPlaysFromItsOwnTree) {
    ASSERT_TRUE(Have({"dpkg-deb", "dpkg-shlibdeps", "file", "lintian"}));
    Result r = Run(std::string(PLENOR_CPACK) + " -G DEB -B " + Quote(dir_ / "out") + " --config " +
                   Quote(fs::path(PLENOR_BUILD_DIR) / "CPackConfig.cmake"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const fs::path deb = dir_ / "out" /
                         ("plenor-block-puzzle_" + std::string(PLENOR_VERSION) + "_" +
                          Lines(Run("dpkg --print-architecture").out).at(0) + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << r.out;

    // Linked libraries from dpkg-shlibdeps, libnotify (loaded with dlopen) by hand.
    r = Run("dpkg-deb --field " + Quote(deb) + " Package Version Section Depends");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Package: plenor-block-puzzle\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Version: " + std::string(PLENOR_VERSION) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Section: games\n"), std::string::npos) << r.out;
    for (const char* dep : {"libnotify4", "libsdl2-2.0-0 ", "libsdl2-image-2.0-0 ",
                            "libsdl2-ttf-2.0-0 ", "libsdl2-mixer-2.0-0 ", "libcurl4 ", "libc6 "})
        EXPECT_NE(r.out.find(dep), std::string::npos) << dep << " in " << r.out;

    r = Run("lintian --fail-on error,warning " + Quote(deb));
    EXPECT_EQ(r.code, 0) << r.out << r.err;

    const fs::path root = dir_ / "root";
    r = Run("dpkg-deb -x " + Quote(deb) + " " + Quote(root));
    ASSERT_EQ(r.code, 0) << r.err;
    // Debian keeps games' binaries in /usr/games; the data is at ../share from there too.
    const fs::path usr = root / "usr";
    EXPECT_TRUE(fs::is_regular_file(usr / "games/plenor"));
    // The reminders' notifier beside it, where the game looks for it.
    EXPECT_TRUE(fs::is_regular_file(usr / "games/plenor-notify"));
    EXPECT_FALSE(fs::exists(usr / "bin"));
    for (const char* program : {"plenor", "plenor-notify"}) {
        r = Run("file -b " + Quote(usr / "games" / program));
        EXPECT_NE(r.out.find(", stripped"), std::string::npos) << program << ": " << r.out;
    }
    HoldsTheDesktopFiles(usr, "the package");
    PlaysAndShowsTheBoard(usr / "games/plenor");
}

// scripts/package's pipeline twice from nothing, as two builds of one commit: the same tree, the
// same times (SOURCE_DATE_EPOCH), the same bytes. Plain flags keep the two builds short; the
// package's own add Debian's hardening, which changes what is compiled, not whether it repeats.
TEST_F(Package, TwoCleanBuildsGiveTheSameDebBytes) {
    if (!Have({"dpkg-deb", "dpkg-shlibdeps"}))
        GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is missing: the package is not made here";
    const char* jobs = std::getenv("CMAKE_BUILD_PARALLEL_LEVEL");
    const std::string parallel = jobs && *jobs ? jobs : "2";
    const fs::path tree = dir_ / "tree";
    std::vector<std::string> debs;
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        fs::remove_all(tree);
        Result r = Run(std::string(PLENOR_CMAKE) + " -S " + Quote(PLENOR_SOURCE_DIR) + " -B " +
                       Quote(tree) +
                       " -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr"
                       " -DPLENOR_BUILD_TESTS=OFF -DPLENOR_BUILD_BENCH=OFF");
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        r = Run(std::string(PLENOR_CMAKE) + " --build " + Quote(tree) + " -j " + parallel +
                " --target plenor plenor_data");
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const fs::path out = dir_ / ("out" + std::to_string(build));
        r = Run("SOURCE_DATE_EPOCH=1798200000 " + std::string(PLENOR_CPACK) + " -G DEB -B " +
                Quote(out) + " --config " + Quote(tree / "CPackConfig.cmake"));
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        std::vector<fs::path> made;
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().extension() == ".deb") made.push_back(e.path());
        ASSERT_EQ(made.size(), 1u) << r.out;
        debs.push_back(FileText(made[0]));
        fs::rename(made[0], dir_ / ("build" + std::to_string(build) + ".deb"));
    }
    ASSERT_FALSE(debs[0].empty());
    if (debs[0] != debs[1]) {
        // Which files differ, by their listings and their checksums.
        std::string said;
        for (const char* what : {"-c", "-I"})
            for (int build = 0; build < 2; ++build)
                said += Run("dpkg-deb " + std::string(what) + " " +
                            Quote(dir_ / ("build" + std::to_string(build) + ".deb")))
                            .out;
        ADD_FAILURE() << "two builds of one tree made different packages\n" << said;
    }
}

TEST_F(Package, AnInstallationPlaysAfterItsPrefixMovesAndNamesItsMissingData) {
    Install(dir_ / "first");
    // Moved wholesale, as a player may move an unpacked prefix.
    fs::create_directories(dir_ / "elsewhere");
    const fs::path prefix = dir_ / "elsewhere/prefix";
    fs::rename(dir_ / "first", prefix);
    const fs::path game = prefix / PLENOR_INSTALL_BINDIR / "plenor";
    EXPECT_TRUE(fs::is_regular_file(prefix / PLENOR_INSTALL_BINDIR / "plenor-notify"));
    HoldsTheDesktopFiles(prefix, "the installation");
    PlaysAndShowsTheBoard(game);

    Result r = Run(Quote(game) + " --version");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Plenor Block Puzzle " + std::string(PLENOR_VERSION) + "\n");
    const fs::path data = prefix / PLENOR_INSTALL_DATADIR / "plenor-block-puzzle";
    r = Run(Quote(game) + " --help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("here " + data.string() + "\n"), std::string::npos) << r.out;
    const fs::path docs = prefix / PLENOR_INSTALL_DOCDIR;
    EXPECT_NE(r.out.find("Documentation, in " + docs.string() + ":\n"), std::string::npos)
        << r.out;

    fs::remove_all(data);
    for (const char* mode : {"--headless --script -", ""}) {
        r = Run("env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 " + Quote(game) + " " + mode +
                " --data-dir " + Quote(dir_ / "player2"));
        EXPECT_EQ(r.code, 2) << mode << ": " << r.err;
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind("error: no data folder: " + data.string() + " is missing", 0), 0u)
            << lines[0];
    }
}

// What the README's install line makes: stripped binaries, a tree under 15 MB. Its uninstall
// takes every file back and every folder that held only ours; only the folders other programs
// share may stay.
TEST_F(Package, AStrippedInstallationIsSmallAndItsUninstallLeavesNoFolderOfOurs) {
    ASSERT_TRUE(Have({"file"}));
    const fs::path prefix = dir_ / "prefix";
    Install(prefix, "--strip");
    std::uintmax_t bytes = 0;
    std::string manifest;
    for (const auto& e : fs::recursive_directory_iterator(prefix))
        if (e.is_regular_file()) {
            bytes += e.file_size();
            manifest += e.path().string() + "\n";
        }
    EXPECT_LT(bytes, 15u * 1000 * 1000);
    for (const char* program : {"plenor", "plenor-notify"}) {
        const Result r = Run("file -b " + Quote(prefix / PLENOR_INSTALL_BINDIR / program));
        EXPECT_NE(r.out.find(", stripped"), std::string::npos) << program << ": " << r.out;
    }

    // A fresh prefix holds nothing but this installation: its files are the manifest.
    std::ofstream(dir_ / "manifest.txt") << manifest;
    const Result r = Run(std::string(PLENOR_CMAKE) + " -DMANIFEST=" + Quote(dir_ / "manifest.txt") +
                         " -DBINDIR=" + PLENOR_INSTALL_BINDIR + " -DDATADIR=" +
                         PLENOR_INSTALL_DATADIR + " -DMANDIR=" + PLENOR_INSTALL_MANDIR + " -P " +
                         Quote(fs::path(PLENOR_SOURCE_DIR) / "cmake/uninstall.cmake"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const fs::path share = prefix / PLENOR_INSTALL_DATADIR;
    const std::set<fs::path> shared = {prefix / PLENOR_INSTALL_BINDIR, share,
                                       share / "applications", share / "metainfo",
                                       prefix / PLENOR_INSTALL_MANDIR, share / "icons",
                                       share / "doc"};
    for (const auto& e : fs::recursive_directory_iterator(prefix)) {
        EXPECT_TRUE(e.is_directory()) << e.path() << " is left";
        EXPECT_TRUE(shared.count(e.path())) << e.path() << " is left";
    }
}

TEST_F(Package, TheDesktopEntryMetainfoAndManPagePassTheirValidators) {
    ASSERT_TRUE(Have({"desktop-file-validate", "appstreamcli", "mandoc", "man"}));
    const fs::path prefix = dir_ / "prefix";
    Install(prefix);
    const std::string id = PLENOR_APP_ID;
    const fs::path share = prefix / PLENOR_INSTALL_DATADIR;
    const fs::path desktop = share / "applications" / (id + ".desktop");
    const fs::path man = prefix / PLENOR_INSTALL_MANDIR / "man6/plenor.6.gz";
    struct Check {
        std::string command;
        bool quiet;  // says nothing on success
    };
    for (const Check& c : {
             Check{"desktop-file-validate " + Quote(desktop), true},
             Check{"appstreamcli validate --no-net --pedantic " +
                       Quote(share / "metainfo" / (id + ".metainfo.xml")),
                   false},
             Check{"mandoc -T lint -W warning " + Quote(man), true},
             Check{"MANWIDTH=80 man --warnings -E UTF-8 -l " + Quote(man) + " >/dev/null", true},
         }) {
        const Result r = Run(c.command);
        EXPECT_EQ(r.code, 0) << c.command << "\n" << r.out << r.err;
        if (c.quiet) {
            EXPECT_EQ(r.out + r.err, "") << c.command;
        }
    }
    // The entry, the metainfo and the icons share the id, which is also the window's class.
    const std::string entry = FileText(desktop);
    for (const std::string& line :
         {"Icon=" + id, "StartupWMClass=" + id, std::string("Exec=plenor"),
          std::string("Categories=Game;LogicGame;")})
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line;
    const std::string meta = FileText(share / "metainfo" / (id + ".metainfo.xml"));
    EXPECT_NE(meta.find("<id>" + id + "</id>"), std::string::npos);
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(meta.find("<release version=\"" + std::string(PLENOR_VERSION) + "\""),
              std::string::npos);
    EXPECT_NE(meta.find("<screenshot type=\"default\">"), std::string::npos);
}

// What the code reads, the documents name: --help, the man page and (for the variables that
// are no setting) the README or docs/.
TEST_F(Package, HelpAndManPageNameEveryOptionSettingAndVariable) {
    const Result help = Run(std::string(PLENOR_BINARY) + " --help");
    ASSERT_EQ(help.code, 0) << help.err;
    std::string man = FileText(fs::path(PLENOR_BUILD_DIR) / "share/man/man6/plenor.6");
    ASSERT_FALSE(man.empty());
    man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
    // The README and the documents beside it, as one text.
    std::string readme = FileText(fs::path(PLENOR_SOURCE_DIR) / "README.md");
    for (const auto& e : fs::directory_iterator(fs::path(PLENOR_SOURCE_DIR) / "docs"))
        if (e.path().extension() == ".md") readme += FileText(e.path());

    std::set<std::string> options = {"-h"};
    const std::regex option("(--[a-z][a-z-]*)");
    const std::string usage = help.out.substr(0, help.out.find("\n\n"));
    for (std::sregex_iterator m(usage.begin(), usage.end(), option), end; m != end; ++m)
        options.insert((*m)[1]);
    EXPECT_GE(options.size(), 9u) << usage;
    const std::string described = help.out.substr(help.out.find("\n\n"));
    for (const auto& o : options) {
        EXPECT_NE(described.find(o), std::string::npos) << o << " undescribed in --help";
        EXPECT_NE(man.find(o), std::string::npos) << o << " not in the man page";
    }

    // Defaults as settings.json would hold them.
    for (const char* written : {"default 100\n", "default 5242880\n", "default 1\n"})
        EXPECT_NE(help.out.find(written), std::string::npos) << written << " in " << help.out;
    EXPECT_FALSE(std::regex_search(help.out, std::regex("default -?[0-9]+\\.0\n")))
        << help.out;
    // The files the game keeps, and where the rest of its documentation lies.
    for (const char* file : {"prefs.json", "notifications.json", "install-id",
                             "remote-config.last.json", "settings.json", "reminders-told",
                             "/share/doc/plenor-block-puzzle/docs/driver.md"})
        EXPECT_NE(man.find(file), std::string::npos) << file << " not in the man page";
    EXPECT_NE(man.find("settings.json\nin the configuration folder"), std::string::npos)
        << "SETTINGS names the wrong folder";

    for (const auto& [name, declared] : sdk::Settings::Declared())
        for (const std::string& word : {name, sdk::Settings::EnvName(name)}) {
            EXPECT_NE(help.out.find(word), std::string::npos) << word << " not in --help";
            EXPECT_NE(man.find(word), std::string::npos) << word << " not in the man page";
        }

    std::set<std::string> variables;
    const std::regex literal("\"(PLENOR_[A-Z][A-Z_]*)\"");
    for (const char* folder : {"src", "app"})
        for (const auto& e :
             fs::recursive_directory_iterator(fs::path(PLENOR_SOURCE_DIR) / folder)) {
            if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
            const std::string source = FileText(e.path());
            for (std::sregex_iterator m(source.begin(), source.end(), literal), end; m != end; ++m)
                variables.insert((*m)[1]);
        }
    EXPECT_TRUE(variables.count("PLENOR_ASSETS"));
    for (const auto& v : variables) {
        EXPECT_NE(help.out.find(v), std::string::npos) << v << " not in --help";
        EXPECT_NE(man.find(v), std::string::npos) << v << " not in the man page";
        EXPECT_NE(readme.find(v), std::string::npos) << v << " not in the README or docs/";
    }
}

}  // namespace
