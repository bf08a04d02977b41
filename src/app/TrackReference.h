// How a workspace and its views name a track inside the workspace's SMS file object: the tag
// "GTRK" (0 when cleared), the generic index (-1 the last generic) and the track index.
#pragma once

#include "core/Chunk.h"

struct TrackReference {
    static constexpr int kTrackTag = ChunkTag("GTRK");

    int Tag = 0;
    int GenericIndex = 0;
    int TrackIndex = 0;

    static constexpr TrackReference Of(int genericIndex, int trackIndex)
    {
        return TrackReference{kTrackTag, genericIndex, trackIndex};
    }
    // Only a reference tagged "GTRK" names a track.
    constexpr bool IsValid() const { return Tag == kTrackTag; }
    bool operator==(const TrackReference&) const = default;
};
