/*
 * Converts the frames of a track into line and pixel marks, one pixel column at a time. The
 * constructor turns zoom and offset into time and frequency scales, and Column fetches the frame
 * at a column's time and passes each sinusoid through RowOf and LevelPosition. Points of one call
 * are kept for the next, so columns have to be requested in drawing order, with Restart before a
 * jump. The returned marks live in a reused vector and last only until the next call.
 */
#include "views/SinesColumnModel.h"

#include <algorithm>
#include <cmath>

#include "core/Envelope.h"
#include "gui/AxisTicks.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Sinusoids, shape, pitch, level, normalised frequencies and both EpR rows.
constexpr unsigned kColumnMask = 0x07F00687;
constexpr unsigned kDenormalizeAll = 7; // shape, level, frequencies
constexpr unsigned kWithoutLevel = 5;   // shape, frequencies
// What a column reads of a frame interpolated from two denormalised ones: the EpR rows and the shape
// only gave the neighbours their magnitudes, and morphing them for the result would be wasted.
constexpr unsigned kColumnKept = CSmsFrame::kSineBits;

// The remainder of integer division truncated toward zero.
int Rem(int a, int b)
{
    // The result takes the sign of a: Rem(-7, 4) is -3, so subtracting it aligns -7 to -4, towards
    // zero.
    return b != 0 ? a % b : 0;
}

} // namespace

CSinesColumnModel::CSinesColumnModel(const Settings& settings) : settings_(settings), sweep_(kColumnKept)
{
    const CSmsTrack* track = settings_.track;
    const double nyquist = track ? track->GetNyquistFrequency() : 22050.0;
    const double duration = track ? track->GetDuration() : 0.0;
    const double period = track ? track->GetFramePeriod() : 0.0;
    // At least 1, since SelectionColumns aligns to multiples of the step.
    settings_.step = std::max(1, settings_.step);
    top_ = settings_.normalizePitch ? 400.0 : nyquist;
    const double xZoom = settings_.xZoom > 0.0 ? settings_.xZoom : 1.0;
    // A duration of 10 s at zoom 2 on 500 pixels gives 0.01 s per pixel; with an offset of 0.25
    // the left edge is 2.5 s and column 100 stands for 3.5 s.
    secondsPerPixel_ = settings_.width > 0 ? duration / xZoom / settings_.width : 0.0;
    leftTime_ = duration * settings_.xOffset;
    const double yZoom = settings_.yZoom > 0.0 ? settings_.yZoom : 1.0;
    // The offset moves the visible range down from the top: with a top of 22050, offset 0.5 and
    // zoom 2, the rows cover 11025 down to 0.
    visibleTop_ = top_ * (1.0 - settings_.yOffset);
    visibleBottom_ = visibleTop_ - top_ / yZoom;
    hop_ = gui::TruncToInt(nyquist * period * 2.0 + 0.5);
    denormalizeSet_ = settings_.normalizeAmp ? kWithoutLevel : kDenormalizeAll;
    fill_.count = settings_.enhanceValue;
}

double CSinesColumnModel::RowOf(double v) const
{
    const double span = visibleTop_ - visibleBottom_;
    if (!(span != 0.0))
        return settings_.bottom;
    // The result is not clipped, so values outside the view give rows outside the pane, which
    // Column tests. With 0 to 11025 visible, height 300 and bottom 299, the value 5512.5 lies on
    // row 149.
    return settings_.bottom - (v - visibleBottom_) * settings_.height / span;
}

double CSinesColumnModel::LevelPosition(double m, double f) const
{
    double o;
    if (settings_.smoothEnvelope && settings_.smoothedShape) {
        const double nyquist = settings_.track ? settings_.track->GetNyquistFrequency() : 22050.0;
        o = (m - settings_.smoothedShape->GetValue(f / nyquist) + 60.0) * 0.01;
    } else if (settings_.normalizeAmp) {
        o = (m + 50.0) * 0.01;
    } else {
        // Maps -100 to 0 dB onto 0 to 1: with no curve and 201 levels, -50 dB gives 0.5 and
        // position 100.
        o = (m + 100.0) * 0.01;
    }
    o = std::clamp(std::isfinite(o) ? o : 0.0, 0.0, 1.0);
    double v = settings_.levelCurve ? settings_.levelCurve->GetValue(o) : o;
    // A curve may return values outside 0 to 1 or none that is finite; limiting them keeps the
    // position a valid index into the ramp.
    v = std::min(std::isfinite(v) ? v : 0.0, 1.0);
    return std::max(v, 0.0) * (settings_.levelCount - 1);
}

const std::vector<CSinesColumnModel::Mark>& CSinesColumnModel::Column(int column)
{
    marks_.clear();
    const CSmsTrack* track = settings_.track;
    frame_.Clear(0xFFFFFFFFu, /*keepMemory=*/1);
    if (!track)
        return marks_;
    const double t = ColumnTime(column);
    const SmsHarmonicFill* fill = settings_.enhanceValue > 0 ? &fill_ : nullptr;
    const float nyquist = track->GetNyquistFrequency();
    const int rate = gui::TruncToInt(2.0 * nyquist);
    float pitch = 0.0f;
    if (!settings_.normalizePitch) {
        track->GetFrameAtTime(t, &frame_, kColumnMask, &denormalizeSet_, hop_, rate, 1.0f, fill, 1, &sweep_);
    } else {
        // The frame is fetched undenormalised here so that its pitch can be read first; it is
        // denormalised afterwards. Dividing by the pitch gives harmonic numbers: 880 Hz at a pitch
        // of 220 Hz is 4. Without a pitch, no sinusoid is marked.
        track->GetFrameAtTime(t, &frame_, kColumnMask, nullptr, hop_, rate, 1.0f, fill, 1);
        pitch = (frame_.GetFlags() & CSmsFrame::Pitch) ? frame_.GetPitch() : 0.0f;
        frame_.Denormalize(denormalizeSet_, hop_, 0.0f, fill, nyquist, nyquist, 0.0f, nullptr, 0.0f, 0, 1, 1);
    }
    const unsigned flags = frame_.GetFlags();
    const float* frequencies = frame_.GetFrequencies();
    const float* magnitudes = frame_.GetMagnitudes();
    const bool hasSines =
        (flags & CSmsFrame::SineMagnitudes) && (flags & CSmsFrame::SineFrequencies) && frequencies && magnitudes;
    const int count = hasSines ? frame_.GetSineCount() : 0;
    // The arrays only grow; previousCount_ tells how many entries belong to the last column.
    if (static_cast<int>(previousFrequency_.size()) < count) {
        previousFrequency_.resize(static_cast<std::size_t>(count), 0.0);
        previousRow_.resize(static_cast<std::size_t>(count), 0.0);
    }
    for (int i = 0; i < count; ++i) {
        const double f = frequencies[i];
        const double m = magnitudes[i];
        if (!(f > 0.0) || (settings_.normalizePitch && !(pitch > 0.0)))
            continue;
        const double v = settings_.normalizePitch ? f / pitch : f;
        const double y = RowOf(v);
        const int level = static_cast<int>(LevelPosition(m, f));
        const std::size_t k = static_cast<std::size_t>(i);
        const int yi = gui::TruncToInt(y);
        // Sinusoids are joined by index, not by nearest frequency. One that was absent or skipped
        // in the last column starts with a single pixel.
        if (i < previousCount_ && previousFrequency_[k] > 0.0) {
            const int py = gui::TruncToInt(previousRow_[k]);
            const bool visible = (yi >= 0 && yi <= settings_.bottom) || (py >= 0 && py <= settings_.bottom);
            // A sinusoid without a peak gets no mark, but its point is still stored below, so the
            // next column can draw a line from it.
            if (m != CSmsFrame::kNoPeak && visible)
                marks_.push_back(Mark{Mark::kLine, py, yi, level});
        } else if (m != CSmsFrame::kNoPeak && yi >= 0 && yi <= settings_.bottom) {
            marks_.push_back(Mark{Mark::kPixel, yi, yi, level});
        }
        previousFrequency_[k] = f;
        previousRow_[k] = y;
    }
    // A sinusoid skipped in this column is no previous point for the next one.
    for (int i = 0; i < count; ++i) {
        const double f = frequencies[i];
        if (!(f > 0.0) || (settings_.normalizePitch && !(pitch > 0.0)))
            previousFrequency_[static_cast<std::size_t>(i)] = 0.0;
    }
    previousCount_ = count;
    return marks_;
}

void CSinesColumnModel::SelectionColumns(double oldStart, double oldEnd, double newStart, double newEnd, int* lo,
                                         int* hi) const
{
    const int s = settings_.step;
    int a = 0, b = settings_.width;
    double tLo = 0.0, tHi = 0.0;
    bool change = true;
    // When both ends move the same way, the range spans the old and the new selection together.
    if (newStart > oldStart && newEnd > oldEnd) {
        tLo = oldStart, tHi = newEnd;
    } else if (newStart < oldStart && newEnd < oldEnd) {
        tLo = newStart, tHi = oldEnd;
    } else if (newEnd != oldEnd) {
        tLo = std::min(oldEnd, newEnd), tHi = std::max(oldEnd, newEnd);
    } else if (newStart != oldStart) {
        tLo = std::min(oldStart, newStart), tHi = std::max(oldStart, newStart);
    } else {
        change = false;
    }
    if (change && secondsPerPixel_ > 0.0) {
        a = gui::TruncToInt((tLo - leftTime_) / secondsPerPixel_);
        b = gui::TruncToInt((tHi - leftTime_) / secondsPerPixel_);
    }
    // With step 4, columns 37 to 61 become 29 to 69 and are then aligned to 28 and 68. The
    // widening keeps the right end covered although it is rounded down. The result is not clipped
    // to the pane, so it can be negative.
    int l = (a - 2 * s) - Rem(a - 2 * s, s);
    int h = (b + 2 * s) - Rem(b + 2 * s, s);
    if (l >= h)
        h = l + 3 * s;
    *lo = l;
    *hi = h;
}
