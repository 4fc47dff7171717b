#pragma once
// Sounds and music through SDL2_mixer. Without an audio device everything is skipped, and one
// line on stderr says that sound is off.
#include <map>
#include <string>

#include "engine/resources.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace platform {

struct MixerLibrary;

class SdlAudio {
  public:
    static constexpr int kChannels = 16;

    SdlAudio();  // opens the default device
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Once, on a free channel; when all are busy the oldest sound gives way.
    void PlaySound(const engine::AudioClip& clip, float volume);
    // Replaces the current music.
    void PlayMusic(const engine::AudioClip& clip, bool loop, float volume);
    void StopMusic();

  private:
    Mix_Chunk* Chunk(const std::string& file);
    Mix_Music* Music(const std::string& file);

    const MixerLibrary* mix_ = nullptr;  // SDL2_mixer, loaded with the first sound
    bool open_ = false;
    std::map<std::string, Mix_Chunk*> chunks_;  // null: could not be read
    std::map<std::string, Mix_Music*> music_;
};

}  // namespace platform
