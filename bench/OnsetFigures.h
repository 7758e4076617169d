#pragma once

#include "RideMaterial.h"

#include <vector>

namespace tolvo_material
{
/** Prints the onset table of the ride figures. */
void onsetFigures();
} // namespace tolvo_material
