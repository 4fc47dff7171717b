#include "platform/sdl/media_check.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include "platform/sdl/sdl_renderer.h"

namespace platform {

bool DecodeSound(const std::filesystem::path& file, std::string& problem) {
    if (file.extension() != ".wav") {
        problem = "not a WAV sound";
        return false;
    }
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(file.c_str(), &spec, &samples, &length)) {
        problem = SDL_GetError();
        return false;
    }
    SDL_FreeWAV(samples);
    if (length == 0) {
        problem = "no samples";
        return false;
    }
    return true;
}

bool OpenFont(const std::filesystem::path& file, std::string& problem) {
    if (!EnsureSdlLibraries(&problem)) return false;
    TTF_Font* font = TTF_OpenFont(file.c_str(), 32);
    if (!font) {
        problem = TTF_GetError();
        return false;
    }
    TTF_CloseFont(font);
    return true;
}

}  // namespace platform
