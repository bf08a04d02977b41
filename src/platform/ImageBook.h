// Bitmaps by resource id. The resource table registers each id with its size and, where
// the picture exists, its pixels; an id without pixels gives a grey image of its size.
#pragma once

#include "platform/Image.h"

namespace platform {

class ImageBook {
public:
    static constexpr Colour kStandInGrey = Colour::rgb(192, 192, 192);

    static void registerSize(int id, int width, int height);
    static void registerImage(int id, const Image& image);
    // The picture, a grey stand-in, or a null image for an unknown id.
    static Image get(int id);
    static bool has(int id);
};

}  // namespace platform
