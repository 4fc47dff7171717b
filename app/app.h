#pragma once
// Wiring shared by the game's executable and the tests: options, the runtime, the stages.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime.h"

namespace app {

struct Options {
    bool headless = false;
    std::filesystem::path dataDir;
    // The player's desktop folders (no --data-dir): settings.json from the configuration folder,
    // the analytics events in the state folder, the rest in dataDir. Otherwise all in dataDir.
    bool xdgFolders = false;
    std::optional<std::uint64_t> seed;
    int screenW = 0, screenH = 0;  // 0: the mode's default
    std::vector<std::pair<std::string, std::filesystem::path>> setPrefs;
    std::string script;  // file, or "-" for standard input; empty: none
    // Instead of a game: everything kept about the player written into this file ("-": standard
    // output), or removed (after a question, unless `yes`).
    std::filesystem::path exportData;
    bool deleteData = false;
    bool yes = false;
    bool help = false;
    bool version = false;
};

// Parses the command line; on a bad argument returns nullopt and sets error.
std::optional<Options> ParseArgs(const std::vector<std::string>& args, std::string& error);

// Where the player's files lie: all in dataDir, or the player's XDG folders (the data folder
// dataDir when it is set). Nullopt, with the error, when there is no home folder to put them in.
struct PlayerFolders {
    std::filesystem::path data, config, state;
};
std::optional<PlayerFolders> FoldersOf(const Options& options, std::string& error);
extern const char* const kUsage;
extern const char* const kVersion;  // the game's name and version
// What --help prints: the options, the settings, the environment and where the data is.
std::string HelpText();

// A runtime with the backend of the mode (headless or desktop) and its capabilities, the store
// and the data files in dataDir, the assets, the layouts and the launch stage loaded. Returns
// null with error set when a --set-pref file cannot be read, PLENOR_CLOCK_START is no time, the
// data folder is missing or lacks a file the game refers to, there is no home folder, or another
// game holds the player's data folder (then `folderInUse` is set, and nothing there was touched).
// The runtime holds that folder's lock until its last save has landed.
std::unique_ptr<engine::Runtime> CreateGame(const Options& options, std::string& error,
                                            bool* folderInUse = nullptr);

// The data folder's lock, or null with the error when another game holds it (`inUse` set then);
// where no lock can be taken at all, one line on stderr says so and the game goes on without.
std::shared_ptr<const void> LockDataFolder(const std::filesystem::path& folder, std::string& error,
                                           bool& inUse);

// How long a process waits at its end for the analytics' last batch to be answered, once its
// window is gone: a player's quit is never held longer.
inline constexpr double kLastUploadSeconds = 1.0;

int RunHeadless(const Options& options);
int RunDesktop(const Options& options);

}  // namespace app
