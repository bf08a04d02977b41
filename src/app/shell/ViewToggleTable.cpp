/*
 * Keeps one constant table that ties a View menu command to a range of view kinds, the workspace
 * types it acts in and a behaviour code. Nothing here opens or closes a view: the handler looks a
 * command up with Find, tests the row with ActsIn and then acts on How, or walks the whole table
 * through Rows. The table is fixed at compile time, so the pointers and spans handed out stay
 * valid for the whole run.
 */
#include "app/shell/ViewToggleTable.h"

#include <algorithm>

namespace {

// Sets bit t for each listed type, so Types({1, 2, 3}) gives 2 + 4 + 8 = 14, in which ActsIn(2)
// finds its bit. A type listed twice changes nothing. ActsIn refuses types above 8, so a higher
// bit would have no effect.
constexpr unsigned Types(std::initializer_list<int> types)
{
    unsigned bits = 0;
    for (int t : types)
        bits |= 1u << t;
    return bits;
}

constexpr unsigned kInputTypes = Types({1, 2, 3});
constexpr unsigned kHybridTypes = Types({2, 3});
constexpr unsigned kSoundTypes = Types({0, 1, 2, 3, 7});
constexpr unsigned kKaraoke = Types({8});
constexpr unsigned kAny = ViewToggle::kAnyType;

using B = ViewToggle;

// Command is the key and must stay unique, while a kind may appear in several rows: kind 2 has its
// own toggle 212 and also lies in the ranges of 200 and 201. Both ends of a range are included,
// and kinds are held in a signed char, so 127 is the highest that fits.
constexpr ViewToggle kRows[] = {
    {200, 2, 7, kInputTypes, B::kGroupOpen},
    {201, 2, 7, kInputTypes, B::kGroupClose},
    {202, 12, 17, kHybridTypes, B::kGroupOpen},
    {203, 12, 17, kHybridTypes, B::kGroupClose},
    {204, 22, 27, kSoundTypes, B::kGroupOpen},
    {205, 22, 27, kSoundTypes, B::kGroupClose},
    {251, 0, 0, kSoundTypes, B::kToggle},
    {211, 1, 1, kSoundTypes, B::kToggle},
    {6049, 78, 78, kSoundTypes, B::kToggle},
    {212, 2, 2, kInputTypes, B::kToggle},
    {213, 3, 3, kInputTypes, B::kToggle},
    {214, 4, 4, kInputTypes, B::kToggle},
    {215, 5, 5, kInputTypes, B::kToggle},
    {216, 6, 6, kInputTypes, B::kToggle},
    {217, 7, 7, kInputTypes, B::kToggle},
    {218, 8, 8, kInputTypes, B::kToggle},
    {219, 9, 9, kInputTypes, B::kToggle},
    {220, 10, 10, kHybridTypes, B::kToggle},
    {221, 11, 11, kHybridTypes, B::kToggle},
    {222, 12, 12, kHybridTypes, B::kToggle},
    {223, 13, 13, kHybridTypes, B::kToggle},
    {224, 14, 14, kHybridTypes, B::kToggle},
    {225, 15, 15, kHybridTypes, B::kToggle},
    {226, 16, 16, kHybridTypes, B::kToggle},
    {227, 17, 17, kHybridTypes, B::kToggle},
    {228, 18, 18, kHybridTypes, B::kToggle},
    {229, 19, 19, kHybridTypes, B::kToggle},
    {230, 20, 20, kSoundTypes, B::kToggle},
    {231, 21, 21, kSoundTypes, B::kToggle},
    {6050, 79, 79, kSoundTypes, B::kToggle},
    {232, 22, 22, kSoundTypes, B::kToggle},
    {233, 23, 23, kSoundTypes, B::kToggle},
    {234, 24, 24, kSoundTypes, B::kToggle},
    {235, 25, 25, kSoundTypes, B::kToggle},
    {236, 26, 26, kSoundTypes, B::kToggle},
    {237, 27, 27, kSoundTypes, B::kToggle},
    {238, 28, 28, Types({0, 7, 8}), B::kToggle},
    {239, 29, 29, Types({7}), B::kToggle},
    {240, 30, 30, Types({1}), B::kToggle},
    {241, 31, 31, kAny, B::kToggle},
    {242, 32, 32, kAny, B::kToggle},
    {243, 33, 33, kAny, B::kToggle},
    {244, 34, 34, kAny, B::kToggle},
    {245, 35, 35, kAny, B::kToggle},
    {246, 36, 36, kAny, B::kToggle},
    {5004, 53, 53, kAny, B::kMenuStateFlip},
    {5005, 54, 54, kAny, B::kMenuStateFlip},
    {5000, 55, 55, kAny, B::kMenuStateFlip},
    {5001, 56, 56, kAny, B::kMenuStateFlip},
    {5002, 57, 57, kAny, B::kMenuStateFlip},
    {5003, 58, 58, kAny, B::kMenuStateFlip},
    {5006, 59, 59, kAny, B::kToggleRefresh},
    {5007, 60, 60, kAny, B::kToggleRefresh},
    {5100, 55, 60, kAny, B::kOpenRefresh},
    {5101, 55, 58, kAny, B::kUncheckClose},
    {5102, 53, 54, kAny, B::kOpenRefresh},
    {5103, 53, 54, kAny, B::kUncheckClose},
    {197, 64, 64, kKaraoke, B::kToggle},
    {198, 65, 65, kKaraoke, B::kToggle},
    {199, 66, 66, kKaraoke, B::kToggle},
    {9262, 67, 67, kKaraoke, B::kToggle},
    {9253, 68, 68, kKaraoke, B::kToggle},
    {9260, 69, 69, kKaraoke, B::kToggle},
    {9231, 70, 70, kKaraoke, B::kToggle},
    {9274, 71, 71, kKaraoke, B::kToggle},
    {9273, 67, 71, kKaraoke, B::kGroupOpen},
    {11027, 72, 72, kKaraoke, B::kToggle},
    {11028, 73, 73, kKaraoke, B::kToggle},
    {11029, 74, 74, kKaraoke, B::kToggle},
    {11030, 75, 75, kKaraoke, B::kToggle},
    {11031, 76, 76, kKaraoke, B::kToggle},
    {11032, 77, 77, kKaraoke, B::kToggle},
};

} // namespace

std::span<const ViewToggle> ViewToggleTable::Rows()
{
    return kRows;
}

// Searches from the top, so a second row with the same command would never be reached.
const ViewToggle* ViewToggleTable::Find(int command)
{
    const auto it = std::find_if(std::begin(kRows), std::end(kRows),
                                 [command](const ViewToggle& row) { return row.Command == command; });
    // The pointer leads into the static table and is not the caller's to free. A command without a
    // row gives null.
    return it == std::end(kRows) ? nullptr : &*it;
}
