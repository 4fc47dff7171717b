/*
 * Turns the command line into a running game. ParseArgs checks the arguments and fills Options;
 * CreateGame turns those into a runtime with its platform, preference store and data files, and
 * RunHeadless plays a script on it and returns the exit code. FoldersOf decides where the player's
 * files lie, both for CreateGame and for the text of HelpText. CreateGame does its refusable work
 * first and takes the data folder's lock before it opens the store, which then keeps that lock.
 * Failures travel as a null or empty result with a message in `error`, which the caller prints.
 */
#include "app/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "app/data_folder.h"
#include "app/game_driver.h"
#include "app/game_setup.h"
#include "layouts/layouts.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless_platform.h"
#include "platform/posix/folder_lock.h"
#include "platform/posix/libnotify_sink.h"
#include "platform/posix/posix_data_files.h"
#include "platform/posix/pref_store.h"
#include "platform/posix/split_data_files.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/systemd_reminders.h"
#include "platform/sdl/desktop.h"
#include "platform/sdl/screenshot.h"
#include "platform/sdl/sdl_renderer.h"
#include "sdk/services.h"
#include "sdk/settings.h"
#include "shell/keyboard_controller.h"

namespace app {

namespace {
// 1048576 bytes. ReadPrefFile's buffer is one byte larger, so a file of exactly this size passes
// and one of 1048577 bytes is refused.
constexpr std::size_t kMaxPrefFile = 1024 * 1024;

// The whole of a --set-pref file. Opened without blocking and read only when it is a regular
// file: a FIFO or a device named here would otherwise hold the start for ever.
bool ReadPrefFile(const std::filesystem::path& file, std::string& text, std::string& problem) {
    // O_CLOEXEC keeps the descriptor out of any program the process starts while the file is open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    // Asks about the open descriptor, not the path again, so the file checked is the file read
    // even if the name is replaced in between.
    struct stat info {};
    bool ok = false;
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
    } else {
        // One byte past the limit tells a file that grew since fstat.
        text.resize(kMaxPrefFile + 1);
        // `got` is both the count so far and the offset of the next read. One read may bring less
        // than asked, so the loop goes on until end of file, an error or a full buffer; a call
        // interrupted by a signal is tried again.
        std::size_t got = 0;
        ok = true;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Cuts the buffer back to what was read, after an error too; `text` holds the file's
        // content for the caller only when the result is true.
        text.resize(got);
        if (ok && got > kMaxPrefFile) {
            problem = "larger than " + std::to_string(kMaxPrefFile) + " bytes";
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

// Reads "WxH" strictly: "450x800" gives 450 and 800, while "450", "450x" and "450x800x2" are
// refused. `w` and `h` are written only on success, so a refused value leaves the caller's numbers
// as they were.
bool ParseScreen(const std::string& s, int& w, int& h) {
    auto x = s.find('x');
    if (x == std::string::npos) return false;
    try {
        // stoi stops at the first character it cannot use and reports how many it took. Comparing
        // that with the length of each half refuses trailing text: in "450x800px" the second half
        // is 5 characters long and only 3 are taken.
        std::size_t used = 0;
        int a = std::stoi(s.substr(0, x), &used);
        if (used != x) return false;
        int b = std::stoi(s.substr(x + 1), &used);
        if (used != s.size() - x - 1) return false;
        // The lower bound also keeps 0 out of the results, which ParseArgs relies on to mean that
        // no --screen was given.
        if (a < 64 || b < 64 || a > 16384 || b > 16384) return false;
        w = a;
        h = b;
        return true;
    } catch (...) {
        return false;
    }
}
}  // namespace

// Also the head of HelpText. A new option has to be added by hand in three places: here, in
// HelpText's list of options and in ParseArgs.
const char* const kUsage =
    "usage: plenor [--headless] [--data-dir DIR] [--seed N] [--screen WxH] "
    "[--set-pref KEY=FILE]... [--script FILE|-]\n"
    "       plenor [--data-dir DIR] --export-data FILE|-\n"
    "       plenor [--data-dir DIR] --delete-data [--yes]\n"
    "       plenor --help | --version";

// PLENOR_VERSION has to be a string literal, since the two are joined while compiling.
const char* const kVersion = "Plenor Block Puzzle " PLENOR_VERSION;

namespace {
// A default as settings.json would hold it: whole numbers without a fraction.
std::string AsWritten(const nlohmann::json& value) {
    // 3.0 comes out as "3", and 0.5 goes on to dump() as it is. The limit of 9.0e15 lies just
    // under 2^53, up to which a double holds whole numbers exactly, so the cast to long long
    // neither overflows nor changes the value.
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15)
            return std::to_string(static_cast<long long>(v));
    }
    return value.dump();
}
}  // namespace

// Builds the text from the running system: the folders, the settings and the assets shown are
// those a game started now would find. Nothing here can stop the help: a missing home or data
// folder becomes a remark in the text.
std::string HelpText() {
    const std::string docs = DocFolder().string();
    std::string text = std::string(kUsage) + "\n\n" + kVersion +
                       ": a 10 x 10 block puzzle. Without --headless it opens a window.\n\n";
    std::string noHome;
    // Asks FoldersOf as a start without --data-dir would. The data folder stays empty in these
    // options, so all three folders come from the environment.
    Options xdg;
    xdg.xdgFolders = true;
    const std::optional<PlayerFolders> folders = FoldersOf(xdg, noHome);
    // Takes a pointer to a member of PlayerFolders, so one lambda serves data, config and state
    // and puts the same words in place of each when there is no home.
    auto where = [&](std::filesystem::path PlayerFolders::*folder) {
        return folders ? ((*folders).*folder).string() : std::string("(no home folder)");
    };
    text +=
        "Options:\n"
        "  --headless           run without a window, from the commands of --script\n"
        "  --data-dir DIR       keep everything (saved game, reminders, settings.json,\n"
        "                       analytics events) in DIR; default: the saved game and\n"
        "                       reminders in " +
        where(&PlayerFolders::data) +
        ",\n"
        "                       settings.json in " +
        where(&PlayerFolders::config) +
        ",\n"
        "                       the analytics events in " +
        where(&PlayerFolders::state) +
        "\n"
        "  --seed N             seed the random numbers\n"
        "  --screen WxH         the window's size at launch (default 450x800), or\n"
        "                       headless the screen's (720x1280)\n"
        "  --set-pref KEY=FILE  store FILE under preference KEY first (repeatable;\n"
        "                       the saved game is PlenorHexaTorvel)\n"
        "  --script FILE|-      headless: the driver's commands, one a line, from\n"
        "                       FILE or standard input (see docs/driver.md, below)\n"
        "  --export-data FILE|- write everything the game keeps about you into one JSON\n"
        "                       file (or standard output), and exit\n"
        "  --delete-data        say what the game keeps about you, ask, remove all of it\n"
        "                       and stop its reminder timers, and exit; --yes: no question\n"
        "  -h, --help           this text\n"
        "  --version            the game's name and version\n\n"
        "Settings: settings.json (in the configuration folder, or in DIR with --data-dir),\n"
        "one JSON object, nested or with dotted names; each overridden by the environment\n"
        "variable beside it:\n";
    // The list comes from the declared settings themselves, so a newly declared one shows up here
    // without a change to this text.
    for (const auto& [name, declared] : sdk::Settings::Declared()) {
        std::string row = "  " + name;
        // Pads to column 24 but always leaves at least one space: a row of 12 characters grows to
        // 24, one of 30 to 31. Without the maximum, resize would cut a long name short. The next
        // padding does the same for column 52.
        row.resize(std::max<std::size_t>(row.size() + 1, 24), ' ');
        row += sdk::Settings::EnvName(name);
        row.resize(std::max<std::size_t>(row.size() + 1, 52), ' ');
        text += row + "default " + AsWritten(declared.defaultValue) + "\n";
    }
    text += "\nYour data, and where it lives (with --data-dir DIR, all in DIR):\n"
            "  " + where(&PlayerFolders::data) +
            "\n"
            "      prefs.json (the saved game, best score and switches), notifications.json\n"
            "      (pending reminders), install-id (on every analytics line), game.lock\n"
            "  " + where(&PlayerFolders::config) +
            "/settings.json\n"
            "  " + where(&PlayerFolders::state) +
            "/analytics/\n"
            "      the event logs and their upload state\n"
            "  the reminder timers of your systemd user session, plenor-reminder-*.timer\n"
            "The main menu's Analytics button turns analytics off: nothing is logged or sent,\n"
            "and the event logs and the install id are removed. To remove everything:\n"
            "plenor --delete-data, or by hand rm -r the three folders above and\n"
            "systemctl --user stop 'plenor-reminder-*.timer'.\n";
    text += std::string("\nEnvironment:\n  ") + kAssetsVariable +
            "        the game's data folder (pictures, sounds, fonts, the window's\n"
            "                       icon) instead of the one beside the executable\n"
            "  PLENOR_CLOCK_START   headless: the calendar's start, in Unix seconds\n"
            "  PLENOR_DESKTOP_TRACE when set, the window's game writes its renderer, its first\n"
            "                       frame's time and its frame counts to stderr\n"
            "  PLENOR_STORE_HOST, PLENOR_STORE_PACKAGE, PLENOR_STORE_DEVELOPER\n"
            "                       the store the rate and more-games buttons open, the game's\n"
            "                       package id and the developer's id there\n"
            "  XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, HOME\n"
            "                       where the default folders lie (without HOME, the user\n"
            "                       database's home folder)\n"
            "  SDL_RENDER_DRIVER    the SDL renderer the window uses, by name\n\n"
            "Data: the game's pictures, sounds and fonts are in ../share/plenor-block-puzzle\n"
            "from the executable's folder (share/plenor-block-puzzle in a build tree), or in\n" +
            kAssetsVariable + "; here ";
    std::string error;
    const auto data = FindDataFolder(error);
    // A failed search is printed where the path would stand, so --help also tells why a game would
    // not start.
    text += data ? data->string() : "none: " + error;
    text += "\n\nDocumentation, in " + docs + ":\n"
            "  README.md            how to play, where the game keeps its files, install\n"
            "  docs/driver.md       the headless driver's commands and its state\n"
            "  docs/hosting.md      the browser build and what its host sends\n"
            "  docs/publishing.md   analytics, the remote switches, the store\n"
            "  docs/packaging.md    the package and what an installation holds";
    return text;
}

// Without xdgFolders all three folders are dataDir. With it, a dataDir that is set replaces the
// data folder alone, and settings and analytics stay in the player's own folders. Nullopt comes
// only from the environment lookup, which also fills `error`.
std::optional<PlayerFolders> FoldersOf(const Options& options, std::string& error) {
    if (!options.xdgFolders) return PlayerFolders{options.dataDir, options.dataDir, options.dataDir};
    const auto xdg = platform::SplitDataFiles::FromEnvironment(error);
    if (!xdg) return std::nullopt;
    return PlayerFolders{options.dataDir.empty() ? xdg->data : options.dataDir, xdg->config,
                         xdg->state};
}

// Goes through the arguments once, then checks what depends on several of them, so their order
// does not matter. An option given twice keeps its last value, except --set-pref, which collects.
// --help and --version only set a flag here: a bad argument after them is still an error.
std::optional<Options> ParseArgs(const std::vector<std::string>& args, std::string& error) {
    Options o;
    // Gives the value after option `i` and moves `i` onto it, so the loop's own step then passes
    // it. The value is taken whatever it looks like: in "--seed --headless" the second word is the
    // seed's value, and fails as a number. The pointer leads into `args`.
    auto need = [&](std::size_t& i) -> const std::string* {
        if (i + 1 >= args.size()) {
            error = args[i] + " needs a value";
            return nullptr;
        }
        return &args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--data-dir") {
            auto* v = need(i);
            if (!v) return std::nullopt;
            // An empty name is refused because an empty dataDir means "not given" further down: it
            // would quietly select the player's own folders.
            if (v->empty()) {
                error = "--data-dir needs a folder, got an empty name";
                return std::nullopt;
            }
            o.dataDir = *v;
        } else if (a == "--seed") {
            auto* v = need(i);
            if (!v) return std::nullopt;
            try {
                std::size_t used = 0;
                unsigned long long s = std::stoull(*v, &used);
                // stoull accepts a minus sign and wraps, so "-1" would become
                // 18446744073709551615; hence the look at the first character. Throwing sends this
                // case and trailing text such as "12x" to the same message as stoull's own errors
                // for empty or too large numbers.
                if (used != v->size() || (*v)[0] == '-') throw std::invalid_argument("seed");
                o.seed = s;
            } catch (...) {
                error = "--seed needs a whole number, got " + *v;
                return std::nullopt;
            }
        } else if (a == "--screen") {
            auto* v = need(i);
            if (!v) return std::nullopt;
            if (!ParseScreen(*v, o.screenW, o.screenH)) {
                error = "--screen needs WxH (64 to 16384 each), got " + *v;
                return std::nullopt;
            }
        } else if (a == "--set-pref") {
            auto* v = need(i);
            if (!v) return std::nullopt;
            // Splits at the first '=', so a file name may hold more of them: "k=a=b" is key "k"
            // and file "a=b". An empty key is refused here; an empty file name passes and fails
            // when CreateGame tries to open it.
            auto eq = v->find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--set-pref needs KEY=FILE, got " + *v;
                return std::nullopt;
            }
            o.setPrefs.emplace_back(v->substr(0, eq), v->substr(eq + 1));
        } else if (a == "--script") {
            auto* v = need(i);
            if (!v) return std::nullopt;
            o.script = *v;
        } else if (a == "--export-data") {
            auto* v = need(i);
            if (!v) return std::nullopt;
            // An empty exportData stands for "no export", so an empty name would otherwise be
            // ignored and a game started instead.
            if (v->empty()) {
                error = "--export-data needs a file, got an empty name";
                return std::nullopt;
            }
            o.exportData = *v;
        } else if (a == "--delete-data") {
            o.deleteData = true;
        } else if (a == "--yes") {
            o.yes = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else {
            error = "unknown argument: " + a;
            return std::nullopt;
        }
    }
    // Checked after the loop so that --yes may stand before --delete-data.
    if (o.yes && !o.deleteData) {
        error = "--yes goes with --delete-data";
        return std::nullopt;
    }
    if (o.deleteData && !o.exportData.empty()) {
        error = "--export-data and --delete-data go one at a time";
        return std::nullopt;
    }
    if (o.dataDir.empty()) o.xdgFolders = true;  // the folders are found when the game starts
    // The defaults wait until here because --headless may come after other options. Zero can only
    // mean that no size was given, as ParseScreen accepts nothing below 64.
    if (o.screenW == 0) {
        o.screenW = o.headless ? 720 : 450;
        o.screenH = o.headless ? 1280 : 800;
    }
    return o;
}

// Null means one thing only: another game holds the folder. A lock that cannot be taken for other
// reasons gives a non-null result, so callers need to test just the pointer.
std::shared_ptr<const void> LockDataFolder(const std::filesystem::path& folder, std::string& error,
                                           bool& inUse) {
    using platform::posix::FolderLock;
    inUse = false;
    FolderLock::Result r = FolderLock::Take(folder);
    switch (r.outcome) {
        case FolderLock::Outcome::Held:
            // The lock is handed on as a pointer to const void: holders can keep it or let it go,
            // nothing else. The shared_ptr still remembers how to destroy the real type.
            return std::shared_ptr<const void>(std::move(r.lock));
        case FolderLock::Outcome::InUse:
            inUse = true;
            error = "the data folder " + folder.string() + " is in use by another game (pid " +
                    (r.holder ? std::to_string(r.holder) : std::string("unknown")) + ")";
            return nullptr;
        case FolderLock::Outcome::Failed:
            break;
    }
    // Where nothing can be locked, nothing much can be written either: the game plays on and
    // says what it cannot save.
    std::fprintf(stderr, "data: cannot lock %s (%s); another game on it would not be stopped\n",
                 folder.c_str(), r.problem.c_str());
    // A placeholder that locks nothing. It has to be non-null, since CreateGame gives up on null.
    return std::make_shared<int>(0);
}

// Works in two stages. Up to the lock, each step may refuse and return null with `error` set;
// after it the runtime is put together in an order that matters: platform, store, data files, then
// the preferences given, and the launch last, when everything it may use is in place.
std::unique_ptr<engine::Runtime> CreateGame(const Options& options, std::string& error,
                                            bool* folderInUse) {
    // Read every --set-pref file first: a bad one stops the run before anything is written.
    std::vector<std::pair<std::string, std::string>> prefs;
    for (auto& [key, file] : options.setPrefs) {
        std::string text, problem;
        if (!ReadPrefFile(file, text, problem)) {
            error = "cannot read " + file.string() + ": " + problem;
            return nullptr;
        }
        prefs.emplace_back(key, std::move(text));
    }
    std::optional<std::int64_t> clockStart;
    // The assignment sits behind `&&`, so the clock variable is looked at in headless mode only.
    // `clockStart` stays empty for a window's game, and is dereferenced below only in the headless
    // branch.
    if (options.headless && !(clockStart = platform::HeadlessClock::StartFromEnvironment(error)))
        return nullptr;
    // Never the current folder: without a home, the game does not start.
    const std::optional<PlayerFolders> folders = FoldersOf(options, error);
    if (!folders) return nullptr;
    // Without its pictures, sounds or fonts the game would start blank or silent: it says which
    // file instead.
    const std::optional<std::filesystem::path> data = FindDataFolder(error);
    // `data` is tested first, as CheckDataFolder needs a folder; whichever of the two fails has
    // set `error`.
    if (!data || !CheckDataFolder(*data, error)) return nullptr;
    // One game per data folder, taken before anything there is read or written.
    bool inUse = false;
    const std::shared_ptr<const void> lock = LockDataFolder(folders->data, error, inUse);
    // Written only once the lock was tried. The earlier returns leave the caller's flag untouched,
    // so it should start as false.
    if (folderInUse) *folderInUse = inUse;
    if (!lock) return nullptr;
    // The same folder from which CheckDataFolder has just opened the fonts.
    platform::SetFontDirectory((*data / kFontFolder).string());
    // The layout scales by width: a screen wider than the portrait proportion shows the game as
    // a portrait strip, headless as in a window.
    const platform::ScreenSize screen = platform::PortraitScreen(options.screenW, options.screenH);
    auto rt = std::make_unique<engine::Runtime>(screen.w, screen.h);
    // The backend comes first: what the launch layout creates uses its capabilities at once.
    Reminders reminders;
    if (options.headless) {
        auto headless = std::make_unique<platform::HeadlessPlatform>(rt.get(), *clockStart);
        // The window keeps the size asked for while the runtime got the portrait one; the
        // screenshot command reads both numbers and the backdrop back to compose its picture.
        headless->windowWidth = options.screenW;
        headless->windowHeight = options.screenH;
        headless->backdrop = layouts::BACKDROP;
        // Made before the move below, which empties the local pointer. The platform object itself
        // stays where it is, so the sink's reference to it remains good once the runtime owns it.
        reminders.sink = std::make_shared<platform::RecordingNotificationSink>(*headless);
        rt->SetPlatform(std::move(headless));
    } else {
        rt->SetPlatform(std::make_unique<platform::DesktopPlatform>(rt->mainQueue()));
        reminders.sink = std::make_shared<platform::LibnotifySink>("Plenor Block Puzzle");
    }
    auto store = std::make_unique<platform::PrefStore>(folders->data);
    // The local `lock` ends with this function; the store's share is what keeps the folder locked
    // while the game runs.
    store->HoldUntilWritten(lock);
    // The save notice reads the store's verdict in its update: a loop asleep wakes for a frame.
    store->OnSaveProblemChange([queue = std::weak_ptr<engine::MainThreadQueue>(rt->mainQueue())] {
        // The queue is held weakly: the callback does not keep it alive, and does nothing once it
        // is gone. The posted function is empty because its arrival alone is what matters.
        if (auto q = queue.lock()) q->Post([] {});
    });
    rt->SetPrefStore(std::move(store));
    // The preference store uses folders->data in both cases; this choice concerns the other files,
    // which are either spread over three folders or kept in one.
    if (options.xdgFolders) {
        rt->SetDataFiles(std::make_unique<platform::SplitDataFiles>(
            platform::SplitDataFiles::Folders{folders->data, folders->config, folders->state}));
    } else {
        rt->SetDataFiles(std::make_unique<platform::PosixDataFiles>(folders->data));
    }
    if (!options.headless) {
        // A closed game's reminders are the user session's to show, as a phone's are its own.
        std::string problem;
        // Takes a pointer to the runtime's files, so this has to come after SetDataFiles above.
        reminders.system = std::make_shared<platform::SystemdReminders>(
            platform::SystemdReminders::NotifierBesideTheGame(problem), nullptr, &rt->files());
    }
    // Goes through the store set above and happens before the launch, so the game starts with
    // these values. They are applied in the order given: for a repeated key the last one is set
    // last.
    for (auto& [key, value] : prefs) rt->prefs().SetString(key, value);
    // Only the driver reads the events' journal; elsewhere nothing would empty it.
    LaunchGame(*rt, options.seed, {*data}, options.headless,
               options.headless ? "headless" : "desktop", reminders);
    // A window's game (and the driver that stands for one) ends from the menu with Esc.
    if (auto* keys = rt->Find<KeyboardController>()) keys->EscapeQuitsFromMenu = true;
    return rt;
}

namespace {
int RunScript(const Options& options, platform::Driver& driver) {
    // Without a script a headless run builds the game, does nothing with it and succeeds.
    if (options.script.empty()) return 0;
    if (options.script == "-") {
        // Read so that a stop signal ends the wait for the next line, however it falls.
        platform::posix::StopAwareInput input(STDIN_FILENO);
        std::istream in(&input);
        const int code = driver.Run(in, std::cerr);
        // A failed read looks like the end of the script to the driver, which then reports 0. The
        // input is asked itself, but only when nothing else explains the end: an error code of the
        // script or a stop signal goes first.
        if (code == 0 && !driver.stoppedBy() && input.failed()) {
            std::cerr << "error: cannot read the script from standard input\n";
            return 2;
        }
        return code;
    }
    std::error_code ec;
    // On Linux a folder opens for reading without an error and then yields nothing, so it would
    // pass for an empty script. The error_code form does not throw; a path that cannot be examined
    // falls through to the open below.
    if (std::filesystem::is_directory(options.script, ec)) {
        std::cerr << "error: cannot read script " << options.script << ": it is a folder\n";
        return 2;
    }
    std::ifstream in(options.script);
    if (!in) {
        std::cerr << "error: cannot read script " << options.script << "\n";
        return 2;
    }
    return driver.Run(in, std::cerr);
}
}  // namespace

// Expects options.headless to be set. Returns 2 when the game cannot be built or the script cannot
// be read, otherwise the driver's code; a stop signal ends the process by that signal instead of
// returning.
int RunHeadless(const Options& options) {
    // A terminal closed or a stop asked for saves as quitting does.
    platform::posix::CatchStopSignals();
    // Set up, like the signals, before CreateGame, so that both already hold for the first files
    // the game writes.
    platform::posix::FileSizeLimitAsWriteError();
    std::string error;
    auto rt = CreateGame(options, error);
    if (!rt) {
        std::cerr << "error: " << error << "\n";
        return 2;
    }
    // The cast is unchecked: it holds because CreateGame installs a HeadlessPlatform when
    // options.headless is set.
    auto& headless = static_cast<platform::HeadlessPlatform&>(rt->platform());
    // Refers to the runtime, and is declared after it so that on a normal return it is destroyed
    // first.
    platform::Driver driver(*rt, headless, std::cout);
    RegisterGameCommands(driver);
    // Registered here and not among the game's commands, as it needs the window's size and
    // backdrop from the headless platform. It takes exactly one argument, the file; a failure
    // becomes a DriverError carrying the reason. The captured driver outlives the handler's use,
    // since scripts run within this function.
    driver.Register("screenshot", [&driver](const platform::Driver::Args& a) {
        platform::Driver::ExpectArgs(a, 1, 1);
        std::string err;
        const platform::HeadlessPlatform& shown = driver.platform();
        const platform::ScreenshotWindow window{shown.windowWidth, shown.windowHeight,
                                                shown.backdrop};
        if (!platform::SaveScreenshot(driver.runtime(), a[0], window, &err))
            throw platform::DriverError("cannot write screenshot " + a[0] + ": " + err);
    });
    const int code = RunScript(options, driver);
    // Comes before the signal check, so a stopped run also gets its last upload, for at most
    // kLastUploadSeconds. The runtime must still exist here.
    sdk::FinishWork(*rt, kLastUploadSeconds);
    if (const int signal = driver.stoppedBy()) {
        // Flushed by hand, because a process ended by a signal does not flush its streams and the
        // driver's last output would be lost.
        std::cout.flush();
        rt.reset();  // the store's last writes land before the process goes
        platform::posix::EndBySignal(signal);
    }
    return code;
}

}  // namespace app
