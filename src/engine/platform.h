#pragma once
// What the engine needs from the machine it runs on. The desktop, the headless driver and the
// browser each provide one; the default does nothing.
#include <cstdint>
#include <string>

namespace engine {

struct AudioClip;
class Clock;
class HttpClient;

class Platform {
public:
    virtual ~Platform() = default;
    virtual void PlaySound(const AudioClip& /*clip*/, float /*volume*/) {}
    virtual void PlayMusic(const AudioClip& /*clip*/, bool /*loop*/, float /*volume*/) {}
    virtual void StopMusic() {}
    virtual void OpenURL(const std::string& /*url*/) {}
    virtual void Quit() {}
    // Whether the player can delete everything the game keeps about them from within the game
    // (the browser's main menu), and doing it: the game then ends and starts again as new.
    virtual bool CanDeletePlayerData() { return false; }
    virtual void DeletePlayerData() {}
    virtual void SetNeverSleep(bool /*on*/) {}
    // At the start of each frame, before the work posted to the runtime runs: a backend that
    // holds results back to fixed frames (headless) posts them here.
    virtual void BeginFrame(std::uint64_t /*frame*/) {}

    // Capabilities. Null means the runtime's stand-in: the system clock, requests that fail. The
    // runtime reaches them only through its own accessors, so a backend may be set after the
    // objects that use them were created.
    virtual Clock* clock() { return nullptr; }
    virtual HttpClient* http() { return nullptr; }
};

}  // namespace engine
