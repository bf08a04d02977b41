// Writes an image as a binary PPM file, for looking at what a test drew: tests write their
// pictures into the folder named by LUMEROS_PICTURE_DIR when it is set.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Image.h"

namespace testsupport {

inline void DumpPicture(const platform::Image& image, const std::string& name)
{
    const char* dir = std::getenv("LUMEROS_PICTURE_DIR");
    if (!dir)
        return;
    std::ofstream out(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << image.width() << " " << image.height() << "\n255\n";
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const platform::Colour c = image.pixel(x, y);
            out.put(static_cast<char>(c.red())).put(static_cast<char>(c.green())).put(static_cast<char>(c.blue()));
        }
}

} // namespace testsupport
