#pragma once
#include "shell/stage_controller.h"

// The main-menu stage's controller. The menu itself is not built yet; the stage switcher
// already knows the class.
class MainController : public StageController {
    ENGINE_COMPONENT(MainController)
};
