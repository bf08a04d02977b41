/*
 * Stores one vibrato part as a mask followed by only the fields whose bits are set. ForEachField
 * drives both writing and reading, so the two sides share one order and one set of bits, and the
 * type of each field selects the Transfer overload. The curve has a bit of its own and comes last
 * as a nested record.
 */
#include "singerdb/VibratoSegment.h"

#include <cmath>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr int kCurveBit = 0x2000;

// Calls visit(bit, field) for every stored field but the curve, in stored order.
template <typename Segment, typename Visit> void ForEachField(Segment& s, Visit visit)
{
    // The order of these calls is the layout of the record, so moving a line or changing a bit
    // would misread stored segments. With mask 0x0005 the body is the mask, then region, then
    // startTime.
    visit(0x0001, s.region);
    visit(0x0002, s.part);
    visit(0x0004, s.startTime);
    visit(0x0008, s.duration);
    visit(0x0010, s.pitch);
    visit(0x0020, s.gain);
    visit(0x0040, s.spare);
    visit(0x0080, s.startRate);
    visit(0x0100, s.endRate);
    visit(0x0200, s.deviation1);
    visit(0x0400, s.deviation2);
    visit(0x0800, s.gainDepth1);
    visit(0x1000, s.gainDepth2);
}

void Transfer(CChunkFile* file, bool write, int8_t& v)
{
    write ? file->WriteBuffer(&v, 1) : file->ReadByte(&v);
}
void Transfer(CChunkFile* file, bool write, int32_t& v)
{
    write ? file->WriteInt(&v) : file->ReadInt(&v);
}
void Transfer(CChunkFile* file, bool write, float& v)
{
    write ? file->WriteFloat(&v) : file->ReadFloat(&v);
}
void Transfer(CChunkFile* file, bool write, double& v)
{
    write ? file->WriteDouble(&v) : file->ReadDouble(&v);
}

} // namespace

CVibratoSegment::CVibratoSegment() : CChunk(kTag), curve(std::make_unique<CEnvelope>())
{
}

CVibratoSegment::CVibratoSegment(const VibratoSegmentDesc& desc) : CVibratoSegment()
{
    part = desc.part;
    region = desc.region;
    startTime = desc.startTime;
    duration = desc.duration;
    pitch = desc.pitch;
    startRate = desc.startRate;
    endRate = desc.endRate;
    deviation1 = desc.deviation1;
    deviation2 = desc.deviation2;
    gain = desc.gain;
    gainDepth1 = desc.gainDepth1;
    gainDepth2 = desc.gainDepth2;
    spare = 0;
    // The delegated constructor has already made the curve to copy into; without a source that
    // fresh curve stays. The mask keeps its default 0x3FFF, the 13 field bits plus the curve bit,
    // so a new segment stores everything.
    if (desc.curve)
        desc.curve->CopyTo(curve.get());
}

std::unique_ptr<CChunk> CVibratoSegment::CreateObject()
{
    return std::make_unique<CVibratoSegment>();
}

int CVibratoSegment::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    file->WriteInt(&mask);
    ForEachField(*this, [&](int bit, auto& field) {
        if (mask & bit)
            Transfer(file, true, field);
    });
    if (mask & kCurveBit)
        curve->Write(file);
    return 0;
}

int CVibratoSegment::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    if (!file->CheckSize(1, 4))
        return kChunkBadRecord;
    file->ReadInt(&mask);
    // A field whose bit is clear keeps the value it had before, which in a new segment is its
    // default.
    ForEachField(*this, [&](int bit, auto& field) {
        if (mask & bit)
            Transfer(file, false, field);
    });
    if (mask & kCurveBit)
        return ReadRecordOfTag(file, curve.get());
    return 0;
}

int CVibratoSegment::FindRegionIndex(const CSmsTrack* track)
{
    if (!track)
        return 1;
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        // Tolerates rounding between two separately held times: against 1.0, a start of
        // 1.000000005 matches and 1.00000002 does not.
        if (std::fabs(track->GetRegionStart(r) - startTime) <= 1e-8) {
            region = r;
            break;
        }
    }
    return 0;
}
