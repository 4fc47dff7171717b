#pragma once
// The SDK implementations that work on this machine: the house-ad network, the two JSON-lines
// analytics services and the remote configuration over HTTP or a file.
#include <memory>
#include <string>

#include "services/sdk/identity.h"
#include "services/sdk/services.h"

namespace sdk {

// What the backend tells the services about itself.
struct LocalSetup {
    std::string app = "0";                     // the version the lines carry
    std::string platform = Identity::kHeadless;  // Identity::kDesktop, kWeb or kHeadless
    // Hears the name of every event the analytics services take; may be null.
    std::shared_ptr<EventJournal> journal;
};

Services MakeLocalServices(engine::Runtime& rt, std::shared_ptr<Settings> settings,
                           const LocalSetup& setup = {});

}  // namespace sdk
