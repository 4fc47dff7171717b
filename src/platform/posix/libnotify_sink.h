#pragma once
// Shows reminders through the desktop's notification daemon with libnotify, loaded when first
// needed, so the game runs where the library is missing too. Where it is missing, or no daemon
// answers, each reminder is one line on stderr instead. The calls go over D-Bus and may wait for
// a daemon that never answers, so they run on a thread of the sink's own, never on the game's,
// started by the first reminder.
#include <cstdint>
#include <memory>
#include <string>

#include "notify/notifications.h"

namespace platform {

class LibnotifySink final : public sdk::NotificationSink {
public:
    // `library`: the shared library to load (a missing one stands for a desktop without it).
    explicit LibnotifySink(std::string appName, std::string library = "libnotify.so.4");
    // Waits for the call in progress, if any; what was still waiting is dropped.
    ~LibnotifySink() override;
    LibnotifySink(const LibnotifySink&) = delete;
    LibnotifySink& operator=(const LibnotifySink&) = delete;

    void Show(const sdk::Notification& notification,
              const sdk::NotificationChannel& channel) override;
    void WithdrawAll() override;

    // Returns once everything handed over so far has been tried.
    void Flush();

    // The stderr line for a reminder that no daemon shows: one line whatever the texts hold.
    static std::string FallbackLine(const sdk::Notification& notification);

private:
    struct Worker;
    std::string appName_, library_;
    std::unique_ptr<Worker> worker_;  // made by the first reminder shown
};

}  // namespace platform
