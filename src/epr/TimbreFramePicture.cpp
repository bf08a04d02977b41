/*
 * Turns a frame into pixel data for drawing: curves with one row per column, peak markers, labels
 * and misfit points. The constructor does all the work on a private copy, so the caller's frame is
 * not changed. It sets the axis mapping first, then reads the stored shape, expands the copy and
 * fills the layers from it. Zone point mode stops after the zone points; the other modes go on to
 * the model curves and then the misfit, which needs the excitation values set with those curves.
 */
#include "epr/TimbreFramePicture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/Envelope.h"
#include "smsmodel/Resonance.h"

namespace {

constexpr unsigned kExpandParts = 7; // frequencies, magnitudes and level
// A misfit of 0 dB is drawn at -140 dB, the bottom of the pane at zoom 1 and offset 0.
constexpr double kMisfitDrop = 140.0;
constexpr int kLabelRise = 20;

// Converts without leaving the range of int: NaN and values down from -2e9 become kNoRow, and 1e12
// is capped at 2000000000. The fraction is cut towards zero.
int Trunc(double v)
{
    if (!(v > -2.0e9))
        return CTimbreFramePicture::kNoRow;
    return static_cast<int>(std::trunc(std::min(v, 2.0e9)));
}

std::string Format(const char* format, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

} // namespace

CTimbreFramePicture::CTimbreFramePicture(const Settings& settings) : s_(settings)
{
    // The negated tests also catch NaN, so the later divisions by these values are well defined.
    if (!(s_.nyquist > 0.0))
        s_.nyquist = 22050.0;
    if (!(s_.xZoom > 0.0))
        s_.xZoom = 1.0;
    if (!(s_.yZoom > 0.0))
        s_.yZoom = 1.0;
    // Columns past the Nyquist frequency are left out: with width 400 and offset 0.5, zoom 1 gives
    // 200 columns and zoom 2 gives 400. An offset above 1 gives none.
    columns_ = std::max(0, std::min(s_.width, Trunc(s_.width * (1.0 - s_.xOffset) * s_.xZoom)));
    // The full axis spans 140 dB downwards from 0. With offset 0.25 and zoom 2 the top is -35 and
    // the bottom -105, so a height of 350 gives 5 pixels per dB.
    const double visibleTop = -140.0 * s_.yOffset;
    visibleBottom_ = visibleTop - 140.0 / s_.yZoom;
    scale_ = s_.height / (visibleTop - visibleBottom_);
    if (!s_.frame)
        return;
    s_.row = s_.row ? 1 : 0;
    s_.frame->CopyTo(&copy_, CSmsFrame::kComponentBits, /*copyTime=*/1);
    if (s_.editMode == kZonePointMode)
        copy_.Clear(kEpRBits, /*keepMemory=*/0);

    // The shape as stored, relative to the level; read before the expansion.
    const float level = (copy_.GetFlags() & CSmsFrame::Level) ? copy_.GetLevel() : 0.0f;
    // A local copy, because the shape is needed again for the zone points and the misfit after
    // Denormalize has worked on copy_.
    CEnvelope storedShape;
    const CEnvelope* shapeEnvelope = copy_.GetSpectralShape();
    if (shapeEnvelope) {
        shapeEnvelope->CopyTo(&storedShape);
        shapeEnvelope = &storedShape;
    }
    if (shapeEnvelope && shapeEnvelope->GetPointCount() > 2) {
        shape.resize(static_cast<std::size_t>(columns_));
        for (int c = 0; c < columns_; ++c)
            shape[static_cast<std::size_t>(c)] =
                YOf(shapeEnvelope->GetValue(ColumnFrequency(c) / s_.nyquist) + static_cast<double>(level));
    }

    const float nyquist = static_cast<float>(s_.nyquist);
    SmsHarmonicFill fill;
    fill.count = s_.slider;
    copy_.Denormalize(kExpandParts, 0, 0.0f, s_.slider > 0 ? &fill : nullptr, nyquist, nyquist, 0.0f, nullptr, 0.0f, 0,
                      1, 1);

    const char row = static_cast<char>(s_.row);
    const unsigned rowBits =
        CSmsFrame::ResonanceBit(row) | CSmsFrame::ExcitationBit(row) | CSmsFrame::ShapeResidualBit(row);
    const float* f = copy_.GetFrequencies();
    const float* m = copy_.GetMagnitudes();
    const bool sines = copy_.GetSineCount() > 0 && f && m;
    // With neither sines nor a model part in this row the remaining layers stay empty, but the
    // shape curve built above is kept.
    layers_ = sines || (copy_.GetFlags() & rowBits);
    if (!layers_)
        return;
    if (sines)
        for (int i = 0; i < copy_.GetSineCount(); ++i)
            if (f[i] > 0.0f && m[i] != CSmsFrame::kNoPeak)
                peaks.push_back(Pixel{XOf(f[i]), YOf(m[i])});

    const CEnvelope* zones = copy_.GetZonePoints();
    if (s_.editMode == kZonePointMode) {
        if (shapeEnvelope && zones) {
            // The end points are skipped, as they cannot be selected. A point sits on the shape
            // curve at its x, a fraction of the Nyquist frequency; its y is not a height but the
            // number shown as label when above 0.
            for (int i = 1; i + 1 < zones->GetPointCount(); ++i) {
                const CEnvelope::Point& p = zones->GetPoints()[i];
                ZonePoint z;
                z.at = Pixel{XOf(p.x * s_.nyquist), YOf(shapeEnvelope->GetValue(p.x) + static_cast<double>(level))};
                z.selected = i == s_.selectedZonePoint;
                z.labelled = p.y > 0.0f;
                if (z.labelled)
                    z.text = Format("%.0f", p.y);
                zonePoints.push_back(std::move(z));
            }
        }
        return;
    }
    BuildEpR();
    modelPeaks = peaks;
    if (shapeEnvelope)
        BuildMisfit(*shapeEnvelope, level);
}

// The inverse of XOf without the left margin. With width 400, zoom 2, offset 0.5 and Nyquist
// 22050, column 200 is 200 / 800 + 0.5 = 0.75 of the axis, or 16537.5 Hz.
double CTimbreFramePicture::ColumnFrequency(int column) const
{
    return (column / (s_.xZoom * s_.width) + s_.xOffset) * s_.nyquist;
}

int CTimbreFramePicture::XOf(double frequency) const
{
    return s_.left + Trunc((frequency / s_.nyquist - s_.xOffset) * s_.width * s_.xZoom);
}

int CTimbreFramePicture::YOf(double value) const
{
    // Values that cannot be drawn get the marker kNoRow instead of a far-off pixel.
    if (!std::isfinite(value) || value < -1e7)
        return kNoRow;
    return Trunc(s_.bottom - (value - visibleBottom_) * scale_);
}

// Starts at the gain for 0 Hz and, with a negative slope, falls towards gain minus depth: gain -10
// and depth 30 approach -40. Without an excitation it is 0, so callers can add it unconditionally.
double CTimbreFramePicture::ExcitationAt(double frequency) const
{
    if (!hasExcitation_)
        return 0.0;
    return gain_ + depth_ * (std::exp(slope_ * frequency) - 1.0);
}

CTimbreFramePicture::Curve CTimbreFramePicture::Response(const CResonance& resonance) const
{
    Curve rows(static_cast<std::size_t>(columns_));
    for (int c = 0; c < columns_; ++c) {
        const double f = ColumnFrequency(c);
        // The response is relative to the excitation, so the two are added in dB.
        rows[static_cast<std::size_t>(c)] = YOf(resonance.GetResponseDb(f) + ExcitationAt(f));
    }
    return rows;
}

CTimbreFramePicture::Resonance CTimbreFramePicture::Drawn(const CResonance& resonance, int index, bool selected) const
{
    Resonance drawn;
    drawn.rows = Response(resonance);
    drawn.selected = selected;
    const double centre = resonance.GetFrequency();
    const int peak = YOf(resonance.GetAmplitudeDb() + ExcitationAt(centre));
    // The label stands 20 pixels above the peak. kNoRow is passed on unshifted, or it would no
    // longer be recognised as the marker.
    drawn.label = Pixel{XOf(centre), peak == kNoRow ? kNoRow : peak - kLabelRise};
    drawn.text = std::to_string(index);
    return drawn;
}

void CTimbreFramePicture::BuildEpR()
{
    const char row = static_cast<char>(s_.row);
    const unsigned flags = copy_.GetFlags();
    const SmsEpRRow& epr = copy_.GetEpRRow(row);
    // Set before the first curve is made, because ExcitationAt reads these fields for the
    // resonances, the residual and later the misfit.
    hasExcitation_ = (flags & CSmsFrame::ExcitationBit(row)) != 0;
    if (hasExcitation_) {
        gain_ = epr.excitationGain;
        depth_ = epr.excitationSlopeDepth;
        slope_ = epr.excitationSlope;
        excitation.resize(static_cast<std::size_t>(columns_));
        for (int c = 0; c < columns_; ++c)
            excitation[static_cast<std::size_t>(c)] = YOf(ExcitationAt(ColumnFrequency(c)));
        // Bold means that the curve itself is selected, not one of its resonances.
        boldExcitation = s_.editMode == kExcitationMode && s_.selectedExcitationResonance < 0;
    }
    // Empty slots are skipped but still counted, so the label and the selection test use the index
    // within the row.
    for (int j = 0; j < epr.excitationResonanceCount; ++j)
        if (const CResonance* r = epr.excitationResonances[static_cast<std::size_t>(j)].get())
            excitationResonances.push_back(
                Drawn(*r, j, s_.editMode == kExcitationMode && j == s_.selectedExcitationResonance));
    if ((flags & CSmsFrame::ShapeResidualBit(row)) && epr.shapeResidual) {
        residualShape.resize(static_cast<std::size_t>(columns_));
        for (int c = 0; c < columns_; ++c) {
            const double f = ColumnFrequency(c);
            residualShape[static_cast<std::size_t>(c)] =
                YOf(epr.shapeResidual->GetValue(f / s_.nyquist) + ExcitationAt(f));
        }
    }
    if (flags & CSmsFrame::ResonanceBit(row))
        for (int j = 0; j < epr.resonanceCount; ++j)
            if (const CResonance* r = epr.resonances[static_cast<std::size_t>(j)].get())
                resonances.push_back(Drawn(*r, j, s_.editMode == kResonanceMode && j == s_.selectedResonance));
}

// Marks how far the shape lies from the model at its inner points. The resonances of both kinds
// are summed as linear values, converted to dB and subtracted together with the excitation.
// Without resonances only the excitation is subtracted, and with no resonance of either kind the
// shape value is used as it is.
void CTimbreFramePicture::BuildMisfit(const CEnvelope& shapeEnvelope, float level)
{
    const char row = static_cast<char>(s_.row);
    const unsigned flags = copy_.GetFlags();
    const SmsEpRRow& epr = copy_.GetEpRRow(row);
    const bool hasResonances = (flags & CSmsFrame::ResonanceBit(row)) != 0;
    const bool model = hasResonances || epr.excitationResonanceCount > 0;
    const int count = shapeEnvelope.GetPointCount();
    for (int i = 1; i + 1 < count; ++i) {
        const CEnvelope::Point& p = shapeEnvelope.GetPoints()[i];
        const double f = p.x * s_.nyquist;
        double value = static_cast<double>(p.y) + level;
        if (model) {
            if (hasResonances) {
                double sum = 0.0;
                for (int j = 0; j < epr.resonanceCount; ++j)
                    if (const CResonance* r = epr.resonances[static_cast<std::size_t>(j)].get())
                        sum += r->GetLinearResponse(f);
                for (int j = 0; j < epr.excitationResonanceCount; ++j)
                    if (const CResonance* r = epr.excitationResonances[static_cast<std::size_t>(j)].get())
                        sum += r->GetLinearResponse(f);
                if (!(sum > 0.0))
                    continue; // out of the pane
                // 32768 is the 0 dB reference: a sum of 16384 is about -6.02 dB, so the value
                // rises by 6.02.
                value -= 20.0 * std::log10(sum / 32768.0);
            }
            value -= ExcitationAt(f);
        }
        const int y = YOf(value - kMisfitDrop);
        if (y != kNoRow)
            misfit.push_back(Pixel{XOf(f), y});
    }
}
