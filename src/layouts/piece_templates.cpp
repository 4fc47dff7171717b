#include <algorithm>
#include <string>

#include "game/temp_block.h"
#include "layouts/build_helpers.h"
#include "layouts/layouts.h"
#include "rules/pieces.h"

namespace layouts {

std::string PiecePath(int id) { return "Prefabs/TempBlock/" + std::to_string(id); }

void RegisterPieceTemplates(engine::Runtime& rt) {
    for (int id = 0; id < rules::PIECE_KINDS; ++id) {
        rt.resources().RegisterTemplate(PiecePath(id), [id](engine::GameObject* root) {
            // Built from the rules' own shapes: the views and the rules cannot disagree on one.
            const rules::Shape& shape = rules::PieceShapes()[id];
            int minX = 0, maxX = 0, minY = 0, maxY = 0;
            for (auto [x, y] : shape) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
            float cx = (minX + maxX) / 2.f, cy = (minY + maxY) / 2.f;
            root->name = "TempBlock" + std::to_string(id);
            root->transform().SetSizeDelta({220, 220});
            auto* piece = root->AddComponent<TempBlock>();
            engine::GameObject* group = Node(root, "Group", {0, 0}, {1, 1});
            group->AddComponent<engine::EventTrigger>();
            // Catches the finger anywhere in the piece's tray slot, not only on its cells; at the
            // resting scale it stays inside the slot, so neighbours never steal a touch.
            constexpr float kHit = 300;
            AddImage(Node(group, "Hit", {0, 0}, {kHit, kHit}), "", engine::Color(1, 1, 1, 0), true);
            for (std::size_t i = 0; i < shape.size(); ++i) {
                auto [x, y] = shape[i];
                engine::GameObject* cell =
                    Node(group, "Cell" + std::to_string(i),
                         {(x - cx) * CELL_PITCH, -(y - cy) * CELL_PITCH}, {CELL_SIZE, CELL_SIZE});
                piece->Blocks.emplace_back(AddImage(cell, "Images/Board/cell_block", engine::Color::White(), true));
            }
            piece->Group = group;
            piece->Id = id;
        });
    }
}

void RegisterAll(engine::Runtime& rt) {
    RegisterPieceTemplates(rt);
    RegisterDialogTemplates(rt);
    RegisterEffectTemplates(rt);
    RegisterLaunchStage(rt);
    RegisterMainStage(rt);
    RegisterPlayStage(rt);
    RegisterHouseAdTemplates(rt);
}

}  // namespace layouts
