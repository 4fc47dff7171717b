/*
 * Connects the headless clock, web client and sound record to the runtime, which may be set after
 * construction.
 */
#include "platform/headless/headless_platform.h"

#include <chrono>

namespace platform {

namespace {
std::int64_t RealUtcMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

HeadlessPlatform::HeadlessPlatform(engine::Runtime* rt) : HeadlessPlatform(rt, RealUtcMillis()) {}

// The clock reads rt_ at each call, so it follows a later SetRuntime; without a runtime it stands
// at its start.
HeadlessPlatform::HeadlessPlatform(engine::Runtime* rt, std::int64_t clockStartUtcMillis)
    : rt_(rt), clock_(clockStartUtcMillis, [this] { return rt_ ? rt_->time() : 0.0; }) {}

HeadlessPlatform::~HeadlessPlatform() = default;

void HeadlessPlatform::SetRuntime(engine::Runtime* rt) {
    // The client posts to the old runtime's queue, so it goes with it, and its pending callbacks
    // never run. Setting the same runtime again keeps them.
    if (rt != rt_) http_.reset();
    rt_ = rt;
}

void HeadlessPlatform::Heard(const engine::AudioClip& clip) {
    if (sounds.size() >= kMaxSounds) sounds.pop_front();
    sounds.push_back({clip.path, rt_ ? rt_->time() : 0});
}

void HeadlessPlatform::PlaySound(const engine::AudioClip& clip, float) { Heard(clip); }

void HeadlessPlatform::PlayMusic(const engine::AudioClip& clip, bool, float) { Heard(clip); }

void HeadlessPlatform::BeginFrame(std::uint64_t frame) {
    if (http_) http_->BeginFrame(frame);
}

engine::HttpClient* HeadlessPlatform::http() {
    // Made on first use. SetRuntime drops the client at each change, so one exists only while rt_
    // is set and the frame callback needs no null check.
    if (!http_ && rt_)
        http_ = std::make_unique<HeadlessHttpClient>(rt_->mainQueue(),
                                                     [this] { return rt_->frameCount(); });
    return http_.get();
}

}  // namespace platform
