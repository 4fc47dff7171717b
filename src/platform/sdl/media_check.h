#pragma once
// The start-up check of the data folder's sounds and fonts, from their headers alone: what the
// window's first frame waits for is a few hundred bytes a file, not the samples or the glyphs.
#include <filesystem>
#include <string>

namespace platform {

// A WAV sound whose format SDL decodes and whose samples are all in the file; false with the
// reason otherwise. The samples themselves are decoded when the sound first plays.
bool CheckSound(const std::filesystem::path& file, std::string& problem);
// Reads a font's table directory: false with the reason when it is no font the renderer can
// open, or one cut short.
bool OpenFont(const std::filesystem::path& file, std::string& problem);

}  // namespace platform
