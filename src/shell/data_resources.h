#pragma once
// Resource paths of the sounds and the effect and interface templates.
namespace DATA_RESOURCES {
namespace AUDIO {
inline constexpr const char* BASE = "Audios/Effect/";
inline constexpr const char* EFFECT_CLICK = "Audios/Effect/click_button";
inline constexpr const char* EFFECT_BEEP2 = "Audios/Effect/beep2";
inline constexpr const char* EFFECT_BONUS = "Audios/Effect/daily_bonus";
inline constexpr const char* EFFECT_GAME_OVER = "Audios/Effect/game_over";
inline constexpr const char* EFFECT_CORRECT = "Audios/Effect/correct";
inline constexpr const char* EFFECT_INCORRECT = "Audios/Effect/incorrect";
inline constexpr const char* EFFECT_TADA = "Audios/Effect/tada";
inline constexpr const char* EFFECT_EXPLODE = "Audios/Effect/explode";
// The explosions played: EFFECT_EXPLODE + infix + 1..count, by the lines cleared at once (1, 2 or
// 3, 4, more).
struct ExplodeSet {
    const char* infix;
    int count;
};
inline constexpr ExplodeSet EXPLODE_SETS[] = {{"-1-", 8}, {"-23-", 5}, {"-4-", 3}, {"-5-", 1}};
}  // namespace AUDIO
inline constexpr const char* CIRCLE_BUTTON_EFF = "Prefabs/Effect/CircleButtonEff";
inline constexpr const char* REC_BUTTON_EFF = "Prefabs/Effect/RecButtonEff";
inline constexpr const char* FOCUS_RING = "Prefabs/UI/FocusRing";
}  // namespace DATA_RESOURCES
