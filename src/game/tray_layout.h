#pragma once
// The tray's arrangement of the offered pieces: each in its slot, side by side, as long as it
// rests at least EdgeMargin from the tray's ends and Gap from its neighbours; a wide piece near an
// end moves in, and its neighbour over, by what that takes. When the deal is too wide for both,
// the gaps give way first, down to MinGap, then the margins, so that no two pieces ever meet and
// none reaches the edge. Pieces keep their places while some of them are used.
#include <vector>

#include "engine/runtime.h"

class TrayLayout : public engine::Component {
    ENGINE_COMPONENT(TrayLayout)
public:
    float EdgeMargin = 20;
    float Gap = 12;
    float MinGap = 6;

    void LateUpdate() override { Arrange(); }
    void Arrange();

    struct Span {
        float min, max;  // the piece's extent at rest, from its root
    };
    // Where each piece's root goes along the tray, from the tray's centre, for pieces of these
    // extents in a tray this wide.
    void Places(const std::vector<Span>& pieces, float width, std::vector<float>& x) const;

private:
    // Reused from frame to frame.
    std::vector<Span> spans_;
    std::vector<engine::GameObject*> shown_;
    std::vector<float> places_;
};
