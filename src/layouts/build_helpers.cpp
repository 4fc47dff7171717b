/*
 * Creates the objects, images, texts and canvases from which the layouts are put together. Node
 * and Fill make and place a child; AddImage and AddText then put a view on it and return it for
 * further settings.
 */
#include "layouts/build_helpers.h"

namespace layouts {

engine::GameObject* Node(engine::GameObject* parent, const std::string& name, engine::Vec2 pos,
                         engine::Vec2 size) {
    engine::GameObject* o = parent->AddChild(name);
    o->transform().SetSizeDelta(size);
    o->transform().SetAnchoredPosition(pos);
    return o;
}

engine::GameObject* Fill(engine::GameObject* parent, const std::string& name) {
    engine::GameObject* o = parent->AddChild(name);
    // With the anchors on opposite corners the size is a difference from the parent's, so zero
    // keeps the child exactly as large as its parent.
    o->transform().SetAnchors({0, 0}, {1, 1});
    o->transform().SetSizeDelta({0, 0});
    return o;
}

engine::Image* AddImage(engine::GameObject* obj, const std::string& picture, engine::Color color,
                        bool raycast) {
    auto* img = obj->AddComponent<engine::Image>();
    // An empty name leaves the image without a sprite, as the dialogs' plain coloured backdrop and
    // rule use it.
    if (!picture.empty()) img->SetSprite(obj->runtime().resources().LoadPicture(picture));
    img->SetColor(color);
    img->raycastTarget = raycast;
    return img;
}

engine::Text* AddText(engine::GameObject* obj, const std::string& text, float fontSize,
                      engine::Color color, bool bold, engine::TextAlign align) {
    auto* t = obj->AddComponent<engine::Text>();
    t->text = text;
    t->fontSize = fontSize;
    t->SetColor(color);
    t->bold = bold;
    t->alignment = align;
    // A label takes no touch, so a press on it reaches the button it lies on.
    t->raycastTarget = false;
    return t;
}

engine::GameObject* TopCanvas(engine::Runtime& rt, const std::string& name, int sortingOrder) {
    engine::GameObject* root = rt.CreateObject(name);
    auto* canvas = root->AddComponent<engine::Canvas>();
    canvas->sortingOrder = sortingOrder;
    canvas->Fit();
    return root;
}

}  // namespace layouts
