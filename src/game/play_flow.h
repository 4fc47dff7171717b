#pragma once
// What the board, the pieces and the keyboard's hold ask of the play stage's controller without
// knowing it: the board and the offered pieces, whether the pieces move, and what follows when a
// piece is let go onto the board and when its cells have landed.
#include <vector>

#include "engine/ref.h"
#include "shell/stage_controller.h"

class GameBoard;
class TempBlock;

class PlayFlow : public StageController {
public:
    void Awake() override {
        StageController::Awake();
        runtime().Register<PlayFlow>(this);
    }

    virtual ::GameBoard* Board() const = 0;
    // In tray order; used pieces stay, hidden, until the tray is refilled.
    virtual const std::vector<engine::Ref<TempBlock>>& Pieces() const = 0;
    // A game or the tutorial runs: pieces react to the pointer.
    virtual bool PiecesMove() const = 0;

    // Let go over a place it fits: its cells slide onto the board.
    virtual void OnPieceReleased(TempBlock& piece) = 0;
    // Its last cell has landed on the board.
    virtual void OnPieceLanded(TempBlock& piece) = 0;
};
