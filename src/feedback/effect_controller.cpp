#include "feedback/effect_controller.h"

#include "engine/tween_shortcuts.h"
#include "game/block.h"

namespace {
// A throw-away copy of a cell's fill, placed exactly where the fill is on screen.
engine::Image* CopyFill(BaseController& owner, Block* block, engine::GameObject* parent) {
    engine::Image* fill = block->ImageBlock.get();
    engine::Image* copy = owner.CreateImage(fill->sprite(), parent);
    copy->raycastTarget = false;
    copy->transform().SetSize(fill->transform().Size());
    copy->transform().SetLocalScale({1, 1, 1});
    copy->transform().SetPosition(fill->transform().position());
    return copy;
}
}  // namespace

void EffectController::StartRemoveEffect(Block* block, float delayTime,
                                         engine::GameObject* parrent) {
    if (!block || !parrent) return;
    engine::Image* copy = CopyFill(*this, block, parrent);
    engine::GameObject* obj = copy->gameObject();
    engine::Ref<engine::GameObject> ref = obj;
    engine::tw::Sequence(gameObject())
        .AppendInterval(delayTime)
        .Append(engine::tw::Scale(obj, 1.08f, 0.1f))
        .Append(engine::tw::Scale(obj, 0.4f, 0.125f).SetEase(engine::Ease::Linear))
        .SetEase(engine::Ease::Linear)
        .OnComplete([ref] {
            if (auto* o = ref.get()) o->runtime().Destroy(o);
        });
}

void EffectController::GameOverEffect(const std::vector<Block*>& blocks) {
    auto& rnd = runtime().random();
    for (Block* block : blocks) {
        if (!block) continue;
        if (!block->IsSet) {
            block->Reset();
            continue;
        }
        block->Reset();
        engine::Image* copy = CopyFill(*this, block, gameObject());
        engine::GameObject* obj = copy->gameObject();
        float timeMove = 0.5f + rnd.Range(0.f, 0.5f);
        float wait = rnd.Range(0.f, 0.5f);
        float angle = static_cast<float>(rnd.Range(0, 360));
        float y = obj->transform().localPosition().y;
        engine::Ref<engine::GameObject> ref = obj;
        engine::tw::Sequence(gameObject())
            .AppendInterval(wait)
            .Append(engine::tw::LocalRotate(obj, angle, timeMove))
            .Join(engine::tw::LocalMoveY(obj, y - 1200, timeMove).SetEase(engine::Ease::Linear))
            .AppendInterval(timeMove)
            .OnComplete([ref] {
                if (auto* o = ref.get()) o->runtime().Destroy(o);
            });
    }
}
