/*
 * Keeps coroutines as entries and resumes each one when its wait is due. Start runs a routine at
 * once up to its first wait; after that the two Resume passes pick the entries that are due and
 * hand them to Step, which resumes the coroutine and records when its new wait began. Stopping
 * marks an entry, and Compact erases marked ones only while iterating_ is zero, so indexes stay
 * valid during a pass or a nested Start.
 */
#include "engine/routine.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace engine {

namespace {
// Float sums of frame times drift by far less than this.
constexpr double kTimeEpsilon = 1e-6;
}

// Entries hold raw handles, so the coroutine frames must be destroyed here explicitly.
Scheduler::~Scheduler() { StopEverything(); }

RoutineId Scheduler::Start(Component* owner, Routine routine, std::uint64_t frame, double time,
                           bool inEndOfFramePhase) {
    auto h = routine.Release();
    // Ids count up from 1, so 0 can stand for a routine without a coroutine.
    if (!h) return 0;
    auto e = std::make_unique<Entry>();
    e->id = nextId_++;
    e->owner = owner;
    e->handle = h;
    Entry* raw = e.get();
    entries_.push_back(std::move(e));
    RoutineId id = raw->id;
    // Step by index: the routine may start others, which grows the vector.
    std::size_t index = entries_.size() - 1;
    ++iterating_;
    Step(*entries_[index], frame, time, inEndOfFramePhase);
    --iterating_;
    if (!iterating_) Compact();
    return id;
}

void Scheduler::Step(Entry& e, std::uint64_t frame, double time, bool endPhase) {
    if (e.stopped || !e.handle) return;
    e.running = true;
    e.handle.promise().kind = WaitKind::None;
    e.handle.resume();
    e.running = false;
    auto& p = e.handle.promise();
    if (p.error) {
        try {
            std::rethrow_exception(p.error);
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "routine stopped by an exception: %s\n", ex.what());
        } catch (...) {
            std::fprintf(stderr, "routine stopped by an exception\n");
        }
        e.stopped = true;
    }
    if (e.handle.done()) e.stopped = true;
    // Reached after finishing, throwing or being stopped from within its own run. The coroutine is
    // suspended by now, which destroying it requires.
    if (e.stopped) {
        e.handle.destroy();
        e.handle = nullptr;
        return;
    }
    e.waitFrame = frame;
    e.waitInEnd = endPhase;
    e.resumeAt = time + p.seconds;
}

template <class Match>
void Scheduler::StopWhere(Match match) {
    bool any = false;
    for (auto& e : entries_)
        if (!e->stopped && match(*e)) {
            e->stopped = true;
            any = true;
            // A routine that stops itself is destroyed once it has suspended.
            if (!e->running && e->handle) {
                e->handle.destroy();
                e->handle = nullptr;
            }
        }
    // Nothing stopped, nothing to take out: the frame's own passes compact what ended otherwise.
    if (any && !iterating_) Compact();
}

void Scheduler::Stop(RoutineId id) {
    StopWhere([id](const Entry& e) { return e.id == id; });
}

void Scheduler::StopAll(const Component* owner) {
    StopWhere([owner](const Entry& e) { return e.owner == owner; });
}

void Scheduler::StopEverything() {
    StopWhere([](const Entry&) { return true; });
}

void Scheduler::ResumeFrameWaits(std::uint64_t frame, double time) {
    ++iterating_;
    // Routines started during the pass land beyond n; Start has already stepped them.
    std::size_t n = entries_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = *entries_[i];
        if (e.stopped || e.running || !e.handle) continue;
        auto kind = e.handle.promise().kind;
        // Even a wait of 0 seconds lasts until a later frame. The epsilon absorbs rounding: ten
        // steps of 0.1 add up to just under 1.0, yet still end a one-second wait begun at 0.
        bool due = false;
        if (kind == WaitKind::Frame)
            due = frame > e.waitFrame;
        else if (kind == WaitKind::Seconds)
            due = frame > e.waitFrame && time + kTimeEpsilon >= e.resumeAt;
        if (due) Step(e, frame, time, false);
    }
    --iterating_;
    if (!iterating_) Compact();
}

void Scheduler::ResumeEndOfFrame(std::uint64_t frame, double time) {
    ++iterating_;
    std::size_t n = entries_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = *entries_[i];
        if (e.stopped || e.running || !e.handle) continue;
        if (e.handle.promise().kind != WaitKind::EndOfFrame) continue;
        // A wait begun in frame 7 before the end phase resumes at the end of frame 7; one begun in
        // that end phase resumes in frame 8.
        if (frame > e.waitFrame || !e.waitInEnd) Step(e, frame, time, true);
    }
    --iterating_;
    if (!iterating_) Compact();
}

std::size_t Scheduler::Count() const {
    return std::count_if(entries_.begin(), entries_.end(),
                         [](auto& e) { return !e->stopped && e->handle; });
}

double Scheduler::SecondsUntilResume(double time) const {
    double soonest = std::numeric_limits<double>::infinity();
    for (auto& e : entries_) {
        if (e->stopped || !e->handle) continue;
        if (e->handle.promise().kind != WaitKind::Seconds) return 0;
        // Subtracts the same epsilon as ResumeFrameWaits, and an overdue wait counts as 0.
        soonest = std::min(soonest, std::max(0.0, e->resumeAt - kTimeEpsilon - time));
    }
    return soonest;
}

void Scheduler::Compact() {
    // Erasing an entry does not free its coroutine; Step or StopWhere has done that already.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](auto& e) { return e->stopped && !e->running; }),
                   entries_.end());
}

}  // namespace engine
