#pragma once
// The SDK implementations that work on this machine: the house-ad network, the two JSON-lines
// analytics services and the remote configuration over HTTP or a file.
#include <memory>

#include "services/sdk/services.h"

namespace sdk {

// `journal` (may be null) hears the name of every event the analytics services take.
Services MakeLocalServices(engine::Runtime& rt, std::shared_ptr<Settings> settings,
                           std::shared_ptr<EventJournal> journal = nullptr);

}  // namespace sdk
