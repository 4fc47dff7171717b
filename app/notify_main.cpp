// plenor-notify TITLE TEXT: shows one reminder through the desktop's notification daemon and
// ends. The player's user session runs it when a reminder falls due while the game is closed.
#include <cstdio>

#include "platform/posix/libnotify_sink.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plenor-notify TITLE TEXT\n");
        return 2;
    }
    sdk::Notification reminder;
    reminder.title = argv[1];
    reminder.text = argv[2];
    sdk::NotificationChannel channel;
    channel.importance = sdk::NotificationImportance::High;  // the game's own channel's
    platform::LibnotifySink sink("Plenor Block Puzzle");
    sink.Show(reminder, channel);
    sink.Flush();
    return 0;
}
