/*
 * Builds the ramp by placing the key colours and mixing neighbouring keys linearly in between; the
 * keys must ascend from level 0 to the last index, or levels stay unfilled.
 */
#include "app/DrawingResources.h"

std::array<platform::Colour, kLevelColourCount> BuildLevelColours()
{
    struct Key {
        int level, r, g, b;
    };
    static constexpr Key keys[] = {{0, 0, 0, 0},        {30, 14, 17, 16},    {70, 80, 100, 153},
                                   {110, 90, 180, 100}, {145, 224, 224, 44}, {200, 255, 60, 30}};
    std::array<platform::Colour, kLevelColourCount> colours{};
    for (const Key& k : keys)
        colours[k.level] = platform::Colour::rgb(k.r, k.g, k.b);
    for (std::size_t n = 0; n + 1 < std::size(keys); ++n) {
        const Key& a = keys[n];
        const Key& b = keys[n + 1];
        const int span = b.level - a.level;
        // Each channel separately, truncated toward zero.
        auto channel = [span](int i, int from, int to) {
            // Level 15 lies halfway between keys 0 and 30, so its green is 0.5 * 17 = 8.5, stored
            // as 8. Falling channels work too, as to - from is then negative.
            return static_cast<int>(static_cast<double>(i) / span * (to - from) + from);
        };
        for (int i = 1; i < span; ++i)
            colours[a.level + i] =
                platform::Colour::rgb(channel(i, a.r, b.r), channel(i, a.g, b.g), channel(i, a.b, b.b));
    }
    return colours;
}
