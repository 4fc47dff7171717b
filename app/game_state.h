#pragma once
// The game as tools see it: the JSON of the driver's `state` and the way a finger drags an
// offered piece onto the board. The headless driver and the browser page share them.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/math.h"
#include "engine/runtime.h"

class PlayController;

namespace app {

// The play stage's controller while the play stage is open, else null.
PlayController* OpenPlay(engine::Runtime& rt);

// The game's part of `state`; the backend adds what it saw: `sounds`, `opened`,
// `notificationsDelivered` and `time`.
void AddGameState(engine::Runtime& rt, nlohmann::json& j);

// Screen pixels where a finger picks offered piece `piece` (0-based in the tray) up, and where
// it lets go so that the piece's cell 0 lands on board cell `cell`. Nullopt, with the reason,
// when there is no such piece or the play stage is not open.
struct DragPath {
    engine::Vec2 start, end;
};
std::optional<DragPath> PieceDragPath(engine::Runtime& rt, long long piece, int cell,
                                      std::string& error);

// The centre, in screen pixels, of the active and interactable button named `name`, for a
// finger to tap; nullopt when there is none.
std::optional<engine::Vec2> ButtonCentre(engine::Runtime& rt, const std::string& name);

}  // namespace app
