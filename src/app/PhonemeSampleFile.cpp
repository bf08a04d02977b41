/*
 * Condenses an analysed track into a small SMS file of averaged frames. Build walks every second
 * region of the source, AveragedFrame reduces each to a single frame, and the frames are laid one
 * frame period apart in one region per phoneme. The finished track then moves into the single
 * generic of a new file. A sample region that fails a check ends the build, and what was made so
 * far is freed.
 */
#include "app/PhonemeSampleFile.h"

#include <cfloat>
#include <vector>

#include "core/Units.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr float kEdgeLevel = -50.0f;

// One frame standing for a sample region of n frames: the pitch and the average spectral shape of
// frames 1 .. n - 5, one sinusoid per inner shape point (as a multiple of the pitch), and the
// residual of the middle frame.
std::unique_ptr<CSmsFrame> AveragedFrame(const CSmsRegion& region, float nyquist)
{
    CSmsRegion average;
    average.SetStatisticsOptions(CSmsRegion::kShapeStatistics | CSmsRegion::kFeatureStatistics);
    average.ResetStatistics();
    const int n = region.GetFrameCount();
    bool pitched = false;
    // For n = 10 this averages frames 1 to 5, leaving out the first frame and the last four.
    for (int i = 1; i <= n - 5; ++i) {
        auto copy = std::make_unique<CSmsFrame>();
        region.GetFrame(i)->CopyTo(copy.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
        // One frame with the flag and a value above -FLT_MAX is enough to count as pitched; with
        // none, the average is not converted and the pitch is 0.
        pitched = pitched || ((copy->GetFlags() & CSmsFrame::Pitch) && copy->GetPitchInCents() > -FLT_MAX);
        average.AddFrame(std::move(copy));
    }
    average.ComputeShapeAverage(nyquist);
    const float pitch = pitched ? CentsToHz(average.GetStatistics().pitch) : 0.0f;

    std::vector<std::pair<double, float>> inner;
    if (const CEnvelope* shape = average.GetEnvelope(0); shape && (average.GetEnvelopeMask() & 0x1)) {
        for (int i = 0; i < shape->GetPointCount(); ++i) {
            double x = 0.0;
            float y = 0.0f;
            shape->GetPoint(i, &x, &y);
            // End points are dropped because the new shape gets its own at 0 and 1, both at
            // kEdgeLevel.
            if (x > 0.0 && x < 1.0)
                inner.emplace_back(x, y);
        }
    }

    auto frame = std::make_unique<CSmsFrame>();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SineFrequencies | CSmsFrame::SpectralShape | CSmsFrame::Pitch | CSmsFrame::Level;
    request.sineCount = static_cast<int>(inner.size());
    frame->Allocate(request);
    frame->SetStoredPitch(pitch);
    frame->SetLevel(kEdgeLevel);
    CEnvelope* shape = frame->GetSpectralShape();
    if (shape) {
        shape->Reset();
        shape->AddPoint(0.0, kEdgeLevel);
        for (const auto& [x, y] : inner)
            shape->AddPoint(x, y);
        shape->AddPoint(1.0, kEdgeLevel);
    }
    float* frequencies = frame->GetFrequencies();
    // Positions are fractions of the Nyquist frequency: with 22050 Hz, x = 0.1 and a pitch of
    // 220.5 Hz the multiple is 10. Without pitch the division is avoided and 0 is stored.
    for (std::size_t k = 0; frequencies && k < inner.size(); ++k)
        frequencies[k] = pitch > 0.0f ? static_cast<float>(nyquist * inner[k].first / pitch) : 0.0f;
    const CSmsFrame* middle = region.GetFrame(n / 2);
    if (middle && (middle->GetFlags() & CSmsFrame::ResidualMagnitudes))
        middle->CopyTo(frame.get(), CSmsFrame::ResidualMagnitudes | CSmsFrame::ResidualPhases, /*copyTime=*/0);
    return frame;
}

} // namespace

std::unique_ptr<CSmsFile> PhonemeSampleFile::Build(const CSmsTrack& source, int phonemes, int samplesPerPhoneme)
{
    if (source.GetRegionCount() <= 1)
        return nullptr;
    auto track = std::make_unique<CSmsTrack>();
    track->SetNyquistFrequency(source.GetNyquistFrequency());
    track->SetFramePeriod(source.GetFramePeriod());
    int k = 1;
    for (int p = 0; p < phonemes; ++p) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(source.GetFramePeriod());
        // k is not reset per phoneme: with three samples each, the first takes regions 1, 3, 5 and
        // the second 7, 9, 11.
        for (int s = 0; s < samplesPerPhoneme; ++s, k += 2) {
            const CSmsRegion* sample = source.GetRegion(k);
            if (!sample || sample->GetKind() != 1 || sample->GetFrameCount() < kMinimumFrames)
                return nullptr;
            std::unique_ptr<CSmsFrame> frame = AveragedFrame(*sample, source.GetNyquistFrequency());
            // Read before the duration grows below, so each frame starts where the previous one
            // ended.
            frame->SetTime(region->GetDuration());
            region->AddFrame(std::move(frame));
            region->SetDuration(region->GetDuration() + source.GetFramePeriod());
        }
        track->AddRegion(std::move(region), -1);
    }
    auto file = std::make_unique<CSmsFile>();
    CSmsGeneric* generic = file->AddNewGeneric(-1);
    if (!generic)
        return nullptr;
    generic->SetLayoutCode(1);
    if (generic->AppendTrack(std::move(track)) != 0)
        return nullptr;
    return file;
}
