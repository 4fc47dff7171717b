/*
 * Drives the listeners of the installed services: in each step, on pause and quit, and a last time
 * in FinishWork. Install puts the services on an object that outlives scene changes, and the free
 * functions reach them there through the runtime. Each loop walks a copy of the listener list, so
 * a listener may add or remove others while it is called.
 */
#include "sdk/services.h"

#include <algorithm>
#include <limits>

#include <algorithm>
#include <chrono>

namespace sdk {

namespace {
constexpr const char* kHostName = "Sdk";
}

void SdkHost::Step() {
    double now = runtime().time();
    if (inStep_) {  // a step from inside a step (a hidden page's) takes a copy
        auto listeners = services.listeners;
        for (auto& l : listeners) l->OnFrame(now);
        return;
    }
    if (stepping_ != services.listeners) stepping_ = services.listeners;
    inStep_ = true;
    for (auto& l : stepping_) l->OnFrame(now);
    // Asked only after every OnFrame has run, since one listener's work can change when another is
    // due; if all answer infinity, no frame is requested.
    double due = std::numeric_limits<double>::infinity();
    for (auto& l : stepping_) due = std::min(due, l->DueAt(now));
    if (due < std::numeric_limits<double>::infinity()) runtime().RequestFrameBy(due);
    inStep_ = false;
}

void SdkHost::OnApplicationPause(bool paused) {
    auto listeners = services.listeners;
    for (auto& l : listeners) l->OnApplicationPause(paused);
}

void SdkHost::OnApplicationQuit() {
    auto listeners = services.listeners;
    for (auto& l : listeners) l->OnApplicationQuit();
}

Services& Install(engine::Runtime& rt, Services services) {
    SdkHost* host = rt.Find<SdkHost>();
    if (!host) {
        engine::GameObject* obj = rt.CreateObject(kHostName);
        rt.DontDestroyOnLoad(obj);
        host = obj->AddComponent<SdkHost>();
        // Found at once, also while the components made now wait to wake together.
        rt.Register(host);
    }
    // An existing host stays and only its content is replaced, so a reference from an earlier
    // Install shows the new services.
    host->services = std::move(services);
    return host->services;
}

Services* Find(engine::Runtime& rt) {
    SdkHost* host = rt.Find<SdkHost>();
    return host ? &host->services : nullptr;
}

void Step(engine::Runtime& rt) {
    if (SdkHost* host = rt.Find<SdkHost>()) host->Step();
}

bool FinishWork(engine::Runtime& rt, double seconds) {
    SdkHost* host = rt.FindObjectOfType<SdkHost>(true);
    if (!host) return true;
    // Negative seconds count as zero; the queue is still drained once.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, seconds)));
    auto listeners = host->services.listeners;
    rt.http().HandOverAtOnce();
    for (auto& l : listeners) l->Finish();
    const auto busy = [&] {
        return std::any_of(listeners.begin(), listeners.end(),
                           [](const auto& l) { return l->Busy(); });
    };
    auto queue = rt.mainQueue();
    while (true) {
        // Drained before busy() is asked, because the answers handled here are what can end a
        // listener's work.
        queue->Drain();
        if (!busy()) return true;
        if (!queue->WaitForWork(deadline)) return !busy();
    }
}

}  // namespace sdk
