#pragma once

#include "RideMaterial.h"

#include <vector>

namespace tolvo_material
{
/** Speech whose every other phrase is 8-12 dB louder than the one before it. */
Material makeOnsetSpeech (double seconds, double sampleRate);

struct Clap
{
    double start, end; // seconds
};

/** Adds a hand clap peaking at 0 dBFS in the middle of each pause of 0.4 s or more. */
std::vector<Clap> addClaps (Material& take, double sampleRate);

/** Prints the onset table of the ride figures. */
void onsetFigures();
} // namespace tolvo_material
