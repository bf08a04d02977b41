/*
 * Searches vibrato segments over the PhUs of a unit and keeps a PhU's segments in order of part.
 * The unit's lookups walk the PhUs and then their segments, pass over children of another type,
 * and name a hit by its PhU and segment index. AddSegment sorts again, so segment indices obtained
 * earlier may then point to other segments. A PhU is stored as its base body, the flags, the
 * values they select and the segment array.
 */
#include "singerdb/VibratoUnit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"

CVibratoPhU* CVibratoUnit::GetVibratoPhU(int index) const
{
    return dynamic_cast<CVibratoPhU*>(GetChildAt(index));
}

int CVibratoUnit::CountSegments(int part) const
{
    // With both arrays null ListSegments only counts, so the count and the later listing follow
    // the same rules.
    return ListSegments(part, nullptr, nullptr);
}

int CVibratoUnit::ListSegments(int part, int* phuIndex, int* segmentIndex) const
{
    // Counts hits, while p and s stay plain child indices that include skipped children. For part
    // 1, a PhU with attack and body followed by one with two bodies gives PhU indices 0, 1, 1 and
    // segment indices 1, 0, 1, and returns 3.
    int written = 0;
    for (int p = 0; p < GetChildCount(); ++p) {
        const CVibratoPhU* phu = GetVibratoPhU(p);
        if (!phu)
            continue;
        for (int s = 0; s < phu->GetSegmentCount(); ++s) {
            const CVibratoSegment* segment = phu->GetSegment(s);
            if (!segment || segment->part != part)
                continue;
            if (phuIndex)
                phuIndex[written] = p;
            if (segmentIndex)
                segmentIndex[written] = s;
            ++written;
        }
    }
    return written;
}

int CVibratoUnit::GetSegmentPitch(int phuIndex, int segmentIndex, float* out) const
{
    const CVibratoPhU* phu = GetVibratoPhU(phuIndex);
    const CVibratoSegment* segment = phu ? phu->GetSegment(segmentIndex) : nullptr;
    if (!segment)
        return 1;
    *out = segment->pitch;
    return 0;
}

int CVibratoUnit::FindSegment(int part, float pitch, CVibratoPhU** phu, int* segment) const
{
    if (GetChildCount() == 0)
        return 1;
    // Also a limit: a segment whose pitch is 3e7 or more away is never chosen.
    double best = 3e7;
    CVibratoPhU* bestPhU = nullptr;
    int bestSegment = -1;
    for (int p = 0; p < GetChildCount(); ++p) {
        CVibratoPhU* candidate = GetVibratoPhU(p);
        if (!candidate)
            continue;
        for (int s = 0; s < candidate->GetSegmentCount(); ++s) {
            const CVibratoSegment* seg = candidate->GetSegment(s);
            if (!seg || seg->part != part)
                continue;
            const double distance = std::fabs(static_cast<double>(pitch) - seg->pitch);
            // The strict comparison keeps the earlier segment on a tie: for pitch 200, segments at
            // 190 and then 210 give the one at 190.
            if (distance < best) {
                best = distance;
                bestPhU = candidate;
                bestSegment = s;
            }
        }
    }
    // On this return both outputs are untouched, so a caller must test the result before using
    // them.
    if (!bestPhU)
        return 1;
    *phu = bestPhU;
    *segment = bestSegment;
    return 0;
}

// The array exists from construction on and owns its children; the methods below use it without a
// null check.
CVibratoPhU::CVibratoPhU() : CPhU(kTag), segments(std::make_unique<CChunkArray>(ChunkTag("ARR "), 1, 0, 4))
{
}

int CVibratoPhU::WriteBody(CChunkFile* file)
{
    if (const int result = CPhU::WriteBody(file))
        return result;
    file->WriteInt(&flags);
    const float* values[] = {&value1, &value2, &value3, &value4};
    // Bit k selects value k + 1: flags 5 stores value1 and value3, the default 15 all four.
    for (int k = 0; k < 4; ++k)
        if (flags & (1 << k))
            file->WriteFloat(values[k]);
    return segments->Write(file);
}

int CVibratoPhU::ReadBody(CChunkFile* file)
{
    if (const int result = CPhU::ReadBody(file))
        return result;
    if (!file->CheckSize(1, 4))
        return kChunkBadRecord;
    // Held in a local first, so that flags stays unchanged when the size check below fails.
    int32_t stored = 0;
    file->ReadInt(&stored);
    float* values[] = {&value1, &value2, &value3, &value4};
    int present = 0;
    // Counts the low four bits only: stored 5 gives 1 + 0 + 1 + 0 = 2, so two floats must be left
    // in the record. Higher bits select nothing but are kept in flags.
    for (int k = 0; k < 4; ++k)
        present += (stored >> k) & 1;
    if (!file->CheckSize(present, 4))
        return kChunkBadRecord;
    flags = stored;
    for (int k = 0; k < 4; ++k)
        if (flags & (1 << k))
            file->ReadFloat(values[k]);
    // Read into a separate array, so a bad record leaves the old segments in place, although flags
    // and values have been replaced by then.
    auto read = std::make_unique<CChunkArray>(ChunkTag("ARR "), 1, 0, 4);
    if (const int result = ReadRecordOfTag(file, read.get()))
        return result;
    segments = std::move(read);
    return 0;
}

CVibratoSegment* CVibratoPhU::GetSegment(int index) const
{
    return dynamic_cast<CVibratoSegment*>(segments->GetChildAt(index));
}

int CVibratoPhU::AddSegment(std::unique_ptr<CVibratoSegment> segment)
{
    if (!segment)
        return 1;
    segments->AddChild(segment.release());
    std::vector<CChunk*> all;
    // Detaches all segments without deleting them; they return to the owning array in sorted order
    // below.
    while (segments->GetChildCount() > 0) {
        all.push_back(segments->GetChildAt(0));
        segments->RemoveChild(0);
    }
    // A child that is no segment counts as part 4 and so lands behind attack 0, body 1 and release
    // 2.
    auto partOf = [](CChunk* c) {
        const auto* s = dynamic_cast<CVibratoSegment*>(c);
        return s ? s->part : CVibratoSegment::kNoPart;
    };
    // Stable, so segments of one part stay in the order they were added: body A, attack, body B
    // becomes attack, body A, body B.
    std::stable_sort(all.begin(), all.end(), [&](CChunk* a, CChunk* b) { return partOf(a) < partOf(b); });
    for (CChunk* c : all)
        segments->AddChild(c);
    SetModified(1);
    return 0;
}

float CVibratoPhU::GetMeanSegmentPitch() const
{
    double sum = 0.0;
    int n = 0;
    for (int s = 0; s < GetSegmentCount(); ++s)
        if (const CVibratoSegment* seg = GetSegment(s)) {
            // Only real segments enter both sum and count, so a child of another type does not
            // pull the mean down.
            sum += seg->pitch;
            ++n;
        }
    return n ? static_cast<float>(sum / n) : 1.0f;
}

int CVibratoPhU::GetFirstSegmentRegion() const
{
    // Child 0 is the segment with the lowest part number once AddSegment has sorted, so the attack
    // when there is one.
    const CVibratoSegment* seg = GetSegment(0);
    return seg ? seg->region : 1;
}

int CVibratoPhU::FindSegmentByRegion(int region) const
{
    for (int s = 0; s < GetSegmentCount(); ++s)
        if (const CVibratoSegment* seg = GetSegment(s); seg && seg->region == region)
            return s;
    return -1;
}

int CVibratoPhU::AppendSegmentParts(std::string* text) const
{
    if (GetSegmentCount() == 0)
        return 1;
    for (int s = 0; s < GetSegmentCount(); ++s) {
        const CVibratoSegment* seg = GetSegment(s);
        if (!seg)
            continue;
        switch (seg->part) {
        case CVibratoSegment::kAttack:
            *text += "attack ";
            break;
        case CVibratoSegment::kBody:
            *text += "body ";
            break;
        case CVibratoSegment::kRelease:
            *text += "release ";
            break;
        // Other parts, such as kNoPart, add no word, yet the result is still 0. Each word brings
        // its own trailing space, so a full vibrato gives "attack body release ".
        default:
            break;
        }
    }
    return 0;
}

int CVibratoPhU::UpdateSegmentRegions(const CSmsTrack* track)
{
    // A segment whose start matches no region keeps its old index, and the result of each call is
    // dropped, also the 1 for a null track.
    for (int s = 0; s < GetSegmentCount(); ++s)
        if (CVibratoSegment* seg = GetSegment(s))
            seg->FindRegionIndex(track);
    return 0;
}
