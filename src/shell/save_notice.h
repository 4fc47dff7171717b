#pragma once
// Tells the player, without stopping the game, that what they play is not being kept: shown
// while the last save failed, with the system's reason, gone once a save lands.
#include "engine/runtime.h"
#include "engine/views.h"

class SaveNotice : public engine::Component {
    ENGINE_COMPONENT(SaveNotice)
public:
    static constexpr const char* MESSAGE = "Your game cannot be saved: ";

    engine::ObjRef Panel;
    engine::Ref<engine::Text> Text;

    void Awake() override;
    void Update() override;

private:
    void Show(const std::string& problem);

    std::string _shown;
};
