// The colour ramp of 201 levels with which plot windows draw magnitudes as colour. The fonts
// and the 89 drawing colours are the window framework's (gui/SharedDrawing.h); the workspace
// manager hands all of them to the plot windows.
#pragma once

#include <array>

#include "platform/Geometry.h"

constexpr int kLevelColourCount = 201;

// Black through blue-grey, green and yellow to red, by straight segments between key levels.
std::array<platform::Colour, kLevelColourCount> BuildLevelColours();
