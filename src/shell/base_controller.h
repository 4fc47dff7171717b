#pragma once
// The common base of the game's controllers: the way to the root controller and small view
// utilities.
#include <memory>
#include <string>

#include "engine/runtime.h"
#include "engine/views.h"

class GameController;

class BaseController : public engine::Component {
public:
    // The root controller of this controller's runtime, from its registry.
    ::GameController* GameController() const;

    // A copy of the template stored under `resources`, at the top of the scene with the
    // template's own placement.
    engine::GameObject* InstantiateTemplate(const std::string& resources);
    template <class T>
    T* InstantiateTemplate(const std::string& resources) {
        engine::GameObject* copy = InstantiateTemplate(resources);
        return copy ? copy->GetComponent<T>() : nullptr;
    }

    engine::Image* CreateImage(const std::string& resource, engine::GameObject* parent);
    engine::Image* CreateImage(std::shared_ptr<engine::Picture> picture, engine::GameObject* parent);

    // Counts a text view to `to`, linearly, rounding halves to even.
    static void TweenNumber(int to, engine::Text* text);
    static void TweenNumber(int from, int to, engine::Text* text);
    static void TweenNumber(int from, int to, engine::Text* text, float time);
};
