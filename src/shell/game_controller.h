#pragma once
// The root controller: lives through every stage, publishes the long-lived controllers, and
// saves the player document whenever the application is paused, resumed or quit.
#include <string>

#include "shell/base_controller.h"

class DialogManager;
class ScreenManager;
class AudioController;
class AdsController;
class AnalyticsController;
class EffectController;

class GameController : public BaseController {
    ENGINE_COMPONENT(GameController)
public:
    static inline float SCREEN_GRAPHIC_WIDTH = 720;
    static inline float SCREEN_GRAPHIC_HEIGHT = 1280;

    static engine::Ref<::DialogManager> DialogManager;
    static engine::Ref<::ScreenManager> ScreenManager;
    static engine::Ref<::AudioController> AudioController;
    static engine::Ref<::AdsController> AdsController;
    static engine::Ref<::AnalyticsController> AnalyticsController;
    static engine::Ref<::EffectController> EffectController;

    float CanvasScale = 1;
    float HexaScale = 1;

    // Where the store pages live: set by the launch layout, so a build for another store
    // changes data, not code.
    std::string StoreHost;
    std::string PackageId;
    std::string DeveloperId;

    static ::GameController* Instance() { return BaseController::GameController(); }

    std::string LinkGame() const;
    std::string LinkStore() const;

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
};
