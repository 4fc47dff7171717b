#pragma once
// Rasters kept as files so that a start need not rasterise them: the pictures and texts of the
// first frame, made at build time into the data folder's Rasters/ (for the usual window sizes),
// each named by what it was made from (the document's or font's bytes, the size, the text).
// A raster comes back exactly as the rasteriser gave it, so what is drawn from it is the same.
#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::raster_cache {

// The same 64 bits for the same bytes on every run and machine.
std::uint64_t Hash(std::string_view bytes);

// What a picture or a text at a size is made from, all of it: the file's key.
std::string PictureKey(std::string_view document, int w, int h);
std::string TextKey(std::uint64_t fontHash, std::string_view text, int px, bool bold, int align);

// The file in `folder` for `key`.
std::filesystem::path FileOf(const std::filesystem::path& folder, const std::string& key);

// The raster stored for `key`, as a new surface, or null when there is none (or it was stored for
// another key, by another byte order, or is cut short).
SDL_Surface* Load(const std::filesystem::path& folder, const std::string& key);
// Stores a 32-bit surface for `key`, whole or not at all; false when it cannot.
bool Store(const std::filesystem::path& folder, const std::string& key, const SDL_Surface& s);

}  // namespace platform::raster_cache
