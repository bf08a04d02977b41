// Fonts by face name and tenths of a point, as the system names them. Every face maps to
// the one bundled face; the pixel size is trunc(96 * tenths / 720) (7 pt -> 9, 10 pt -> 13).
#pragma once

#include <string>

namespace platform {

struct Font {
    std::string face = "Tahoma";
    int tenths = 80;
    int pixelSize() const { return 96 * tenths / 720; }
    bool operator==(const Font&) const = default;
};

}  // namespace platform
