/*
 * Lets the keys hold a tray piece in place of a finger. A digit picks a piece up and centres it,
 * arrows shift the anchor, which is the board cell under the piece's cell 0, and HoldOver moves
 * the piece to match. Update and OnKey both check first that the held piece is still the keys' to
 * move, and let go of it if not.
 */
#include "game/keyboard_play.h"

#include "game/game_board.h"
#include "game/play_flow.h"

using engine::Key;

namespace {
bool InTray(const TempBlock* piece) {
    return piece && piece->Group->activeSelf() && !piece->Placing();
}
}  // namespace

void KeyboardPlay::Update() {
    TempBlock* piece = _picked.get();
    if (!piece) return;
    // The finger took over: it dropped the piece, or lifted another one.
    if (!piece->isDrag || !InTray(piece)) {
        // Only the reference is dropped; the piece stays wherever its new holder or its drop has
        // put it.
        Forget();
        return;
    }
    if (auto* pc = PlayController.get())
        for (auto& other : pc->Pieces())
            if (other && other.get() != piece && other->isDrag) {
                piece->PutBack();
                Forget();
                return;
            }
}

bool KeyboardPlay::OnKey(const engine::KeyEvent& e) {
    PlayFlow* pc = PlayController.get();
    if (!pc) return false;
    TempBlock* piece = _picked.get();
    // Repeats Update's test, since the piece may have changed hands after the last Update.
    if (piece && (!piece->isDrag || !InTray(piece))) {
        Forget();
        piece = nullptr;
    }
    // Handled before the check for a held piece, because a digit is what picks the first one. Pick
    // answers true even when no piece matches.
    if (const int digit = engine::DigitOf(e.key)) return Pick(digit);
    if (!piece) return false;
    switch (e.key) {
        case Key::Left:
            Move(-1, 0);
            return true;
        case Key::Right:
            Move(1, 0);
            return true;
        case Key::Up:
            Move(0, -1);
            return true;
        case Key::Down:
            Move(0, 1);
            return true;
        case Key::Return:
        case Key::Space:
            // Clears only _picked; the local pointer still reaches the piece for the drop.
            Forget();
            piece->Drop();
            return true;
        case Key::Escape:
            Forget();
            piece->PutBack();
            return true;
        default:
            return false;
    }
}

bool KeyboardPlay::Pick(int nth) {
    PlayFlow* pc = PlayController.get();
    // Only in play, as a finger may lift a piece only then.
    if (!pc->PiecesMove()) return true;
    TempBlock* chosen = nullptr;
    int seen = 0;
    // Counts only pieces still in the tray: once the first is placed, 1 picks the second.
    for (auto& ref : pc->Pieces())
        if (InTray(ref.get()) && ++seen == nth) {
            chosen = ref.get();
            break;
        }
    if (!chosen) return true;
    // A piece the finger holds stays the finger's.
    for (auto& ref : pc->Pieces())
        if (ref && ref.get() != _picked.get() && ref->isDrag) return true;
    if (chosen == _picked.get()) return true;
    if (TempBlock* held = _picked.get()) held->PutBack();
    _picked = chosen;
    chosen->PickUp();
    rules::PieceCells cells;
    if (!Offsets(cells)) {
        // Without a usable shape or lattice the piece starts at row 4, column 4, and Move leaves
        // it there.
        _anchor = 44;
        HoldOver(_anchor);
        return true;
    }
    // The piece's bounding box as near the middle of the board as it goes.
    const int width = cells.maxDx - cells.minDx + 1, height = cells.maxDy - cells.minDy + 1;
    const int left = (GameBoard::SIZE - width) / 2, top = (GameBoard::SIZE - height) / 2;
    // The anchor is cell 0, not the box's corner. A piece one row high with offsets -1 to 1 has
    // left 3 and top 4, so cell 0 goes to column 4, index 44, and the piece covers columns 3 to 5.
    _anchor = (top - cells.minDy) * GameBoard::SIZE + (left - cells.minDx);
    HoldOver(_anchor);
    return true;
}

void KeyboardPlay::Move(int dColumn, int dRow) {
    rules::PieceCells cells;
    if (!Offsets(cells)) return;
    // Row and column are tested apart, so a step cannot wrap into the next row: from 47, a piece
    // reaching 2 to the right would need column 10 and stays put.
    const int row = _anchor / GameBoard::SIZE + dRow, column = _anchor % GameBoard::SIZE + dColumn;
    // It stops where a cell of the piece would leave the board.
    if (column + cells.minDx < 0 || column + cells.maxDx >= GameBoard::SIZE ||
        row + cells.minDy < 0 || row + cells.maxDy >= GameBoard::SIZE)
        return;
    _anchor = row * GameBoard::SIZE + column;
    HoldOver(_anchor);
}

void KeyboardPlay::HoldOver(int anchor) {
    TempBlock* piece = _picked.get();
    PlayFlow* pc = PlayController.get();
    if (!piece || piece->Blocks.empty() || anchor < 0 ||
        anchor >= static_cast<int>(pc->Board()->Blocks.size()))
        return;
    const engine::Vec2 group = piece->Group->transform().position().xy();
    const engine::Vec2 cell0 = piece->Blocks[0]->transform().position().xy();
    const engine::Vec2 target =
        pc->Board()->Blocks[anchor]->ImageBackground->transform().position().xy();
    // Takes off cell 0's distance from the group: group at 100, cell 0 at 130 and target 300 give
    // 270, which lands cell 0 on 300.
    piece->HoldAt(target - (cell0 - group));
}

bool KeyboardPlay::Offsets(rules::PieceCells& cells) const {
    TempBlock* piece = _picked.get();
    PlayFlow* pc = PlayController.get();
    if (!piece || !pc || piece->Blocks.empty() || !pc->Board()->Grid().lattice()) return false;
    const rules::PieceCells* shape = piece->Cells();
    // On failure `cells` is left untouched, so callers must not read it after false.
    if (!shape || !shape->distinct || shape->offsets.empty()) return false;
    cells = *shape;
    return true;
}

void KeyboardPlay::Forget() { _picked = nullptr; }
