/*
 * Keeps a cell's flags, its picture and its board's model in step: each change of the filled or
 * disabled flag ends in Tell.
 */
#include "game/block.h"

void Block::Reset() {
    ColorId = -1;
    IsSet = false;
    IsTemp = false;
    ImageBlock->gameObject()->SetActive(false);
    Tell();
}

void Block::SetColor(int colorID) {
    ColorId = colorID;
    // Must come before IsSet turns true: SetTemp ignores a filled cell, so IsTemp would stay
    // raised under the new fill.
    SetTemp(-1);
    if (colorID == -1) {
        ImageBlock->gameObject()->SetActive(false);
        IsSet = false;
    } else {
        ImageBlock->gameObject()->SetActive(true);
        ImageBlock->SetColor(FILLED);
        IsSet = true;
    }
    Tell();
}

void Block::SetTemp(int colorTemp) {
    // A preview only shows on an unfilled cell, and the model is not told of it.
    if (IsSet) return;
    if (colorTemp == -1) {
        IsTemp = false;
        ImageBlock->gameObject()->SetActive(false);
    } else {
        IsTemp = true;
        ImageBlock->gameObject()->SetActive(true);
        ImageBlock->SetColor(PREVIEW);
    }
}

void Block::SetDisable(bool isdisable) {
    IsDisable = isdisable;
    ImageBackground->SetColor(isdisable ? DISABLED : ENABLED);
    Tell();
}

void Block::BindModel(std::shared_ptr<rules::Board> board) {
    _model.Bind(std::move(board));
    Tell();
}
