#pragma once
// Turns raw pointer input into events on the views: raycast to the topmost view that catches
// pointer events, then bubble up to the first object that takes the event.
#include <vector>

#include "engine/object.h"
#include "engine/views.h"

namespace engine {

class Runtime;

class EventSystem {
public:
    static constexpr float kDragThreshold = 10.f;  // screen pixels

    explicit EventSystem(Runtime& rt) : rt_(rt) {}

    void Down(Vec2 pos);
    void Move(Vec2 pos);
    void Up(Vec2 pos);

    // Topmost object whose graphic catches pointer events at pos, or null.
    GameObject* Raycast(Vec2 pos) const;

private:
    GameObject* FindHandler(GameObject* from, PointerEvent type) const;
    void Send(GameObject* target, PointerEvent type);
    void UpdateHover(GameObject* hit);

    Runtime& rt_;
    PointerEventData data_;
    bool pressed_ = false;
    bool eligibleForClick_ = false;
    ObjRef press_;
    ObjRef drag_;
    ObjRef hover_;
};

}  // namespace engine
