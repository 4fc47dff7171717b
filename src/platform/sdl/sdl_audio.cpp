#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "engine/log.h"

namespace platform {

namespace {
int MixVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME));
}
}  // namespace

SdlAudio::SdlAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        engine::Log::Error(std::string("no audio: ") + SDL_GetError());
        return;
    }
    // A short buffer keeps the sound close to the tap that caused it.
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        engine::Log::Error(std::string("no audio: ") + Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(kChannels);
    open_ = true;
}

SdlAudio::~SdlAudio() {
    if (!open_) return;
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    for (auto& [file, chunk] : chunks_)
        if (chunk) Mix_FreeChunk(chunk);
    for (auto& [file, music] : music_)
        if (music) Mix_FreeMusic(music);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* SdlAudio::Chunk(const std::string& file) {
    auto [it, inserted] = chunks_.try_emplace(file, nullptr);
    if (inserted) {
        it->second = Mix_LoadWAV(file.c_str());
        if (!it->second) engine::Log::Error("cannot load sound " + file + ": " + Mix_GetError());
    }
    return it->second;
}

Mix_Music* SdlAudio::Music(const std::string& file) {
    auto [it, inserted] = music_.try_emplace(file, nullptr);
    if (inserted) {
        it->second = Mix_LoadMUS(file.c_str());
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
        if (!Mix_Playing(i)) channel = i;
    if (channel < 0) {
        channel = Mix_GroupOldest(-1);
        if (channel < 0) return;
        Mix_HaltChannel(channel);
    }
    Mix_Volume(channel, MixVolume(volume));
    Mix_PlayChannel(channel, chunk, 0);
}

void SdlAudio::PlayMusic(const engine::AudioClip& clip, bool loop, float volume) {
    if (!open_ || clip.file.empty()) return;
    Mix_Music* music = Music(clip.file.string());
    if (!music) return;
    Mix_VolumeMusic(MixVolume(volume));
    // 1 plays once under both readings of the loop count SDL_mixer has had.
    Mix_PlayMusic(music, loop ? -1 : 1);
}

void SdlAudio::StopMusic() {
    if (open_) Mix_HaltMusic();
}

}  // namespace platform
