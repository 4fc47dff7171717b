#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/log.h"
#include "platform/sdl/sdl_libraries.h"

namespace platform {

namespace {
int MixVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME));
}

void Unheard(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes every step of a failed device search to stderr (a dozen lines on a machine
// without a sound card). SDL loads the same library by the same name, so a handler set here is
// the one SDL's calls meet; the library stays loaded for the process.
void QuietAlsa() {
    static const bool done = [] {
        void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
            set(Unheard);
        return true;
    }();
    (void)done;
}

// The one line a player sees when the game is silent for want of a device.
void SayNoSound(const std::string& why) {
    std::fprintf(stderr, "sound: off (%s)\n", why.c_str());
}
}  // namespace

SdlAudio::SdlAudio() {
    std::string problem;
    mix_ = Mixer(&problem);
    if (!mix_) {
        SayNoSound(problem);
        return;
    }
    QuietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SayNoSound(SDL_GetError());
        return;
    }
    // A short buffer keeps the sound close to the tap that caused it.
    if (mix_->OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        SayNoSound(std::string("no audio device: ") + Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    mix_->AllocateChannels(kChannels);
    open_ = true;
}

SdlAudio::~SdlAudio() {
    if (!open_) return;
    // Nothing may still be playing from the chunks and music freed below, and they must go before
    // the device closes.
    mix_->HaltChannel(-1);
    mix_->HaltMusic();
    for (auto& [file, chunk] : chunks_)
        if (chunk) mix_->FreeChunk(chunk);
    for (auto& [file, music] : music_)
        if (music) mix_->FreeMusic(music);
    mix_->CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* SdlAudio::Chunk(const std::string& file) {
    // The null entry goes in before loading, so a file that cannot be read is logged once and not
    // tried again.
    auto [it, inserted] = chunks_.try_emplace(file, nullptr);
    if (inserted) {
        it->second = mix_->LoadWAV(file.c_str());
        if (!it->second) engine::Log::Error("cannot load sound " + file + ": " + Mix_GetError());
    }
    return it->second;
}

Mix_Music* SdlAudio::Music(const std::string& file) {
    auto [it, inserted] = music_.try_emplace(file, nullptr);
    if (inserted) {
        it->second = mix_->LoadMUS(file.c_str());
        if (!it->second) engine::Log::Error("cannot load music " + file + ": " + Mix_GetError());
    }
    return it->second;
}

void SdlAudio::PlaySound(const engine::AudioClip& clip, float volume) {
    if (!open_ || clip.file.empty()) return;
    Mix_Chunk* chunk = Chunk(clip.file.string());
    if (!chunk) return;
    // The channel is chosen first so that its volume is right from the first sample.
    int channel = -1;
    for (int i = 0; i < kChannels && channel < 0; ++i)
        if (!mix_->Playing(i)) channel = i;
    if (channel < 0) {
        channel = mix_->GroupOldest(-1);
        // None is playing any more if the last ones ended since the scan above; this sound is then
        // skipped.
        if (channel < 0) return;
        mix_->HaltChannel(channel);
    }
    mix_->Volume(channel, MixVolume(volume));
    mix_->PlayChannel(channel, chunk, 0);
}

void SdlAudio::PlayMusic(const engine::AudioClip& clip, bool loop, float volume) {
    if (!open_ || clip.file.empty()) return;
    Mix_Music* music = Music(clip.file.string());
    // A file that fails to load leaves the current music playing.
    if (!music) return;
    mix_->VolumeMusic(MixVolume(volume));
    // 1 plays once under both readings of the loop count SDL_mixer has had.
    mix_->PlayMusic(music, loop ? -1 : 1);
}

void SdlAudio::StopMusic() {
    if (open_) mix_->HaltMusic();
}

}  // namespace platform
