#pragma once
// Rendering the current frame off screen with SDL's software renderer, for PNG screenshots.
#include <SDL.h>

#include <string>

#include "engine/draw.h"
#include "engine/runtime.h"

namespace platform {

// A new RGBA surface of width x height with the list drawn on black, or null (with a reason).
// The caller frees it with SDL_FreeSurface.
SDL_Surface* RenderToSurface(const engine::DrawList& list, int width, int height,
                             std::string* error = nullptr);

// The runtime's current draw list at its screen size, written as a PNG. Needs no display.
bool SaveScreenshot(engine::Runtime& rt, const std::string& pngPath, std::string* error = nullptr);

}  // namespace platform
