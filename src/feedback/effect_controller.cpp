#include "feedback/effect_controller.h"

#include "engine/tween_shortcuts.h"
#include "game/block.h"

namespace {
// Destroyed, or going at the end of this frame with an ancestor.
bool Gone(const engine::GameObject* o) {
    for (; o; o = o->parent())
        if (o->destroyed()) return true;
    return false;
}
}  // namespace

// A copy of a cell's fill placed exactly where the fill is on screen, drawn above what its
// parent held so far, as a new child would be.
int EffectController::TakeCopy(Block* block, engine::GameObject* parent) {
    engine::Image* fill = block->ImageBlock.get();
    if (!fill) return -1;
    int slot = -1;
    engine::Image* copy = nullptr;
    while (!_spare.empty() && !copy) {
        slot = _spare.back();
        _spare.pop_back();
        copy = _copies[static_cast<std::size_t>(slot)].get();
        if (copy && Gone(copy->gameObject())) copy = nullptr;
    }
    if (copy) {
        engine::GameObject* obj = copy->gameObject();
        obj->SetParent(parent, false);
        obj->SetAsLastSibling();
        copy->SetSprite(fill->sprite());
        copy->SetColor(engine::Color::White());
        obj->transform().SetLocalRotation(0);
        obj->SetActive(true);
    } else {
        copy = CreateImage(fill->sprite(), parent);
        copy->raycastTarget = false;
        if (slot < 0) {
            slot = static_cast<int>(_copies.size());
            _copies.emplace_back(copy);
        } else {
            _copies[static_cast<std::size_t>(slot)] = copy;
        }
    }
    copy->transform().SetSize(fill->transform().Size());
    copy->transform().SetLocalScale({1, 1, 1});
    copy->transform().SetPosition(fill->transform().position());
    return slot;
}

void EffectController::GiveBack(int slot) {
    if (engine::Image* copy = _copies[static_cast<std::size_t>(slot)].get())
        if (!Gone(copy->gameObject())) copy->gameObject()->SetActive(false);
    _spare.push_back(slot);
}

void EffectController::StartRemoveEffect(Block* block, float delayTime,
                                         engine::GameObject* parrent) {
    if (!block || !parrent) return;
    const int slot = TakeCopy(block, parrent);
    if (slot < 0) return;
    engine::GameObject* obj = _copies[static_cast<std::size_t>(slot)]->gameObject();
    // The sequence is this component's: the callback cannot outlive it.
    engine::tw::Sequence(gameObject())
        .AppendInterval(delayTime)
        .Append(engine::tw::Scale(obj, 1.08f, 0.1f))
        .Append(engine::tw::Scale(obj, 0.4f, 0.125f).SetEase(engine::Ease::Linear))
        .SetEase(engine::Ease::Linear)
        .OnComplete([this, slot] { GiveBack(slot); });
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
        const int slot = TakeCopy(block, gameObject());
        if (slot < 0) continue;
        engine::GameObject* obj = _copies[static_cast<std::size_t>(slot)]->gameObject();
        float timeMove = 0.5f + rnd.Range(0.f, 0.5f);
        float wait = rnd.Range(0.f, 0.5f);
        float angle = static_cast<float>(rnd.Range(0, 360));
        float y = obj->transform().localPosition().y;
        engine::tw::Sequence(gameObject())
            .AppendInterval(wait)
            .Append(engine::tw::LocalRotate(obj, angle, timeMove))
            .Join(engine::tw::LocalMoveY(obj, y - 1200, timeMove).SetEase(engine::Ease::Linear))
            .AppendInterval(timeMove)
            .OnComplete([this, slot] { GiveBack(slot); });
    }
}
