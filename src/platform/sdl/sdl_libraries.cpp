/*
 * Opens the three SDL add-on libraries at run time and fills a table of function pointers for
 * each. Image, Ttf and Mixer each own one Loaded object and pass it a callback that names the
 * entry points and does any start-up. The first call does the work and later ones return the same
 * table or the same failure. A table is handed out only when every name in it was found.
 */
#include "platform/sdl/sdl_libraries.h"

#include <mutex>
#include <type_traits>

namespace platform {

namespace {

// What the dynamic loader calls each library on the systems the game is built for.
#if defined(_WIN32)
constexpr const char* kImageFile = "SDL2_image.dll";
constexpr const char* kTtfFile = "SDL2_ttf.dll";
constexpr const char* kMixerFile = "SDL2_mixer.dll";
#elif defined(__APPLE__)
constexpr const char* kImageFile = "libSDL2_image-2.0.0.dylib";
constexpr const char* kTtfFile = "libSDL2_ttf-2.0.0.dylib";
constexpr const char* kMixerFile = "libSDL2_mixer-2.0.0.dylib";
#else
constexpr const char* kImageFile = "libSDL2_image-2.0.so.0";
constexpr const char* kTtfFile = "libSDL2_ttf-2.0.so.0";
constexpr const char* kMixerFile = "libSDL2_mixer-2.0.so.0";
#endif

// One library's entry points, found once; never unloaded, as other threads may still run its code
// (the mixer's) when the process ends.
template <class Api>
struct Loaded {
    // Guards the fields below: they are written only inside the one call, and threads arriving
    // meanwhile wait for it to end.
    std::once_flag once;
    Api api;
    bool ok = false;
    std::string problem;

    template <class Fill>
    const Api* Get(const char* file, std::string* why, Fill fill) {
        // A failure also counts as done, so a missing library is not looked for again.
        std::call_once(once, [&] {
            void* handle = SDL_LoadObject(file);
            if (!handle) {
                problem = std::string("cannot load ") + file + ": " + SDL_GetError();
                return;
            }
            // Set before the callback runs, as `find` records a problem only while this still
            // holds.
            ok = true;
            // The pointer's own type decides the cast, so one lambda serves every signature. The
            // search goes on after a miss, but only the first missing name is kept as the reason.
            auto find = [&](auto& fn, const char* name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                    SDL_LoadFunction(handle, name));
                if (!fn && ok) {
                    ok = false;
                    problem = std::string(file) + " lacks " + name;
                }
            };
            // The callback must stand on the left: `ok` is then read after it, with any miss found
            // on the way. The other way round a missing entry point could go unnoticed.
            ok = fill(find, handle) && ok;
        });
        if (!ok && why) *why = problem;
        return ok ? &api : nullptr;
    }
};

// Built on first use and alive until the process ends, so the table's address handed to callers
// stays good.
Loaded<ImageLibrary>& ImageLoaded() {
    static Loaded<ImageLibrary> loaded;
    return loaded;
}
Loaded<TtfLibrary>& TtfLoaded() {
    static Loaded<TtfLibrary> loaded;
    return loaded;
}
Loaded<MixerLibrary>& MixerLoaded() {
    static Loaded<MixerLibrary> loaded;
    return loaded;
}

}  // namespace

const ImageLibrary* Image(std::string* problem) {
    auto& l = ImageLoaded();
    return l.Get(kImageFile, problem, [&l](auto& find, void*) {
        ImageLibrary& a = l.api;
        // Needed only here, so it is not part of the table callers get.
        decltype(&IMG_Init) init = nullptr;
        find(init, "IMG_Init");
        find(a.Load, "IMG_Load");
        find(a.LoadSizedSVG_RW, "IMG_LoadSizedSVG_RW");
        find(a.SavePNG_RW, "IMG_SavePNG_RW");
        // PNG may be built in, in which case the flag is not reported back; loading tells.
        if (init) init(IMG_INIT_PNG);
        return init != nullptr;
    });
}

const TtfLibrary* Ttf(std::string* problem) {
    auto& l = TtfLoaded();
    return l.Get(kTtfFile, problem, [&l](auto& find, void*) {
        TtfLibrary& a = l.api;
        decltype(&TTF_Init) init = nullptr;
        find(init, "TTF_Init");
        find(a.OpenFont, "TTF_OpenFont");
        find(a.CloseFont, "TTF_CloseFont");
        find(a.SetFontSize, "TTF_SetFontSize");
        find(a.SetFontWrappedAlign, "TTF_SetFontWrappedAlign");
        find(a.RenderUTF8_Blended, "TTF_RenderUTF8_Blended");
        find(a.RenderUTF8_Blended_Wrapped, "TTF_RenderUTF8_Blended_Wrapped");
        // `find` has already noted the missing name as the problem.
        if (!init) return false;
        if (init() != 0) {
            // The library loaded but did not start, which `find` cannot see, so the reason is set
            // here.
            l.problem = std::string("SDL_ttf: ") + SDL_GetError();
            return false;
        }
        return true;
    });
}

const MixerLibrary* Mixer(std::string* problem) {
    auto& l = MixerLoaded();
    return l.Get(kMixerFile, problem, [&l](auto& find, void*) {
        MixerLibrary& a = l.api;
        find(a.OpenAudio, "Mix_OpenAudio");
        find(a.CloseAudio, "Mix_CloseAudio");
        find(a.AllocateChannels, "Mix_AllocateChannels");
        find(a.LoadWAV, "Mix_LoadWAV");
        find(a.LoadMUS, "Mix_LoadMUS");
        find(a.FreeChunk, "Mix_FreeChunk");
        find(a.FreeMusic, "Mix_FreeMusic");
        find(a.Playing, "Mix_Playing");
        find(a.GroupOldest, "Mix_GroupOldest");
        find(a.HaltChannel, "Mix_HaltChannel");
        find(a.HaltMusic, "Mix_HaltMusic");
        find(a.Volume, "Mix_Volume");
        find(a.VolumeMusic, "Mix_VolumeMusic");
        find(a.PlayChannel, "Mix_PlayChannel");
        find(a.PlayMusic, "Mix_PlayMusic");
        // Nothing to start: SdlAudio opens the device itself. Whether all names were found is
        // still judged in Get.
        return true;
    });
}

}  // namespace platform
