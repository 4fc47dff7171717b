/*
 * Turns view state into draw items, answers pointer events, fits top-level canvases to the screen,
 * passes sound to the platform and spaces out rows of children. Handles names the events a
 * receiver takes and OnPointer acts on them; a drag needs its BeginDrag first, since that records
 * what OnDrag measures from. Canvas and HorizontalLayout recheck their placement in LateUpdate and
 * write transforms only when something differs.
 */
#include "engine/views.h"

#include <algorithm>

#include "engine/draw.h"
#include "engine/runtime.h"

namespace engine {

void Image::SetNativeSize() {
    if (sprite_) transform().SetSize(sprite_->nativeSize);
}

void Image::EmitDraw(DrawSink& out) const {
    DrawItem it = out.Item(DrawItem::Kind::Image, color());
    // Borrowed, not shared: sprite_ keeps the picture alive, and an image without a sprite sends
    // null.
    it.picture = sprite_.get();
    it.source = this;
    out.Add(it);
}

void Text::EmitDraw(DrawSink& out) const {
    DrawItem it = out.Item(DrawItem::Kind::Text, color());
    it.text = this;
    it.source = this;
    out.Add(it);
}

void RectMask::EmitDraw(DrawSink& out) const { out.ClipToRect(); }

void Button::Press() {
    if (!interactable || !isActiveAndEnabled()) return;
    // Runs a copy, so a listener may add or clear listeners here without upsetting the loop; the
    // change counts from the next press.
    auto listeners = listeners_;
    for (auto& fn : listeners) fn();
}

bool Button::Handles(PointerEvent t) const {
    return t == PointerEvent::Click || t == PointerEvent::Down || t == PointerEvent::Up ||
           t == PointerEvent::Enter || t == PointerEvent::Exit;
}

void Button::OnPointer(PointerEvent t, PointerEventData&) {
    if (t == PointerEvent::Click) Press();
}

void EventTrigger::OnPointer(PointerEvent t, PointerEventData& d) {
    auto it = handlers_.find(t);
    if (it == handlers_.end()) return;
    auto hs = it->second;
    for (auto& h : hs) h(d);
}

void Canvas::LateUpdate() {
    if (runtime().screenWidth() != fitWidth_ || runtime().screenHeight() != fitHeight_) Fit();
}

// A 1080 by 1920 screen gives scale 1.5, size 720 by 1280 and position (540, 960), the screen's
// centre.
void Canvas::Fit() {
    if (gameObject()->parent()) return;  // only a top-level canvas maps to the screen
    Runtime& rt = runtime();
    // Recorded before the early return below, or LateUpdate would call this every frame on an
    // unchanged screen.
    fitWidth_ = rt.screenWidth();
    fitHeight_ = rt.screenHeight();
    float w = static_cast<float>(rt.screenWidth());
    float h = static_cast<float>(rt.screenHeight());
    float scale = w / Runtime::kReferenceWidth;
    auto& t = transform();
    Vec2 size{Runtime::kReferenceWidth, h / scale};
    // Unchanged placement is left alone: every change drops the cached world matrices.
    if (t.sizeDelta() == size && t.localScale() == Vec3(scale, scale, 1) &&
        t.localRotation() == 0 && t.pivot() == Vec2(0.5f, 0.5f) && t.anchorMin() == Vec2(0, 0) &&
        t.anchorMax() == Vec2(0, 0) && t.localPosition() == Vec3(w / 2, h / 2, 0))
        return;
    t.SetAnchor({0, 0});
    t.SetPivot({0.5f, 0.5f});
    t.SetSizeDelta(size);
    t.SetLocalScale({scale, scale, 1});
    t.SetLocalRotation(0);
    t.SetLocalPosition({w / 2, h / 2, 0});
}

bool ScrollRect::Handles(PointerEvent t) const {
    return t == PointerEvent::BeginDrag || t == PointerEvent::Drag || t == PointerEvent::EndDrag ||
           t == PointerEvent::InitializePotentialDrag;
}

void ScrollRect::OnPointer(PointerEvent t, PointerEventData& d) {
    if (t == PointerEvent::BeginDrag) OnBeginDrag(d);
    if (t == PointerEvent::Drag) OnDrag(d);
    if (t == PointerEvent::EndDrag) OnEndDrag(d);
}

void ScrollRect::OnBeginDrag(PointerEventData& d) {
    GameObject* c = content.get();
    if (!c) return;
    dragStartContent_ = c->transform().anchoredPosition();
    // Kept in the list's own units, so scaling cancels out: under a total scale of 1.5, a 30-pixel
    // drag moves the content 20 units.
    dragStartLocal_ = transform().WorldToLocal().Apply(d.position);
}

void ScrollRect::OnDrag(PointerEventData& d) {
    GameObject* c = content.get();
    if (!c) return;
    Vec2 local = transform().WorldToLocal().Apply(d.position);
    Vec2 delta = local - dragStartLocal_;
    // Measured from the drag's start, not added up step by step, so a locked axis keeps its
    // starting value.
    Vec2 p = dragStartContent_;
    if (horizontal) p.x += delta.x;
    if (vertical) p.y += delta.y;
    c->transform().SetAnchoredPosition(p);
}

void ScrollRect::OnEndDrag(PointerEventData&) {}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& c) {
    if (c) runtime().platform().PlaySound(*c, volume);
}

void AudioSource::Play() {
    if (!clip) return;
    playing_ = true;
    runtime().platform().PlayMusic(*clip, loop, volume);
}

void AudioSource::Stop() {
    // Only a source that has called Play may stop the music, so an idle one leaves another's
    // running.
    if (!playing_) return;
    playing_ = false;
    runtime().platform().StopMusic();
}

}  // namespace engine

namespace engine {

void HorizontalLayout::Arrange() {
    // Runs every frame: counted first rather than collected.
    auto shown = [](const std::shared_ptr<GameObject>& c) {
        return c->activeSelf() && !c->destroyed();
    };
    const auto& children = gameObject()->children();
    const auto count = std::count_if(children.begin(), children.end(), shown);
    if (count == 0) return;
    Vec2 size = transform().Size();
    Vec2 min = transform().RectMin();
    // A rectangle 600 wide from -300 with three shown children has cells of 200 and centres at
    // -200, 0 and 200. Hidden children take no cell.
    float cell = size.x / static_cast<float>(count);
    std::size_t i = 0;
    for (auto& c : children) {
        if (!shown(c)) continue;
        Vec3 p = c->transform().localPosition();
        float x = min.x + cell * (static_cast<float>(i++) + 0.5f);
        float y = min.y + size.y / 2;
        if (p.x != x || p.y != y) c->transform().SetLocalPosition({x, y, p.z});
    }
}

}  // namespace engine
