#pragma once
// Keys for players who do not drag: a full-screen ad takes them first, then the dialog on top
// (a focus ring moved by Tab and the arrows, Enter presses), then the stage (the menu's buttons,
// the play stage's pieces). Esc closes or opens the pause dialog as the pause button does.
#include "engine/keys.h"
#include "engine/runtime.h"
#include "engine/views.h"

class KeyboardController : public engine::Component {
    ENGINE_COMPONENT(KeyboardController)
  public:
    // The ring drawn around the focused button; bound in the launch layout.
    engine::ObjRef FocusRingTemplate;
    // Esc in the main menu quits; never in a browser tab, where a game cannot close its page.
    bool EscapeQuitsFromMenu = false;

    void Awake() override;
    void LateUpdate() override;
    bool OnKeyDown(const engine::KeyEvent& key) override;

    // The focused button, or null while no key has chosen one in what is on top now.
    engine::Button* Focused() const;

  private:
    // Where the buttons that keys reach are now: the dialog on top, else the menu stage; null
    // where keys reach no button.
    engine::GameObject* FocusScope() const;
    bool OnFocusKey(engine::GameObject* scope, const engine::KeyEvent& key);
    void MoveFocus(engine::GameObject* scope, int step);
    void ShowRing(engine::Button* button);
    void ClearFocus();

    engine::ObjRef _scope;
    engine::Ref<engine::Button> _focus;
    engine::ObjRef _ring;
};
