#include "feedback/effect_controller.h"

#include <algorithm>

#include "engine/easing.h"
#include "engine/tween_shortcuts.h"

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
int EffectController::TakeCopy(engine::Image* fill, engine::GameObject* parent) {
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
        ToTop(obj, parent);
        copy->SetSprite(fill->sprite());
        copy->SetColor(engine::Color::White());
        obj->transform().SetLocalRotation(0);
        obj->SetActive(true);
    } else {
        copy = CreateImage(fill->sprite(), parent);
        copy->raycastTarget = false;
        // Last already; in a batch it keeps its place among the copies taken before it.
        if (_batches) ToTop(copy->gameObject(), parent);
        if (slot < 0) {
            slot = static_cast<int>(_copies.size());
            _copies.emplace_back(copy);
        } else {
            _copies[static_cast<std::size_t>(slot)] = copy;
        }
    }
    copy->transform().SetSize(fill->transform().Size());
    copy->transform().SetLocalScale({1, 1, 1});
    PlaceAt(copy->gameObject(), parent, fill->transform().position());
    return slot;
}

void EffectController::ToTop(engine::GameObject* copy, engine::GameObject* parent) {
    if (!_batches) {
        copy->SetAsLastSibling();
        return;
    }
    // Another parent's copies go to the top of theirs first, as they would have.
    if (parent != _batchParent) EndBatch();
    _batchParent = parent;
    _toTop.push_back(copy);
}

void EffectController::PlaceAt(engine::GameObject* copy, engine::GameObject* parent,
                               engine::Vec3 world) {
    if (!_batches || !parent) {
        copy->transform().SetPosition(world);
        return;
    }
    // What SetPosition does, with the parent's inverse computed once for the batch.
    if (!_placing) {
        _toLocal = parent->transform().WorldToLocal();
        _placing = true;
    }
    const engine::Vec2 local = _toLocal.Apply({world.x, world.y});
    copy->transform().SetLocalPosition({local.x, local.y, world.z});
}

void EffectController::EndBatch() {
    if (engine::GameObject* parent = _batchParent; parent && !_toTop.empty())
        parent->MoveChildrenToEnd(_toTop);
    _toTop.clear();
    _batchParent = nullptr;
    _placing = false;
}

EffectController::Batch::Batch(EffectController* effects) : effects_(effects) {
    if (effects) ++effects->_batches;
}

EffectController::Batch::~Batch() {
    EffectController* e = effects_.get();
    if (!e || --e->_batches > 0) return;
    e->EndBatch();
}

void EffectController::GiveBack(int slot) {
    if (engine::Image* copy = _copies[static_cast<std::size_t>(slot)].get())
        if (!Gone(copy->gameObject())) copy->gameObject()->SetActive(false);
    _spare.push_back(slot);
}

namespace {
// A pop: up to 1.08 in 0.1 s (OutQuad), then down to 0.4 in 0.125 s (linear), then hidden.
constexpr float kSwellSeconds = 0.1f, kSwellScale = 1.08f;
constexpr float kShrinkSeconds = 0.125f, kShrinkScale = 0.4f;
// A clear spreads its cells' delays over about this much: one driver has room for a row.
constexpr float kClearSpread = 0.3f;
// Steps that end this close to a boundary count as past it, as the tweens' own do.
constexpr float kEpsilon = 1e-5f;
}  // namespace

void EffectController::StartRemoveEffect(engine::Image* block, float delayTime,
                                         engine::GameObject* parrent) {
    if (!block || !parrent) return;
    const int slot = TakeCopy(block, parrent);
    if (slot < 0) return;
    const std::uint64_t frame = runtime().frameCount();
    Pops* open = _open >= 0 ? &_clears[static_cast<std::size_t>(_open)] : nullptr;
    if (!open || open->frame != frame || open->parent != parrent || delayTime > open->reach ||
        !open->driver.IsActive()) {
        std::size_t i = 0;
        while (i < _clears.size() && _clears[i].driver.IsActive()) ++i;
        if (i == _clears.size()) _clears.emplace_back();
        _open = static_cast<int>(i);
        open = &_clears[i];
        open->pops.clear();
        open->frame = frame;
        open->parent = parrent;
        open->reach = std::max(delayTime, kClearSpread);
        const float seconds = open->reach + kSwellSeconds + kShrinkSeconds;
        // The driver's value is the time since the clear began. It is this component's: the
        // callbacks cannot outlive it.
        open->driver =
            engine::tw::Float(
                gameObject(), [] { return 0.f; },
                [this, i](float elapsed) { StepPops(_clears[i], elapsed); }, seconds, seconds)
                .SetEase(engine::Ease::Linear)
                .OnComplete([this, i] { StepPops(_clears[i], _clears[i].reach + 1); });
    }
    open->pops.push_back({slot, delayTime});
}

void EffectController::StepPops(Pops& clear, float elapsed) {
    for (Pop& p : clear.pops) {
        if (p.done || elapsed < p.delay - kEpsilon) continue;
        const float t = elapsed - p.delay;
        float scale = kShrinkScale;
        if (t < kSwellSeconds - kEpsilon)
            scale = engine::Lerp(1.f, kSwellScale,
                                 engine::Evaluate(engine::Ease::OutQuad, t / kSwellSeconds));
        else if (t < kSwellSeconds + kShrinkSeconds - kEpsilon)
            scale = engine::Lerp(kSwellScale, kShrinkScale, (t - kSwellSeconds) / kShrinkSeconds);
        else
            p.done = true;
        if (engine::Image* copy = _copies[static_cast<std::size_t>(p.slot)].get())
            if (!Gone(copy->gameObject())) copy->transform().SetLocalScale({scale, scale, scale});
        if (p.done) GiveBack(p.slot);
    }
}

void EffectController::GameOverEffect(const std::vector<engine::Image*>& blocks) {
    auto& rnd = runtime().random();
    Batch batch(this);
    for (engine::Image* block : blocks) {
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
