#include "feedback/ketra_pool.h"

#include <string>

#include "engine/tween_shortcuts.h"

namespace {
// Left running, a tween would keep moving an object that sits in a stack, or finish later and
// act on whoever took the object next.
void StopTweens(engine::GameObject* o) {
    engine::tw::KillAllOf(o, false);
    for (auto& child : o->children()) StopTweens(child.get());
}

// Destroyed, or going at the end of this frame with an ancestor.
bool Gone(const engine::GameObject* o) {
    for (; o; o = o->parent())
        if (o->destroyed()) return true;
    return false;
}
}  // namespace

KetraPool::Pool::Pool(engine::GameObject* tmpl, int initialQty) : template_(tmpl) {
    if (initialQty > 0) inactive.reserve(static_cast<std::size_t>(initialQty));
}

engine::GameObject* KetraPool::Pool::Spawn(engine::GameObject* parent) {
    engine::GameObject* obj = nullptr;
    while (!obj && !inactive.empty()) {
        engine::GameObject* top = inactive.back().get();
        inactive.pop_back();
        if (top && !Gone(top)) obj = top;
    }
    if (!obj) {
        engine::GameObject* tmpl = template_.get();
        if (!tmpl) return nullptr;
        obj = tmpl->runtime().Instantiate(tmpl, parent, false);
        obj->name = tmpl->name + " (" + std::to_string(nextId) + ")";
        ++nextId;
        // A template that is itself a pooled instance hands its member on in the copy.
        auto* member = obj->GetComponent<PoolMember>();
        if (!member) member = obj->AddComponent<PoolMember>();
        member->myPool = self_.lock();
    }
    if (auto* member = obj->GetComponent<PoolMember>()) member->inStack_ = false;
    obj->SetActive(true);
    obj->SetParent(parent, false);
    return obj;
}

void KetraPool::Pool::Despawn(engine::GameObject* obj) {
    auto* member = obj->GetComponent<PoolMember>();
    // Handed back twice, it would sit twice in the stack and go out to two owners.
    if (member && member->inStack_) return;
    obj->SetActive(false);
    StopTweens(obj);
    inactive.emplace_back(obj);
    if (member) member->inStack_ = true;
}

KetraPool::PoolMap* KetraPool::MapOf(engine::Runtime& rt, bool make) {
    if (Pools* p = rt.Find<Pools>()) return &p->map;
    return make ? &rt.Keep(std::make_shared<Pools>()).map : nullptr;
}

std::shared_ptr<KetraPool::Pool> KetraPool::Find(engine::GameObject* tmpl) {
    PoolMap* pools = tmpl ? MapOf(tmpl->runtime(), false) : nullptr;
    if (!pools) return nullptr;
    auto it = pools->find(tmpl->weak_from_this());
    return it == pools->end() ? nullptr : it->second;
}

void KetraPool::Init(engine::GameObject* tmpl, int qty) {
    if (!tmpl || Find(tmpl)) return;
    PoolMap& pools = *MapOf(tmpl->runtime(), true);
    // A destroyed template's pool can never be asked for again; its instances keep it alive
    // as long as they need it.
    std::erase_if(pools, [](const auto& entry) { return entry.first.expired(); });
    auto pool = std::make_shared<Pool>(tmpl, qty);
    pool->self_ = pool;
    pools.emplace(tmpl->weak_from_this(), std::move(pool));
}

void KetraPool::Preload(engine::GameObject* tmpl, engine::GameObject* parent, int qty) {
    if (!tmpl) return;
    Init(tmpl, qty);
    std::vector<engine::GameObject*> spawned;
    for (int i = 0; i < qty; ++i)
        if (engine::GameObject* o = Spawn(tmpl, parent)) spawned.push_back(o);
    for (engine::GameObject* o : spawned) Despawn(o);
}

engine::GameObject* KetraPool::Spawn(engine::GameObject* tmpl, engine::GameObject* parent) {
    if (!tmpl) return nullptr;
    Init(tmpl, DEFAULT_POOL_SIZE);
    return Find(tmpl)->Spawn(parent);
}

void KetraPool::Despawn(engine::GameObject* obj) {
    if (!obj) return;
    auto* member = obj->GetComponent<PoolMember>();
    if (member && member->myPool)
        member->myPool->Despawn(obj);
    else
        obj->runtime().Destroy(obj);
}
