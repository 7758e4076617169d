#pragma once

#include "engine/ParameterTable.h"

namespace tolvo
{
/** What the ride is set to, in its own terms: the ride's parameters as plain
    values, each at its parameter's default until set. */
struct RideSettings
{
    float target = defaultOf ("target"); // dB, the level steered to in Manual
    float range = defaultOf ("range"); // dB, the most the gain moves either way
    int speed = (int) defaultOf ("speed"); // the "speed" choice: 0 Slow, 1 Medium, 2 Fast
    float floor = defaultOf ("floor"); // dB, Ignore below
    float over = defaultOf ("over"); // dB over the music
    bool autoLevel = false; // the level learned from the voice; the ride alone steers to Target until told
};
} // namespace tolvo
