#pragma once
#include "platform/headless/driver.h"

// The driver's game commands (drag, offer, fill, clear) and the game's part of `state`.
void RegisterGameCommands(platform::Driver& driver);
