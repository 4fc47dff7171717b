#pragma once
// Reusable copies of scene objects, one pool per template, so that effects which keep dropping
// and replacing objects (the falling flakes) create none in their steady state.
#include <map>
#include <memory>
#include <vector>

#include "engine/runtime.h"

class KetraPool {
public:
    static constexpr int DEFAULT_POOL_SIZE = 3;

    class Pool;

    // Marks an instance as belonging to a pool for its whole life.
    class PoolMember : public engine::Component {
        ENGINE_COMPONENT(PoolMember)
    public:
        PoolMember() = default;
        // A copy of a stacked instance is not in any stack.
        PoolMember(const PoolMember& o) : engine::Component(o), myPool(o.myPool) {}

        std::shared_ptr<Pool> myPool;

    private:
        friend class Pool;
        bool inStack_ = false;
    };

    class Pool {
    public:
        Pool(engine::GameObject* template_, int initialQty);

        int nextId = 1;
        std::vector<engine::ObjRef> inactive;  // a stack: the back is the top
        engine::ObjRef template_;

        // The last instance handed back, or a new clone when none is left.
        engine::GameObject* Spawn(engine::GameObject* parent);
        void Despawn(engine::GameObject* obj);

    private:
        friend class KetraPool;
        std::weak_ptr<Pool> self_;
    };

    // Keyed by the template's identity: a pool never outlives its key's control block, so a new
    // template can never take over the pool of a destroyed one that lived at the same address.
    using PoolMap = std::map<std::weak_ptr<const engine::GameObject>, std::shared_ptr<Pool>,
                             std::owner_less<>>;
    // The pools of one runtime, kept in its registry from the first pool on.
    struct Pools {
        PoolMap map;
    };

    KetraPool() = delete;

    static void Init(engine::GameObject* template_, int qty);
    static void Preload(engine::GameObject* template_, engine::GameObject* parent, int qty);
    static engine::GameObject* Spawn(engine::GameObject* template_, engine::GameObject* parent);
    static void Despawn(engine::GameObject* obj);

private:
    static std::shared_ptr<Pool> Find(engine::GameObject* template_);
    static PoolMap* MapOf(engine::Runtime& rt, bool make);
};
