#pragma once
// The engine: the scene, the frame loop, time, input, tweens, routines, resources and stages.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/clock.h"
#include "engine/draw.h"
#include "engine/http.h"
#include "engine/keys.h"
#include "engine/main_queue.h"
#include "engine/object.h"
#include "engine/platform.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "engine/routine.h"
#include "engine/storage.h"
#include "engine/tween.h"

namespace engine {

class EventSystem;

struct StageLoad {
    std::string name;
    bool isDone = false;
};

class Runtime {
public:
    static constexpr float kFixedStep = 0.02f;
    // The most fixed-step time one frame runs, however long it was.
    static constexpr double kMaxFixedCatchUp = 1.0 / 3.0;
    // The reference layout a top canvas scales to the screen by its width.
    static constexpr float kReferenceWidth = 720.f;
    static constexpr float kReferenceHeight = 1280.f;

    Runtime(int screenWidth = 720, int screenHeight = 1280);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime that game code reaches: the latest one constructed that is still alive.
    static Runtime& Current();
    static bool HasCurrent();

    // --- settings -------------------------------------------------------------------------
    int screenWidth() const { return screenW_; }
    int screenHeight() const { return screenH_; }
    void SetScreenSize(int w, int h);
    int targetFrameRate() const { return targetFrameRate_; }
    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
    bool neverSleep() const { return neverSleep_; }
    void SetNeverSleep(bool on);
    // The player asked the system for less motion: decorations that only move stand still.
    bool reducedMotion() const { return reducedMotion_; }
    void SetReducedMotion(bool on) {
        reducedMotion_ = on;
        tweens_.HoldDecorations(on);
    }
    void SetPlatform(Platform* p) { platform_ = p ? p : &nullPlatform_; }
    // The backend of this runtime, kept until the runtime ends: what the game built may reach
    // its capabilities to the last moment.
    void SetPlatform(std::unique_ptr<Platform> p) {
        ownedPlatform_ = std::move(p);
        SetPlatform(ownedPlatform_.get());
    }
    Platform& platform() { return *platform_; }
    void OpenURL(const std::string& url) { platform_->OpenURL(url); }
    void Quit();
    bool quitRequested() const { return quitRequested_; }

    // --- services -------------------------------------------------------------------------
    TweenEngine& tweens() { return tweens_; }
    Scheduler& scheduler() { return scheduler_; }
    Resources& resources() { return resources_; }
    Random& random() { return random_; }
    // The preference store; in memory until a backend gives a durable one.
    KeyValueStore& prefs() { return *prefs_; }
    void SetPrefStore(std::unique_ptr<KeyValueStore> store) { prefs_ = std::move(store); }
    EventSystem& events() { return *events_; }
    // The services' files; in memory until a backend gives real ones.
    DataFiles& files() { return *files_; }
    void SetDataFiles(std::unique_ptr<DataFiles> files) { files_ = std::move(files); }
    // The backend's capabilities, or the runtime's stand-ins.
    const Clock& clock();
    HttpClient& http();
    // Any thread: `fn` runs on the main thread at the start of a later frame, before the updates.
    void Post(std::function<void()> fn) { mainQueue_->Post(std::move(fn)); }
    // For work that may outlive the runtime: posting after it ended drops the work.
    std::shared_ptr<MainThreadQueue> mainQueue() const { return mainQueue_; }

    // --- the registry -----------------------------------------------------------------------
    // One object of a class per runtime, found by that class. A component registers itself when
    // it wakes and is held weakly: a destroyed one is found no more, and the latest registered
    // wins. State of the layers above that is no component (the saved document's holder) is kept
    // here and lives exactly as long as the runtime, so a new runtime starts afresh.
    template <class T>
    void Register(T* component) {
        static_assert(std::is_base_of_v<Component, T>, "Keep holds what is no component");
        Entry& e = EntryOf(KeyOf<T>());
        e.component = Ref<Component>(static_cast<Component*>(component));
        e.object = component;
        e.held.reset();
    }
    template <class T>
    T* Find() const {
        const Entry* e = FindEntry(KeyOf<T>());
        if (!e) return nullptr;
        if constexpr (std::is_base_of_v<Component, T>) {
            // One destroyed this frame is as good as gone.
            const Component* c = e->component.get();
            if (!c || c->destroyed_) return nullptr;
        } else if (!e->held) {
            return nullptr;
        }
        return static_cast<T*>(e->object);
    }
    template <class T>
    T& Keep(std::shared_ptr<T> held) {
        static_assert(!std::is_base_of_v<Component, T>, "a component registers itself");
        Entry& e = EntryOf(KeyOf<T>());
        e.object = held.get();
        e.held = std::move(held);
        return *static_cast<T*>(e.object);
    }
    // Drops what Keep holds of T, or forgets the component registered as T.
    template <class T>
    void Forget() {
        if (Entry* e = const_cast<Entry*>(FindEntry(KeyOf<T>()))) *e = Entry{};
    }

    // --- time -----------------------------------------------------------------------------
    double time() const { return time_; }
    float deltaTime() const { return static_cast<float>(delta_); }
    float fixedDeltaTime() const { return kFixedStep; }
    std::uint64_t frameCount() const { return frame_; }
    bool inEndOfFrame() const { return phase_ == Phase::EndOfFrame; }

    // --- objects --------------------------------------------------------------------------
    GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
    // Objects built outside the scene, as templates to copy.
    GameObject* CreateTemplateRoot(std::string name);
    void Destroy(GameObject* obj);  // gone at the end of the frame step
    void DestroyImmediate(GameObject* obj);
    // Keeps a top-level object (the root of obj) through stage loads.
    void DontDestroyOnLoad(GameObject* obj);
    // A copy of original and everything below it, references remapped into the copy.
    GameObject* Instantiate(GameObject* original, GameObject* parent = nullptr,
                            bool worldPositionStays = false);
    const std::vector<std::shared_ptr<GameObject>>& roots() const { return roots_; }
    GameObject* Find(const std::string& name);  // first active object with that name
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (auto& r : roots_)
            if (auto* t = r->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (auto& r : roots_) {
            auto v = r->GetComponentsInChildren<T>(includeInactive);
            out.insert(out.end(), v.begin(), v.end());
        }
        return out;
    }

    // Components created while a guard lives wake together when it ends, after their fields
    // have been bound (layouts, copies).
    class AwakeGuard {
    public:
        explicit AwakeGuard(Runtime& rt) : rt_(rt) { ++rt_.awakeSuspend_; }
        ~AwakeGuard();
        AwakeGuard(const AwakeGuard&) = delete;
        AwakeGuard& operator=(const AwakeGuard&) = delete;

    private:
        Runtime& rt_;
    };

    // --- stages ---------------------------------------------------------------------------
    // Builds a layout now, next to what exists (the launch layout).
    void LoadStageImmediate(const std::string& name);
    // Replaces every object not marked to survive, at the start of the next frame.
    std::shared_ptr<StageLoad> LoadStageAsync(const std::string& name);

    // --- frame loop -----------------------------------------------------------------------
    void Frame(double dt);
    void SendApplicationPause(bool paused);
    void SendApplicationQuit();
    // Pointer input, applied at the start of the next frame.
    void PointerDown(Vec2 screen);
    void PointerMove(Vec2 screen);
    void PointerUp(Vec2 screen);
    // A key press, applied at the start of the next frame: the newest live listener first, until
    // one takes it.
    void KeyDown(KeyEvent key);
    // `c` hears key presses through OnKeyDown while it is awake, enabled and active.
    void ListenForKeys(Component* c);
    // What a component changes on its own in its updates, without a tween (a piece gliding after
    // the finger), asks for the next frame with this, once per frame while it goes on.
    void RequestNextFrame() { frameRequested_ = true; }
    // What a component only counts in its updates (a banner's refresh, a service's timer) says
    // by when, in game time, its next step falls due, every frame while it waits: a backend
    // that sleeps wakes for the earliest. Each frame starts with none.
    void RequestFrameBy(double time) {
        if (time < frameDueBy_) frameDueBy_ = time;
    }
    // Start-up work that the first frame does not need (a child process, a thread): runs at the
    // start of the frame after the first, once a backend has shown that one.
    void AfterFirstFrame(std::function<void()> work) { afterFirstFrame_.push_back(std::move(work)); }
    void SetDrawCallback(std::function<void(const DrawList&)> cb) { drawCallback_ = std::move(cb); }
    DrawList BuildDrawList() const;

    // For a backend that sleeps while nothing happens: seconds of game time until the game has
    // work of its own again. 0 when the next frame has some (a tween running or waiting out its
    // delay, unless it is a decoration held still; a routine waiting for a frame, a component to
    // start, a stage to load, input, posted work, a component that asked for the next frame
    // or start-up work waiting for the frame after the first), else until the first routine
    // waiting seconds resumes or the earliest time asked for with RequestFrameBy; infinity when
    // only input or posted work can wake it. What components change in their own updates shows
    // in the draw list (DrawList::Fingerprint).
    double SecondsUntilWork() const;

    // --- used by the object layer ---------------------------------------------------------
    void OnComponentAttached(Component* c);
    void RefreshActive(GameObject* subtree);
    void AttachRoot(std::shared_ptr<GameObject> obj);
    void DetachRoot(GameObject* obj);

private:
    friend class GameObject;
    enum class Phase { Outside, Input, Fixed, Update, Routines, Tweens, LateUpdate, Draw, EndOfFrame };
    struct InputEvent {
        enum class Type { Down, Move, Up, Key } type;
        Vec2 pos;
        KeyEvent key;
    };

    void Wake(Component* c);
    void SetLive(Component* c, bool live);
    void RefreshWalk(GameObject* o, bool parentActive);
    void RunPendingStarts();
    template <class F>
    void ForEachLive(unsigned step, F&& f);
    template <class F>
    void TellAwake(F&& f);
    void PerformStageLoads();
    void FlushDestroyed();
    void DestroyNow(GameObject* obj);
    void DispatchKey(const KeyEvent& key);
    void CollectDraw(const GameObject* o, DrawSink& out) const;
    std::shared_ptr<GameObject> CloneTree(const GameObject* o, bool inScene, detail::CopyMap& map,
                                          std::vector<std::shared_ptr<Component>>& copies);

    std::unique_ptr<Platform> ownedPlatform_;  // first: ends after everything that may use it
    int screenW_, screenH_;
    int targetFrameRate_ = 60;
    bool neverSleep_ = false;
    bool reducedMotion_ = false;
    bool quitRequested_ = false;
    Platform nullPlatform_;
    Platform* platform_ = &nullPlatform_;

    double time_ = 0;
    double delta_ = 0;
    double fixedAccumulator_ = 0;
    std::uint64_t frame_ = 0;
    Phase phase_ = Phase::Outside;

    std::vector<std::shared_ptr<GameObject>> roots_;
    std::vector<std::shared_ptr<GameObject>> templateRoots_;
    std::vector<std::weak_ptr<Component>> components_;  // creation order
    // Those with a per-frame step, in order; the pointer is good while the reference holds.
    struct Stepper {
        std::weak_ptr<Component> life;
        Component* c;
    };
    // One list a step (fixed, update, late), so a pass reads only those that take it.
    std::array<std::vector<Stepper>, 3> steppers_;
    // The component a frame step is calling, and what keeps it if it is destroyed meanwhile.
    Component* stepping_ = nullptr;
    std::vector<std::shared_ptr<GameObject>> keptForStep_;
    bool sweepComponents_ = false;
    std::vector<std::weak_ptr<Component>> pendingAwake_;  // may be destroyed before they wake
    std::vector<std::weak_ptr<Component>> pendingStart_;
    bool startsMayRun_ = false;  // something woke or changed activity since the last pass
    // The snapshots of RefreshActive's walk.
    std::vector<std::shared_ptr<GameObject>> walkChildren_;
    std::vector<std::weak_ptr<GameObject>> destroyQueue_;
    int awakeSuspend_ = 0;

    std::vector<std::shared_ptr<StageLoad>> pendingLoads_;
    std::deque<InputEvent> input_;
    std::vector<std::weak_ptr<Component>> keyListeners_;
    bool frameRequested_ = false;
    double frameDueBy_ = std::numeric_limits<double>::infinity();
    std::vector<std::function<void()>> afterFirstFrame_;
    std::function<void(const DrawList&)> drawCallback_;

    TweenEngine tweens_;
    Scheduler scheduler_;
    Resources resources_{*this};
    Random random_;
    std::unique_ptr<KeyValueStore> prefs_ = std::make_unique<MemoryKeyValueStore>();
    std::unique_ptr<EventSystem> events_;
    std::unique_ptr<DataFiles> files_ = std::make_unique<MemoryDataFiles>();
    std::shared_ptr<MainThreadQueue> mainQueue_ = std::make_shared<MainThreadQueue>();
    SystemClock systemClock_;
    std::unique_ptr<HttpClient> failingHttp_;
    // One small number per class, the same in every runtime, given when the class is first
    // asked for: the registry is a list read by it.
    static std::size_t NextRegistryKey();
    template <class T>
    static std::size_t KeyOf() {
        static const std::size_t key = NextRegistryKey();
        return key;
    }
    struct Entry {
        Ref<Component> component;
        std::shared_ptr<void> held;
        void* object = nullptr;
    };
    Entry& EntryOf(std::size_t key);
    const Entry* FindEntry(std::size_t key) const {
        return key < registry_.size() ? &registry_[key] : nullptr;
    }
    std::vector<Entry> registry_;
};

}  // namespace engine
