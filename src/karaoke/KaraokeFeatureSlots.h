// The state under the karaoke features window: ten slots, each showing one of the 99 expression
// features (or none), at most one of them active, and the display range of every feature, set from
// the default table or normalised over a track's frames. It also reads a feature's value at a time
// from a track's first region. The window owns one; the track is borrowed per call.
#pragma once

#include <array>

class CSmsTrack;

class CKaraokeFeatureSlots {
public:
    static constexpr int kSlots = 10;
    static constexpr int kFeatures = 99;
    // Features 0 .. 92 are held by a frame's expression block; 93 .. 98 are note-level features.
    static constexpr int kFrameFeatures = 93;

    struct Range {
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    CKaraokeFeatureSlots();

    // The default display range of a feature index; 0 (a bad index gives 0 .. 0).
    static int GetFeatureDisplayRange(int feature, float* minimum, float* maximum);
    // The colour-table entry of slot i.
    static int GetSlotColorIndex(int slot);

    // Clicking label i: slot i becomes the only active slot, or no slot when it was active.
    void ToggleActive(int slot);
    int ActiveSlot() const;
    // The order the slots are drawn in: from the slot after the active one round to it.
    std::array<int, kSlots> DrawOrder() const;
    // The larger magnitude of the feature's range (0 for a bad index).
    float Scale(int feature) const;
    // Whether a frame's expression block holds the feature.
    static bool IsFrameFeature(int feature) { return feature >= 0 && feature < kFrameFeatures; }

    // The feature's value at absolute time t in the track's first region: the frame at or before t
    // blended with the next by the fraction; 0 without a frame or block, false for a feature the
    // frames do not hold or without a track.
    static bool ValueAt(const CSmsTrack* track, int feature, double t, float* value);

    // The range becomes symmetric about 0 with the largest magnitude of the feature's values below
    // 1e10 in magnitude over the first region's frames with a block; nothing without a track or
    // for a feature the frames do not hold.
    void NormalizeFeature(const CSmsTrack* track, int feature);
    void NormalizeActive(const CSmsTrack* track);
    void NormalizeAll(const CSmsTrack* track);
    void InitRanges();

    std::array<int, kSlots> SlotFeatures;
    std::array<bool, kSlots> SlotActive{};
    std::array<Range, kFeatures> FeatureRanges;
};
