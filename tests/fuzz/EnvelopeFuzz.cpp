// Envelope bodies: the input as the body of an "ENV " record, read, then evaluated, searched,
// combined with itself and written back; what was read writes back and reads back as written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "core/Envelope.h"
#include "support/RecordBytes.h"

// Runs a single envelope through a round trip, the range and peak queries, interpolation and a
// file write, all on the object read at the start. Input that does not open or read as a record
// ends the run early with 0, so the later calls work on an envelope whose Read returned 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const std::string record = testsupport::record("ENV ", std::string(reinterpret_cast<const char*>(data), size));
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(
        fuzzsupport::InputFile(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()), "rb");
    CEnvelope envelope;
    if (!file || envelope.Read(file.get()) != 0)
        return 0;
    {
        CEnvelope back;
        fuzzsupport::CheckRecordRoundTrip(envelope, back);
    }
    // The positions cover both ends of 0 to 1, points just inside them (1e-9 and 0.999) and points
    // outside (-1.0 and 3.0).
    for (const double x : {-1.0, 0.0, 1e-9, 0.25, 0.5, 0.999, 1.0, 3.0}) {
        envelope.GetValue(x);
        envelope.FindNearestPoint(x);
        envelope.FindSegment(x);
    }
    float value = 0.0f, other = 0.0f;
    double at = 0.0;
    int index = 0;
    envelope.GetMean(0.0, 1.0, &value);
    envelope.GetMaximum(&value, &at, 0.0, 1.0, &index);
    envelope.GetMinimum(&value, &at, 0.0, 1.0);
    envelope.GetAveragePointInRange(&value, &other, 0.1, 0.9);
    envelope.FindHighestPeak(&value, &other, &at, 0.0, 1.0, &index);
    CEnvelope result;
    envelope.Interpolate(&envelope, &result, 0.5f, nullptr);
    // CopyTo gets the object that Interpolate has just used for its output, so the copy lands on
    // an envelope already in use.
    envelope.CopyTo(&result);
    std::unique_ptr<CChunkFile> out = CChunkFile::OpenFile(fuzzsupport::ScratchFile(".env"), "wb");
    if (out)
        result.Write(out.get());
    return 0;
}
