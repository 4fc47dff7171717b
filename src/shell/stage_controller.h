#pragma once
#include "engine/keys.h"
#include "shell/base_controller.h"

// The one controller of a stage's layout, told when its stage opens and closes. It registers
// itself as the stage's controller when it wakes; the stage switcher finds it so.
class StageController : public BaseController {
public:
    void Awake() override { runtime().Register<StageController>(this); }

    virtual void OnStageOpen() {}
    virtual void OnStageClose() {}

    // What the shell asks of the stage without knowing what it holds: a new game from a dialog,
    // a key no dialog took (true when taken), and whether its own pause, resume and quit
    // notifications write the document (so that the root need not write it as well).
    virtual void OnReplay() {}
    virtual bool OnStageKey(const engine::KeyEvent& /*key*/) { return false; }
    virtual bool SavesOnNotification() const { return false; }
};
