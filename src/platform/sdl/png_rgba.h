#pragma once
// The plain PNGs the game writes itself (8-bit RGBA or RGB, not interlaced), decoded with zlib
// alone: the window's icon goes up with the window, before SDL2_image is loaded.
#include <SDL.h>

#include <string>

namespace platform {

// An RGBA32 surface of the PNG in `bytes`, or null for anything else (another colour type or
// depth, interlacing, a broken file): SDL2_image reads those.
SDL_Surface* DecodePlainPng(const std::string& bytes);

}  // namespace platform
