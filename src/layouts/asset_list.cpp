/*
 * Holds two lists of resource paths, the pictures written out by hand and the sounds put together
 * from the audio constants. Each is built on the first call of its function, and later calls
 * return a reference to the same vector.
 */
#include "layouts/asset_list.h"

#include "shell/data_resources.h"

namespace layouts {

const std::vector<std::string>& ReferencedPictures() {
    // Nothing derives this list from the layouts: a picture newly used by one has to be added here
    // too, or it goes unlisted. The paths carry no file extension.
    static const std::vector<std::string> pictures = {
        "Images/Ads/badge",
        "Images/Ads/banner",
        "Images/Ads/card",
        "Images/Ads/close",
        "Images/Ads/rate_stars",
        "Images/Ads/tip_combo",
        "Images/Ads/tip_space",
        "Images/Board/board_frame",
        "Images/Board/cell_background",
        "Images/Board/cell_block",
        "Images/Effect/ring",
        "Images/Effect/ring_rect",
        "Images/Effect/shine",
        "Images/Guide/hand",
        "Images/Snow/flake",
        "Images/Snow/flake_crystal",
        "Images/Snow/flake_star",
        "Images/UI/background",
        "Images/UI/button_blue",
        "Images/UI/button_green",
        "Images/UI/button_home",
        "Images/UI/button_more",
        "Images/UI/button_pause",
        "Images/UI/button_play",
        "Images/UI/button_rate",
        "Images/UI/button_red",
        "Images/UI/card",
        "Images/UI/cup",
        "Images/UI/dot",
        "Images/UI/icon_back",
        "Images/UI/icon_delete",
        "Images/UI/icon_exit",
        "Images/UI/icon_play",
        "Images/UI/icon_replay",
        "Images/UI/icon_resume",
        "Images/UI/panel",
        "Images/UI/score_panel",
        "Images/UI/volume_off",
        "Images/UI/volume_on",
        "Images/UI/white",
    };
    return pictures;
}

const std::vector<std::string>& ReferencedSounds() {
    static const std::vector<std::string> sounds = [] {
        namespace A = DATA_RESOURCES::AUDIO;
        std::vector<std::string> all = {A::EFFECT_CLICK,     A::EFFECT_BEEP2,   A::EFFECT_BONUS,
                                        A::EFFECT_GAME_OVER, A::EFFECT_CORRECT, A::EFFECT_INCORRECT,
                                        A::EFFECT_TADA,      A::EFFECT_EXPLODE};
        // EFFECT_EXPLODE, listed above as a sound itself, is also the stem of the numbered ones.
        // Numbers start at 1, so a set with a count of 3 adds its infix followed by 1, 2 and 3,
        // and a count of 0 adds nothing.
        for (const auto& set : A::EXPLODE_SETS)
            for (int k = 1; k <= set.count; ++k)
                all.push_back(std::string(A::EFFECT_EXPLODE) + set.infix + std::to_string(k));
        return all;
    }();
    return sounds;
}

}  // namespace layouts
