// The drawing colours and fonts every plot window draws with. The workspace manager hands
// these out; windows made without a manager use them directly.
#pragma once

#include "platform/Font.h"
#include "platform/Geometry.h"

namespace gui {

constexpr int kDrawingColourCount = 89;
constexpr int kSharedFontCount = 4;

// The 89 drawing colours (entries 53 .. 88 repeat earlier ones).
const platform::Colour* DrawingColours();
// 0 "Comic Sans MS" 7.5 pt, 1 "Tahoma" 7 pt, 2 "Tahoma" 10 pt, 3 "Arial" 16 pt; an index
// outside 0 .. 3 gives font 1.
const platform::Font& SharedFont(int index);

} // namespace gui
