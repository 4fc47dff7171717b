#pragma once
// Fifty flakes of one picture falling for ever through an area, each replaced at the top as it
// reaches the bottom; the flakes come from the object pool.
#include "engine/runtime.h"
#include "engine/views.h"

namespace snow {

// The flakes' area in its own local coordinates: lower-left corner, width, height.
struct Area {
    float x = 0, y = 0, width = 0, height = 0;
};
Area AreaOf(const engine::ObjRef& layoutRect, engine::GameObject* fallback);
// A new flake's random place across the area at height posY, size and transparency.
void Scatter(engine::GameObject* flake, const Area& r, float posY, engine::Random& rnd);
// A fall that would take negative time (a flake below the bottom, an area of negative height)
// ends at once instead of running backwards.
float FallTime(float distance, float speed);

}  // namespace snow

class SnowBackground : public engine::Component {
    ENGINE_COMPONENT(SnowBackground)
public:
    engine::Ref<engine::Image> ImageSnow;
    engine::ObjRef LayoutRect;

    void Awake() override;
    void OnEnable() override;
    engine::Routine StartSnow();
    void CreateSnow(float posY);

private:
    // The first flakes are out. Until then a deactivation (a dialog built hidden) stops the
    // routine, and the next activation starts it again.
    bool _released = false;
};
