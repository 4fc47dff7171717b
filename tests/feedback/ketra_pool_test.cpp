/*
 * Checks a pool that hands out clones of a template object and takes them back for reuse. Spawn
 * gives out the clone handed back last, or makes a new numbered one, and puts it active under the
 * given parent. Preload makes clones ahead of time, and Despawn stops a clone's tweens and stacks
 * it again. Each clone carries a PoolMember pointing at its pool, through which the tests read the
 * stack and the next number. Every test builds its own Scene, so no pool carries over.
 */
#include "feedback/ketra_pool.h"

#include <gtest/gtest.h>

#include "../support/frames.h"
#include "engine/tween_shortcuts.h"

namespace {

using testsupport::Frames;
using testsupport::kFrame;

// The runtime comes first because the initializers after it call it, and because members are
// destroyed in reverse order. The objects are created through the runtime and held here as plain
// pointers. The Image on the template lets a test see that clones carry its components.
struct Scene {
    engine::Runtime rt;
    engine::GameObject* tmpl = rt.CreateObject("Flake");
    engine::GameObject* a = rt.CreateObject("A");
    engine::GameObject* b = rt.CreateObject("B");
    Scene() { tmpl->AddComponent<engine::Image>(); }
};

TEST(KetraPool, FirstSpawnCreatesThePoolAndCloneOne) {
    Scene s;
    engine::GameObject* o = KetraPool::Spawn(s.tmpl, s.a);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->name, "Flake (1)");
    EXPECT_EQ(o->parent(), s.a);
    EXPECT_TRUE(o->activeSelf());
    EXPECT_NE(o->GetComponent<engine::Image>(), nullptr);
    auto* member = o->GetComponent<KetraPool::PoolMember>();
    ASSERT_NE(member, nullptr);
    ASSERT_TRUE(member->myPool);
    EXPECT_EQ(member->myPool->template_.get(), s.tmpl);
    // Numbering starts at 1 and clone one has taken that, so the next clone would be number 2.
    EXPECT_EQ(member->myPool->nextId, 2);
    EXPECT_EQ(member->myPool->inactive.capacity(),
              static_cast<std::size_t>(KetraPool::DEFAULT_POOL_SIZE));
}

TEST(KetraPool, PreloadFiveThenSpawnGivesCloneFiveUnderTheNewParent) {
    Scene s;
    KetraPool::Preload(s.tmpl, s.a, 5);
    ASSERT_EQ(s.a->children().size(), 5u);
    for (auto& c : s.a->children()) EXPECT_FALSE(c->activeSelf());
    engine::GameObject* o = KetraPool::Spawn(s.tmpl, s.b);
    EXPECT_EQ(o->name, "Flake (5)");
    EXPECT_TRUE(o->activeSelf());
    EXPECT_EQ(o->parent(), s.b);
    EXPECT_EQ(s.a->children().size(), 4u);
    // Last in, first out: the next one is clone 4, and handing one back gives it out next.
    EXPECT_EQ(KetraPool::Spawn(s.tmpl, s.b)->name, "Flake (4)");
    KetraPool::Despawn(o);
    EXPECT_EQ(KetraPool::Spawn(s.tmpl, s.a), o);
}

TEST(KetraPool, SpawnKeepsLocalValuesNotTheWorldPlacement) {
    Scene s;
    // The scale of 2 and the offset of 100 make local and world values differ. Local x 10 under
    // this parent gives world x 100 + 2 * 10 = 120, while keeping the world placement would have
    // changed the local position.
    s.b->transform().SetLocalScale({2, 2, 1});
    s.b->transform().SetLocalPosition({100, 50, 0});
    engine::GameObject* o = KetraPool::Spawn(s.tmpl, s.a);
    o->transform().SetLocalPosition({10, 20, 0});
    KetraPool::Despawn(o);
    ASSERT_EQ(KetraPool::Spawn(s.tmpl, s.b), o);
    EXPECT_EQ(o->transform().localPosition(), engine::Vec3(10, 20, 0));
    EXPECT_FLOAT_EQ(o->transform().position().x, 120);
}

TEST(KetraPool, DespawnOfAnObjectNoPoolMadeDestroysIt) {
    Scene s;
    engine::ObjRef foreign = s.rt.CreateObject("Foreign", s.a);
    KetraPool::Despawn(foreign.get());
    // Destruction takes effect in the runtime's frame, so the reference is tested only after one
    // has run.
    s.rt.Frame(kFrame);
    EXPECT_FALSE(foreign);
    KetraPool::Despawn(nullptr);
}

TEST(KetraPool, ACloneDestroyedWithItsParentIsSkipped) {
    Scene s;
    engine::GameObject* underA = KetraPool::Spawn(s.tmpl, s.a);
    engine::GameObject* underB = KetraPool::Spawn(s.tmpl, s.b);
    KetraPool::Despawn(underB);
    KetraPool::Despawn(underA);  // on top of the stack
    s.rt.Destroy(s.a);
    EXPECT_EQ(KetraPool::Spawn(s.tmpl, s.b), underB);  // already marked: skipped at once
    s.rt.Frame(kFrame);
    engine::GameObject* fresh = KetraPool::Spawn(s.tmpl, s.b);
    // Numbers 1 and 2 went to the two clones above and are not reused, although clone 1 is gone.
    EXPECT_EQ(fresh->name, "Flake (3)");
    EXPECT_EQ(fresh->parent(), s.b);
}

TEST(KetraPool, DespawnStopsAMovingTweenWhereItStands) {
    Scene s;
    engine::GameObject* o = KetraPool::Spawn(s.tmpl, s.a);
    engine::GameObject* child = s.rt.CreateObject("Child", o);
    bool completed = false;
    // Linear easing makes the halfway values easy to state: about 300 of 600 units and 45 of 90
    // degrees after 30 frames. The child has its own tween to show that Despawn reaches below the
    // clone itself.
    engine::tw::LocalMoveY(o, 600, 1).SetEase(engine::Ease::Linear).OnComplete([&] {
        completed = true;
    });
    engine::tw::LocalRotate(child, 90, 1).SetEase(engine::Ease::Linear);
    Frames(s.rt, 30);
    KetraPool::Despawn(o);
    // Read after Despawn and compared exactly 60 frames later, so even one more tween step would
    // fail the test.
    float y = o->transform().localPosition().y;
    float angle = child->transform().localRotation();
    EXPECT_NEAR(y, 300, 15);
    EXPECT_NEAR(angle, 45, 3);
    Frames(s.rt, 60);
    EXPECT_FALSE(completed);
    EXPECT_EQ(o->transform().localPosition().y, y);
    EXPECT_EQ(child->transform().localRotation(), angle);
    EXPECT_EQ(s.rt.tweens().ActiveCount(), 0);
}

TEST(KetraPool, HandingBackTwiceStacksTheObjectOnce) {
    Scene s;
    engine::GameObject* o = KetraPool::Spawn(s.tmpl, s.a);
    KetraPool::Despawn(o);
    KetraPool::Despawn(o);
    auto& pool = *o->GetComponent<KetraPool::PoolMember>()->myPool;
    EXPECT_EQ(pool.inactive.size(), 1u);
    engine::GameObject* first = KetraPool::Spawn(s.tmpl, s.a);
    engine::GameObject* second = KetraPool::Spawn(s.tmpl, s.a);
    EXPECT_EQ(first, o);
    EXPECT_NE(second, o);
    EXPECT_EQ(second->name, "Flake (2)");
    // Once out again it can be handed back again.
    KetraPool::Despawn(first);
    EXPECT_EQ(pool.inactive.size(), 1u);
}

TEST(KetraPool, TwoTemplatesNeverShareAPool) {
    Scene s;
    engine::GameObject* other = s.rt.CreateObject("Flake");
    engine::GameObject* x = KetraPool::Spawn(s.tmpl, s.a);
    engine::GameObject* y = KetraPool::Spawn(other, s.a);
    EXPECT_EQ(x->name, "Flake (1)");
    EXPECT_EQ(y->name, "Flake (1)");
    KetraPool::Despawn(x);
    // With x waiting in the first pool, a pool found by name would return it here, since both
    // templates are called "Flake".
    EXPECT_NE(KetraPool::Spawn(other, s.a), x);
}

TEST(KetraPool, ANewTemplateGetsAFreshPoolAfterTheOldOneIsDestroyed) {
    // The same address may come back for a new object; the pool must not.
    for (int round = 0; round < 3; ++round) {
        Scene s;
        KetraPool::Preload(s.tmpl, s.a, 2);
        EXPECT_EQ(KetraPool::Spawn(s.tmpl, s.b)->name, "Flake (2)");
    }
}

TEST(KetraPool, InitAndPreloadWithoutTemplateDoNothing) {
    Scene s;
    KetraPool::Init(nullptr, 4);
    KetraPool::Preload(nullptr, s.a, 4);
    EXPECT_EQ(s.rt.Find<KetraPool::Pools>(), nullptr) << "no pool was made";
    EXPECT_TRUE(s.a->children().empty());
}

}  // namespace
