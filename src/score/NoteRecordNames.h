// The style names that the type numbers of note records stand for in MIDI scores (type 0 and types
// outside a table keep the record's default name), and the transition model flag of each type.
#pragma once

#include <cstring>

namespace noterecordnames {

inline constexpr const char* kAttack[13] = {nullptr,       "dsmooth", "dsmooth long", "dsharp",     "accent long",
                                            "high attack", "low",     "sexy",         "hoarseness", "breathy",
                                            "sexy2",       "blue",    "sad"};
inline constexpr const char* kRelease[9] = {nullptr,          "dsmooth long", "dsharp", "high", "dsexy",
                                            "low pitch Tesk", "breathy",      "hoarse", "blue"};
inline constexpr const char* kVibrato[7] = {nullptr, "normal", "wet", "cobra", "long irregular", "enka", "opera"};
inline constexpr const char* kTransition[9] = {nullptr,      "portamento", "marcato", "legato",     "glissando",
                                               "low attack", "high pitch", "cadenza", "portamento3"};
inline constexpr int kTransitionModelFlag[9] = {0, 0, 1, 1, 1, 0, 0, 0, 0};

// The vibrato type number of a name of the table; 0 for any other name.
inline int VibratoType(const char* name)
{
    for (int type = 1; type < 7; ++type)
        if (name && std::strcmp(name, kVibrato[type]) == 0)
            return type;
    return 0;
}

} // namespace noterecordnames
