#include "shell/base_controller.h"

#include <cstdlib>

#include "engine/tween_shortcuts.h"
#include "shell/game_controller.h"

engine::Ref<::GameController> BaseController::_gameController;

::GameController* BaseController::GameController() {
    if (!_gameController && engine::Runtime::HasCurrent())
        _gameController = engine::Runtime::Current().FindObjectOfType<::GameController>();
    return _gameController.get();
}

void BaseController::Start() {
    CurrentParrent = gameObject()->parent();
}

void BaseController::ResetParrent() {
    if (auto* p = CurrentParrent.get()) gameObject()->SetParent(p, true);
}

engine::GameObject* BaseController::InstantiateTemplate(const std::string& resources) {
    auto& rt = engine::Runtime::Current();
    engine::GameObject* tpl = rt.resources().LoadTemplate(resources);
    if (!tpl) return nullptr;
    return rt.Instantiate(tpl, nullptr, false);
}

engine::Image* BaseController::CreateImage(const std::string& resource,
                                           engine::GameObject* parent) {
    return CreateImage(runtime().resources().LoadPicture(resource), parent);
}

engine::Image* BaseController::CreateImage(std::shared_ptr<engine::Picture> picture,
                                           engine::GameObject* parent) {
    engine::GameObject* obj = runtime().CreateObject("Image");
    auto* image = obj->AddComponent<engine::Image>();
    obj->SetParent(parent, false);
    image->SetSprite(std::move(picture));
    image->SetNativeSize();
    obj->transform().SetLocalScale({1, 1, 1});
    return image;
}

void BaseController::TweenNumber(int to, engine::Text* text) {
    if (!text) return;
    TweenNumber(std::atoi(text->text.c_str()), to, text, 0.5f);
}

void BaseController::TweenNumber(int from, int to, engine::Text* text) {
    TweenNumber(from, to, text, 0.5f);
}

void BaseController::TweenNumber(int from, int to, engine::Text* text, float time) {
    if (!text) return;
    // Not keyed by the view, so counts on one view run side by side; each lives as long as it.
    struct State {
        int value;
        engine::Text* text;
    };
    auto state = std::make_shared<State>(State{from, text});
    engine::tw::Number(
        text->gameObject(), [state] { return state->value; }, [state](int v) { state->value = v; },
        to, time)
        .SetEase(engine::Ease::Linear)
        .OnUpdate([state] { state->text->text = std::to_string(state->value); });
}
