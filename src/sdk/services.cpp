#include "sdk/services.h"

#include <algorithm>
#include <limits>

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

}  // namespace sdk
