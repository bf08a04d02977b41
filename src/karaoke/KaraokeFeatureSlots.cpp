/*
 * Keeps which feature each display slot shows, which slot is active and how far each feature's
 * axis reaches. The constructor loads default ranges, and the normalising methods replace them
 * with symmetric ones measured on a track's first region. Reading and normalising share BlockValue
 * and work just for features that frames hold. The note-level features keep their default range
 * until a caller writes FeatureRanges directly.
 */
#include "karaoke/KaraokeFeatureSlots.h"

#include <algorithm>
#include <cmath>

#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr int kSlotColours[CKaraokeFeatureSlots::kSlots] = {7, 14, 16, 8, 4, 11, 5, 10, 2, 15};

// The frame's block value of the feature, or 0 without a block.
float BlockValue(const CSmsFrame* frame, int feature)
{
    // The feature index is not checked here; callers test IsFrameFeature first.
    const SmsFrameExpressionBlocks* block = frame ? frame->GetExpressionBlocks() : nullptr;
    return block ? block->values[static_cast<std::size_t>(feature)] : 0.0f;
}

} // namespace

CKaraokeFeatureSlots::CKaraokeFeatureSlots()
{
    // The value -1 marks a slot without a feature, since 0 is a valid feature index.
    SlotFeatures.fill(-1);
    InitRanges();
}

// Either output pointer may be null. The result is 0 for a bad index as well, so a caller can
// recognise one by the range 0 .. 0.
int CKaraokeFeatureSlots::GetFeatureDisplayRange(int feature, float* minimum, float* maximum)
{
    float lo = 0.0f, hi = 0.0f;
    if ((feature >= 3 && feature <= 22) || (feature >= 68 && feature <= 87)) {
        lo = -300.0f, hi = 300.0f;
    } else if (feature >= 23 && feature <= 62) {
        lo = -100.0f, hi = 100.0f;
    } else {
        switch (feature) {
        case 0:
            lo = -500.0f, hi = 500.0f;
            break;
        case 1:
            lo = -150.0f, hi = 150.0f;
            break;
        case 2:
            lo = -50.0f, hi = 50.0f;
            break;
        case 63:
        case 67:
        case 90:
            lo = 0.0f, hi = 1.0f;
            break;
        case 64:
        case 65:
            lo = -1100.0f, hi = 1100.0f;
            break;
        case 66:
        case 93:
            lo = -3600.0f, hi = 3600.0f;
            break;
        case 88:
            lo = 0.0f, hi = 1000.0f;
            break;
        case 89:
        case 95:
            lo = 0.0f, hi = 10.0f;
            break;
        case 91:
            lo = 0.0f, hi = 500.0f;
            break;
        case 92:
            lo = 0.0f, hi = 15.0f;
            break;
        case 94:
        case 96:
            lo = -1200.0f, hi = 1200.0f;
            break;
        case 97:
            lo = -1000.0f, hi = 1000.0f;
            break;
        case 98:
            lo = -20.0f, hi = 20.0f;
            break;
        default:
            break;
        }
    }
    if (minimum)
        *minimum = lo;
    if (maximum)
        *maximum = hi;
    return 0;
}

int CKaraokeFeatureSlots::GetSlotColorIndex(int slot)
{
    return slot >= 0 && slot < kSlots ? kSlotColours[slot] : 0;
}

void CKaraokeFeatureSlots::ToggleActive(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    // The old state has to be read before the fill clears it. With slot 3 active, toggling 3
    // leaves none active, while toggling 5 leaves just 5.
    const bool wasActive = SlotActive[static_cast<std::size_t>(slot)];
    SlotActive.fill(false);
    SlotActive[static_cast<std::size_t>(slot)] = !wasActive;
}

int CKaraokeFeatureSlots::ActiveSlot() const
{
    for (int i = 0; i < kSlots; ++i)
        if (SlotActive[static_cast<std::size_t>(i)])
            return i;
    return -1;
}

std::array<int, CKaraokeFeatureSlots::kSlots> CKaraokeFeatureSlots::DrawOrder() const
{
    std::array<int, kSlots> order{};
    // With slot 3 active the order is 4, 5 .. 9, 0 .. 3, so the active slot is drawn last, over
    // the others. With none active, ActiveSlot gives -1 and the order is plainly 0 .. 9.
    const int first = ActiveSlot() + 1;
    for (int i = 0; i < kSlots; ++i)
        order[static_cast<std::size_t>(i)] = (first + i) % kSlots;
    return order;
}

float CKaraokeFeatureSlots::Scale(int feature) const
{
    if (feature < 0 || feature >= kFeatures)
        return 0.0f;
    const Range& r = FeatureRanges[static_cast<std::size_t>(feature)];
    // A range of -300 .. 300 gives 300 and one of 0 .. 1 gives 1.
    return std::max(std::fabs(r.minimum), std::fabs(r.maximum));
}

bool CKaraokeFeatureSlots::ValueAt(const CSmsTrack* track, int feature, double t, float* value)
{
    *value = 0.0f;
    if (!track || !IsFrameFeature(feature) || track->GetRegionCount() <= 0)
        return false;
    const CSmsRegion* region = track->GetRegion(0);
    if (!region)
        return false;
    CSmsFrame* frame = nullptr;
    CSmsFrame* next = nullptr;
    float fraction = 0.0f;
    // A gap in the track is not an error: the result is true with the value 0 set above.
    if (region->GetFramePairAtTime(t, &frame, &next, &fraction) != 0 || !frame || !frame->GetExpressionBlocks())
        return true;
    *value = BlockValue(frame, feature);
    // Values 100 and 200 at fraction 0.25 give 125. When the next frame has no block, the current
    // value is held rather than blended towards 0.
    if (fraction > 0.0f && next && next->GetExpressionBlocks())
        *value = (1.0f - fraction) * *value + fraction * BlockValue(next, feature);
    return true;
}

void CKaraokeFeatureSlots::NormalizeFeature(const CSmsTrack* track, int feature)
{
    if (!track || !IsFrameFeature(feature) || track->GetRegionCount() <= 0 || !track->GetRegion(0))
        return;
    const CSmsRegion* region = track->GetRegion(0);
    // Both start at 0, so hi cannot become negative nor lo positive; a feature without usable
    // values ends with the range 0 .. 0.
    float hi = 0.0f, lo = 0.0f;
    for (int i = 0; i < region->GetFrameCount(); ++i) {
        const CSmsFrame* frame = region->GetFrame(i);
        if (!frame || !frame->GetExpressionBlocks())
            continue;
        const float v = BlockValue(frame, feature);
        // The bounds keep huge marker values out of the range, and a NaN fails both comparisons.
        if (v < 1e10f && v > hi)
            hi = v;
        if (v > -1e10f && v < lo)
            lo = v;
    }
    Range& r = FeatureRanges[static_cast<std::size_t>(feature)];
    // The larger magnitude sets both ends: values from -40 to 25 give -40 .. 40.
    if (std::fabs(lo) < std::fabs(hi))
        r = Range{-hi, hi};
    else
        r = Range{lo, -lo};
}

void CKaraokeFeatureSlots::NormalizeActive(const CSmsTrack* track)
{
    const int active = ActiveSlot();
    // An active slot without a feature passes -1, which NormalizeFeature ignores.
    if (active >= 0)
        NormalizeFeature(track, SlotFeatures[static_cast<std::size_t>(active)]);
}

void CKaraokeFeatureSlots::NormalizeAll(const CSmsTrack* track)
{
    for (int feature : SlotFeatures)
        if (feature >= 0)
            NormalizeFeature(track, feature);
}

void CKaraokeFeatureSlots::InitRanges()
{
    for (int k = 0; k < kFeatures; ++k) {
        Range& r = FeatureRanges[static_cast<std::size_t>(k)];
        GetFeatureDisplayRange(k, &r.minimum, &r.maximum);
    }
}
