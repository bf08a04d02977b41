/*
 * Rewrites the frames of a track in place, holding the track's lock for the whole edit. One edit
 * measures an upper envelope over a block of frames, subtracts it from each of them, and resets
 * the residual levels once every block is done. The other copies a frame's residual spectrum out,
 * clears its sinusoidal part and builds a new one from the copy. In both, the old values must be
 * read before the step that overwrites them.
 */
#include "smsmodel/ResidualEdits.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "core/Envelope.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr float kFlatResidualLevel = -70.0f;
constexpr double kDefaultBandWidth = 50.0;

// Envelope samples plus the frame's residual level.
std::vector<float> LevelledSamples(const CSmsFrame& frame)
{
    // The envelope is used unchecked, so callers must pass only frames that have one.
    const CEnvelope* envelope = frame.GetResidualEnvelope();
    std::vector<float> values(static_cast<std::size_t>(envelope->GetSampleCount()));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = envelope->GetValueAt(static_cast<int>(i)) + frame.GetResidualLevel();
    return values;
}

// Subtracts the upper envelope, a constant up to the first centre, linear between centres and
// constant after the last. The upper values include the residual level while the samples do not,
// hence the added level: sample -10, level -30 and upper -35 give -5. Both vectors need the same
// size; with no bands the frame stays as it is.
void FlattenFrame(CSmsFrame* frame, const std::vector<float>& upper, const std::vector<float>& centres, float nyquist)
{
    CEnvelope* envelope = frame->GetResidualEnvelope();
    const int count = envelope->GetSampleCount();
    const float level = frame->GetResidualLevel();
    const int bands = static_cast<int>(centres.size());
    int begin = 0;
    int b = 0;
    for (; b < bands && begin < count; ++b) {
        const int end = std::min(static_cast<int>(centres[b] / nyquist * count + 0.5), count);
        const int length = std::max(end - begin, 1);
        for (int s = begin; s < end; ++s) {
            const float u = b == 0 ? upper[0]
                                   : upper[b - 1] + (upper[b] - upper[b - 1]) * static_cast<float>(s - begin) /
                                                        static_cast<float>(length);
            envelope->SetValueAt(s, envelope->GetValueAt(s) - u + level);
        }
        // Centres that round to the same sample give an empty stretch, and the start must not move
        // back, or samples would be reduced twice.
        begin = std::max(begin, end);
        if (end >= count)
            return;
    }
    if (bands > 0)
        for (int s = begin; s < count; ++s)
            envelope->SetValueAt(s, envelope->GetValueAt(s) - upper[bands - 1] + level);
}

} // namespace

int ResidualEdits::FlattenRegion(CSmsTrack* track, int regionIndex)
{
    if (!track)
        return 1;
    platform::Lock lock(track->GetLock());
    CSmsRegion* region = track->GetRegion(regionIndex);
    if (!region || region->GetFrameCount() < 9)
        return 1;
    const float nyquist = track->GetNyquistFrequency();
    // One width serves the whole edit and comes from the track's very first frame, not from the
    // edited region. It spans four sample steps: 442 samples up to 22050 Hz give 88200 / 441 = 200
    // Hz, so the centres are 100, 300 and on to 21900 Hz.
    double width = kDefaultBandWidth;
    const CSmsRegion* first = track->GetRegion(0);
    const CSmsFrame* firstFrame = first ? first->GetFrame(0) : nullptr;
    // With fewer than two samples the envelope gives no band width of its own.
    if (firstFrame && firstFrame->GetResidualEnvelope() && firstFrame->GetResidualEnvelope()->GetSampleCount() >= 2)
        width = 4.0 * nyquist / (firstFrame->GetResidualEnvelope()->GetSampleCount() - 1);
    std::vector<float> centres;
    for (int b = 0; b < static_cast<int>(25000.0 / width); ++b) {
        const double c = width * (b + 0.5);
        if (c < nyquist)
            centres.push_back(static_cast<float>(c));
    }
    const int n = region->GetFrameCount();
    const int bands = static_cast<int>(centres.size());
    for (int i = 0; i < n;) {
        // Fewer than eight remaining frames form one last block, so no block is shorter than four:
        // 9 frames split into 4 and 5, 11 into 4 and 7.
        const int end = n - i < 8 ? n : i + 4;
        std::vector<float> upper(static_cast<std::size_t>(bands), -10000.0f);
        for (int j = i; j < end; ++j) {
            const CSmsFrame* frame = region->GetFrame(j);
            if (!frame || !frame->GetResidualEnvelope() || frame->GetResidualEnvelope()->GetSampleCount() == 0)
                continue;
            const std::vector<float> values = LevelledSamples(*frame);
            for (int b = 0; b < bands; ++b)
                upper[b] = std::max(upper[b], FindBandMaximum(values.data(), static_cast<int>(values.size()), nyquist,
                                                              b, centres.data(), bands));
        }
        // A second pass, because flattening changes the samples that the maximum of the whole
        // block is taken from.
        for (int j = i; j < end; ++j) {
            CSmsFrame* frame = region->GetFrame(j);
            if (frame && frame->GetResidualEnvelope() && frame->GetResidualEnvelope()->GetSampleCount() > 0)
                FlattenFrame(frame, upper, centres, nyquist);
        }
        i = end;
    }
    // The old levels enter both the maxima and the subtraction, so they are replaced only now.
    // Frames without an envelope get the new level too.
    for (int j = 0; j < n; ++j)
        if (CSmsFrame* frame = region->GetFrame(j)) {
            frame->SetResidualLevel(kFlatResidualLevel);
            frame->SetFlags(frame->GetFlags() | CSmsFrame::ResidualLevel);
        }
    return 0;
}

int ResidualEdits::CopyEnvelopeToSinusoids(CSmsTrack* track)
{
    // Here 0 means that no frame was changed, not success as in FlattenRegion.
    if (!track)
        return 0;
    platform::Lock lock(track->GetLock());
    const float nyquist = track->GetNyquistFrequency();
    int changed = 0;
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        CSmsRegion* region = track->GetRegion(r);
        for (int j = 0; region && j < region->GetFrameCount(); ++j) {
            CSmsFrame* frame = region->GetFrame(j);
            if (!frame || !(frame->GetFlags() & CSmsFrame::kResidualBits))
                continue;
            const int n = frame->GetResidualSize();
            if (n <= 0)
                continue;
            // Works on copies, so the later clearing and allocating in the frame cannot disturb
            // the source values. Bins beyond the end of a shorter envelope keep 0.
            std::vector<float> magnitudes(static_cast<std::size_t>(n), 0.0f);
            if (const float* m = frame->GetResidualMagnitudes())
                magnitudes.assign(m, m + n);
            else if (const CEnvelope* envelope = frame->GetResidualEnvelope())
                for (int i = 0; i < n && i < envelope->GetSampleCount(); ++i)
                    magnitudes[i] = envelope->GetValueAt(i) + frame->GetResidualLevel();
            std::vector<float> phases;
            if (const float* p = frame->GetResidualPhases())
                phases.assign(p, p + n);
            frame->Clear(CSmsFrame::kSinusoidalComponents, 0);
            frame->AllocateSines(n, CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies, 1);
            // Puts the last sinusoid on the Nyquist frequency: 442 bins up to 22050 Hz lie 50 Hz
            // apart. A single bin would divide by zero, so it takes the Nyquist frequency as
            // spacing and itself sits at 0 Hz.
            const float spacing = n > 1 ? nyquist / static_cast<float>(n - 1) : nyquist;
            for (int i = 0; i < n; ++i) {
                frame->GetMagnitudes()[i] = magnitudes[i];
                frame->GetFrequencies()[i] = spacing * static_cast<float>(i);
            }
            if (!phases.empty()) {
                frame->AllocateSines(n, CSmsFrame::SinePhases, 1);
                std::copy(phases.begin(), phases.end(), frame->GetPhases());
            }
            frame->AllocatePitch(0);
            // The spacing is in Hz, so the flag that marks the stored pitch as cents has to go.
            frame->SetFlags(frame->GetFlags() & ~CSmsFrame::PitchInCents);
            frame->SetStoredPitch(spacing);
            frame->Normalize(7, nyquist, 0);
            ++changed;
        }
    }
    return changed;
}
