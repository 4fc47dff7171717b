// The runtime and its backend: when the backend is told of a frame, and how long it lives.
#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/runtime.h"

namespace engine {
namespace {

// Writes what the runtime does to its backend into a log it holds by reference, so the log must
// outlive the backend: the last line is written by the destructor.
class Recorder : public Platform {
public:
    explicit Recorder(std::vector<std::string>& log) : log_(log) {}
    ~Recorder() override { log_.push_back("platform gone"); }
    void BeginFrame(std::uint64_t frame) override {
        log_.push_back("begin " + std::to_string(frame));
    }

private:
    std::vector<std::string>& log_;
};

class Watcher : public Component {
    ENGINE_COMPONENT(Watcher)
public:
    std::vector<std::string>* log = nullptr;
    void Update() override { log->push_back("update"); }
    ~Watcher() override {
        // Update has no such check, so the log must be set before the first frame; without one
        // only destruction is quiet.
        if (log) log->push_back("component gone");
    }
};

TEST(RuntimePlatform, TheBackendHearsOfEachFrameBeforeThePostedWork) {
    std::vector<std::string> log;
    Runtime rt;
    Recorder backend(log);
    rt.SetPlatform(&backend);
    rt.CreateObject("w")->AddComponent<Watcher>()->log = &log;
    rt.Post([&] { log.push_back("posted"); });
    rt.Frame(1.0 / 60);
    rt.Frame(1.0 / 60);
    // Locals die in reverse order, so the backend goes before the runtime. Detaching it here keeps
    // the runtime from ending with a pointer to a dead backend.
    rt.SetPlatform(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "posted", "update", "begin 2", "update"}));
}

TEST(RuntimePlatform, AnOwnedBackendOutlivesEverythingInTheScene) {
    std::vector<std::string> log;
    {
        Runtime rt;
        rt.SetPlatform(std::make_unique<Recorder>(log));
        rt.CreateObject("w")->AddComponent<Watcher>()->log = &log;
        rt.Frame(1.0 / 60);
    }
    // Stops the test on a short log, where size() - 2 would wrap round to a huge index.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "component gone");
    EXPECT_EQ(log.back(), "platform gone");
}

}  // namespace
}  // namespace engine
