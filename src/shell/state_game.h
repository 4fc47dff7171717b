/*
 * Fixes the numeric values 0 to 2 of three game states.
 */
#pragma once
#include <cstdint>

enum class StateGame : std::int32_t { LOAD = 0, MAIN = 1, PLAY = 2 };
