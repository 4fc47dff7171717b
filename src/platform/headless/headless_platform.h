#pragma once
// The headless backend: no window and no audio device. What would have been heard or opened is
// recorded; the calendar follows game time and web results arrive at fixed frames, so a seeded
// run repeats exactly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/runtime.h"
#include "platform/headless/headless_clock.h"
#include "platform/headless/headless_http_client.h"

namespace platform {

class HeadlessPlatform : public engine::Platform {
public:
    struct Played {
        std::string path;
        double time;
    };
    // The calendar starts at clockStartUtcMillis (by default, the real time now).
    explicit HeadlessPlatform(engine::Runtime* rt = nullptr);
    HeadlessPlatform(engine::Runtime* rt, std::int64_t clockStartUtcMillis);
    ~HeadlessPlatform() override;

    void SetRuntime(engine::Runtime* rt);
    void PlaySound(const engine::AudioClip& clip, float volume) override;
    void PlayMusic(const engine::AudioClip& clip, bool loop, float volume) override;
    void OpenURL(const std::string& url) override { urls.push_back(url); }
    void Quit() override { quit = true; }
    void BeginFrame(std::uint64_t frame) override;

    engine::Clock* clock() override { return &clock_; }
    // Null until a runtime is set: its queue takes the results.
    engine::HttpClient* http() override;

    std::vector<Played> sounds;  // since the last drain
    std::vector<std::string> urls;
    bool quit = false;

private:
    engine::Runtime* rt_;
    HeadlessClock clock_;
    std::unique_ptr<HeadlessHttpClient> http_;
};

}  // namespace platform
