#pragma once
#include "shell/base_controller.h"

// The one controller of a stage's layout, told when its stage opens and closes.
class StageController : public BaseController {
public:
    virtual void OnStageOpen() {}
    virtual void OnStageClose() {}
};
