#pragma once
// What the game keeps about the player, from the command line: all of it written into one JSON
// file (--export-data), or all of it removed (--delete-data) after saying what goes. Both take
// the data folder's lock first, so neither runs beside a game on the same folder.
#include <iosfwd>

#include "app/app.h"

namespace app {

// Every file of the player's folders (the saved game and the game's switches, settings.json,
// reminders, the install id, the event logs and their upload state), each with its folder, name
// and content, into options.exportData ("-": standard output). 0, or 2 with one error line.
int ExportPlayerData(const Options& options, std::ostream& out, std::ostream& err);

// Says what it will remove (each folder, its files and bytes, and the reminder timers of the
// user's systemd session), asks unless options.yes, then removes the folders' contents (and the
// XDG folders themselves) and stops the timers. 0 when all went, 1 when the player said no or
// something stayed, 2 for an error before anything was removed.
int DeletePlayerData(const Options& options, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace app
