#include "shell/base_controller.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/tween_shortcuts.h"
#include "shell/game_controller.h"

::GameController* BaseController::GameController() const {
    return runtime().Find<::GameController>();
}

engine::GameObject* BaseController::InstantiateTemplate(const std::string& resources) {
    engine::Runtime& rt = runtime();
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

namespace {
// The leading whole number of the text, as atoi reads it, but held to the int range: a shown
// number past it must not wrap.
int ShownNumber(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}
}  // namespace

void BaseController::TweenNumber(int to, engine::Text* text) {
    if (!text) return;
    TweenNumber(ShownNumber(text->text), to, text, 0.5f);
}

void BaseController::TweenNumber(int from, int to, engine::Text* text) {
    TweenNumber(from, to, text, 0.5f);
}

void BaseController::TweenNumber(int from, int to, engine::Text* text, float time) {
    if (!text) return;
    // Not keyed by the view, so counts on one view run side by side; each lives as long as it.
    struct State {
        int value;
        engine::Ref<engine::Text> text;
    };
    auto state = std::make_shared<State>(State{from, text});
    engine::tw::Number(
        text->gameObject(), [state] { return state->value; }, [state](int v) { state->value = v; },
        to, time)
        .SetEase(engine::Ease::Linear)
        .OnUpdate([state] {
            if (auto* t = state->text.get()) t->text = std::to_string(state->value);
        });
}
