#include "engine/runtime.h"

#include <utility>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>

#include "engine/events.h"
#include "engine/views.h"

namespace engine {

namespace {
// Every runtime alive, in construction order; each takes itself out when it ends, in any order.
std::vector<Runtime*>& LiveRuntimes() {
    static std::vector<Runtime*> live;
    return live;
}
// The newest of them, asked for by every tween and preference call: kept at hand.
Runtime* g_current = nullptr;
constexpr double kTimeEpsilon = 1e-9;

// Where the backend has no network: every request fails, as a request without a network would.
class FailingHttpClient final : public HttpClient {
public:
    explicit FailingHttpClient(std::shared_ptr<MainThreadQueue> queue) : queue_(std::move(queue)) {}
    void Send(HttpRequest, Done done) override {
        queue_->Post([done = std::move(done)] {
            HttpResponse r;
            r.error = "no network in this backend";
            done(std::move(r));
        });
    }

private:
    std::shared_ptr<MainThreadQueue> queue_;
};
}  // namespace

Runtime::Runtime(int w, int h)
    : screenW_(w > 0 ? w : 720),
      screenH_(h > 0 ? h : 1280),
      events_(std::make_unique<EventSystem>(*this)) {
    LiveRuntimes().push_back(this);
    g_current = this;
}

Runtime::~Runtime() {
    mainQueue_->Close();
    scheduler_.StopEverything();
    tweens_.KillAll();
    // Components are told nothing at teardown; objects just go.
    roots_.clear();
    templateRoots_.clear();
    registry_.clear();
    auto& live = LiveRuntimes();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    g_current = live.empty() ? nullptr : live.back();
}

Runtime& Runtime::Current() {
    if (!g_current) {
        std::fprintf(stderr, "fatal: no engine runtime\n");
        std::abort();
    }
    return *g_current;
}

bool Runtime::HasCurrent() { return g_current != nullptr; }

std::size_t Runtime::NextRegistryKey() {
    static std::atomic<std::size_t> next{0};
    return next++;
}

Runtime::Entry& Runtime::EntryOf(std::size_t key) {
    if (key >= registry_.size()) registry_.resize(key + 1);
    return registry_[key];
}

void Runtime::SetScreenSize(int w, int h) {
    if (w > 0) screenW_ = w;
    if (h > 0) screenH_ = h;
    for (auto* c : FindObjectsOfType<Canvas>(true)) c->Fit();
}

const Clock& Runtime::clock() {
    if (Clock* c = platform_->clock()) return *c;
    return systemClock_;
}

HttpClient& Runtime::http() {
    if (HttpClient* h = platform_->http()) return *h;
    if (!failingHttp_) failingHttp_ = std::make_unique<FailingHttpClient>(mainQueue_);
    return *failingHttp_;
}

void Runtime::SetNeverSleep(bool on) {
    neverSleep_ = on;
    platform_->SetNeverSleep(on);
}

void Runtime::Quit() {
    quitRequested_ = true;
    platform_->Quit();
}

// --- objects ---------------------------------------------------------------------------------

GameObject* Runtime::CreateObject(std::string name, GameObject* parent) {
    if (parent) return parent->AddChild(std::move(name));
    auto obj = std::make_shared<GameObject>(std::move(name), this, true);
    roots_.push_back(obj);
    return obj.get();
}

GameObject* Runtime::CreateTemplateRoot(std::string name) {
    auto obj = std::make_shared<GameObject>(std::move(name), this, false);
    templateRoots_.push_back(obj);
    return obj.get();
}

void Runtime::AttachRoot(std::shared_ptr<GameObject> obj) {
    if (obj->inScene())
        roots_.push_back(std::move(obj));
    else
        templateRoots_.push_back(std::move(obj));
}

void Runtime::DetachRoot(GameObject* obj) {
    auto drop = [obj](std::vector<std::shared_ptr<GameObject>>& v) {
        v.erase(std::remove_if(v.begin(), v.end(), [obj](auto& p) { return p.get() == obj; }),
                v.end());
    };
    drop(roots_);
    drop(templateRoots_);
}

void Runtime::Destroy(GameObject* obj) {
    if (!obj || obj->destroyed_) return;
    obj->destroyed_ = true;
    TweenEngine::NoteDestruction();
    destroyQueue_.push_back(obj->weak_from_this());
}

void Runtime::DestroyImmediate(GameObject* obj) {
    if (!obj) return;
    DestroyNow(obj);
    tweens_.KillOrphaned();
}

void Runtime::DestroyNow(GameObject* obj) {
    auto keep = obj->shared_from_this();
    obj->destroyed_ = true;
    TweenEngine::NoteDestruction();
    // Children first, so a parent's OnDestroy still sees a consistent object.
    auto children = obj->children_;
    for (auto& ch : children) DestroyNow(ch.get());
    auto comps = obj->components_;
    for (auto& c : comps) {
        if (c.get() == stepping_) keptForStep_.push_back(keep);
        if (c->destroyed_) continue;
        if (c->live_) SetLive(c.get(), false);
        scheduler_.StopAll(c.get());
        c->destroyed_ = true;
        if (c->awoken_) c->OnDestroy();
    }
    if (obj->parent_ || std::any_of(roots_.begin(), roots_.end(),
                                    [obj](auto& r) { return r.get() == obj; }) ||
        std::any_of(templateRoots_.begin(), templateRoots_.end(),
                    [obj](auto& r) { return r.get() == obj; }))
        obj->DetachFromParent();
    sweepComponents_ = true;
}

void Runtime::FlushDestroyed() {
    bool any = false;
    while (!destroyQueue_.empty()) {
        auto queue = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& w : queue)
            if (auto obj = w.lock()) DestroyNow(obj.get());
        any = true;
    }
    // Owned tweens have not run since the destruction was asked for; now they go for good.
    if (any) tweens_.KillOrphaned();
    // Components only go with their objects: without a destruction there is nothing to sweep.
    if (!sweepComponents_) return;
    sweepComponents_ = false;
    auto expired = [](auto& w) { return w.expired(); };
    components_.erase(std::remove_if(components_.begin(), components_.end(), expired),
                      components_.end());
    for (auto& list : steppers_)
        std::erase_if(list, [](const Stepper& s) { return s.life.expired(); });
}

void Runtime::DontDestroyOnLoad(GameObject* obj) {
    if (obj) obj->root()->survive_ = true;
}

GameObject* Runtime::Find(const std::string& name) {
    std::function<GameObject*(GameObject*)> walk = [&](GameObject* o) -> GameObject* {
        if (!o->activeSelf()) return nullptr;
        if (o->name == name) return o;
        for (auto& c : o->children())
            if (auto* f = walk(c.get())) return f;
        return nullptr;
    };
    for (auto& r : roots_)
        if (auto* f = walk(r.get())) return f;
    return nullptr;
}

std::shared_ptr<GameObject> Runtime::CloneTree(const GameObject* o, bool inScene, detail::CopyMap& map,
                                               std::vector<std::shared_ptr<Component>>& copies) {
    auto n = std::make_shared<GameObject>(o->name, this, inScene);
    n->active_ = o->active_;
    n->transform_.CopyValuesFrom(o->transform_);
    map[static_cast<const void*>(o)] = n;
    for (auto& c : o->components_) {
        if (c->destroyed_) continue;
        auto cc = c->Clone();
        if (!cc) continue;
        cc->owner_ = n.get();
        n->components_.push_back(cc);
        map[static_cast<const void*>(static_cast<const Component*>(c.get()))] = cc;
        copies.push_back(cc);
    }
    for (auto& ch : o->children_) {
        if (ch->destroyed_) continue;
        auto cc = CloneTree(ch.get(), inScene, map, copies);
        cc->parent_ = n.get();
        n->children_.push_back(cc);
    }
    return n;
}

GameObject* Runtime::Instantiate(GameObject* original, GameObject* parent,
                                 bool worldPositionStays) {
    if (!original) return nullptr;
    AwakeGuard guard(*this);
    bool inScene = parent ? parent->inScene() : true;
    detail::CopyMap map;
    std::vector<std::shared_ptr<Component>> copies;
    Affine originalWorld = original->transform().LocalToWorld();
    // Every reference the components' copies copied is logged, so that each is pointed into the
    // copy; no class lists its reference fields for it.
    detail::RefCopyLog log;
    detail::RefCopyLog* const outer = std::exchange(detail::RefCopyLog::current, &log);
    auto copy = CloneTree(original, inScene, map, copies);
    detail::RefCopyLog::current = outer;
    copy->name = original->name + "(Clone)";
    for (auto& r : log.copied) r.remap(r.ref, map);
    if (parent) {
        copy->parent_ = parent;
        parent->children_.push_back(copy);
    } else {
        AttachRoot(copy);
    }
    if (worldPositionStays) {
        Affine parentWorld = parent ? parent->transform().LocalToWorld() : Affine{};
        Affine local = parentWorld.Inverse() * originalWorld;
        Vec2 s = local.Scale();
        Vec3 sc = copy->transform().localScale();
        copy->transform().SetLocalScale({s.x, s.y, sc.z});
        copy->transform().SetLocalRotation(local.Rotation());
        copy->transform().SetLocalPosition({local.tx, local.ty, copy->transform().localPosition().z});
    }
    if (inScene)
        for (auto& c : copies) OnComponentAttached(c.get());
    return copy.get();
}

namespace {
bool DestroyRequested(const GameObject* o) {
    for (; o; o = o->parent())
        if (o->destroyed()) return true;
    return false;
}
}  // namespace

// --- lifecycle -------------------------------------------------------------------------------

void Runtime::OnComponentAttached(Component* c) {
    GameObject* o = c->gameObject();
    if (!o->inScene()) return;
    components_.push_back(c->weak_from_this());
    for (std::size_t k = 0; k < steppers_.size(); ++k)
        if (c->steps() & (1u << k)) steppers_[k].push_back({c->weak_from_this(), c});
    if (awakeSuspend_ > 0) {
        pendingAwake_.push_back(c->weak_from_this());
        return;
    }
    if (o->activeInHierarchy()) Wake(c);
}

Runtime::AwakeGuard::~AwakeGuard() {
    if (--rt_.awakeSuspend_ > 0) return;
    auto pending = std::move(rt_.pendingAwake_);
    rt_.pendingAwake_.clear();
    // Hold them: an Awake may destroy other objects of the batch. Those destroyed while the batch
    // was built (or asked to be) never wake.
    std::vector<std::shared_ptr<Component>> held;
    for (auto& w : pending)
        if (auto c = w.lock()) held.push_back(std::move(c));
    for (auto& c : held)
        if (!c->destroyed_ && !DestroyRequested(c->gameObject()) &&
            c->gameObject()->activeInHierarchy())
            rt_.Wake(c.get());
}

void Runtime::Wake(Component* c) {
    if (c->awoken_ || c->destroyed_) return;
    c->awoken_ = true;
    c->Awake();
    if (c->destroyed_) return;
    if (c->isActiveAndEnabled()) SetLive(c, true);
    if (!c->startQueued_) {
        c->startQueued_ = true;
        pendingStart_.push_back(c->weak_from_this());
        startsMayRun_ = true;
    }
}

void Runtime::SetLive(Component* c, bool live) {
    if (c->live_ == live) return;
    c->live_ = live;
    if (live)
        c->OnEnable();
    else
        c->OnDisable();
}

void Runtime::RefreshActive(GameObject* subtree) {
    if (!subtree->inScene()) return;
    startsMayRun_ = true;  // what waited inactive may start now
    bool parentActive = subtree->parent_ ? subtree->parent_->activeInHierarchy() : true;
    const auto keep = subtree->shared_from_this();  // a handler may destroy it at once
    RefreshWalk(subtree, parentActive);
}

namespace {
// Takes a snapshot onto a shared stack and gives the stack back as it was, whatever happens in
// between.
template <class T>
class StackSnapshot {
public:
    StackSnapshot(std::vector<T>& stack, const std::vector<T>& of)
        : stack_(stack), begin_(stack.size()) {
        stack_.insert(stack_.end(), of.begin(), of.end());
        end_ = stack_.size();
    }
    ~StackSnapshot() { stack_.resize(begin_); }
    StackSnapshot(const StackSnapshot&) = delete;
    StackSnapshot& operator=(const StackSnapshot&) = delete;
    std::size_t begin() const { return begin_; }
    std::size_t end() const { return end_; }

private:
    std::vector<T>& stack_;
    std::size_t begin_, end_;
};
}  // namespace

// Handlers may add components and children, remove children, destroy objects or refresh others
// on the way. The caller keeps `o` alive, and an object's components only ever grow in number
// while it lives, so they are read in place up to the count they had; the children are a
// snapshot, held on a stack shared by the whole walk so that a refresh allocates nothing once it
// has grown.
void Runtime::RefreshWalk(GameObject* o, bool parentActive) {
    const bool active = parentActive && o->active_;
    const std::size_t count = o->components_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = o->components_[i].get();
        if (c->destroyed_) continue;
        if (active && !c->awoken_) {
            if (awakeSuspend_ == 0)
                Wake(c);
            else
                pendingAwake_.push_back(o->components_[i]);  // woken with the rest of the batch
            continue;
        }
        if (!c->awoken_) continue;
        SetLive(c, active && c->enabled_);
        if (!active) scheduler_.StopAll(c);
    }
    if (o->children_.empty()) return;
    StackSnapshot children(walkChildren_, o->children_);
    for (std::size_t i = children.begin(); i < children.end(); ++i)
        RefreshWalk(walkChildren_[i].get(), active);
}

void Runtime::RunPendingStarts() {
    // Only a wake or a change of activity can let a waiting component start.
    if (!startsMayRun_) return;
    startsMayRun_ = false;
    // Those still waiting close up at the front as the list is read; a Start may append more,
    // which this same pass reaches.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pendingStart_.size(); ++i) {
        auto c = pendingStart_[i].lock();
        if (!c || c->started_ || c->destroyed_) continue;
        if (!c->isActiveAndEnabled()) {
            if (kept != i) pendingStart_[kept] = pendingStart_[i];
            ++kept;
            continue;
        }
        c->started_ = true;
        c->Start();
    }
    pendingStart_.resize(kept);
}

template <class F>
void Runtime::ForEachLive(unsigned step, F&& f) {
    // Components added meanwhile wait for the next pass.
    const auto& list = steppers_[static_cast<std::size_t>(std::countr_zero(step))];
    std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Stepper& s = list[i];
        // Nothing has run since the test of the reference: the pointer is still good. A step
        // that destroys its own component's object at once finds it kept until it returns.
        if (s.life.expired() || !s.c->started_ || !s.c->isActiveAndEnabled()) continue;
        stepping_ = s.c;
        f(s.c);
        stepping_ = nullptr;
        keptForStep_.clear();
    }
}

// --- stages ----------------------------------------------------------------------------------

void Runtime::LoadStageImmediate(const std::string& name) {
    const Builder* b = resources_.FindStage(name);
    if (!b) {
        std::fprintf(stderr, "no stage layout named %s\n", name.c_str());
        return;
    }
    AwakeGuard guard(*this);
    (*b)(nullptr);
}

std::shared_ptr<StageLoad> Runtime::LoadStageAsync(const std::string& name) {
    auto op = std::make_shared<StageLoad>();
    op->name = name;
    pendingLoads_.push_back(op);
    return op;
}

void Runtime::PerformStageLoads() {
    auto loads = std::move(pendingLoads_);
    pendingLoads_.clear();
    for (auto& op : loads) {
        std::vector<GameObject*> leaving;
        for (auto& r : roots_)
            if (!r->survive_) leaving.push_back(r.get());
        std::vector<std::shared_ptr<GameObject>> hold;
        for (auto* o : leaving) hold.push_back(o->shared_from_this());
        for (auto& o : hold) DestroyNow(o.get());
        tweens_.KillOrphaned();
        LoadStageImmediate(op->name);
        op->isDone = true;
    }
}

// --- frame -----------------------------------------------------------------------------------

void Runtime::PointerDown(Vec2 p) { input_.push_back({InputEvent::Type::Down, p, {}}); }
void Runtime::PointerMove(Vec2 p) { input_.push_back({InputEvent::Type::Move, p, {}}); }
void Runtime::PointerUp(Vec2 p) { input_.push_back({InputEvent::Type::Up, p, {}}); }
void Runtime::KeyDown(KeyEvent k) { input_.push_back({InputEvent::Type::Key, {}, k}); }

void Runtime::ListenForKeys(Component* c) {
    if (c) keyListeners_.push_back(c->weak_from_this());
}

void Runtime::DispatchKey(const KeyEvent& key) {
    std::erase_if(keyListeners_, [](auto& w) { return w.expired(); });
    // Taken first: a listener may add or remove listeners.
    std::vector<std::shared_ptr<Component>> live;
    for (auto it = keyListeners_.rbegin(); it != keyListeners_.rend(); ++it)
        if (auto c = it->lock(); c && c->awoken_ && !c->destroyed_ && c->isActiveAndEnabled())
            live.push_back(std::move(c));
    for (auto& c : live)
        if (!c->destroyed_ && c->OnKeyDown(key)) return;
}

void Runtime::Frame(double dt) {
    ++frame_;
    delta_ = dt;
    time_ += dt;
    frameRequested_ = false;
    frameDueBy_ = std::numeric_limits<double>::infinity();
    if (frame_ > 1 && !afterFirstFrame_.empty()) {
        std::vector<std::function<void()>> work;
        work.swap(afterFirstFrame_);
        for (auto& w : work)
            if (w) w();
    }

    PerformStageLoads();
    RunPendingStarts();

    phase_ = Phase::Input;
    while (!input_.empty()) {
        InputEvent e = input_.front();
        input_.pop_front();
        switch (e.type) {
            case InputEvent::Type::Down: events_->Down(e.pos); break;
            case InputEvent::Type::Move: events_->Move(e.pos); break;
            case InputEvent::Type::Up: events_->Up(e.pos); break;
            case InputEvent::Type::Key: DispatchKey(e.key); break;
        }
    }

    // Results of other threads (network, services), before anything of this frame runs on them.
    platform_->BeginFrame(frame_);
    mainQueue_->Drain();

    phase_ = Phase::Fixed;
    // Fixed steps smooth motion; they count no time. A long frame (a backend that slept for
    // hours) catches up a few of them, not every one it missed.
    fixedAccumulator_ = std::min(fixedAccumulator_ + dt, kMaxFixedCatchUp);
    while (fixedAccumulator_ + kTimeEpsilon >= kFixedStep) {
        fixedAccumulator_ -= kFixedStep;
        RunPendingStarts();
        ForEachLive(Component::FIXED_UPDATE, [](Component* c) { c->FixedUpdate(); });
    }

    phase_ = Phase::Update;
    RunPendingStarts();
    ForEachLive(Component::UPDATE, [](Component* c) { c->Update(); });

    phase_ = Phase::Routines;
    scheduler_.ResumeFrameWaits(frame_, time_);

    phase_ = Phase::Tweens;
    tweens_.Update(static_cast<float>(dt));

    phase_ = Phase::LateUpdate;
    ForEachLive(Component::LATE_UPDATE, [](Component* c) { c->LateUpdate(); });

    phase_ = Phase::Draw;
    if (drawCallback_) drawCallback_(BuildDrawList());

    phase_ = Phase::EndOfFrame;
    scheduler_.ResumeEndOfFrame(frame_, time_);

    FlushDestroyed();
    phase_ = Phase::Outside;
}

double Runtime::SecondsUntilWork() const {
    if (frameRequested_ || !pendingLoads_.empty() || !input_.empty() || tweens_.MovingCount() > 0 ||
        mainQueue_->Pending() > 0 || (frame_ > 0 && !afterFirstFrame_.empty()))
        return 0;
    for (auto& w : pendingStart_)
        if (auto c = w.lock(); c && !c->started_ && c->isActiveAndEnabled()) return 0;
    return std::max(0.0, std::min(scheduler_.SecondsUntilResume(time_), frameDueBy_ - time_));
}

template <class F>
void Runtime::TellAwake(F&& f) {
    // Taken first: a handler may create or destroy components.
    std::vector<std::shared_ptr<Component>> live;
    for (auto& w : components_)
        if (auto c = w.lock(); c && c->awoken_ && c->isActiveAndEnabled()) live.push_back(c);
    for (auto& c : live)
        if (!c->destroyed_) f(c.get());
}

void Runtime::SendApplicationPause(bool paused) {
    TellAwake([paused](Component* c) { c->OnApplicationPause(paused); });
}

void Runtime::SendApplicationQuit() {
    TellAwake([](Component* c) { c->OnApplicationQuit(); });
}

// --- drawing ---------------------------------------------------------------------------------

DrawList Runtime::BuildDrawList() const {
    DrawList out;
    std::vector<const GameObject*> order;
    for (auto& r : roots_) order.push_back(r.get());
    auto sortKey = [](const GameObject* o) {
        auto* c = o->GetComponent<Canvas>();
        return c ? c->sortingOrder : 0;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](auto* a, auto* b) { return sortKey(a) < sortKey(b); });
    DrawSink sink(out);
    for (auto* o : order) CollectDraw(o, sink);
    return out;
}

void Runtime::CollectDraw(const GameObject* o, DrawSink& out) const {
    if (!o->active_) return;
    DrawSink::Scope outer = out.BeginObject(o->transform_);
    const Affine& m = out.toScreen();
    // A collapsed object has no area to show anything on.
    if ((m.a * m.d - m.b * m.c) != 0) {
        for (auto& c : o->components_)
            if (c->enabled() && !c->destroyed_) c->EmitDraw(out);
    }
    if (!out.ClippedAway())
        for (auto& ch : o->children_) CollectDraw(ch.get(), out);
    out.EndObject(outer);
}

}  // namespace engine
