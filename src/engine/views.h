#pragma once
// The views the game is built from: images, texts, buttons, canvases, pointer receivers,
// scroll lists and sound sources.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/resources.h"

namespace engine {

enum class PointerEvent {
    Enter,
    Exit,
    Down,
    Up,
    Click,
    InitializePotentialDrag,
    BeginDrag,
    Drag,
    EndDrag,
    Drop,
};

struct PointerEventData {
    Vec2 position;       // screen pixels
    Vec2 delta;          // since the previous pointer event
    Vec2 pressPosition;  // where the pointer went down
    bool dragging = false;
};

// A component that takes pointer events bubbling up from the view under the pointer.
class PointerHandler {
  public:
    virtual ~PointerHandler() = default;
    virtual bool Handles(PointerEvent type) const = 0;
    virtual void OnPointer(PointerEvent type, PointerEventData& data) = 0;
};

class Graphic : public Component {
  public:
    Color color() const { return color_; }
    void SetColor(Color c) { color_ = c; }
    void SetAlpha(float a) { color_.a = a; }
    bool raycastTarget = true;

  private:
    Color color_{1, 1, 1, 1};
};

class Image : public Graphic {
    ENGINE_COMPONENT(Image)
  public:
    std::shared_ptr<Picture> sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<Picture> p) { sprite_ = std::move(p); }
    void SetNativeSize();
    void EmitDraw(DrawSink& out) const override;

  private:
    std::shared_ptr<Picture> sprite_;
};

enum class TextAlign { Left, Center, Right };

class Text : public Graphic {
    ENGINE_COMPONENT(Text)
  public:
    std::string text;
    float fontSize = 36;
    bool bold = false;
    TextAlign alignment = TextAlign::Center;
    // Drawn smaller where the text at fontSize would not fit its rectangle; never larger.
    bool fitToBox = false;
    void EmitDraw(DrawSink& out) const override;
};

class Button : public Component, public PointerHandler {
  public:
    Button() = default;
    // Listeners added by code are not part of a copy.
    Button(const Button& o) : Component(o), interactable(o.interactable) {}
    std::shared_ptr<Component> Clone() const override { return std::make_shared<Button>(*this); }

    bool interactable = true;
    void AddListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
    void RemoveAllListeners() { listeners_.clear(); }
    // What a completed press does.
    void Press();

    bool Handles(PointerEvent t) const override;
    void OnPointer(PointerEvent t, PointerEventData& d) override;

  private:
    std::vector<std::function<void()>> listeners_;
};

// Per-object handler registration by event type. Like any receiver it catches every pointer
// event that reaches its object, registered or not.
class EventTrigger : public Component, public PointerHandler {
  public:
    EventTrigger() = default;
    EventTrigger(const EventTrigger& o) : Component(o) {}
    std::shared_ptr<Component> Clone() const override {
        return std::make_shared<EventTrigger>(*this);
    }

    using Handler = std::function<void(PointerEventData&)>;
    void Add(PointerEvent type, Handler h) { handlers_[type].push_back(std::move(h)); }

    bool Handles(PointerEvent) const override { return true; }
    void OnPointer(PointerEvent t, PointerEventData& d) override;

  private:
    std::map<PointerEvent, std::vector<Handler>> handlers_;
};

// Scales the 720-unit-wide reference layout to the screen by width.
class Canvas : public Component {
    ENGINE_COMPONENT(Canvas)
  public:
    int sortingOrder = 0;
    void Awake() override { Fit(); }
    // Every frame, but only a new screen size needs any work: nothing else moves a top canvas.
    void LateUpdate() override;
    void Fit();

  private:
    int fitWidth_ = -1, fitHeight_ = -1;  // the screen it was last placed on
};

// Shows its object and everything below it only inside the object's rectangle, and lets the
// pointer find nothing of them outside it. Masks inside masks show what lies inside all of them.
// A turned mask clips to its bounding box on screen.
class RectMask : public Component {
    ENGINE_COMPONENT(RectMask)
  public:
    void EmitDraw(DrawSink& out) const override;
};

// A list whose content rectangle the user drags. With a RectMask on the same object the content
// shows only inside the list.
class ScrollRect : public Component, public PointerHandler {
    ENGINE_COMPONENT(ScrollRect)
  public:
    ObjRef content;
    bool horizontal = true;
    bool vertical = false;

    bool Handles(PointerEvent t) const override;
    void OnPointer(PointerEvent t, PointerEventData& d) override;
    virtual void OnBeginDrag(PointerEventData& d);
    virtual void OnDrag(PointerEventData& d);
    virtual void OnEndDrag(PointerEventData& d);

  private:
    Vec2 dragStartContent_;
    Vec2 dragStartLocal_;
};

class AudioSource : public Component {
    ENGINE_COMPONENT(AudioSource)
  public:
    std::shared_ptr<AudioClip> clip;
    bool loop = false;
    float volume = 1;
    void PlayOneShot(const std::shared_ptr<AudioClip>& c);
    void Play();
    void Stop();
    bool isPlaying() const { return playing_; }

  private:
    bool playing_ = false;
};

}  // namespace engine

namespace engine {

// Lays its active children side by side in equal cells across its rectangle.
class HorizontalLayout : public Component {
    ENGINE_COMPONENT(HorizontalLayout)
  public:
    void LateUpdate() override { Arrange(); }
    void Arrange();
};

}  // namespace engine
