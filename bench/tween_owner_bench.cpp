// What owning costs a frame of tweens: each step asks whether its owner, six levels deep, still
// stands.
#include <benchmark/benchmark.h>

#include "engine/runtime.h"
#include "engine/tween_shortcuts.h"

namespace {

void BM_TwoHundredOwnedTweens(benchmark::State& state) {
    engine::Runtime rt;
    engine::GameObject* parent = rt.CreateObject("root");
    for (int depth = 0; depth < 5; ++depth) parent = parent->AddChild("level");
    for (int i = 0; i < 200; ++i) engine::tw::LocalRotate(parent->AddChild("o"), 90.f, 1e6f);
    // A destruction elsewhere every frame makes every tween look at its ancestors again.
    const bool destroying = state.range(0) != 0;
    for (auto _ : state) {
        if (destroying) rt.DestroyImmediate(rt.CreateObject("gone"));
        rt.tweens().Update(1.f / 60);
    }
}
BENCHMARK(BM_TwoHundredOwnedTweens)->Arg(0)->Arg(1);

}  // namespace
