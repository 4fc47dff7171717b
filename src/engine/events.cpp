/*
 * Keeps the state of one pointer from press to release and sends the matching events. Each step
 * raycasts the scene as it is now, and FindHandler climbs from the object hit to the nearest
 * ancestor that takes the event. Down chooses the press and drag targets, Move may turn the press
 * into a drag, and Up ends both and clears them.
 */
#include "engine/events.h"

#include "engine/runtime.h"

namespace engine {

GameObject* EventSystem::Raycast(Vec2 pos) const {
    DrawList list = rt_.BuildDrawList();
    // Later items are drawn over earlier ones, so the search runs from the back.
    for (auto it = list.items.rbegin(); it != list.items.rend(); ++it) {
        const Graphic* g = it->source;
        if (!g || !g->raycastTarget) continue;
        if (it->Covers(pos)) return g->gameObject();
    }
    return nullptr;
}

GameObject* EventSystem::FindHandler(GameObject* from, PointerEvent type) const {
    for (GameObject* o = from; o; o = o->parent()) {
        for (auto& c : o->components()) {
            auto* h = dynamic_cast<PointerHandler*>(c.get());
            if (h && c->isActiveAndEnabled() && h->Handles(type)) return o;
        }
    }
    return nullptr;
}

void EventSystem::Send(GameObject* target, PointerEvent type) {
    if (!target) return;
    // Handlers may add or remove components: work on a copy of the list.
    auto comps = target->components();
    for (auto& c : comps) {
        auto* h = dynamic_cast<PointerHandler*>(c.get());
        // Checked for each component at its turn, as an earlier handler may have disabled it.
        if (h && c->isActiveAndEnabled() && h->Handles(type)) h->OnPointer(type, data_);
    }
}

void EventSystem::UpdateHover(GameObject* hit) {
    GameObject* enter = hit ? FindHandler(hit, PointerEvent::Enter) : nullptr;
    // Moving between children of the same handler sends neither Exit nor Enter.
    if (enter == hover_.get()) return;
    Send(hover_.get(), PointerEvent::Exit);
    hover_ = enter;
    Send(enter, PointerEvent::Enter);
}

void EventSystem::Down(Vec2 pos) {
    // A second press without a release ends the first one, so its target still gets Up.
    if (pressed_) Up(pos);
    data_ = {};
    data_.position = pos;
    data_.pressPosition = pos;
    pressed_ = true;
    eligibleForClick_ = true;
    GameObject* hit = Raycast(pos);
    UpdateHover(hit);
    GameObject* press = hit ? FindHandler(hit, PointerEvent::Down) : nullptr;
    // An object that takes only clicks must be remembered too, or Up could not match it.
    if (!press && hit) press = FindHandler(hit, PointerEvent::Click);
    press_ = press;
    Send(press, PointerEvent::Down);
    drag_ = hit ? FindHandler(hit, PointerEvent::Drag) : nullptr;
    Send(drag_.get(), PointerEvent::InitializePotentialDrag);
}

void EventSystem::Move(Vec2 pos) {
    data_.delta = pos - data_.position;
    data_.position = pos;
    if (!pressed_) {
        UpdateHover(Raycast(pos));
        return;
    }
    UpdateHover(Raycast(pos));
    if (!drag_) return;
    // Measured from the press, not the last move: from (100, 100) to (106, 108) is exactly 10 and
    // starts the drag. The same move then sends Drag as well.
    if (!data_.dragging && Distance(pos, data_.pressPosition) >= kDragThreshold) {
        // Dragging something other than what was pressed cancels the press.
        if (press_.get() != drag_.get()) {
            Send(press_.get(), PointerEvent::Up);
            eligibleForClick_ = false;
            press_ = nullptr;
        }
        Send(drag_.get(), PointerEvent::BeginDrag);
        data_.dragging = true;
    }
    if (data_.dragging) Send(drag_.get(), PointerEvent::Drag);
}

void EventSystem::Up(Vec2 pos) {
    if (!pressed_) return;
    data_.delta = pos - data_.position;
    data_.position = pos;
    GameObject* hit = Raycast(pos);
    Send(press_.get(), PointerEvent::Up);
    GameObject* clickTarget = hit ? FindHandler(hit, PointerEvent::Click) : nullptr;
    // A click needs press and release to reach the same handler. An object that was itself dragged
    // still gets it.
    if (eligibleForClick_ && press_ && clickTarget == press_.get())
        Send(clickTarget, PointerEvent::Click);
    if (data_.dragging) {
        // Drop comes before EndDrag, while data_ still says dragging.
        Send(hit ? FindHandler(hit, PointerEvent::Drop) : nullptr, PointerEvent::Drop);
        Send(drag_.get(), PointerEvent::EndDrag);
    }
    pressed_ = false;
    data_.dragging = false;
    press_ = nullptr;
    drag_ = nullptr;
    UpdateHover(hit);
}

}  // namespace engine
