#pragma once
// Owner of the pause and game-over dialogs. The dialogs are not built yet: nothing is open.
#include "engine/runtime.h"

class DialogManager : public engine::Component {
    ENGINE_COMPONENT(DialogManager)
public:
    int GetNumberActiveDialog() const { return 0; }
    void HideAllDialog() {}
    // Stand-ins until the dialogs exist: the game stays where it is.
    void ShowPause() {}
    void ShowGameOver(int /*score*/, int /*highScore*/) {}
};
