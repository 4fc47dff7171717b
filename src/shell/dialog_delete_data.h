#pragma once
// Asks before the player's data goes (the main menu's "Delete my data", where the platform can
// delete it from within the game): delete, or keep it and go back.
#include "shell/popup.h"

class DialogDeleteData : public Popup {
    ENGINE_COMPONENT(DialogDeleteData)
public:
    engine::Ref<engine::Button> ButtonDelete;
    engine::Ref<engine::Button> ButtonKeep;

    void Start() override;

private:
    void ClickDelete();
    void ClickKeep();
};
