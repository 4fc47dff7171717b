#pragma once
// The stage layouts ("Launch", "Main", "Play") and the templates, registered with the resources.
#include <string>

#include "engine/runtime.h"
#include "rules/constants.h"

namespace layouts {

// Board geometry in layout units: the pitch is the rules' own, a cell a little less.
using rules::CELL_PITCH;
inline constexpr float CELL_SIZE = 62;

// Around the game's screen where the window is wider than the layout: the middle tone of the
// background picture.
inline constexpr engine::Color BACKDROP = engine::Color::Rgb(0x1f1f55);

// Templates of the dialogs, bound to the dialog owner in the launch layout.
inline constexpr const char* DIALOG_PAUSE = "Prefabs/Dialog/DialogPause";
inline constexpr const char* DIALOG_GAME_OVER = "Prefabs/Dialog/DialogGameOver";
inline constexpr const char* DIALOG_DELETE_DATA = "Prefabs/Dialog/DialogDeleteData";

void RegisterAll(engine::Runtime& rt);
void RegisterPieceTemplates(engine::Runtime& rt);
void RegisterDialogTemplates(engine::Runtime& rt);
void RegisterEffectTemplates(engine::Runtime& rt);
void RegisterLaunchStage(engine::Runtime& rt);
void RegisterMainStage(engine::Runtime& rt);
void RegisterPlayStage(engine::Runtime& rt);
// The house-ad network's interstitial and banner views.
void RegisterHouseAdTemplates(engine::Runtime& rt);

// Resource path of the template of piece `id`.
std::string PiecePath(int id);

}  // namespace layouts
