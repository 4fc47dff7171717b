#pragma once
// The SDK implementations that work on this machine: the house-ad network, the two JSON-lines
// analytics services, the remote configuration over HTTP or a file and the persisted reminders.
#include <memory>
#include <string>

#include "sdk/identity.h"
#include "sdk/services.h"

namespace sdk {

// What the backend tells the services about itself.
struct LocalSetup {
    std::string app = "0";                     // the version the lines carry
    std::string platform = Identity::kHeadless;  // Identity::kDesktop, kWeb or kHeadless
    // Hears the name of every event the analytics services take; may be null.
    std::shared_ptr<EventJournal> journal;
    // Shows the reminders that fall due while the game runs; null shows none.
    std::shared_ptr<NotificationSink> reminders;
    // The system's scheduler that shows them while the game is closed; null: only the game does.
    std::shared_ptr<SystemReminders> systemReminders;
};

Services MakeLocalServices(engine::Runtime& rt, std::shared_ptr<Settings> settings,
                           const LocalSetup& setup = {});

}  // namespace sdk
