#pragma once
// What the engine needs from the machine it runs on. The desktop and the headless driver each
// provide one; the default does nothing.
#include <string>

namespace engine {

struct AudioClip;

class Platform {
public:
    virtual ~Platform() = default;
    virtual void PlaySound(const AudioClip& /*clip*/, float /*volume*/) {}
    virtual void PlayMusic(const AudioClip& /*clip*/, bool /*loop*/, float /*volume*/) {}
    virtual void StopMusic() {}
    virtual void OpenURL(const std::string& /*url*/) {}
    virtual void Quit() {}
    virtual void SetNeverSleep(bool /*on*/) {}
};

}  // namespace engine
