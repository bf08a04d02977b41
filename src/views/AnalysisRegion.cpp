/*
 * Gathers the frames of a track around a cursor into a region and offers the small calculations
 * made on that region. Build does the main work: it fetches the frames, sums their usable pitches
 * and levels, and stores the means with a mask bit for each one that exists. Pitch, ShiftPitch and
 * ShiftAmplitude test those bits first, so a mean that was never formed is neither read nor moved.
 * The other functions keep no state and work from their arguments alone.
 */
#include "views/AnalysisRegion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Envelope.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PlaySmsRegionThread.h"

namespace {

constexpr unsigned kPitchStatistic = 0x2;
constexpr unsigned kLevelStatistic = 0x8;

} // namespace

std::unique_ptr<CSmsRegion> CAnalysisRegion::Build(const CSmsTrack& track, double cursorTime, int regionWidth,
                                                   int regionKind, unsigned componentMask)
{
    auto region = std::make_unique<CSmsRegion>();
    region->SetKind(regionKind);
    const double p = track.GetFramePeriod();
    if (!(p > 0.0))
        return region;
    // The cast drops the fraction, so the centre lies on a whole frame period. With p = 0.01, a
    // cursor at 0.057 and a width of 4, the centre is 0.05 and the range 0.03 to 0.07, which gives
    // 5 frames.
    const double centre = static_cast<int>(cursorTime / p) * p;
    const double half = regionWidth * p / 2.0;
    const double start = std::max(0.0, centre - half);
    const double end = std::min(centre + half, track.GetDuration());
    double pitchSum = 0.0, levelSum = 0.0;
    int pitched = 0, levelled = 0;
    // Steps counted in whole periods, so rounding cannot add or drop the last frame.
    for (int k = 0; start + k * p <= end + 1e-9 * p; ++k) {
        const double t = start + k * p;
        auto frame = std::make_unique<CSmsFrame>();
        const_cast<CSmsTrack&>(track).GetFrameAtTime(t, frame.get(), componentMask, nullptr, 128, 44100, 1.0f, nullptr,
                                                     1);
        // Times become relative to the region: a frame at 0.05 in a region starting at 0.03 gets
        // 0.02.
        frame->SetTime(frame->GetTime() - start);
        // The mean is taken over cents, not Hz, so 220 Hz and 880 Hz average to 440 Hz. A frame
        // without a usable pitch is left out of the mean but still joins the region.
        if ((frame->GetFlags() & CSmsFrame::Pitch) && frame->GetPitch() > 0.0f && std::isfinite(frame->GetPitch())) {
            pitchSum += HzToCents(frame->GetPitch());
            ++pitched;
        }
        if ((frame->GetFlags() & CSmsFrame::Level) && std::isfinite(frame->GetLevel())) {
            levelSum += frame->GetLevel();
            ++levelled;
        }
        region->AddFrame(std::move(frame));
    }
    // The average needs the complete set of frames, so it comes after the loop.
    region->ComputeShapeAverage(track.GetNyquistFrequency());
    CSmsRegion::Statistics& statistics = region->GetStatistics();
    // The bit is set only when some frame counted, which also keeps the division away from zero.
    if (pitched > 0) {
        statistics.pitch = static_cast<float>(pitchSum / pitched);
        region->SetStatisticsMask(region->GetStatisticsMask() | kPitchStatistic);
    }
    if (levelled > 0) {
        statistics.level = static_cast<float>(levelSum / levelled);
        region->SetStatisticsMask(region->GetStatisticsMask() | kLevelStatistic);
    }
    return region;
}

CEnvelope& CAnalysisRegion::Shape(CSmsRegion& region)
{
    // Envelope 0 is dereferenced without a test, so the region must already have one.
    return *region.GetEnvelope(0);
}

const CEnvelope& CAnalysisRegion::Shape(const CSmsRegion& region)
{
    return *region.GetEnvelope(0);
}

float CAnalysisRegion::Pitch(const CSmsRegion& region)
{
    // -FLT_MAX stands for "no mean pitch"; callers that calculate with the result have to test for
    // it.
    return (region.GetStatisticsMask() & kPitchStatistic) ? region.GetStatistics().pitch : -FLT_MAX;
}

void CAnalysisRegion::ShiftPitch(CSmsRegion& region, float cents)
{
    if (region.GetStatisticsMask() & kPitchStatistic)
        region.GetStatistics().pitch += cents;
}

void CAnalysisRegion::ShiftAmplitude(CSmsRegion& region, float db)
{
    if (region.GetStatisticsMask() & kLevelStatistic)
        region.GetStatistics().level += db;
}

std::string CAnalysisRegion::Label(int regionWidth, const CSmsRegion* region, const CPlaySmsRegionThread* player)
{
    char text[200];
    if (!region)
        std::snprintf(text, sizeof text, "Region size %d", regionWidth);
    else if (!player)
        std::snprintf(text, sizeof text, "Region size %d, Pitch %.1f", regionWidth, Pitch(*region));
    else
        std::snprintf(text, sizeof text,
                      "Region size %d, Pitch %.1f, AveragePitch %d, AverageAmp %d, FreqDeviation %d, Residual %d",
                      regionWidth, Pitch(*region), player->averagePitch ? 1 : 0, player->averageAmplitude ? 1 : 0,
                      player->frequencyDeviation ? 1 : 0, player->residual ? 1 : 0);
    return text;
}

double CAnalysisRegion::PhaseShift(int position)
{
    // The factor is 2 pi / 50, so position 75 gives 25 steps, or pi.
    return (position - 50) * 0.12566370614359174;
}

bool CAnalysisRegion::FitTilt(const CEnvelope& shape, float* offset, float* slope)
{
    const int n = shape.GetCount();
    if (n <= 4)
        return false;
    std::vector<CEnvelope::Point> inner;
    // The first and last points are left out of the fit, so the smallest accepted shape, 5 points,
    // is fitted through 3.
    for (int i = 1; i < n - 1; ++i) {
        CEnvelope::Point point{};
        if (shape.GetPoint(i, &point.x, &point.y) == 0)
            inner.push_back(point);
    }
    return CSmsFrame::FitLineToPoints(static_cast<int>(inner.size()), inner.data(), offset, slope) == 0;
}

void CAnalysisRegion::DragRange(double x, double w, int pointerX, int previousX, double* from, double* to)
{
    *from = x - w;
    *to = x + w;
    if (previousX == -1)
        return;
    // The range stops at the near edge of the previous column, so a fast drag leaves no gap. With
    // x = 0.5, w = 0.01 and a move of 3 pixels to the right, the previous column is centred on
    // 0.44 and from becomes 0.5 - 0.01 x 5 = 0.45.
    if (pointerX - previousX >= 2)
        *from = x - w * (2.0 * (pointerX - previousX) - 1.0);
    else if (previousX - pointerX >= 2)
        *to = x + w * (2.0 * (previousX - pointerX) - 1.0);
}
