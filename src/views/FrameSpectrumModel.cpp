/*
 * Fixes the scales of a spectrum pane, fetches one frame and converts it to pixel rows and points,
 * with the constructor driving the whole sequence. BuildDisplayFrame fills display_ and pitch_,
 * and BuildCurves then reads them to fill the public vectors, so the two cannot be swapped. The
 * curves share one path: ColumnFrequency gives a column's frequency, a model is evaluated there in
 * dB, and YOf turns the value into a row or kNoRow. Display mode 0 leads to the zone points, the
 * other modes to the EpR curves.
 */
#include "views/FrameSpectrumModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/Units.h"
#include "gui/AxisTicks.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/ZoneMorph.h"

namespace {

constexpr unsigned kShownParts = 0x683;       // sinusoids, shape, pitch, level
constexpr unsigned kShownWithEpR = 0x7E00683; // and both EpR rows
constexpr unsigned kDenormalizeAll = 7;
constexpr double kTrendTop = 10000.0; // Hz: the trend curve fits the peaks below
// Hz: peaks up to here compete for the level at which the trend curve starts.
constexpr double kTrendLowBand = 250.0;

std::string Format(const char* format, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

std::string Index(int i)
{
    return std::to_string(i);
}

} // namespace

// The geometry is computed before the frame test, so the coordinate methods have their scales even
// when HasFrame() is false; the curves then stay empty.
CFrameSpectrumModel::CFrameSpectrumModel(const Settings& settings) : s_(settings)
{
    const CSmsTrack* track = s_.track;
    if (track) {
        nyquist_ = track->GetNyquistFrequency();
        period_ = track->GetFramePeriod();
    }
    // Written as a negation so that a NaN falls back to 22050 along with zero and negative values;
    // the coordinate methods divide by nyquist_.
    if (!(nyquist_ > 0.0))
        nyquist_ = 22050.0;
    // Samples per frame, rounded to nearest: 22050 Hz and a period of 0.01 s give 441.5, cut to
    // 441. Without a track period_ is still 0, and so is the hop.
    hop_ = gui::TruncToInt(2.0 * nyquist_ * period_ + 0.5);
    const double xZoom = s_.xZoom > 0.0 ? s_.xZoom : 1.0;
    // Stored back because ColumnFrequency divides by s_.xZoom and XOf multiplies by it; a zero
    // from the caller must not reach them.
    s_.xZoom = xZoom;
    // Columns end at the Nyquist frequency or at the pane's right edge, whichever comes first. A
    // width of 800 with offset 0.75 and zoom 2 leaves 800 * 0.25 * 2 = 400 columns; an offset
    // above 1 leaves none.
    columns_ = std::max(0, std::min(s_.width, gui::TruncToInt(s_.width * (1.0 - s_.xOffset) * xZoom)));
    const double yZoom = s_.yZoom > 0.0 ? s_.yZoom : 1.0;
    // The unzoomed axis spans 140 dB. With yOffset 0, yZoom 2 and a height of 280 the pane shows 0
    // to -70 dB, at 4 pixels per dB.
    const double visibleTop = -140.0 * s_.yOffset;
    visibleBottom_ = visibleTop - 140.0 / yZoom;
    scale_ = s_.height / (visibleTop - visibleBottom_);
    hasFrame_ = track && s_.time >= 0.0 && s_.time <= track->GetDuration();
    if (!hasFrame_)
        return;
    BuildDisplayFrame();
    BuildCurves();
}

// Column 400 of a pane 800 wide, with zoom 2 and offset 0.25, lies at 400 / 1600 + 0.25 = 0.5 of
// the Nyquist frequency. Columns count from the pane's left edge, without s_.left.
double CFrameSpectrumModel::ColumnFrequency(int column) const
{
    return (column / (s_.xZoom * s_.width) + s_.xOffset) * nyquist_;
}

// The inverse of ColumnFrequency, but with s_.left added, so the result is a client pixel. It is
// not clipped: frequencies outside the view give positions outside the pane.
int CFrameSpectrumModel::XOf(double frequency) const
{
    return s_.left + gui::TruncToInt((frequency / nyquist_ - s_.xOffset) * s_.width * s_.xZoom);
}

// With bottom 300, a visible bottom of -140 dB and 2 pixels per dB, -40 dB lands on row 300 - 200
// = 100. Non-finite and hugely negative values give kNoRow instead of being converted to an
// integer.
int CFrameSpectrumModel::YOf(double value) const
{
    if (!std::isfinite(value) || value < -1e7)
        return kNoRow;
    return gui::TruncToInt(s_.bottom - (value - visibleBottom_) * scale_);
}

// The value is gain_ at 0 Hz and, with a negative slope, tends to gain_ - depth_. Gain -10, depth
// 20 and slope -0.001 give about -22.6 dB at 1000 Hz. BuildCurves must have loaded the three
// parameters first.
double CFrameSpectrumModel::ExcitationAt(double frequency) const
{
    if (!hasExcitation_)
        return 0.0;
    return gain_ + depth_ * (std::exp(slope_ * frequency) - 1.0);
}

void CFrameSpectrumModel::InterpolateWithZones(const CSmsFrame& a, const CSmsFrame& b, float factor, unsigned mask,
                                               int sampleRate, int size, CSmsFrame* out)
{
    InterpolateAlongZones(a, b, factor, mask, sampleRate, size, out);
}

// Fills display_ either by blending the two stored frames around the time or by asking the track
// for the frame directly, then denormalises it. Blending needs mode 0 and a positive period, since
// the period is a divisor here.
void CFrameSpectrumModel::BuildDisplayFrame()
{
    const CSmsTrack& track = *s_.track;
    const double t = s_.time;
    // Start of the frame period that holds t. The small addition keeps a time that rounding left
    // just under a multiple of the period from falling back one frame. With period 0.01, t = 0.013
    // gives grid 0.01 and a factor of 0.3 below.
    const double grid = period_ > 0.0 ? std::trunc((t + 1e-8) / period_) * period_ : t;
    const float nyquist = static_cast<float>(nyquist_);
    if (s_.displayMode == 0 && s_.interpolateFrames && period_ > 0.0) {
        CSmsFrame* a = nullptr;
        CSmsFrame* b = nullptr;
        track.FindFrameAtTime(grid + 1e-8, &a, nullptr, nullptr, nullptr);
        track.FindFrameAtTime(grid + period_ + 1e-8, &b, nullptr, nullptr, nullptr);
        const float factor = static_cast<float>((t - grid) / period_);
        // When both lookups return the same frame there is nothing to blend, and it is copied by
        // the branch below.
        if (a && b && a != b) {
            InterpolateWithZones(*a, *b, factor, kShownParts, static_cast<int>(nyquist), hop_, &display_);
        } else if (const CSmsFrame* nearest = a ? a : b) {
            // A missing neighbour: the nearest frame alone rather than an empty display.
            nearest->CopyTo(&display_, kShownParts, /*copyTime=*/1);
        }
    } else {
        // Also taken in mode 0 without interpolation. The EpR rows are requested just for the
        // other modes, where BuildEpR reads them.
        track.GetFrameAtTime(t, &display_, s_.displayMode == 0 ? kShownParts : kShownWithEpR, nullptr, hop_,
                             gui::TruncToInt(2.0 * nyquist_), 1.0f, nullptr, 1);
    }
    // The overlay looks up its own stored frame and does not depend on display_, so it can be
    // built before the denormalisation.
    if (s_.viewKind == 22 && (s_.displayMode == 1 || s_.displayMode == 2))
        BuildOutputSines();
    // The denormalisation turns the pitch into frequencies and drops it: it is read first.
    pitch_ = (display_.GetFlags() & CSmsFrame::Pitch) ? display_.GetPitch() : 0.0f;
    SmsHarmonicFill fill;
    fill.count = s_.enhanceValue;
    display_.Denormalize(kDenormalizeAll, hop_, 0.0f, s_.enhanceValue > 0 ? &fill : nullptr, nyquist, nyquist, 0.0f,
                         nullptr, 0.0f, 0, 1, 1);
}

// Positions are fractions of the Nyquist frequency, so readers must pass frequency / nyquist_ to
// GetValue. Slots without a positive frequency, a peak or a finite magnitude are left out. On
// false, `out` may already have been configured and partly filled.
bool CFrameSpectrumModel::PeakEnvelope(const CSmsFrame& frame, signed char interpolation, float drop,
                                       CEnvelope* out) const
{
    const float* f = frame.GetFrequencies();
    const float* m = frame.GetMagnitudes();
    if (!f || !m || frame.GetSineCount() <= 0)
        return false;
    const float level = (frame.GetFlags() & CSmsFrame::Level) ? frame.GetLevel() : 0.0f;
    out->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, interpolation, -20000.0f, 20000.0f,
                   0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    int added = 0;
    for (int i = 0; i < frame.GetSineCount(); ++i) {
        if (f[i] > 0.0f && m[i] != CSmsFrame::kNoPeak && std::isfinite(m[i])) {
            out->AddPoint(f[i] / nyquist_, m[i] + level);
            ++added;
        }
    }
    // The ends follow their neighbours; with fewer than two peaks there is no curve.
    const int n = out->GetPointCount();
    if (added < 2 || n < 3)
        return false;
    // With a drop of 3 and a first peak at -20 dB, the curve starts at -23 dB at the left end; the
    // right end is set from the last peak in the same way.
    out->SetValueAt(0, out->GetPoints()[1].y - drop);
    out->SetValueAt(n - 1, out->GetPoints()[n - 2].y - drop);
    return true;
}

// Evaluates the envelope once per column, not per peak, so the result can be indexed by column
// alongside the other curves. `offset` is in dB and is added before the conversion to a row.
CFrameSpectrumModel::Curve CFrameSpectrumModel::SampleEnvelope(const CEnvelope& envelope, double offset) const
{
    Curve rows(static_cast<std::size_t>(columns_));
    for (int c = 0; c < columns_; ++c)
        rows[static_cast<std::size_t>(c)] = YOf(envelope.GetValue(ColumnFrequency(c) / nyquist_) + offset);
    return rows;
}

// The resonance and the excitation are both in dB, so adding them places the resonance on top of
// the excitation curve.
CFrameSpectrumModel::Curve CFrameSpectrumModel::Response(const CResonance& resonance, bool addExcitation) const
{
    Curve rows(static_cast<std::size_t>(columns_));
    for (int c = 0; c < columns_; ++c) {
        const double f = ColumnFrequency(c);
        rows[static_cast<std::size_t>(c)] = YOf(resonance.GetResponseDb(f) + (addExcitation ? ExcitationAt(f) : 0.0));
    }
    return rows;
}

// The order matters: the excitation parameters come first because ExcitationAt reads them, and the
// peak shape precedes the smoothed one because the arrows join the two.
void CFrameSpectrumModel::BuildCurves()
{
    const unsigned flags = display_.GetFlags();
    const char row = static_cast<char>(s_.row ? 1 : 0);
    const unsigned rowMask =
        CSmsFrame::ResonanceBit(row) | CSmsFrame::ExcitationBit(row) | CSmsFrame::ShapeResidualBit(row);
    const bool hasSines = display_.GetSineCount() > 0 && display_.GetFrequencies() && display_.GetMagnitudes();
    hasExcitation_ = (flags & CSmsFrame::ExcitationBit(row)) != 0;
    if (hasExcitation_) {
        const SmsEpRRow& epr = display_.GetEpRRow(row);
        gain_ = epr.excitationGain;
        depth_ = epr.excitationSlopeDepth;
        slope_ = epr.excitationSlope;
    }
    CEnvelope shape;
    if ((hasSines || (flags & rowMask)) && PeakEnvelope(display_, CEnvelope::kCubic, 3.0f, &shape))
        peakShape = SampleEnvelope(shape, 0.0);
    if (s_.displayMode == 0 && s_.smoothEnvelope) {
        display_.BuildSpectralShape(&smoothedEnvelope, static_cast<float>(nyquist_));
        smoothedShape = SampleEnvelope(smoothedEnvelope, 0.0);
        // Both curves have columns_ rows, so one index serves both. Without a peak shape the
        // arrows have no end point and are left out.
        if (s_.showShapeCorrection && !peakShape.empty())
            for (int c = 0; c < columns_; c += 10)
                arrows.push_back(
                    Arrow{c, smoothedShape[static_cast<std::size_t>(c)], peakShape[static_cast<std::size_t>(c)]});
    }
    // Outside mode 0 the excitation curve, when the row has one, takes the place of the trend.
    if ((!hasExcitation_ || s_.displayMode == 0) && hasSines)
        BuildTrend();
    if (s_.displayMode == 0)
        BuildZonePoints();
    else
        BuildEpR();
    // pitch_ was saved before the denormalisation; display_ can no longer answer this.
    connectPeaks = pitch_ > 0.0f;
    if (hasSines) {
        const float* f = display_.GetFrequencies();
        const float* m = display_.GetMagnitudes();
        for (int i = 0; i < display_.GetSineCount(); ++i) {
            if (!(f[i] > 0.0f) || m[i] == CSmsFrame::kNoPeak)
                continue;
            const Pixel p{XOf(f[i]), YOf(m[i])};
            if (p.y != kNoRow && p.x >= 0 && p.x <= s_.left + s_.width && p.y >= 0 && p.y <= s_.bottom)
                peaks.push_back(p);
        }
    }
}

// Fits m0 + A * exp(k * (f - first)) to the peaks, where A is the reference level above m0. In the
// logarithm this is a line fixed at the first peak's frequency and led through the mean point of
// the data, so no iteration is needed. Two or fewer usable peaks leave the trend empty.
void CFrameSpectrumModel::BuildTrend()
{
    const float* f = display_.GetFrequencies();
    const float* m = display_.GetMagnitudes();
    const int n = display_.GetSineCount();
    std::vector<std::pair<double, double>> pairs; // (magnitude, frequency)
    for (int i = 0; i < n; ++i) {
        // Stopping instead of skipping relies on the peaks being in ascending frequency.
        if (f[i] > kTrendTop)
            break;
        if (f[i] >= 0.0f && m[i] != CSmsFrame::kNoPeak && std::isfinite(m[i]))
            pairs.emplace_back(m[i], f[i]);
    }
    if (pairs.size() <= 2)
        return;
    const double first = pairs.front().second;
    double reference = -1000.0;
    // The curve starts at the loudest peak up to 250 Hz, or at the first peak if that already lies
    // higher. The -1000 is just a starting value for the maximum.
    if (first > kTrendLowBand) {
        reference = pairs.front().first;
    } else {
        for (const auto& [mag, freq] : pairs) {
            if (freq > kTrendLowBand)
                break;
            reference = std::max(reference, mag);
        }
    }
    // m0 lies 1 dB below the lowest magnitude fitted (and the reference), so every logarithm is defined.
    double lowest = reference;
    for (const auto& pair : pairs)
        lowest = std::min(lowest, pair.first);
    trendOffset = lowest - 1.0;
    double sumL = 0.0, sumF = 0.0;
    for (const auto& [mag, freq] : pairs) {
        sumL += std::log(mag - trendOffset);
        sumF += freq - first;
    }
    const double meanL = sumL / static_cast<double>(pairs.size());
    const double meanF = sumF / static_cast<double>(pairs.size());
    // All peaks at one frequency give a zero mean distance, which would be the divisor of k.
    // trendOffset has been set by then, although the trend stays empty.
    if (!(meanF != 0.0))
        return;
    // Peaks of -20, -40 and -60 dB at 200, 1200 and 2200 Hz give m0 = -61, a mean logarithm of
    // about 2.25 and a mean distance of 1000, so k = -(3.71 - 2.25) / 1000, about -0.00146. The
    // curve starts at 41 - 61 = -20 dB.
    const double k = -(std::log(reference - trendOffset) - meanL) / meanF;
    trend.resize(static_cast<std::size_t>(columns_));
    for (int c = 0; c < columns_; ++c)
        trend[static_cast<std::size_t>(c)] =
            YOf((reference - trendOffset) * std::exp(k * (ColumnFrequency(c) - first)) + trendOffset);
}

// Works on the caller's current frame, not on display_, so the markers stay on stored points even
// when the displayed frame is interpolated.
void CFrameSpectrumModel::BuildZonePoints()
{
    const CSmsFrame* frame = s_.currentFrame;
    if (!frame)
        return;
    const CEnvelope* shape = frame->GetSpectralShape();
    const CEnvelope* zones = frame->GetZonePoints();
    if (!shape || !zones || zones->GetPointCount() <= 2)
        return;
    const float level = (frame->GetFlags() & CSmsFrame::Level) ? frame->GetLevel() : 0.0f;
    const bool contiguous = zones->GetStorageKind() == CEnvelope::kStorageContiguousPoints;
    // The first and last points are the envelope's ends and get no marker. The index is kept as it
    // is in the envelope, so selectedItem counts the first end as 0.
    for (int i = 1; i + 1 < zones->GetPointCount(); ++i) {
        const CEnvelope::Point& p = zones->GetPoints()[i];
        ZonePoint z;
        // The marker sits on the spectral shape at the point's position; the point's own value
        // appears just in the text.
        z.at = Pixel{XOf(p.x * nyquist_), YOf(shape->GetValue(p.x) + level)};
        z.selected = i == s_.selectedItem;
        // A value of exactly zero is labelled in contiguous storage but not in the other kinds.
        z.labelled = contiguous ? p.y >= 0.0f : p.y > 0.0f;
        z.text = Format("%.0f", p.y);
        zonePoints.push_back(z);
    }
}

// Needs the excitation state that BuildCurves has loaded. Each part is built just when its flag is
// set, so a row may show resonances without an excitation curve.
void CFrameSpectrumModel::BuildEpR()
{
    const char row = static_cast<char>(s_.row ? 1 : 0);
    const unsigned flags = display_.GetFlags();
    const SmsEpRRow& epr = display_.GetEpRRow(row);
    if (hasExcitation_) {
        excitation.resize(static_cast<std::size_t>(columns_));
        for (int c = 0; c < columns_; ++c)
            excitation[static_cast<std::size_t>(c)] = YOf(ExcitationAt(ColumnFrequency(c)));
        for (int j = 0; j < epr.excitationResonanceCount; ++j) {
            const CResonance* r = epr.excitationResonances[static_cast<std::size_t>(j)].get();
            // Empty slots are skipped, but j still counts them, so the label and the selection
            // keep the slot's number.
            if (!r)
                continue;
            Resonance drawn;
            drawn.rows = Response(*r, true);
            drawn.selected = j == s_.selectedExcitationResonance && s_.displayMode == 2;
            const double centre = r->GetFrequency();
            drawn.label = Pixel{XOf(centre), YOf(r->GetAmplitudeDb() + ExcitationAt(centre)) - 18};
            drawn.text = Index(j);
            excitationResonances.push_back(std::move(drawn));
        }
    }
    if ((flags & CSmsFrame::ShapeResidualBit(row)) && epr.shapeResidual) {
        residualShape.resize(static_cast<std::size_t>(columns_));
        for (int c = 0; c < columns_; ++c) {
            const double f = ColumnFrequency(c);
            const double value = epr.shapeResidual->GetValue(f / nyquist_);
            // Without an excitation curve to ride on, the residual is shifted down: a value of 0
            // is drawn at -50 dB.
            residualShape[static_cast<std::size_t>(c)] = YOf(hasExcitation_ ? value + ExcitationAt(f) : value - 50.0);
        }
    }
    if (flags & CSmsFrame::ResonanceBit(row)) {
        for (int j = 0; j < epr.resonanceCount; ++j) {
            const CResonance* r = epr.resonances[static_cast<std::size_t>(j)].get();
            if (!r)
                continue;
            Resonance drawn;
            drawn.rows = Response(*r, hasExcitation_);
            drawn.selected = j == s_.selectedResonance && s_.displayMode == 1;
            const double centre = r->GetFrequency();
            // ExcitationAt returns 0 without an excitation, so the label matches the curve from
            // Response in both cases.
            drawn.label = Pixel{XOf(centre), YOf(r->GetAmplitudeDb() + ExcitationAt(centre)) - 18};
            drawn.text = Index(j);
            resonances.push_back(std::move(drawn));
        }
    }
    const float* f = display_.GetFrequencies();
    const float* m = display_.GetMagnitudes();
    // These are collected without the clipping that BuildCurves applies to `peaks`.
    if (f && m)
        for (int i = 0; i < display_.GetSineCount(); ++i)
            if (f[i] > 0.0f && m[i] != CSmsFrame::kNoPeak)
                modelPeaks.push_back(Pixel{XOf(f[i]), YOf(m[i])});
}

// Draws the stored frame's magnitudes as a line over the harmonics of its pitch. It runs from
// BuildDisplayFrame, just for view kind 22 in modes 1 and 2.
void CFrameSpectrumModel::BuildOutputSines()
{
    const double t = s_.time;
    const double grid = std::trunc((t + 1e-8) / period_) * period_;
    // Past the middle of a period the next frame is used: with period 0.01, t = 0.017 looks up
    // 0.02, while t = 0.013 is looked up as it is.
    const double nearest = t - grid <= period_ / 2.0 ? t : grid + period_;
    CSmsFrame* frame = nullptr;
    s_.track->FindFrameAtTime(nearest + 1e-8, &frame, nullptr, nullptr, nullptr);
    if (!frame || frame->GetSineCount() <= 0 || !frame->GetFrequencies() || !frame->GetMagnitudes())
        return;
    const double pitch = CentsToHz(frame->GetStoredPitch());
    const float* f = frame->GetFrequencies();
    const float* m = frame->GetMagnitudes();
    const float level = (frame->GetFlags() & CSmsFrame::Level) ? frame->GetLevel() : 0.0f;
    CEnvelope overlay;
    overlay.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -20000.0f,
                      20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    int added = 0;
    for (int i = 0; i < frame->GetSineCount(); ++i) {
        if (f[i] > 0.0f && std::isfinite(m[i])) {
            // The stored frequency just tells whether the slot is used; the position comes from
            // the slot's number. With a pitch of 200 Hz, slot 2 is placed at 600 Hz.
            overlay.AddPoint((i + 1) * pitch / nyquist_, m[i] + level);
            ++added;
        }
    }
    const int n = overlay.GetPointCount();
    if (added < 2 || n < 3 || !(pitch > 0.0))
        return;
    overlay.SetValueAt(0, overlay.GetPoints()[1].y - 15.0f);
    overlay.SetValueAt(n - 1, overlay.GetPoints()[n - 2].y - 15.0f);
    for (int c = 0; c < columns_; c += 4) {
        const int y = YOf(overlay.GetValue(ColumnFrequency(c) / nyquist_));
        if (y != kNoRow)
            outputSines.push_back(Pixel{s_.left + c, y});
    }
}

// Returns client x positions, not frequencies. A zero, negative or NaN f0 gives an empty list.
std::vector<int> CFrameSpectrumModel::HarmonicColumns(double f0) const
{
    std::vector<int> xs;
    if (!(f0 > 0.0))
        return xs;
    const double right = ColumnFrequency(s_.width);
    // Starts at 2 because f0 itself is not part of the grid. With f0 = 100 and a right edge of
    // 1000 Hz the result has nine positions, for k = 2 to 10. The upper limit on k bounds the list
    // when f0 is tiny.
    for (int k = 2; k * f0 <= right && k < 100000; ++k)
        xs.push_back(XOf(k * f0));
    return xs;
}
