/*
 * Turns a track's frames into two export formats, both built in memory: a text of pitch ratios and
 * a binary instrument record. The binary form starts with the frame count and the residual size,
 * followed by one record per frame. The residual size is taken from the first frame and imposed on
 * the others, so a reader can step through the records knowing only that size and each record's
 * sine count.
 */
#include "smsmodel/TrackExports.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/StringFormat.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace trackexports {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<const CSmsFrame*> FramesInOrder(const CSmsTrack& track)
{
    std::vector<const CSmsFrame*> frames;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        if (const CSmsRegion* region = track.GetRegion(r))
            for (int k = 0; k < region->GetFrameCount(); ++k)
                if (const CSmsFrame* frame = region->GetFrame(k))
                    frames.push_back(frame);
    return frames;
}

void PutI32(std::string& out, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    // Shifts out the lowest byte first, so the file is little-endian whatever the host's byte
    // order.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void PutF32(std::string& out, float v)
{
    PutI32(out, static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v)));
}

// trunc(value) held in 32 bits (non-finite values and values beyond the range at its ends).
std::int32_t Bin(float value)
{
    if (std::isnan(value))
        return 0;
    // The upper bound is the largest float below 2^31; 2147483647 itself would round up to 2^31 as
    // a float and overflow the cast.
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0f, 2147483520.0f));
}

float At(const float* values, int count, int k)
{
    // An absent array or an index past the end reads 0; k must not be negative.
    return values && k < count ? values[k] : 0.0f;
}

void PutFrame(std::string& out, const CSmsFrame& frame, int residualSize, float nyquist)
{
    const float pitch = (frame.GetFlags() & CSmsFrame::Pitch) ? frame.GetPitch() : 0.0f;
    PutF32(out, pitch);
    const bool hasResidual = (frame.GetFlags() & CSmsFrame::kResidualBits) != 0;
    const int own = hasResidual ? frame.GetResidualSize() : 0;
    // Missing residual values are padded with zeros and surplus ones dropped. A record therefore
    // takes 8 + 8 x residualSize + 24 x s bytes: 1280 for 129 residual values and 10 sines.
    for (int k = 0; k < residualSize; ++k) {
        PutF32(out, At(frame.GetResidualMagnitudes(), own, k));
        PutF32(out, At(frame.GetResidualPhases(), own, k));
    }
    const int s = (frame.GetFlags() & CSmsFrame::kSineBits) ? frame.GetSineCount() : 0;
    PutI32(out, s);
    const float* f = frame.GetFrequencies();
    const float* m = frame.GetMagnitudes();
    const float* p = frame.GetPhases();
    const float top = static_cast<float>(residualSize - 1);
    for (int j = 0; j < s; ++j) {
        const float fj = At(f, s, j);
        // A sine without a frequency is placed at its harmonic of the pitch, but just for the
        // bins: the file still gets the stored value fj.
        const float fCur = fj != 0.0f ? fj : (j + 1) * pitch;
        const float fPrev = j == 0 ? 0.0f : (At(f, s, j - 1) > 0.0f ? At(f, s, j - 1) : j * pitch);
        const float fNext = j == s - 1 ? nyquist : (At(f, s, j + 1) > 0.0f ? At(f, s, j + 1) : (j + 2) * pitch);
        PutF32(out, fj);
        PutF32(out, At(m, s, j));
        PutF32(out, At(p, s, j));
        PutF32(out, AlignedPhase(At(p, s, j), At(p, s, 0), j, pitch));
        // The sine's range runs between the midpoints to its neighbours, with 0 below the first
        // and Nyquist above the last. For 441, 882 and 1323 Hz, a Nyquist of 22050 and 129
        // residual values, the middle sine gets 661.5 / 22050 x 128 = 3.84, bin 3, and 6.4, bin 6.
        PutI32(out, Bin((fPrev + fCur) / 2.0f / nyquist * top));
        PutI32(out, Bin((fNext + fCur) / 2.0f / nyquist * top));
    }
}

} // namespace

std::string PitchChangesText(const CSmsTrack& track)
{
    const std::vector<const CSmsFrame*> frames = FramesInOrder(track);
    std::string text;
    // Starts at the second frame, so fewer than two frames give an empty text. The first frame of
    // a region is compared with the last one of the region before.
    for (std::size_t k = 1; k < frames.size(); ++k) {
        const float previous = frames[k - 1]->GetPitch();
        const float ratio = previous > 0.0f ? frames[k]->GetPitch() / previous : 0.0f;
        text += FormatString("%.7f,\n", ratio);
    }
    return text;
}

float AlignedPhase(float phase, float phase0, int j, float pitchHz)
{
    if (!(pitchHz > 0.0f))
        return phase;
    // A phase0 beyond half a turn is corrected by one turn, so that the shorter shift is taken: 3
    // pi / 2 gives +pi / 2, not -3 pi / 2.
    double c = -phase0;
    if (phase0 > kPi)
        c += 2 * kPi;
    else if (phase0 < -kPi)
        c -= 2 * kPi;
    const auto t = static_cast<float>(c / (2 * kPi * pitchHz));
    // Harmonic j turns j + 1 times as fast as the fundamental: with phase0 = 1, a phase of 3 at j
    // = 1 becomes 3 - 2 = 1. The branches below then bring it to 0 .. 2 pi, for example -7 to
    // about 5.566.
    double v = phase + 2 * kPi * (j + 1) * pitchHz * t;
    if (v < 0.0)
        v = v - 2 * kPi * std::trunc(v / (2 * kPi)) + 2 * kPi;
    else if (v >= 2 * kPi)
        v = v - 2 * kPi * std::trunc(v / (2 * kPi));
    return static_cast<float>(v);
}

bool EncodeInstrumentFile(const CSmsTrack& track, std::string* out)
{
    if (track.GetRegionCount() != 1 || !track.GetRegion(0))
        return false;
    const CSmsRegion& region = *track.GetRegion(0);
    const int count = region.GetFrameCount();
    const CSmsFrame* first = count > 0 ? region.GetFrame(0) : nullptr;
    // When the first frame is absent or has no residual, the size is 0 and no frame's residual is
    // written.
    const int residualSize = first && (first->GetFlags() & CSmsFrame::kResidualBits) ? first->GetResidualSize() : 0;
    const float nyquist = track.GetNyquistFrequency();
    std::string bytes;
    PutI32(bytes, count);
    PutI32(bytes, residualSize);
    for (int k = 0; k < count; ++k) {
        static const CSmsFrame kEmpty;
        // An absent frame still gets a record, from a default-constructed frame, because the count
        // already written includes it.
        const CSmsFrame* frame = region.GetFrame(k);
        PutFrame(bytes, frame ? *frame : kEmpty, residualSize, nyquist);
    }
    *out = std::move(bytes);
    return true;
}

} // namespace trackexports
