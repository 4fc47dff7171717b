#pragma once
// The fit test and the fit search as plain distance scans over the views' screen positions,
// moving the piece's Group over every free cell: the reference the board grid must agree with.
#include <algorithm>
#include <optional>
#include <vector>

#include "game/play_controller.h"
#include "shell/game_controller.h"

namespace fit_reference {

// Where the board cells lie, in reference units; nothing a piece does moves them.
inline std::vector<engine::Vec2> BoardCentres(const GameBoard* board) {
    const float canvasScale = board->GameController()->CanvasScale;
    std::vector<engine::Vec2> out;
    for (auto& b : board->Blocks)
        out.push_back(b->ImageBackground->transform().position().xy() * canvasScale);
    return out;
}

// For each piece cell in order, the first free, enabled board cell in index order closer than
// 33 × HexaScale reference units; none unless every piece cell got a cell of its own.
inline std::optional<std::vector<int>> CellsUnder(TempBlock* piece,
                                                  const std::vector<engine::Vec2>& centres) {
    ::GameController* root = piece->GameController();
    const float canvasScale = root->CanvasScale;
    const float threshold = 33.f * root->HexaScale;
    const auto& board = piece->PlayController->Board()->Blocks;
    std::vector<int> result;
    for (auto& cell : piece->Blocks) {
        engine::Vec2 p = cell->transform().position().xy() * canvasScale;
        std::size_t before = result.size();
        for (std::size_t i = 0; i < board.size(); ++i) {
            Block* b = board[i].get();
            if (b->IsDisable || b->IsSet) continue;
            if (engine::Distance(p, centres[i]) < threshold) {
                if (std::find(result.begin(), result.end(), int(i)) == result.end())
                    result.push_back(static_cast<int>(i));
                break;
            }
        }
        // A piece cell without a cell of its own already decides the answer.
        if (result.size() == before) return std::nullopt;
    }
    return result;
}

inline std::optional<std::vector<int>> CellsUnder(TempBlock* piece) {
    return CellsUnder(piece, BoardCentres(piece->PlayController->Board()));
}

// Cell 0 of every piece in play over every cell that is not filled; greys what fits nowhere.
inline bool CheckAlive(PlayController* pc) {
    const std::vector<engine::Vec2> centres = BoardCentres(pc->GameBoard.get());
    bool anyFits = false;
    for (auto& ref : pc->TempBlocks) {
        TempBlock* piece = ref.get();
        if (!piece || !piece->Group->activeSelf()) continue;
        engine::RectTransform& group = piece->Group->transform();
        bool fits = false;
        for (auto& cellRef : pc->GameBoard->Blocks) {
            Block* cell = cellRef.get();
            if (cell->IsSet) continue;
            group.SetLocalScale({1, 1, 1});
            engine::Vec3 offset = piece->Blocks[0]->transform().position() - group.position();
            group.SetPosition(cell->transform().position() - offset);
            if (CellsUnder(piece, centres)) {
                piece->ResetPos();
                fits = true;
                break;
            }
        }
        piece->ResetPos();
        piece->SetDisable(!fits);
        anyFits = anyFits || fits;
    }
    return anyFits;
}

}  // namespace fit_reference
