#pragma once
// Tweens of scene objects and views. Each one is keyed by what it animates (the object, or the
// view for colours) and owned by a scene object: destroying the owner kills the tween without
// completing it. Shortcuts are owned by the object they animate; numbers, floats and sequences
// by the object given (a sequence by the object whose component builds it). Each runs on the tween
// engine of the runtime its object lives in. A null object or view starts nothing and gives an
// empty handle.
#include <functional>

#include "engine/object.h"
#include "engine/tween.h"
#include "engine/views.h"

namespace engine::tw {

enum class RotateMode {
    Fast,           // the shortest way to the target angle
    FastBeyond360,  // numerically from the current angle to the target, full turns included
};

TweenHandle Move(GameObject* o, Vec3 to, float duration);  // world position
TweenHandle LocalMove(GameObject* o, Vec3 to, float duration);
TweenHandle LocalMoveX(GameObject* o, float to, float duration);
TweenHandle LocalMoveY(GameObject* o, float to, float duration);
TweenHandle Scale(GameObject* o, Vec3 to, float duration);
TweenHandle Scale(GameObject* o, float to, float duration);
TweenHandle Rotate(GameObject* o, float toZ, float duration, RotateMode mode = RotateMode::Fast);
TweenHandle LocalRotate(GameObject* o, float toZ, float duration,
                        RotateMode mode = RotateMode::Fast);
TweenHandle SizeDelta(GameObject* o, Vec2 to, float duration);
TweenHandle AnchorPos(GameObject* o, Vec2 to, float duration);
TweenHandle AnchorPosX(GameObject* o, float to, float duration);
TweenHandle Color(Graphic* g, engine::Color to, float duration);
TweenHandle Fade(Graphic* g, float alpha, float duration);
TweenHandle Number(GameObject* owner, std::function<int()> get, std::function<void(int)> set,
                   int to, float duration);
TweenHandle Float(GameObject* owner, std::function<float()> get, std::function<void(float)> set,
                  float to, float duration);
SequenceHandle Sequence(GameObject* owner);

// Kills the tweens of an object and of every view on it.
int KillAllOf(GameObject* o, bool complete = false);

}  // namespace engine::tw
