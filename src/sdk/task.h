#pragma once
// The result of an asynchronous SDK call. Whoever does the work completes it once; continuations
// attached to it always run on the main thread between frames, through the runtime's queue, so
// the code they call never runs on another thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/main_queue.h"

namespace sdk {

enum class TaskStatus { Running, Completed, Faulted, Canceled };

template <class T>
class TaskCompletionSource;

template <class T>
class Task {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::weak_ptr<engine::MainThreadQueue> queue;
        TaskStatus status = TaskStatus::Running;
        std::optional<Stored> result;
        std::string error;
        // Hold no handle of their own task: one that never ends must not keep itself alive.
        std::vector<std::function<void(const Task&)>> continuations;
    };

public:
    // A task that never completes (the default of an empty handle).
    Task() : state_(std::make_shared<State>()) {}

    TaskStatus Status() const { return state_->status; }
    bool IsCompleted() const { return state_->status != TaskStatus::Running; }
    bool IsFaulted() const { return state_->status == TaskStatus::Faulted; }
    bool IsCanceled() const { return state_->status == TaskStatus::Canceled; }
    const std::string& Error() const { return state_->error; }
    // Only for a task that completed.
    template <class U = T>
        requires(!std::is_void_v<U>)
    const U& Result() const {
        return *state_->result;
    }

    // `fn(task)` runs on the main thread once this task has ended, however it ended; the task
    // returned completes with what `fn` returns. Nothing runs if the runtime ends first.
    template <class F>
    auto ContinueWithOnMainThread(F fn) -> Task<std::invoke_result_t<F, const Task<T>&>> {
        using R = std::invoke_result_t<F, const Task<T>&>;
        TaskCompletionSource<R> next(state_->queue.lock());
        Task<R> result = next.task();
        auto run = [fn = std::move(fn), next](const Task& self) mutable {
            if constexpr (std::is_void_v<R>) {
                fn(self);
                next.SetResult();
            } else {
                next.SetResult(fn(self));
            }
        };
        if (IsCompleted())
            Post(std::move(run));
        else
            state_->continuations.push_back(std::move(run));
        return result;
    }

private:
    friend class TaskCompletionSource<T>;
    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void Post(std::function<void(const Task&)> fn) const {
        if (auto q = state_->queue.lock())
            q->Post([fn = std::move(fn), self = *this]() mutable { fn(self); });
    }
    void Finish(TaskStatus status) {
        if (IsCompleted()) return;
        state_->status = status;
        auto continuations = std::move(state_->continuations);
        state_->continuations.clear();
        for (auto& c : continuations) Post(std::move(c));
    }

    std::shared_ptr<State> state_;
};

// The side that completes a task: the first Set… wins, later ones change nothing.
template <class T>
class TaskCompletionSource {
public:
    explicit TaskCompletionSource(std::shared_ptr<engine::MainThreadQueue> queue)
        : task_(std::make_shared<typename Task<T>::State>()) {
        task_.state_->queue = queue;
    }

    Task<T> task() const { return task_; }

    template <class U = T>
        requires(std::is_void_v<U>)
    void SetResult() {
        if (task_.IsCompleted()) return;
        task_.state_->result.emplace();
        task_.Finish(TaskStatus::Completed);
    }
    template <class U = T>
        requires(!std::is_void_v<U>)
    void SetResult(U value) {
        if (task_.IsCompleted()) return;
        task_.state_->result.emplace(std::move(value));
        task_.Finish(TaskStatus::Completed);
    }
    void SetException(std::string error) {
        if (task_.IsCompleted()) return;
        task_.state_->error = std::move(error);
        task_.Finish(TaskStatus::Faulted);
    }
    void SetCanceled() { task_.Finish(TaskStatus::Canceled); }

private:
    Task<T> task_;
};

}  // namespace sdk
