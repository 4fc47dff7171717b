#include "app/desktop.h"

#include "shell/dialog_manager.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

namespace app {

namespace {
// The open dialog drawn above the others, or null.
Popup* TopDialog(DialogManager& dm) {
    auto& children = dm.gameObject()->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->activeSelf())
            if (auto* p = (*it)->GetComponent<Popup>()) return p;
    return nullptr;
}
}  // namespace

void OnEscape(bool quitFromMenu) {
    DialogManager* dm = ::GameController::DialogManager.get();
    ScreenManager* sm = ::GameController::ScreenManager.get();
    if (!dm || !sm || ScreenManager::isLoadScreen) return;
    // The loop sends the quit notification on its way out.
    if (sm->stateGame == StateGame::MAIN) {
        if (quitFromMenu) sm->runtime().Quit();
        return;
    }
    if (sm->stateGame != StateGame::PLAY || !sm->PlayController) return;
    Popup* top = TopDialog(*dm);
    if (!top) {
        if (auto* pause = dm->DialogPause()) pause->Show();
        return;
    }
    if (top == dm->_dialogPause.get() && !top->IsHiding()) top->Hide();
}

}  // namespace app
