// Bitmaps by resource id. The resource table registers each id with its size and either
// its pixels or a function that draws them at the first request; an id with neither gives a
// grey image of its size.
#pragma once

#include <functional>
#include <vector>

#include "platform/Image.h"

namespace platform {

class ImageBook {
public:
    static constexpr Colour kStandInGrey = Colour::rgb(192, 192, 192);

    static void registerSize(int id, int width, int height);
    static void registerImage(int id, const Image& image);
    // `draw` makes the picture (width x height) when it is first asked for; it may paint text,
    // so it runs once the application exists.
    static void registerPicture(int id, int width, int height, std::function<Image()> draw);
    // The picture, a grey stand-in, or a null image for an unknown id.
    static Image get(int id);
    static bool has(int id);
    // Every registered id, in order.
    static std::vector<int> ids();
};

}  // namespace platform
