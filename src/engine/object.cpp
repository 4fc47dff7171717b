/*
 * Places objects in a tree and keeps their world matrices and sizes cached, computing them only
 * when read. Setters compare first, then mark caches dirty down the tree; LocalToWorld and Size
 * climb to the parent, refresh what is dirty there and then themselves. Components reach the
 * runtime through their owning object, which also holds them and its children by shared pointer
 * while the parent link is a plain pointer. Changes to the active flag, the enabled flag or the
 * parent end in Runtime::RefreshActive, so that call comes after the new state is in place.
 */
#include "engine/object.h"

#include <algorithm>
#include <iterator>

#include "engine/runtime.h"

namespace engine {

namespace {
std::uint64_t g_worldRecomputations = 0;
}  // namespace

// --- RectTransform ---------------------------------------------------------------------------

std::uint64_t RectTransform::worldRecomputations() { return g_worldRecomputations; }

// Stopping early is sound because LocalToWorld cleans the parent before the object itself, so a
// clean matrix cannot sit below a dirty one. Code that cleans a matrix without its ancestors would
// break this.
void RectTransform::MarkWorldDirty() {
    if (worldDirty_) return;
    worldDirty_ = true;
    MarkChildrenDirty();
}

void RectTransform::MarkChildrenDirty() {
    for (auto& ch : owner_->children_) ch->transform_.MarkWorldDirty();
}

void RectTransform::MarkSizeDirty() {
    if (sizeDirty_) return;
    sizeDirty_ = true;
    for (auto& ch : owner_->children_) ch->transform_.MarkSizeDirty();
}

RectTransform* RectTransform::parent() const {
    return owner_->parent() ? &owner_->parent()->transform() : nullptr;
}

void RectTransform::SetAnchors(Vec2 min, Vec2 max) {
    if (anchorMin_ == min && anchorMax_ == max) return;
    anchorMin_ = min;
    anchorMax_ = max;
    MarkWorldDirty();
    MarkSizeDirty();
}
// The size does not depend on the pivot, so only matrices are marked. The children's change too,
// since their anchor reference starts from this rectangle's RectMin.
void RectTransform::SetPivot(Vec2 p) {
    if (pivot_ == p) return;
    pivot_ = p;
    MarkWorldDirty();
}
void RectTransform::SetAnchoredPosition(Vec2 p) {
    if (anchored_ == p) return;
    anchored_ = p;
    MarkWorldDirty();
}
void RectTransform::SetSizeDelta(Vec2 s) {
    if (sizeDelta_ == s) return;
    sizeDelta_ = s;
    // The object's own matrix does not depend on its size.
    MarkChildrenDirty();
    MarkSizeDirty();
}

// Each axis is the parent's size times the anchor span, plus the size delta. With a parent 200
// wide, anchors 0 to 1 and a delta of -20 the width is 180; with equal anchors the delta alone is
// the size. Without a parent the parent's size counts as zero.
Vec2 RectTransform::Size() const {
    if (sizeDirty_) {
        Vec2 parentSize = parent() ? parent()->Size() : Vec2{0, 0};
        size_ = {parentSize.x * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x,
                 parentSize.y * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y};
        sizeDirty_ = false;
    }
    return size_;
}

void RectTransform::SetSize(Vec2 size) {
    Vec2 parentSize = parent() ? parent()->Size() : Vec2{0, 0};
    SetSizeDelta({size.x - parentSize.x * (anchorMax_.x - anchorMin_.x),
                  size.y - parentSize.y * (anchorMax_.y - anchorMin_.y)});
}

Vec2 RectTransform::RectMin() const {
    Vec2 s = Size();
    return {-pivot_.x * s.x, -pivot_.y * s.y};
}

// The point of the parent's rectangle, relative to the parent's pivot, that the anchored
// position is measured from.
Vec2 RectTransform::AnchorReference() const {
    RectTransform* p = parent();
    if (!p) return {0, 0};
    Vec2 ps = p->Size();
    Vec2 pmin = p->RectMin();
    // With stretched anchors the pivot picks the point between them: anchors 0 to 1 and pivot 0.5
    // give 0.5, which is 100 units from the left edge of a parent 200 wide.
    Vec2 a{Lerp(anchorMin_.x, anchorMax_.x, pivot_.x), Lerp(anchorMin_.y, anchorMax_.y, pivot_.y)};
    return {pmin.x + ps.x * a.x, pmin.y + ps.y * a.y};
}

Vec3 RectTransform::localPosition() const {
    Vec2 r = AnchorReference();
    return {r.x + anchored_.x, r.y + anchored_.y, z_};
}

void RectTransform::SetLocalPosition(Vec3 p) {
    Vec2 r = AnchorReference();
    Vec2 anchored{p.x - r.x, p.y - r.y};
    if (anchored_ == anchored && z_ == p.z) return;
    anchored_ = anchored;
    z_ = p.z;
    MarkWorldDirty();
}

void RectTransform::SetLocalRotation(float degrees) {
    if (rotation_ == degrees) return;
    rotation_ = degrees;
    MarkWorldDirty();
}

void RectTransform::SetLocalScale(Vec3 s) {
    if (scale_ == s) return;
    scale_ = s;
    MarkWorldDirty();
}

Affine RectTransform::LocalToParent() const {
    Vec3 lp = localPosition();
    return Affine::Trs({lp.x, lp.y}, rotation_, {scale_.x, scale_.y});
}

// The reference is to the cache itself, so a later recomputation changes what it shows; copy it to
// keep a matrix across a move, as SetParent does.
const Affine& RectTransform::LocalToWorld() const {
    if (worldDirty_) {
        RectTransform* p = parent();
        world_ = p ? p->LocalToWorld() * LocalToParent() : LocalToParent();
        worldDirty_ = false;
        ++g_worldRecomputations;
    }
    return world_;
}

Vec3 RectTransform::position() const {
    const Affine& m = LocalToWorld();
    return {m.tx, m.ty, z_};
}

// Only x and y go through the parent's inverse matrix. z is stored as given, and position()
// returns it without adding the parents' z.
void RectTransform::SetPosition(Vec3 p) {
    RectTransform* par = parent();
    Vec2 local = par ? par->WorldToLocal().Apply({p.x, p.y}) : Vec2{p.x, p.y};
    SetLocalPosition({local.x, local.y, p.z});
}

float RectTransform::rotation() const { return LocalToWorld().Rotation(); }

void RectTransform::SetRotation(float degrees) {
    RectTransform* par = parent();
    SetLocalRotation(par ? degrees - par->rotation() : degrees);
}

Vec2 RectTransform::lossyScale() const { return LocalToWorld().Scale(); }

void RectTransform::CopyValuesFrom(const RectTransform& o) {
    anchorMin_ = o.anchorMin_;
    anchorMax_ = o.anchorMax_;
    pivot_ = o.pivot_;
    anchored_ = o.anchored_;
    sizeDelta_ = o.sizeDelta_;
    z_ = o.z_;
    rotation_ = o.rotation_;
    scale_ = o.scale_;
    MarkWorldDirty();
    MarkSizeDirty();
}

// --- Component -------------------------------------------------------------------------------

Component::~Component() = default;

RectTransform& Component::transform() const { return owner_->transform(); }
Runtime& Component::runtime() const { return owner_->runtime(); }

// Before Attach there is no owner, so only the flag is stored.
void Component::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (owner_) owner_->runtime().RefreshActive(owner_);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroyed_ && owner_ && owner_->activeInHierarchy();
}

RoutineId Component::StartCoroutine(Routine routine) {
    // Like an inactive object, a copy being built cannot run routines yet.
    if (!owner_ || !owner_->activeInHierarchy() || destroyed_) return 0;
    Runtime& rt = owner_->runtime();
    return rt.scheduler().Start(this, std::move(routine), rt.frameCount(), rt.time(),
                                rt.inEndOfFrame());
}

void Component::StopCoroutine(RoutineId id) {
    if (owner_) owner_->runtime().scheduler().Stop(id);
}

void Component::StopAllCoroutines() {
    if (owner_) owner_->runtime().scheduler().StopAll(this);
}

// --- GameObject ------------------------------------------------------------------------------

GameObject::GameObject(std::string n, Runtime* rt, bool inScene)
    : name(std::move(n)), runtime_(rt), inScene_(inScene) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void GameObject::SetActive(bool on) {
    if (active_ == on) return;
    active_ = on;
    runtime_->RefreshActive(this);
}

GameObject* GameObject::root() {
    GameObject* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

GameObject* GameObject::AddChild(std::string childName) {
    auto child = std::make_shared<GameObject>(std::move(childName), runtime_, inScene_);
    child->parent_ = this;
    children_.push_back(child);
    return child.get();
}

void GameObject::DetachFromParent() {
    // The parent's list may hold the last reference; this one keeps the object alive while its own
    // members are still being written.
    auto self = shared_from_this();
    if (parent_) {
        auto& v = parent_->children_;
        v.erase(std::remove(v.begin(), v.end(), self), v.end());
    } else {
        runtime_->DetachRoot(this);
    }
    parent_ = nullptr;
    // Whatever parent comes next, the matrices and sizes below must follow it.
    transform_.MarkWorldDirty();
    transform_.MarkSizeDirty();
}

void GameObject::SetParent(GameObject* newParent, bool worldPositionStays) {
    if (newParent == parent_ || newParent == this) return;
    for (GameObject* p = newParent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // Taken before detaching, while the old parent still defines where the object is.
    Affine world = transform_.LocalToWorld();
    auto self = shared_from_this();
    DetachFromParent();
    if (newParent) {
        parent_ = newParent;
        newParent->children_.push_back(self);
    } else {
        runtime_->AttachRoot(self);
    }
    if (worldPositionStays) {
        Affine parentWorld = newParent ? newParent->transform_.LocalToWorld() : Affine{};
        // Solves parentWorld * local = world. With an unrotated parent at x 100 and scale 2, a
        // world x of 300 becomes a local x of 100.
        Affine local = parentWorld.Inverse() * world;
        Vec2 s = local.Scale();
        // Scale and rotation can be written directly because DetachFromParent has already marked
        // the matrix dirty. SetLocalPosition then works out the anchored offset against the new
        // parent's rectangle.
        transform_.scale_ = {s.x, s.y, transform_.scale_.z};
        transform_.rotation_ = local.Rotation();
        transform_.SetLocalPosition({local.tx, local.ty, transform_.z_});
    }
    runtime_->RefreshActive(this);
}

void GameObject::MoveInSiblings(bool toEnd) {
    auto& v = parent_ ? parent_->children_ : runtime_->roots_;
    auto self = [this](const auto& c) { return c.get() == this; };
    // Turned into place: the others keep their order and no reference count changes. Looked for
    // from the end it goes to, so an object near it (one moved there lately) costs little.
    if (toEnd) {
        auto it = std::find_if(v.rbegin(), v.rend(), self);
        // A reverse iterator's base is one past the element found, hence the prev. Moving b in a,
        // b, c, d rotates the range from b on and gives a, c, d, b.
        if (it != v.rend()) std::rotate(std::prev(it.base()), it.base(), v.end());
    } else {
        auto it = std::find_if(v.begin(), v.end(), self);
        if (it != v.end()) std::rotate(v.begin(), it, it + 1);
    }
}

void GameObject::SetAsLastSibling() { MoveInSiblings(true); }

// With children a, b, c, d and the list c, a, c, the marks are a = 2 and c = 3, so b and d close
// up in front and the result is b, d, a, c. The marks must be zero between calls, as the count and
// the split both rely on it.
void GameObject::MoveChildrenToEnd(const std::vector<GameObject*>& last) {
    std::size_t marked = 0;
    for (std::size_t i = 0; i < last.size(); ++i)
        if (last[i] && last[i]->parent_ == this) {
            // Listed twice, it goes where its last move would put it.
            marked += last[i]->endOrder_ == 0;
            last[i]->endOrder_ = i + 1;
        }
    if (marked == 0) return;
    std::vector<std::shared_ptr<GameObject>> tail(last.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        std::shared_ptr<GameObject>& c = children_[i];
        if (c->endOrder_)
            tail[c->endOrder_ - 1] = std::move(c);
        else if (kept != i)
            children_[kept++] = std::move(c);
        else
            ++kept;
    }
    // Drops the slots emptied by the moves; the marked children now live only in `tail`, whose
    // unused places stay null.
    children_.resize(kept);
    for (auto& t : tail)
        if (t) {
            t->endOrder_ = 0;
            children_.push_back(std::move(t));
        }
}
void GameObject::SetAsFirstSibling() { MoveInSiblings(false); }

int GameObject::GetSiblingIndex() const {
    const auto& v = parent_ ? parent_->children_ : runtime_->roots_;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i].get() == this) return static_cast<int>(i);
    return -1;
}

// Takes one name per round, and the first child with that name wins; there is no going back to try
// a later sibling of the same name. "a/b" looks for a, then for b under it. A trailing slash or an
// empty path looks for a child with an empty name.
GameObject* GameObject::FindChild(const std::string& path) {
    GameObject* cur = this;
    std::size_t start = 0;
    while (cur && start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
        GameObject* next = nullptr;
        for (auto& c : cur->children_)
            if (c->name == part) {
                next = c.get();
                break;
            }
        cur = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return cur;
}

void GameObject::Attach(std::shared_ptr<Component> c) {
    // Set before the runtime is told, since the component's transform() and runtime() go through
    // the owner.
    c->owner_ = this;
    components_.push_back(c);
    runtime_->OnComponentAttached(c.get());
}

}  // namespace engine
