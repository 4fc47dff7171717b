#pragma once
// Reading a sound or a font the way the desktop's sound and renderer will, without playing or
// drawing anything: for the start-up check of the data folder.
#include <filesystem>
#include <string>

namespace platform {

// Decodes a WAV sound in full; false with the reason when SDL cannot.
bool DecodeSound(const std::filesystem::path& file, std::string& problem);
// Opens a font as the renderer does; false with the reason when SDL_ttf cannot.
bool OpenFont(const std::filesystem::path& file, std::string& problem);

}  // namespace platform
