#pragma once
// The dots under a paged list: the current page's dot lights up whenever the list snaps.
#include <vector>

#include "engine/views.h"
#include "shell/snap_scroll_rect.h"

class PageDots : public engine::Component {
    ENGINE_COMPONENT(PageDots)
public:
    engine::Ref<SnapScrollRect> List;
    std::vector<engine::Ref<engine::Image>> Dots;
    engine::Color ColorOn = engine::Color::White();
    engine::Color ColorOff = engine::Color::White(0.3f);

    // Takes the list's callback and shows its first page.
    void Start() override;
    void Refresh();
};
