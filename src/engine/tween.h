#pragma once
// Tweens: animate a value through a getter and a setter, alone or in sequences,
// all driven by one TweenEngine.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/easing.h"
#include "engine/math.h"

namespace engine {

class GameObject;
class TweenEngine;

enum class LoopType { Restart, Yoyo, Incremental };

namespace detail {

// Tolerance on every time comparison, so that sums of frame times such as
// 3 * (1/60) count as having reached 0.05.
constexpr double kTimeEpsilon = 1e-5;

// Blocks of one size that ended tweens handed back, for the next ones of this thread: effects
// start and end dozens of tweens a frame, each of which would otherwise go through malloc.
template <std::size_t Size>
class BlockPool {
public:
    static void* Take() {
        if (Free* f = head_) {
            head_ = f->next;
            --kept_;
            return f;
        }
        reaper_.Arm();  // frees what is kept when the thread ends
        return ::operator new(Size);
    }
    static void Give(void* p) {
        if (kept_ >= kMaxKept || gone_) {
            ::operator delete(p);
            return;
        }
        auto* f = static_cast<Free*>(p);
        f->next = head_;
        head_ = f;
        ++kept_;
    }

private:
    static constexpr std::size_t kMaxKept = 4096;
    struct Free {
        Free* next;
    };
    struct Reaper {
        void Arm() {}
        ~Reaper() {
            gone_ = true;  // what comes back later goes straight to the heap
            while (Free* f = head_) {
                head_ = f->next;
                ::operator delete(f);
            }
            kept_ = 0;
        }
    };
    static inline thread_local Free* head_ = nullptr;
    static inline thread_local std::size_t kept_ = 0;
    static inline thread_local bool gone_ = false;
    static inline thread_local Reaper reaper_;
};

// Puts make_shared's single block (the tween and its count) in a BlockPool.
template <class T>
struct PoolAllocator {
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t), "pooled blocks keep malloc's alignment");

    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n != 1) return std::allocator<T>{}.allocate(n);
        return static_cast<T*>(BlockPool<sizeof(T)>::Take());
    }
    void deallocate(T* p, std::size_t n) {
        if (n != 1) return std::allocator<T>{}.deallocate(p, n);
        BlockPool<sizeof(T)>::Give(p);
    }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const {
        return true;
    }
};

template <class T, class... Args>
std::shared_ptr<T> MakePooled(Args&&... args) {
    return std::allocate_shared<T>(PoolAllocator<T>{}, std::forward<Args>(args)...);
}

// Negative, infinite or NaN durations would break the timeline arithmetic.
inline double Seconds(float s) { return std::isfinite(s) && s > 0 ? s : 0; }

// The timeline shared by tweens and sequences: delay, loops, ease, callbacks.
class Tweener {
public:
    virtual ~Tweener() = default;

    // Options, written through the handles.
    Ease ease = Ease::OutQuad;
    double delay = 0;
    int loops = 1;
    LoopType loopType = LoopType::Restart;
    bool relative = false;
    const void* target = nullptr;
    std::string id;
    std::function<void()> onStart, onUpdate, onComplete;
    // Motion that only decorates: it stands still, and is no work, while its owner is hidden or
    // the engine holds decorations (reduced motion), and goes on from there afterwards.
    bool decoration = false;

    // The one thing the tweener lives for, held weakly: once it is gone (for a scene object, once
    // its destruction or an ancestor's was asked for) the tweener dies without completing,
    // before any getter, setter or callback of it can run. `object` is the scene object behind
    // `life`, if it is one.
    void BindOwner(std::weak_ptr<const void> life, const GameObject* object);
    bool OwnerGone() const;

    bool Dead() const { return dead_; }
    bool Owned() const { return owned_; }
    bool Started() const { return startedOnce_; }
    // A decoration that stands still for now; `decorationsHeld` says whether all of them do.
    bool Held(bool decorationsHeld) const;

    // Standalone clock, ticked by the engine.
    void Advance(double dt);
    // Shows the timeline at `time` seconds after it was placed (delay included);
    // `finish` jumps to the end. User code that throws kills this tweener.
    void Render(double time, bool finish = false);
    void Finish();
    void Die();
    // Frees the callbacks of a dead tweener (they may capture its own handle).
    virtual void Release();

    virtual double Duration() const = 0;  // one loop
    double Extent() const;                // delay and every loop, as part of a sequence
    void Adopt();                         // a sequence owns it from now on
    // Forgets the progress of this pass so a looping parent can replay it.
    virtual void ResetPass();

protected:
    virtual void Begin() {}
    virtual void Apply(long long loop, float eased) = 0;
    virtual void OnDie() {}
    long long EffectiveLoops(double duration) const;  // -1: for ever

    // False once the tweener is dead; kills it first if its owner is gone. Asked several times a
    // step: the usual answer needs no call.
    bool Alive() {
        if (dead_) return false;
        if (!hasOwner_ ||
            (!owner_.expired() && (!ownerObject_ || ownerCheckedAt_ == destructions_)))
            return true;
        return AliveAfterDestructions();
    }

private:
    friend class engine::TweenEngine;
    bool AliveAfterDestructions();
    // Destructions asked for so far, in any runtime.
    static inline std::uint64_t destructions_ = 1;

    void Step(double time, bool finish);

    std::weak_ptr<const void> owner_;
    const GameObject* ownerObject_ = nullptr;  // only read while owner_ still holds it
    bool hasOwner_ = false;
    // Destruction count when the ancestors were last looked at.
    mutable std::uint64_t ownerCheckedAt_ = 0;
    double clock_ = 0;
    double lastPos_ = -1;  // < 0: not playing in this pass
    bool startedOnce_ = false;
    bool completeFired_ = false;
    bool dead_ = false;
    bool owned_ = false;
    bool busy_ = false;
    bool finishRequested_ = false;
};

class Sequence;

void BindOwner(Tweener& t, const GameObject* o);

template <class T>
constexpr bool kTweenable =
    std::is_same_v<T, float> || std::is_same_v<T, int> || std::is_same_v<T, Vec2> ||
    std::is_same_v<T, Vec3> || std::is_same_v<T, Color>;

// t may leave [0, 1] (overshooting curves, incremental loops); t == 1 gives b exactly.
template <class T>
T Blend(T a, T b, double t) {
    return t == 1 ? b : Lerp(a, b, static_cast<float>(t));
}
int Blend(int a, int b, double t);  // rounds half to even, clamps to the int range

template <class T>
T Add(T a, T b) {
    return a + b;
}
int Add(int a, int b);
Color Add(Color a, Color b);

template <class T>
class Tween final : public Tweener {
public:
    Tween(std::function<T()> get, std::function<void(T)> set, T end, float duration)
        : get_(std::move(get)),
          set_(std::move(set)),
          given_(end),
          end_(end),
          duration_(Seconds(duration)) {}

    double Duration() const override { return duration_; }
    void Release() override {
        Tweener::Release();
        get_ = nullptr;
        set_ = nullptr;
    }

protected:
    void Begin() override {
        start_ = get_();
        end_ = relative ? Add(start_, given_) : given_;
    }
    void Apply(long long loop, float eased) override {
        double shift = loopType == LoopType::Incremental ? static_cast<double>(loop) : 0;
        set_(Blend(start_, end_, shift + eased));
    }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
    T start_{}, given_, end_;
    double duration_;
};

// The same through plain functions on a target whose life `life` tells: the shortcuts' tweens,
// which allocate nothing beyond themselves. A target gone before a step is not touched; the
// tween dies instead.
template <class T>
class PropertyTween final : public Tweener {
public:
    using Get = T (*)(void* target, T end);  // the end given, for angles read near it
    using Set = void (*)(void* target, T value);

    PropertyTween(void* target, std::weak_ptr<const void> life, Get get, Set set, T end,
                  float duration)
        : target_(target),
          life_(std::move(life)),
          get_(get),
          set_(set),
          given_(end),
          end_(end),
          duration_(Seconds(duration)) {}

    double Duration() const override { return duration_; }

protected:
    void Begin() override {
        if (!Reachable()) return;
        start_ = get_(target_, given_);
        end_ = relative ? Add(start_, given_) : given_;
    }
    void Apply(long long loop, float eased) override {
        if (!Reachable()) return;
        double shift = loopType == LoopType::Incremental ? static_cast<double>(loop) : 0;
        set_(target_, Blend(start_, end_, shift + eased));
    }

private:
    bool Reachable() {
        if (!life_.expired()) return true;
        Die();
        return false;
    }

    void* target_;
    std::weak_ptr<const void> life_;
    Get get_;
    Set set_;
    T start_{}, given_, end_;
    double duration_;
};

}  // namespace detail

// Options shared by tween and sequence handles. A handle stays safe after its
// tween ended or its engine is gone: every call on a dead tween does nothing.
template <class Self>
class BasicTweenHandle {
public:
    // False once it ended, was killed or its owner is gone: it will not run again.
    bool IsActive() const { return t_ && !t_->Dead() && !t_->OwnerGone(); }

    Self& SetEase(Ease ease) {
        return Set([&](detail::Tweener& t) { t.ease = ease; });
    }
    Self& SetDelay(float seconds) {
        return Set([&](detail::Tweener& t) { t.delay = detail::Seconds(seconds); });
    }
    // loops -1 runs for ever (once when inside a sequence).
    Self& SetLoops(int loops, LoopType type = LoopType::Restart) {
        return Set([&](detail::Tweener& t) {
            t.loops = loops;
            t.loopType = type;
        });
    }
    Self& OnStart(std::function<void()> fn) {
        return Set([&](detail::Tweener& t) { t.onStart = std::move(fn); });
    }
    // Runs after every step, once the new value is set.
    Self& OnUpdate(std::function<void()> fn) {
        return Set([&](detail::Tweener& t) { t.onUpdate = std::move(fn); });
    }
    Self& OnComplete(std::function<void()> fn) {
        return Set([&](detail::Tweener& t) { t.onComplete = std::move(fn); });
    }
    Self& SetTarget(const void* key) {
        return Set([&](detail::Tweener& t) { t.target = key; });
    }
    Self& SetId(std::string id) {
        return Set([&](detail::Tweener& t) { t.id = std::move(id); });
    }
    // Only decoration: held where it stands while its owner is hidden or the player asked for
    // reduced motion (TweenEngine::HoldDecorations). Ignored for a tween inside a sequence.
    Self& SetDecoration(bool on = true) {
        return Set([&](detail::Tweener& t) { t.decoration = on; });
    }
    // Binds the tween's life to its owner, replacing any earlier one: destroying the owner kills
    // the tween without completing it, before its getter, setter or callbacks can run again.
    // A scene object counts as gone as soon as its destruction (or an ancestor's) is asked for.
    Self& SetOwner(const GameObject* o) {
        return Set([&](detail::Tweener& t) { detail::BindOwner(t, o); });
    }
    // Anything held by a shared_ptr: gone once its last owner lets go.
    Self& SetOwner(std::weak_ptr<const void> life) {
        return Set([&](detail::Tweener& t) { t.BindOwner(std::move(life), nullptr); });
    }

    // Without complete the value stays where it stood and no callback runs; with
    // it the value jumps to the end and OnComplete runs. Ignored for a tween that
    // belongs to a sequence.
    void Kill(bool complete = false) const {
        if (!t_ || t_->Owned()) return;
        if (complete) {
            t_->Finish();
        } else {
            t_->Die();
        }
    }
    void Complete() const { Kill(true); }

    const void* Target() const { return t_ ? t_->target : nullptr; }

protected:
    BasicTweenHandle() = default;
    explicit BasicTweenHandle(std::shared_ptr<detail::Tweener> t) : t_(std::move(t)) {}

    template <class F>
    Self& Set(F&& f) {
        if (IsActive()) f(*t_);
        return static_cast<Self&>(*this);
    }

    std::shared_ptr<detail::Tweener> t_;
};

class TweenHandle : public BasicTweenHandle<TweenHandle> {
public:
    TweenHandle() = default;
    explicit TweenHandle(std::shared_ptr<detail::Tweener> t) : BasicTweenHandle(std::move(t)) {}

    // The end value becomes start + the given end (read when the tween starts).
    TweenHandle& SetRelative(bool on = true) {
        return Set([&](detail::Tweener& t) { t.relative = on; });
    }

private:
    friend class SequenceHandle;
};

// Items are placed on the sequence's timeline; a tween added here is driven by
// the sequence only. A sequence takes items until it starts or is itself added
// to another sequence, so build inner sequences first.
class SequenceHandle : public BasicTweenHandle<SequenceHandle> {
public:
    SequenceHandle() = default;
    explicit SequenceHandle(std::shared_ptr<detail::Tweener> t) : BasicTweenHandle(std::move(t)) {}

    operator TweenHandle() const { return TweenHandle(t_); }

    SequenceHandle& Append(const TweenHandle& item);  // after everything so far
    SequenceHandle& Join(const TweenHandle& item);    // with the item added last
    SequenceHandle& Insert(float at, const TweenHandle& item);
    SequenceHandle& AppendInterval(float seconds);
    SequenceHandle& PrependInterval(float seconds);  // shifts everything later
    SequenceHandle& AppendCallback(std::function<void()> fn);
    SequenceHandle& InsertCallback(float at, std::function<void()> fn);

private:
    detail::Sequence* Building() const;
};

class TweenEngine {
public:
    TweenEngine() = default;
    ~TweenEngine();
    TweenEngine(const TweenEngine&) = delete;
    TweenEngine& operator=(const TweenEngine&) = delete;

    // T is float, int, Vec2, Vec3 or Color. The start value is read when the
    // tween starts (after its delay, or when its sequence reaches it). An int
    // tween rounds half to even on the way and ends exactly on endValue.
    template <class T>
    TweenHandle To(std::type_identity_t<std::function<T()>> getter,
                   std::type_identity_t<std::function<void(T)>> setter, T endValue,
                   float duration) {
        static_assert(detail::kTweenable<T>, "tweens animate float, int, Vec2, Vec3 or Color");
        auto t = detail::MakePooled<detail::Tween<T>>(std::move(getter), std::move(setter), endValue,
                                                    duration);
        Add(t);
        return TweenHandle(std::move(t));
    }

    // A tween of a value reached through `get` and `set` on `target`, which lives as long as
    // `life` does: for the shortcuts, without the getter and setter objects of To.
    // It is keyed by `key` and owned by the scene object `owner`, whose life is `ownerLife`,
    // from the start.
    template <class T>
    TweenHandle Property(void* target, std::weak_ptr<const void> life,
                         typename detail::PropertyTween<T>::Get get,
                         typename detail::PropertyTween<T>::Set set, T endValue, float duration,
                         const void* key, const GameObject* owner,
                         std::weak_ptr<const void> ownerLife) {
        static_assert(detail::kTweenable<T>, "tweens animate float, int, Vec2, Vec3 or Color");
        auto t = detail::MakePooled<detail::PropertyTween<T>>(target, std::move(life), get, set,
                                                            endValue, duration);
        t->target = key;
        t->BindOwner(std::move(ownerLife), owner);
        Add(t);
        return TweenHandle(std::move(t));
    }

    // Sequences default to the Linear ease on their own timeline.
    SequenceHandle Sequence();

    // Advances every tween by dt in creation order; callbacks run inside. Tweens
    // created meanwhile wait for the next Update.
    void Update(float dt);

    // Each returns how many tweens and sequences it killed.
    int Kill(const void* target, bool complete = false);
    int KillById(std::string_view id, bool complete = false);
    int KillAll(bool complete = false);
    // Kills, without completing, every tween and sequence whose owner is gone.
    int KillOrphaned();
    // Told by the scene whenever a destruction is asked for, so that owned tweens look at their
    // owner's ancestors again (until then an unexpired owner cannot have gone).
    static void NoteDestruction();
    void Complete(const TweenHandle& handle) { handle.Complete(); }

    // Live tweens and sequences not inside a sequence.
    int ActiveCount() const;
    // Those of them that the next Update moves: the live ones but decorations held still.
    int MovingCount() const;
    // While on, every decoration stands still (reduced motion).
    void HoldDecorations(bool on) { decorationsHeld_ = on; }
    bool decorationsHeld() const { return decorationsHeld_; }

private:
    void Add(std::shared_ptr<detail::Tweener> t);
    template <class Match>
    int KillWhere(const Match& match, bool complete);

    std::vector<std::shared_ptr<detail::Tweener>> tweens_;
    bool updating_ = false;
    bool decorationsHeld_ = false;
};

}  // namespace engine
