#pragma once
// Scene objects, their rect transforms and the components attached to them.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/math.h"
#include "engine/ref.h"

namespace engine {

class Runtime;
class Routine;
struct RoutineEntry;
using RoutineId = std::uint64_t;

class GameObject;
class DrawSink;
struct KeyEvent;

// Placement of an object in its parent's rectangle. Units are those of the parent; under a canvas
// they are layout units, at the top they are screen pixels (origin bottom left, y up).
class RectTransform {
  public:
    explicit RectTransform(GameObject* owner) : owner_(owner) {}

    GameObject* gameObject() const { return owner_; }
    RectTransform* parent() const;

    Vec2 anchorMin() const { return anchorMin_; }
    Vec2 anchorMax() const { return anchorMax_; }
    Vec2 pivot() const { return pivot_; }
    Vec2 anchoredPosition() const { return anchored_; }
    Vec2 sizeDelta() const { return sizeDelta_; }
    void SetAnchors(Vec2 min, Vec2 max);
    void SetAnchor(Vec2 both) { SetAnchors(both, both); }
    void SetPivot(Vec2 p);
    void SetAnchoredPosition(Vec2 p);
    void SetSizeDelta(Vec2 s);

    // The rectangle's size in local units, resolved against the parent's size and the anchors.
    Vec2 Size() const;
    void SetSize(Vec2 size);
    // Lower-left corner of the rectangle relative to the pivot.
    Vec2 RectMin() const;

    Vec3 localPosition() const;
    void SetLocalPosition(Vec3 p);
    float localRotation() const { return rotation_; }
    void SetLocalRotation(float degrees);
    Vec3 localScale() const { return scale_; }
    void SetLocalScale(Vec3 s);

    Vec3 position() const;  // world: screen pixels
    void SetPosition(Vec3 p);
    float rotation() const;  // world, degrees counter-clockwise
    void SetRotation(float degrees);
    Vec2 lossyScale() const;

    Affine LocalToParent() const;
    const Affine& LocalToWorld() const;
    Affine WorldToLocal() const { return LocalToWorld().Inverse(); }

    // Copies placement values, not the owner.
    void CopyValuesFrom(const RectTransform& o);

    // World matrices computed since the process started; a frame where nothing moved adds none.
    static std::uint64_t worldRecomputations();

  private:
    friend class GameObject;
    Vec2 AnchorReference() const;
    // This matrix and every one below it must be computed again.
    void MarkWorldDirty();
    // This size and every one below it: they are measured against the parents' sizes.
    void MarkSizeDirty();
    // Only the ones below: the children's anchors are measured in this rectangle.
    void MarkChildrenDirty();

    GameObject* owner_;
    Vec2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f};
    Vec2 anchored_{0, 0};
    Vec2 sizeDelta_{100, 100};
    float z_ = 0;
    float rotation_ = 0;
    Vec3 scale_{1, 1, 1};

    // A dirty matrix has only dirty ones below it, so marking can stop at the first dirty one.
    mutable Affine world_;
    mutable bool worldDirty_ = true;
    // The same for the size: drawing, layouts and placements ask for it many times a frame.
    mutable Vec2 size_;
    mutable bool sizeDirty_ = true;
};

class Component : public std::enable_shared_from_this<Component> {
  public:
    // The per-frame steps a class overrides; the frame loop visits a component only for those.
    enum Steps : unsigned { FIXED_UPDATE = 1, UPDATE = 2, LATE_UPDATE = 4, ALL_STEPS = 7 };

    Component() = default;
    // A copy gets the values of the original but none of its bookkeeping.
    Component(const Component& o)
        : std::enable_shared_from_this<Component>(), enabled_(o.enabled_), steps_(o.steps_) {}
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    GameObject* gameObject() const { return owner_; }
    RectTransform& transform() const;
    Runtime& runtime() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;

    // Lifecycle, called by the runtime.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}
    // A key press, for components that listen (Runtime::ListenForKeys); true when it was taken.
    virtual bool OnKeyDown(const KeyEvent& /*key*/) { return false; }

    // What this component puts on screen, in its object's space, once per draw list while it is
    // enabled on an active object. Nothing by default.
    virtual void EmitDraw(DrawSink& /*out*/) const {}

    // Resumable routines owned by this component; they stop when it is destroyed or its object
    // is deactivated. The first step runs inside this call.
    RoutineId StartCoroutine(Routine routine);
    void StopCoroutine(RoutineId id);
    void StopAllCoroutines();

    // Copying for templates and clones. Use ENGINE_COMPONENT(ClassName) in each concrete class.
    // The references a copy holds are pointed into the copied tree by the runtime (every Ref
    // copied is logged): no class lists its reference fields.
    virtual std::shared_ptr<Component> Clone() const = 0;

    bool awoken() const { return awoken_; }
    bool started() const { return started_; }
    unsigned steps() const { return steps_; }

  private:
    friend class GameObject;
    friend class Runtime;
    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    unsigned steps_ = ALL_STEPS;  // set from the class by AddComponent
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool live_ = false;  // OnEnable has run without a matching OnDisable
    bool destroyed_ = false;
};

#define ENGINE_COMPONENT(T)                                       \
  public:                                                         \
    std::shared_ptr<::engine::Component> Clone() const override { \
        return std::make_shared<T>(*this);                        \
    }                                                             \
                                                                  \
  private:

class GameObject : public std::enable_shared_from_this<GameObject> {
  public:
    // Use Runtime::CreateObject, GameObject::AddChild or Runtime::CreateTemplateRoot.
    GameObject(std::string name, Runtime* runtime, bool inScene);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    std::string name;

    RectTransform& transform() { return transform_; }
    const RectTransform& transform() const { return transform_; }
    Runtime& runtime() const { return *runtime_; }

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool on);

    // Template objects live outside the scene: they never wake, update or draw.
    bool inScene() const { return inScene_; }
    bool destroyed() const { return destroyed_; }

    GameObject* parent() const { return parent_; }
    GameObject* root();
    const std::vector<std::shared_ptr<GameObject>>& children() const { return children_; }
    GameObject* AddChild(std::string childName);
    // Null parent moves the object to the top of its space.
    void SetParent(GameObject* newParent, bool worldPositionStays = true);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    // The same as SetAsLastSibling on each of `last` in turn, in one pass over the children: those
    // of them that are children of this object end up at its end, in that order, the others keeping
    // theirs.
    void MoveChildrenToEnd(const std::vector<GameObject*>& last);
    int GetSiblingIndex() const;
    GameObject* FindChild(const std::string& path);  // "a/b/c", direct names only

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto c = std::make_shared<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        c->steps_ = StepsOf<T>();
        Attach(std::move(c));
        return raw;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
        return nullptr;
    }
    // Depth first, this object first.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& ch : children_)
            if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const GameObject* o = this; o; o = o->parent_)
            if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

  private:
    friend class Runtime;
    friend class RectTransform;
    // A step still declared by Component itself is the empty default.
    template <class T>
    static constexpr unsigned StepsOf() {
        using Step = void (Component::*)();
        unsigned steps = 0;
        if (!requires { requires std::is_same_v<decltype(&T::FixedUpdate), Step>; })
            steps |= Component::FIXED_UPDATE;
        if (!requires { requires std::is_same_v<decltype(&T::Update), Step>; })
            steps |= Component::UPDATE;
        if (!requires { requires std::is_same_v<decltype(&T::LateUpdate), Step>; })
            steps |= Component::LATE_UPDATE;
        return steps;
    }
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) out.push_back(t);
        for (auto& ch : children_) ch->CollectInChildren<T>(out, includeInactive);
    }
    void Attach(std::shared_ptr<Component> c);
    void DetachFromParent();
    void MoveInSiblings(bool toEnd);

    Runtime* runtime_;
    bool inScene_;
    bool active_ = true;
    bool destroyed_ = false;
    bool survive_ = false;
    std::size_t endOrder_ = 0;  // MoveChildrenToEnd's mark: 1 + the place in its list
    GameObject* parent_ = nullptr;
    std::vector<std::shared_ptr<GameObject>> children_;
    std::vector<std::shared_ptr<Component>> components_;
    RectTransform transform_{this};
};

template <class T>
T* Component::GetComponent() const {
    return owner_ ? owner_->GetComponent<T>() : nullptr;
}

}  // namespace engine
