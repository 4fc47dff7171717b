#pragma once
// Reading a sound the way the desktop's sound will, and a font's outline, without playing or
// drawing anything: for the start-up check of the data folder.
#include <filesystem>
#include <string>

namespace platform {

// Decodes a WAV sound in full; false with the reason when SDL cannot.
bool DecodeSound(const std::filesystem::path& file, std::string& problem);
// Reads a font's table directory: false with the reason when it is no font the renderer can
// open, or one cut short.
bool OpenFont(const std::filesystem::path& file, std::string& problem);

}  // namespace platform
