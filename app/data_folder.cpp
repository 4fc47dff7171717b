/*
 * Finds the folder with the game's pictures, sounds and fonts, and proves before the start that
 * what the game refers to can be read from it. FindDataFolder picks the folder, from the
 * environment or from the executable's place; CheckDataFolder then goes through it and stops at
 * the first bad file. The two are separate steps, so a folder found is not yet a folder checked.
 * DocFolder looks for the documentation in a similar way but cannot fail.
 */
#include "app/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/resources.h"
#include "layouts/asset_list.h"
#include "platform/posix/executable_path.h"
#include "platform/sdl/media_check.h"
#include "platform/sdl/sdl_renderer.h"

namespace app {

namespace {

// The error_code form does not throw: a path that is missing or may not be examined simply counts
// as no folder.
bool IsFolder(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

// Readable as a file: an open that fails says why (a folder in its place opens but reads nothing).
bool Readable(const std::filesystem::path& file, std::string& problem) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        problem = std::strerror(errno);
        return false;
    }
    char byte;
    // Opening proves too little: an empty file and a folder both open, and only the read of one
    // byte fails on them.
    if (!in.read(&byte, 1)) {
        problem = "it is empty or cannot be read";
        return false;
    }
    return true;
}

bool CheckPicture(const std::filesystem::path& file, std::string& error) {
    // One read of its head when it is good; why not, only when it is not.
    const engine::Vec2 size = engine::ReadPictureSize(file);
    if (size.x > 0 && size.y > 0) return true;
    std::string problem;
    // A size of zero does not tell a file that cannot be read from one that is no picture.
    // Readable separates the two, so the message names the real cause.
    if (!Readable(file, problem)) {
        error = "cannot read picture " + file.string() + ": " + problem;
        return false;
    }
    error = "cannot read picture " + file.string() + ": not an SVG or PNG with a size";
    return false;
}

}  // namespace

std::optional<std::filesystem::path> FindDataFolder(std::string& error) {
    // A variable set to an empty string counts as unset. One that names something else than a
    // folder is an error, with no fall back to the folders beside the executable, so a mistyped
    // path does not go unnoticed.
    if (const char* named = std::getenv(kAssetsVariable); named && *named) {
        if (IsFolder(named)) return std::filesystem::path(named);
        error = std::string(kAssetsVariable) + " names " + named + ", which is not a folder";
        return std::nullopt;
    }
    std::string problem;
    const std::filesystem::path exe = platform::posix::ExecutablePath(problem);
    if (exe.empty()) {
        error =
            "cannot find the data folder: " + problem + " (" + kAssetsVariable + " may name it)";
        return std::nullopt;
    }
    const std::filesystem::path bin = exe.parent_path();
    // The build tree is tried before the installation, so a game started from its build folder
    // uses the pictures built with it.
    const std::filesystem::path built = bin / PLENOR_DATA_IN_BUILD;
    if (IsFolder(built)) return built;
    // Resolves the ".." in the text alone, without touching the disk: from /usr/bin, "../share/x"
    // becomes /usr/share/x. This also keeps the path readable in the error below.
    const std::filesystem::path installed = (bin / PLENOR_DATA_FROM_BINDIR).lexically_normal();
    if (IsFolder(installed)) return installed;
    error = "no data folder: " + installed.string() + " is missing (and " + built.string() +
            " of a build tree); " + kAssetsVariable + " may name the game's data folder";
    return std::nullopt;
}

// Gives a name in every case, since HelpText just prints it: when the executable cannot be found,
// that is the bare relative path.
std::filesystem::path DocFolder() {
    std::string problem;
    const std::filesystem::path exe = platform::posix::ExecutablePath(problem);
    if (exe.empty()) return PLENOR_DOC_IN_BUILD;  // under the prefix, wherever that is
    const std::filesystem::path bin = exe.parent_path();
    const std::filesystem::path built = bin / PLENOR_DOC_IN_BUILD;
    // Looks for "docs" inside and not for the folder alone, so a build folder without the
    // documents is passed over.
    if (IsFolder(built / "docs")) return built;
    return (bin / PLENOR_DOC_FROM_BINDIR).lexically_normal();
}

bool CheckDataFolder(const std::filesystem::path& folder, std::string& error) {
    if (!IsFolder(folder)) {
        error = "no data folder: " + folder.string() + " is missing";
        return false;
    }
    // The names come without an ending, and FindPictureFile settles which file stands for one. An
    // empty result means that neither kind is there.
    for (const std::string& path : layouts::ReferencedPictures()) {
        const std::filesystem::path file = engine::FindPictureFile(folder, path);
        if (file.empty()) {
            error = "missing picture " + (folder / (path + ".svg")).string() + " (or .png)";
            return false;
        }
        if (!CheckPicture(file, error)) return false;
    }
    // The icon's name has its ending already, so there is no search: a missing icon is reported by
    // CheckPicture as a file that cannot be read.
    if (!CheckPicture(folder / kWindowIcon, error)) return false;
    for (const std::string& path : layouts::ReferencedSounds()) {
        const std::filesystem::path file = engine::FindAudioFile(folder, path);
        std::string problem;
        if (file.empty()) {
            error = "missing sound " + (folder / (path + ".wav")).string();
            return false;
        }
        // Checked while starting, so a broken sound stops the game with its name instead of
        // staying silent later.
        if (!platform::CheckSound(file, problem)) {
            error = "cannot decode sound " + file.string() + ": " + problem;
            return false;
        }
    }
    for (const char* name : {platform::kRegularFontFile, platform::kBoldFontFile}) {
        const std::filesystem::path file = folder / kFontFolder / name;
        std::string problem;
        // The opened font is not kept: it serves only as the test.
        if (!platform::OpenFont(file, problem)) {
            error = "cannot open font " + file.string() + ": " + problem;
            return false;
        }
    }
    return true;
}

}  // namespace app
