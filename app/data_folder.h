#pragma once
// The desktop and headless game's data folder (pictures, sounds, fonts, the window's icon): where
// it is, and the check at start-up that everything the game refers to is in it.
#include <filesystem>
#include <optional>
#include <string>

namespace app {

// The environment variable that names the data folder instead of the one beside the executable.
inline constexpr const char* kAssetsVariable = "PLENOR_ASSETS";
// Within the data folder.
inline constexpr const char* kFontFolder = "Fonts";
inline constexpr const char* kWindowIcon = "icon.png";

// $PLENOR_ASSETS when set; else share/plenor-block-puzzle in the executable's folder (a build
// tree), else ../share/plenor-block-puzzle from it (an installation, wherever it was moved).
// Nullopt, with the error naming where it looked, when that is no folder.
std::optional<std::filesystem::path> FindDataFolder(std::string& error);

// The documentation (README.md, docs/): share/doc/plenor-block-puzzle in the executable's
// folder (a build tree), else the installation's DOCDIR relative to it, which is named even when
// it is missing.
std::filesystem::path DocFolder();

// Every picture and sound the game refers to, the fonts and the window's icon are in `folder`
// and can be read, from their heads alone: pictures sized, sounds' formats and lengths, fonts'
// table directories (nothing is decoded or drawn: the window's first frame waits for this).
// False with the error naming the first file that fails.
bool CheckDataFolder(const std::filesystem::path& folder, std::string& error);

}  // namespace app
