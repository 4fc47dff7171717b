#include "shell/dialog_delete_data.h"

void DialogDeleteData::Start() {
    Bind(ButtonDelete.get(), &DialogDeleteData::ClickDelete);
    Bind(ButtonKeep.get(), &DialogDeleteData::ClickKeep);
}

// The platform stops the game and starts it again as new: nothing is saved after this.
void DialogDeleteData::ClickDelete() {
    Hide();
    runtime().platform().DeletePlayerData();
}

void DialogDeleteData::ClickKeep() { Hide(); }
