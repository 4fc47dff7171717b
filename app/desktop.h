#pragma once
// What the desktop's keys do in the game.
namespace app {

// Esc and the back key: on the play stage, opens the pause dialog when no dialog is open and
// resumes when the pause dialog is the one on top; in the main menu, quits if asked to (not in
// a browser tab); anything else is left alone.
void OnEscape(bool quitFromMenu = true);

}  // namespace app
