/*
 * Finds a handle's markers, loops and instruments by a linear search on the id; the first match
 * wins, and the pointer leads into the handle's vector, so it lasts only until that vector grows
 * or is cleared.
 */
#include "smsmodel/audiofile/AudioFileHandle.h"

AudioMarker* AudioFileHandle::FindMarker(int id)
{
    for (AudioMarker& marker : markers) {
        // Marker ids are stored in 16 bits, so the argument is cut the same way: 65537 finds
        // marker 1.
        if (marker.id == static_cast<std::int16_t>(id & 0xFFFF))
            return &marker;
    }
    return nullptr;
}

AudioLoop* AudioFileHandle::FindLoop(int id)
{
    // Reuses the const search; casting const away is sound because this object is not const here.
    return const_cast<AudioLoop*>(static_cast<const AudioFileHandle*>(this)->FindLoop(id));
}

const AudioLoop* AudioFileHandle::FindLoop(int id) const
{
    for (const AudioLoop& loop : loops) {
        if (loop.id == id)
            return &loop;
    }
    return nullptr;
}

AudioInstrument* AudioFileHandle::FindInstrument(int id)
{
    for (AudioInstrument& instrument : instruments) {
        if (instrument.id == id)
            return &instrument;
    }
    return nullptr;
}
