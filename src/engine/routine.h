#pragma once
// Resumable routines: C++20 coroutines that wait for game time, a frame or the end of a frame.
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "engine/coro.h"

namespace engine {

class Component;

struct WaitSeconds {
    float seconds;
};
struct WaitFrame {};
struct WaitEndOfFrame {};

enum class WaitKind { None, Seconds, Frame, EndOfFrame };

class Routine {
public:
    struct promise_type {
        WaitKind kind = WaitKind::None;
        float seconds = 0;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(coro::coroutine_handle<promise_type>::from_promise(*this));
        }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        struct Suspend {
            bool await_ready() const noexcept { return false; }
            void await_suspend(coro::coroutine_handle<>) const noexcept {}
            void await_resume() const noexcept {}
        };
        Suspend await_transform(WaitSeconds w) {
            kind = WaitKind::Seconds;
            seconds = w.seconds;
            return {};
        }
        Suspend await_transform(WaitFrame) {
            kind = WaitKind::Frame;
            return {};
        }
        Suspend await_transform(WaitEndOfFrame) {
            kind = WaitKind::EndOfFrame;
            return {};
        }
    };
    using Handle = coro::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = o.h_;
            o.h_ = nullptr;
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }
    Handle Release() {
        Handle h = h_;
        h_ = nullptr;
        return h;
    }

private:
    Handle h_ = nullptr;
};

using RoutineId = std::uint64_t;

// Runs every live routine at the moment of the frame its wait asks for.
class Scheduler {
public:
    ~Scheduler();
    RoutineId Start(Component* owner, Routine routine, std::uint64_t frame, double time,
                    bool inEndOfFramePhase);
    void Stop(RoutineId id);
    void StopAll(const Component* owner);
    void StopEverything();

    // Frame and seconds waits; `time` is the game time of the current frame.
    void ResumeFrameWaits(std::uint64_t frame, double time);
    void ResumeEndOfFrame(std::uint64_t frame, double time);
    std::size_t Count() const;
    // Seconds from `time` until a routine resumes: 0 for one waiting a frame or the end of a
    // frame, infinity when none waits.
    double SecondsUntilResume(double time) const;

private:
    struct Entry {
        RoutineId id;
        const Component* owner;
        Routine::Handle handle;
        std::uint64_t waitFrame;  // frame in which the current wait began
        bool waitInEnd;           // that wait began during the end-of-frame phase
        double resumeAt;
        bool running = false;
        bool stopped = false;
    };
    void Step(Entry& e, std::uint64_t frame, double time, bool endPhase);
    template <class Match>
    void StopWhere(Match match);
    void Compact();

    std::vector<std::unique_ptr<Entry>> entries_;
    RoutineId nextId_ = 1;
    int iterating_ = 0;
};

}  // namespace engine
