#pragma once
// The browser page's entry: it sets the page up and runs the game in the page's animation frames.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/runtime.h"
#include "platform/web/browser_session.h"

namespace platform {

struct WebGame {
    std::unique_ptr<engine::Runtime> runtime;
    SessionOptions session;
    // Questions the page may ask the game (plenor.query(name, argument) in the page), answered
    // in JSON. "layout" is built in: where the game's screen sits on the canvas.
    std::map<std::string, std::function<std::string(const std::string&)>> queries;
};

// What the page knows when the game starts.
struct PageStart {
    int canvasW = 1, canvasH = 1;  // device pixels
    // settings.json beside index.html, as the publisher's settings for the services.
    enum class Settings { Absent, Present, Unknown } settings = Settings::Unknown;
    std::string settingsText;
};

// Sets the page up and returns; once the page's fonts and pictures are ready, `start` builds the
// game, and the page runs it until it goes.
void RunWebPage(std::function<WebGame(const PageStart&)> start);

}  // namespace platform
