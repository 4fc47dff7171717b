#include "engine/tween.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <limits>

#include "engine/object.h"

namespace engine {
namespace detail {

namespace {

bool DestroyRequested(const GameObject* o) {
    for (; o; o = o->parent())
        if (o->destroyed()) return true;
    return false;
}

int ClampToInt(double v) {
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(v, lo, hi));
}

// Explicit so that it does not depend on the floating-point environment.
double RoundHalfEven(double v) {
    double down = std::floor(v);
    double rest = v - down;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(down, 2.0) != 0)) down += 1;
    return down;
}

void Report(const std::string& id, const char* what) {
    std::fprintf(stderr, "tween%s%s: a callback threw (%s); tween killed\n", id.empty() ? "" : " ",
                 id.c_str(), what);
}

}  // namespace

int Blend(int a, int b, double t) {
    if (t == 1) return b;
    double da = a, db = b;
    return ClampToInt(RoundHalfEven(da + (db - da) * t));
}

int Add(int a, int b) { return ClampToInt(static_cast<double>(a) + b); }

Color Add(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }

void Tweener::Advance(double dt) {
    clock_ += dt;
    Render(clock_);
}

void Tweener::Render(double time, bool finish) {
    if (dead_ || busy_) return;
    busy_ = true;
    try {
        Step(time, finish);
    } catch (const std::exception& e) {
        Report(id, e.what());
        Die();
    } catch (...) {
        Report(id, "unknown exception");
        Die();
    }
    busy_ = false;
    // A completion asked for from inside this tweener's own callbacks.
    if (finishRequested_) {
        finishRequested_ = false;
        Render(time, true);
    }
}

void BindOwner(Tweener& t, const GameObject* o) {
    if (o)
        t.BindOwner(o->weak_from_this(), o);
    else
        t.BindOwner({}, nullptr);
}

void Tweener::BindOwner(std::weak_ptr<const void> life, const GameObject* object) {
    // An owner already gone still binds, so the tweener dies at its first step; only an empty
    // reference unbinds.
    auto empty = [&life] {
        const std::weak_ptr<const void> none;
        return !life.owner_before(none) && !none.owner_before(life);
    };
    hasOwner_ = object != nullptr || !empty();
    owner_ = std::move(life);
    ownerObject_ = object;
    ownerCheckedAt_ = 0;
}

// Asked by every option a handle sets: like Alive, it looks at the ancestors again only after
// some destruction was asked for.
bool Tweener::OwnerGone() const {
    if (!hasOwner_) return false;
    if (owner_.expired()) return true;
    if (!ownerObject_ || ownerCheckedAt_ == destructions_) return false;
    if (DestroyRequested(ownerObject_)) return true;
    ownerCheckedAt_ = destructions_;
    return false;
}

// The ancestors are only looked at again after some destruction was asked for.
bool Tweener::AliveAfterDestructions() {
    bool gone = owner_.expired();
    if (!gone && ownerObject_ && ownerCheckedAt_ != destructions_) {
        ownerCheckedAt_ = destructions_;
        gone = DestroyRequested(ownerObject_);
    }
    if (!gone) return true;
    Die();
    return false;
}

void Tweener::Step(double time, bool finish) {
    if (!Alive()) return;
    const bool playing = lastPos_ >= 0;
    if (!playing && !finish && time < delay - kTimeEpsilon) return;
    if (!startedOnce_) {
        startedOnce_ = true;
        Begin();
        if (!Alive()) return;
        if (onStart) onStart();
        if (!Alive()) return;
    }

    // Shorter than the tolerance counts as instant; it also keeps loop counts finite.
    const double d = Duration() < kTimeEpsilon ? 0 : Duration();
    const long long loops = EffectiveLoops(d);
    double pos;
    double frac = 1;
    long long loop;
    bool done;
    if (finish) {
        done = true;
        // An endless tween finishes at the end of the loop it is in.
        loop = loops > 0 ? loops - 1
                         : (playing ? static_cast<long long>((lastPos_ + kTimeEpsilon) / d) : 0);
        pos = d * static_cast<double>(loop + 1);
    } else {
        const double total =
            loops > 0 ? d * static_cast<double>(loops) : std::numeric_limits<double>::infinity();
        pos = std::clamp(time - delay, 0.0, total);
        done = pos >= total - kTimeEpsilon;
        if (done) {
            pos = total;
            loop = loops - 1;
        } else {
            loop = static_cast<long long>((pos + kTimeEpsilon) / d);
            frac = std::clamp((pos - static_cast<double>(loop) * d) / d, 0.0, 1.0);
        }
    }
    if (!finish && playing && pos == lastPos_) return;
    lastPos_ = pos;

    if (loopType == LoopType::Yoyo && loop % 2 == 1) frac = 1 - frac;
    Apply(loop, Evaluate(ease, static_cast<float>(frac)));
    if (!Alive()) return;
    if (onUpdate) onUpdate();
    if (!Alive() || !done || completeFired_) return;
    completeFired_ = true;
    if (!owned_) Die();
    if (onComplete) onComplete();
}

bool Tweener::Held(bool decorationsHeld) const {
    if (!decoration || dead_) return false;
    if (decorationsHeld) return true;
    // An owner already gone is not looked at: the next step finds it and dies.
    return hasOwner_ && ownerObject_ && !owner_.expired() && !ownerObject_->activeInHierarchy();
}

void Tweener::Finish() {
    if (dead_) return;
    if (busy_) {
        finishRequested_ = true;
        return;
    }
    Render(clock_, true);
}

void Tweener::Die() {
    if (dead_) return;
    dead_ = true;
    OnDie();
}

void Tweener::Release() {
    onStart = nullptr;
    onUpdate = nullptr;
    onComplete = nullptr;
}

long long Tweener::EffectiveLoops(double duration) const {
    if (loops > 0) return loops;
    if (loops == 0 || owned_ || duration <= 0) return 1;
    return -1;
}

double Tweener::Extent() const {
    const double d = Duration();
    return delay + d * static_cast<double>(EffectiveLoops(d));
}

void Tweener::Adopt() {
    owned_ = true;
    clock_ = 0;
    ResetPass();
}

void Tweener::ResetPass() {
    lastPos_ = -1;
    completeFired_ = false;
}

// A zero-length item whose OnComplete is the callback.
class Callback final : public Tweener {
public:
    double Duration() const override { return 0; }

protected:
    void Apply(long long, float) override {}
};

// A sequence's items: the few most sequences hold live inside it, more go to the heap.
template <class Item, std::size_t N>
class ItemList {
public:
    std::size_t size() const { return heap_.empty() ? n_ : heap_.size(); }
    Item& operator[](std::size_t i) { return heap_.empty() ? inline_[i] : heap_[i]; }
    Item* begin() { return heap_.empty() ? inline_.data() : heap_.data(); }
    Item* end() { return begin() + size(); }
    const Item* begin() const { return const_cast<ItemList*>(this)->begin(); }
    const Item* end() const { return const_cast<ItemList*>(this)->end(); }

    void insert(std::size_t at, Item item) {
        if (heap_.empty() && n_ < N) {
            for (std::size_t i = n_; i > at; --i) inline_[i] = std::move(inline_[i - 1]);
            inline_[at] = std::move(item);
            ++n_;
            return;
        }
        if (heap_.empty()) {
            heap_.reserve(2 * N);
            for (std::size_t i = 0; i < n_; ++i) heap_.push_back(std::move(inline_[i]));
            n_ = 0;
        }
        heap_.insert(heap_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    }
    void clear() {
        for (std::size_t i = 0; i < n_; ++i) inline_[i] = Item{};
        n_ = 0;
        heap_.clear();
    }

private:
    std::array<Item, N> inline_{};
    std::size_t n_ = 0;
    std::vector<Item> heap_;
};

class Sequence final : public Tweener {
public:
    Sequence() { ease = Ease::Linear; }

    bool Building() const { return !Dead() && !Owned() && !Started(); }

    // End of the timeline as it stands while building.
    double Span() const {
        double end = minLength_;
        for (const Item& item : items_) end = std::max(end, item.at + item.t->Extent());
        return end;
    }

    void Place(double at, const std::shared_ptr<Tweener>& t, bool remember) {
        if (!t || t->Dead() || t->Owned() || t.get() == this) return;
        t->Adopt();
        // Ordered by start time so a forward pass meets items as they begin.
        auto pos = std::upper_bound(items_.begin(), items_.end(), at,
                                    [](double a, const Item& item) { return a < item.at; });
        items_.insert(static_cast<std::size_t>(pos - items_.begin()), Item{at, t});
        if (remember) lastAt_ = at;
    }

    // Callbacks do not count as the item a later Join starts with.
    void PlaceCallback(double at, std::function<void()> fn) {
        auto c = MakePooled<Callback>();
        c->onComplete = std::move(fn);
        Place(at, c, false);
    }

    void Extend(double seconds) { minLength_ = Span() + seconds; }

    void Shift(double seconds) {
        for (Item& item : items_) item.at += seconds;
        lastAt_ += seconds;
        minLength_ += seconds;
    }

    double LastAt() const { return lastAt_; }

    double Duration() const override { return Started() ? length_ : Span(); }

    void Release() override {
        Tweener::Release();
        for (Item& item : items_) item.t->Release();
        items_.clear();
    }

    void ResetPass() override {
        Tweener::ResetPass();
        pass_ = -1;
        pos_ = 0;
    }

protected:
    void Begin() override { length_ = Span(); }

    void Apply(long long loop, float eased) override {
        if (loop != pass_) {
            if (pass_ >= 0) {
                RenderItems(Backward(pass_) ? 0 : length_);
                if (Dead()) return;
            }
            const bool forward = !Backward(loop);
            // A backward pass plays the items back from where they stand.
            if (forward) {
                for (Item& item : items_) item.t->ResetPass();
            }
            pass_ = loop;
            pos_ = forward ? 0 : length_;
        }
        RenderItems(eased * length_);
        // An endless loop whose items all died with their owners has nothing left to change or
        // call: it would only keep the frames coming.
        if (!Dead() && !onUpdate && EffectiveLoops(length_) < 0 &&
            std::all_of(items_.begin(), items_.end(), [](const Item& i) { return i.t->Dead(); }))
            Die();
    }

    void OnDie() override {
        for (Item& item : items_) item.t->Die();
    }

private:
    struct Item {
        double at = 0;
        std::shared_ptr<Tweener> t;
    };

    bool Backward(long long loop) const { return loopType == LoopType::Yoyo && loop % 2 == 1; }

    void RenderItems(double target) {
        const bool forward = target >= pos_;
        pos_ = target;
        const size_t n = items_.size();
        // Items die with the sequence, so a kill from a callback stops the rest here too; and
        // they run for the sequence's owner, so once a callback destroys it nothing else runs.
        for (size_t k = 0; k < n && Alive(); ++k) {
            Item& item = items_[forward ? k : n - 1 - k];
            item.t->Render(target - item.at);
        }
    }

    ItemList<Item, 4> items_;
    double minLength_ = 0;
    double lastAt_ = 0;
    double length_ = 0;  // fixed when the sequence starts
    long long pass_ = -1;
    double pos_ = 0;
};

}  // namespace detail

detail::Sequence* SequenceHandle::Building() const {
    auto* s = static_cast<detail::Sequence*>(t_.get());
    return s && s->Building() ? s : nullptr;
}

SequenceHandle& SequenceHandle::Append(const TweenHandle& item) {
    if (auto* s = Building()) s->Place(s->Span(), item.t_, true);
    return *this;
}

SequenceHandle& SequenceHandle::Join(const TweenHandle& item) {
    if (auto* s = Building()) s->Place(s->LastAt(), item.t_, true);
    return *this;
}

SequenceHandle& SequenceHandle::Insert(float at, const TweenHandle& item) {
    if (auto* s = Building()) s->Place(detail::Seconds(at), item.t_, true);
    return *this;
}

SequenceHandle& SequenceHandle::AppendInterval(float seconds) {
    if (auto* s = Building()) s->Extend(detail::Seconds(seconds));
    return *this;
}

SequenceHandle& SequenceHandle::PrependInterval(float seconds) {
    if (auto* s = Building()) s->Shift(detail::Seconds(seconds));
    return *this;
}

SequenceHandle& SequenceHandle::AppendCallback(std::function<void()> fn) {
    if (auto* s = Building()) s->PlaceCallback(s->Span(), std::move(fn));
    return *this;
}

SequenceHandle& SequenceHandle::InsertCallback(float at, std::function<void()> fn) {
    if (auto* s = Building()) s->PlaceCallback(detail::Seconds(at), std::move(fn));
    return *this;
}

TweenEngine::~TweenEngine() {
    for (auto& t : tweens_) {
        t->Die();
        t->Release();
    }
}

SequenceHandle TweenEngine::Sequence() {
    auto s = detail::MakePooled<detail::Sequence>();
    Add(s);
    return SequenceHandle(std::move(s));
}

void TweenEngine::Add(std::shared_ptr<detail::Tweener> t) { tweens_.push_back(std::move(t)); }

void TweenEngine::Update(float dt) {
    if (updating_) return;
    const double step = std::isfinite(dt) && dt > 0 ? dt : 0;
    updating_ = true;
    // Tweens created by callbacks land past n and wait for the next Update.
    const size_t n = tweens_.size();
    for (size_t i = 0; i < n; ++i) {
        // Nothing leaves tweens_ before the sweep below, so the tween outlives its step even when
        // callbacks add more (and move the vector's storage).
        detail::Tweener* t = tweens_[i].get();
        if (!t->Dead() && !t->Owned() && !t->Held(decorationsHeld_)) t->Advance(step);
    }
    updating_ = false;

    // No callback is running now, so dead tweens can drop theirs.
    for (auto& t : tweens_) {
        if (t->Dead()) t->Release();
    }
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                                 [](const auto& t) { return t->Dead() || t->Owned(); }),
                  tweens_.end());
}

template <class Match>
int TweenEngine::KillWhere(const Match& match, bool complete) {
    int count = 0;
    const size_t n = tweens_.size();
    for (size_t i = 0; i < n; ++i) {
        detail::Tweener* t = tweens_[i].get();
        if (t->Dead() || t->Owned() || !match(*t)) continue;
        ++count;
        if (complete) {
            // Callbacks run: held in case one of them runs the engine's sweep.
            std::shared_ptr<detail::Tweener> held = tweens_[i];
            held->Finish();
        } else {
            t->Die();
        }
    }
    return count;
}

int TweenEngine::Kill(const void* target, bool complete) {
    if (!target) return 0;  // untargeted tweens are not a group
    return KillWhere([target](const detail::Tweener& t) { return t.target == target; }, complete);
}

int TweenEngine::KillById(std::string_view id, bool complete) {
    if (id.empty()) return 0;
    return KillWhere([id](const detail::Tweener& t) { return t.id == id; }, complete);
}

int TweenEngine::KillAll(bool complete) {
    return KillWhere([](const detail::Tweener&) { return true; }, complete);
}

void TweenEngine::NoteDestruction() { ++detail::Tweener::destructions_; }

int TweenEngine::KillOrphaned() {
    return KillWhere([](const detail::Tweener& t) { return t.OwnerGone(); }, false);
}

int TweenEngine::ActiveCount() const {
    return static_cast<int>(std::count_if(tweens_.begin(), tweens_.end(),
                                          [](const auto& t) { return !t->Dead() && !t->Owned(); }));
}

int TweenEngine::MovingCount() const {
    return static_cast<int>(std::count_if(tweens_.begin(), tweens_.end(), [this](const auto& t) {
        return !t->Dead() && !t->Owned() && !t->Held(decorationsHeld_);
    }));
}

}  // namespace engine
