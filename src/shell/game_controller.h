#pragma once
// The root controller: lives through every stage with the long-lived controllers below it, and
// saves the player document whenever the application is paused, resumed or quit. The controllers
// register themselves with the runtime as they wake (Runtime::Find).
#include <string>

#include "shell/base_controller.h"

class GameController : public BaseController {
    ENGINE_COMPONENT(GameController)
public:
    // The reference layout, the canvas's own.
    static constexpr float SCREEN_GRAPHIC_WIDTH = engine::Runtime::kReferenceWidth;
    static constexpr float SCREEN_GRAPHIC_HEIGHT = engine::Runtime::kReferenceHeight;

    float CanvasScale = 1;
    float HexaScale = 1;

    // Where the store pages live: set by the launch layout, so a build for another store
    // changes data, not code.
    std::string StoreHost;
    std::string PackageId;
    std::string DeveloperId;

    std::string LinkGame() const;
    std::string LinkStore() const;

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
};
