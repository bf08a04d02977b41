// The FFT spectrum window's panes: the magnitude spectrum (linear or octave axis) with the band
// overlay, harmonic marks, stability markers, SMS residual and partials and the phase-slope overlay;
// the phase pane; the two-way-mismatch error pane; the band pane.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>

#include "analysis/AnalysisParamIds.h"
#include "analysis/PitchDetector.h"
#include "app/Workspace.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "views/FftWnd.h"

namespace {

using platform::Colour;
using platform::Point;
using platform::Rect;

constexpr double kTwoPi = 2.0 * M_PI;
constexpr Colour kBlack = Colour::fromWord(0);

using views::PowerLevel;

int Pixel(double v)
{
    return views::SpectrumPixel(v);
}

// A dashed vertical line from `from` upwards while above `to`: `dash` pixels every `period`.
void DashedUp(platform::Painter& dc, int x, int from, int to, int dash, int period)
{
    for (int y = from; y > to; y -= period) {
        dc.moveTo(x, y);
        dc.lineTo(x, std::max(y - dash, to));
    }
}

// A dashed horizontal line over [left, right).
void DashedAcross(platform::Painter& dc, int left, int right, int y, int dash, int period)
{
    for (int x = left; x < right; x += period) {
        dc.moveTo(x, y);
        dc.lineTo(std::min(x + dash, right), y);
    }
}

// Both the flags and the array pointers are tested because DrawPartials reads the frequencies and
// magnitudes without checks of its own. Callers must ask this for both frames first.
bool HasPartials(const CSmsFrame& f)
{
    return (f.GetFlags() & CSmsFrame::SineMagnitudes) && (f.GetFlags() & CSmsFrame::SineFrequencies) &&
           f.GetMagnitudes() && f.GetFrequencies();
}

// A true result also guarantees at least one value, which Interpolated needs for its clamp range 0
// to n - 1.
bool HasResidualMagnitudes(const CSmsFrame& f)
{
    return f.GetResidualMagnitudes() && f.GetResidualSize() > 0;
}

// v at x between v[i] and v[i + 1] (v[i] at the last value).
template <typename Values> double Interpolated(const Values& v, int n, double x)
{
    // n must be at least 1. With v[2] = 4 and v[3] = 8, x = 2.25 gives 4 + 0.25 * 4 = 5. An x at
    // or past the last index gives the last value, so v(i + 1) below is not read out of range.
    const int i = std::clamp(static_cast<int>(x), 0, n - 1);
    if (i >= n - 1)
        return v(n - 1);
    return v(i) + (x - i) * (v(i + 1) - v(i));
}

} // namespace

// Has to run before MapOf, since the map is taken from the pane's ranges. The x data range and its
// labels may use different units (bins against hertz), while the y labels repeat the data values.
// `top` may be the larger or smaller number, so axes can run down to negative levels.
void CFftWnd::SetRanges(PlotPane& p, double x0, double x1, double labelX0, double labelX1, double top, double bottom,
                        unsigned char yType)
{
    p.DataXStart = x0;
    p.DataXEnd = x1;
    p.XFrom = labelX0;
    p.XTo = labelX1;
    p.XAxisType = 3;
    p.DataYStart = top;
    p.DataYEnd = bottom;
    p.YFrom = top;
    p.YTo = bottom;
    p.YAxisType = yType;
}

// Control goes from the null and no-sound exits through a recompute when the model is out of date,
// then under the window lock to one drawer chosen by pane number, and ends in FinishFftPane. The
// early exits skip FinishFftPane.
int CFftWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    if (!dc || !pane)
        return 0;
    if (!m_Model.HasSamples()) {
        platform::Lock lock(WindowLock());
        dc->fillRect(pane->PlotRect, kBlack);
        return 0;
    }
    // Recompute runs before this method takes the lock. When the caller already holds it, the pane
    // is drawn from the model's present contents, even if these are out of date.
    if (!m_Model.IsCurrent() && !lockHeld)
        Recompute();
    platform::Lock lock(WindowLock());
    const bool cepstrum = m_Model.settings.showCepstrum != 0;
    // The octave axis has no cepstrum and the phase pane needs phases: nothing at all then.
    if ((pane->PaneNumber == 0 && m_OctaveAxis && cepstrum) || (pane->PaneNumber == 1 && cepstrum)) {
        // This exit does not reach FinishFftPane, so the axis bands are filled here as well;
        // otherwise the old labels would stay beside an empty plot.
        dc->fillRect(pane->PlotRect, kBlack);
        if (!pane->XBandHidden)
            dc->fillRect(pane->XBandRect, pane->AxisBandColour);
        dc->fillRect(pane->YBandRect, pane->AxisBandColour);
        return 0;
    }
    // The drawers rely on this clip: harmonic marks left of a zoomed range and the dashed lines
    // that DrawPhaseSlopes runs up to y = 0 extend beyond the plot rectangle.
    dc->clip(pane->PlotRect);
    dc->setMode(platform::DrawMode::Copy);
    dc->fillRect(pane->PlotRect, kBlack);
    switch (pane->PaneNumber) {
    case 0:
        if (m_OctaveAxis)
            DrawMagnitudePaneOctave(*dc, *pane);
        else
            DrawMagnitudePane(*dc, *pane);
        break;
    case 1:
        DrawPhasePane(*dc, *pane);
        break;
    case 2:
        DrawPitchErrorPane(*dc, *pane);
        break;
    case 3:
        DrawBandPane(*dc, *pane);
        break;
    default:
        break;
    }
    return FinishFftPane(dc, pane);
}

// Draws in layers from back to front: band overlay and harmonic marks, the curve, stability
// markers, residual, phase slopes, partials. Moving a step changes what covers what. The x data
// unit is a spectrum bin, labelled from 0 to half the sample rate, so each overlay has to turn its
// frequencies into bins first.
void CFftWnd::DrawMagnitudePane(platform::Painter& dc, PlotPane& pane)
{
    const FftSpectrumRecord& spectrum = m_Model.Spectrum();
    const int n = spectrum.binCount;
    const bool cepstrum = m_Model.settings.showCepstrum != 0;
    const int halfRate = m_Model.GetSampleRate() / 2;
    SetRanges(pane, 0.0, n, 0.0, halfRate, cepstrum ? 10000.0 : 0.0, cepstrum ? 0.0 : -140.0, 1);
    // Both results are reset before the empty-spectrum exit, so a drawing without bins, or one
    // with the SMS frame switched off, does not leave the previous partials behind.
    m_PartialCount = 0;
    m_StablePeaks.clear();
    if (n <= 0)
        return;
    const PaneMap m = MapOf(pane);
    const Rect r = m.r;
    const int W = r.width(), H = r.height();

    std::unique_ptr<CSmsFrame> frameA, frameB;
    if (m_pDataObject) {
        const double t = m_Model.PositionSeconds();
        const double hop = m_pDataObject->GetFramePeriod();
        frameA = std::make_unique<CSmsFrame>();
        frameB = std::make_unique<CSmsFrame>();
        CFftSpectrumModel::FetchFrame(*m_pDataObject, t, frameA.get());
        // Frame A is fetched at the exact position, frame B at the position rounded down to a
        // whole frame period: t = 0.025 with a period of 0.01 gives 0.02. A period that is not
        // positive would make the division meaningless, so both frames then use t. Without a track
        // both pointers stay null, and the later steps test for that.
        CFftSpectrumModel::FetchFrame(*m_pDataObject, hop > 0.0 ? std::trunc(t / hop) * hop : t, frameB.get());
    }
    const bool smsOn = ToolItemOn(kShowSmsFrame);

    // The column envelope of values v[0..count-1] indexed by the x data unit; spectrumCurve takes
    // v[j] among the inner values (the spectrum), else not (the band overlay).
    const auto envelope = [&](const auto& v, int count, const auto& yOf, bool spectrumCurve, Colour curveColour) {
        views::DrawColumnEnvelope(dc, m, v, count, yOf, spectrumCurve, curveColour);
    };

    // 3. The band overlay, the selected band and the harmonic marks, while the band pane is shown.
    if (!m_Panes[3].Hidden) {
        const CBandFilterBank& bank = m_Model.Bank();
        const std::vector<float>& processed = bank.GetProcessedSpectrum();
        if (!processed.empty()) {
            // The overlay has its own vertical scale of 0 to 10 but follows the pane's zoom and
            // offset. With YZoom 2 and YOffset 0.25 the visible part runs from 7.5 down to 2.5; at
            // 200 pixels height that is 40 pixels per unit, so a value of 5 lies 100 pixels above
            // the bottom.
            const double T2 = 10.0 - 10.0 * pane.YOffset, B2 = T2 - 10.0 / pane.YZoom;
            const double s2 = H / (T2 - B2);
            envelope([&](int k) { return static_cast<double>(processed[static_cast<std::size_t>(k)]); },
                     static_cast<int>(processed.size()),
                     [&](double v) { return Pixel(std::trunc(r.bottom - (v - B2) * s2)); }, false, DrawingColour(15));
        }
        const double F = bank.GetTopFrequency();
        // Turns a frequency into a bin position and then into a pixel. With a top frequency of
        // 22050 and 1024 bins, 11025 falls on bin 512.
        const auto xOf = [&](double f) { return r.left + Pixel(std::trunc((f / F * n - m.x0) / m.u)); };
        // The default selection of -1 means no band, and the upper test keeps GetBand within the
        // bank.
        if (m_SelectedBand >= 0 && m_SelectedBand < bank.GetBandCount()) {
            const CBandFilterBank::Band& band = bank.GetBand(m_SelectedBand);
            const int xl = xOf(band.low), xh = xOf(band.high);
            dc.setPen(DrawingColour(17));
            for (int x : {xl, xl - 1, xh, xh - 1}) {
                dc.moveTo(x, r.top);
                dc.lineTo(x, r.bottom);
            }
            dc.moveTo(xl, r.top);
            dc.lineTo(xh, r.top);
            dc.moveTo(xl, r.bottom - 1);
            dc.lineTo(xh, r.bottom - 1);
        }
        // The cursor value is read as a fundamental frequency, and a mark is placed at each
        // multiple of it up to the right end of the visible range. With 2205 bins up to 22050, a
        // value of 100 puts a mark on every tenth bin.
        const double f0 = pane.TimeCursorValue;
        if (pane.TimeCursorShown && f0 > 0.0 && f0 != kNoValue) {
            dc.setPen(DrawingColour(16));
            const double end = m.x0 + W * m.u;
            // The limit on k bounds the drawing time when the cursor value is tiny, because the
            // number of harmonics up to the right edge grows as the fundamental shrinks.
            for (int k = 1; n / F * k * f0 < end && k < 100000; ++k) {
                const int x = xOf(k * f0);
                dc.polyline({Point{x - 5, r.bottom - 1}, Point{x + 5, r.bottom - 1}, Point{x, r.bottom - 8},
                             Point{x - 5, r.bottom - 1}});
                dc.polyline({Point{x - 5, r.top}, Point{x + 5, r.top}, Point{x, r.top + 7}, Point{x - 5, r.top}});
                DashedUp(dc, x, r.bottom - 6, r.top + 5, 5, 10);
            }
        }
    }

    // 4. The spectrum (or the cepstrum) itself.
    const float* power = spectrum.power.data();
    // The cepstrum is drawn from the stored values as they are, on the axis from 0 to 10000. The
    // spectrum is converted to levels first, to fit the axis from 0 down to -140.
    if (cepstrum) {
        envelope([&](int k) { return static_cast<double>(power[k]); }, n, [&](double v) { return m.Y(v); }, true,
                 DrawingColour(6));
    } else {
        std::vector<double> levels(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            levels[static_cast<std::size_t>(k)] = PowerLevel(power[k]);
        envelope([&](int k) { return levels[static_cast<std::size_t>(k)]; }, n, [&](double v) { return m.Y(v); }, true,
                 DrawingColour(6));
    }

    // 5. Stability markers.
    DrawStabilityMarkers(dc, m);

    // 6. The SMS residual of frame A.
    if (smsOn && frameA && (frameA->GetFlags() & CSmsFrame::ResidualMagnitudes) && HasResidualMagnitudes(*frameA)) {
        const float* res = frameA->GetResidualMagnitudes();
        const int count = frameA->GetResidualSize();
        dc.setPen(DrawingColour(13));
        int py = 0;
        for (int c = 0; c < W; ++c) {
            // The residual has its own number of values, so its full length is stretched over the
            // whole axis instead of being indexed by bin. With 101 values, XOffset 0.5, XZoom 2
            // and 500 columns, column 0 reads index 50 and column 250 reads index 75.
            const double x = (count - 1) * pane.XOffset + c * (count - 1) / (pane.XZoom * W);
            const int y = m.Y(Interpolated([&](int k) { return static_cast<double>(res[k]); }, count, x));
            // A segment is dropped when both ends are above the plot or both are below it. One
            // that passes from above to below is still drawn, since part of it is visible. Column
            // 0 has no predecessor and just sets py.
            if (c > 0 && !((py < r.top && y < r.top) || (py > r.bottom && y > r.bottom))) {
                dc.moveTo(r.left + c - 1, py);
                dc.lineTo(r.left + c, y);
            }
            py = y;
        }
    }

    // 7. The phase-slope overlay.
    if (m_ShowPhaseSlopes)
        DrawPhaseSlopes(dc, m, frameA.get(), frameB.get());

    // 8. The partials of the SMS frame.
    if (smsOn && frameA && frameB && frameA->GetSineCount() > 0 && HasPartials(*frameA) && HasPartials(*frameB)) {
        // The copy is limited to the size of the member arrays, but DrawPartials goes through all
        // sines of the frame, so more partials can be drawn than are kept here.
        m_PartialCount = std::min(frameA->GetSineCount(), kMaxPartials);
        std::copy_n(frameA->GetFrequencies(), m_PartialCount, m_PartialFrequencies.begin());
        std::copy_n(frameA->GetMagnitudes(), m_PartialCount, m_PartialMagnitudes.begin());
        DrawPartials(dc, m, *frameA, *frameB, /*octave=*/false);
    }
}

void CFftWnd::DrawStabilityMarkers(platform::Painter& dc, const PaneMap& m)
{
    // Refills m_StablePeaks, which DrawMagnitudePane cleared at its start. The list keeps the
    // peaks that the loop below does not draw as well.
    m_Model.ComputeStability(&m_StablePeaks);
    const int y = m.r.bottom - (ToolItemOn(kShowSmsFrame) ? 4 : 0);
    for (const StablePeak& p : m_StablePeaks) {
        const double c = p.confidence;
        // Written as a negated comparison so that a confidence that is not a number is skipped
        // along with zero and negative ones.
        if (!(c > 0.0))
            continue;
        const int x = m.r.left + Pixel(std::trunc((p.location - m.x0) / m.u));
        // The marker brightens with confidence: 1 gives (255, 150, 150) and 0.5 gives (127, 75,
        // 75). The channels fit in a byte for confidences up to 1.
        const Colour colour = Colour::rgb(static_cast<unsigned char>(255 * c), static_cast<unsigned char>(150 * c),
                                          static_cast<unsigned char>(150 * c));
        dc.fillRect(Rect{x - 1, y - 1, x + 2, y + 2}, colour);
    }
}

// Draws one line per partial from its peak in frame B to the peak with the same index in frame A,
// and a square at the frame A end. The callers must have checked both frames with HasPartials.
void CFftWnd::DrawPartials(platform::Painter& dc, const PaneMap& m, const CSmsFrame& frameA, const CSmsFrame& frameB,
                           bool octave)
{
    const double nyquist = m_pDataObject ? m_pDataObject->GetNyquistFrequency() : m_Model.GetSampleRate() / 2.0;
    const int n = m_Model.Spectrum().binCount;
    const Rect r = m.r;
    const auto xOf = [&](double f) {
        // The octave axis counts octaves above 27.5 Hz, so 55 Hz is at 1 and 440 Hz at 4. The
        // linear axis needs a bin, found from the frequency's share of the Nyquist frequency.
        return r.left + (octave ? Pixel(std::trunc((std::log2(f / 27.5) - m.x0) / m.u)) : m.X(f * n / nyquist));
    };
    const float* fa = frameA.GetFrequencies();
    const float* ma = frameA.GetMagnitudes();
    const float* fb = frameB.GetFrequencies();
    const float* mb = frameB.GetMagnitudes();
    const auto inside = [&](Point p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; };
    for (int k = 0; k < frameA.GetSineCount(); ++k) {
        // Frequencies that are not positive are passed over, which also keeps the logarithm of the
        // octave axis defined.
        if (!(fa[k] > 0.0f) || ma[k] == CSmsFrame::kNoPeak)
            continue;
        const Point P{xOf(fa[k]), m.Y(ma[k])};
        // When frame B has no peak at this index, the line starts at the bottom of the plot
        // straight below the peak, so the partial appears as a vertical stem.
        Point Q{P.x, r.bottom};
        if (k < frameB.GetSineCount() && fb[k] != 0.0f && mb[k] != CSmsFrame::kNoPeak && fb[k] > 0.0f)
            Q = Point{xOf(fb[k]), m.Y(mb[k])};
        if (!inside(P) && !inside(Q))
            continue;
        dc.setPen(DrawingColour(11));
        dc.moveTo(Q.x, Q.y);
        dc.lineTo(P.x, P.y);
        dc.fillRect(Rect{P.x - 2, P.y - 2, P.x + 2, P.y + 2}, Colour::fromWord(0x5050C8));
        dc.fillRect(Rect{P.x - 1, P.y - 1, P.x + 1, P.y + 1}, Colour::fromWord(0x7878FF));
    }
}

// The trajectories and reference lines need just a track, so the frames may be null and are tested
// only before the last part. The two parts use different zero heights: a trajectory mean of 0 lies
// at 0.75 of the plot height, a current band mean of 0 at 0.25.
void CFftWnd::DrawPhaseSlopes(platform::Painter& dc, const PaneMap& m, const CSmsFrame* frameA, const CSmsFrame* frameB)
{
    if (!m_pDataObject)
        return;
    const Rect r = m.r;
    const int H = r.height();
    const int n = m_Model.Spectrum().binCount;
    const double nyquist = m_pDataObject->GetNyquistFrequency();
    const auto xOf = [&](double f) { return r.left + m.X(f * n / nyquist); };

    // Trajectories over the 20 frames around the position.
    SlopeTrajectories trajectories;
    m_Model.ComputeSlopeTrajectories(*m_pDataObject, &trajectories);
    std::array<Point, CPhaseSlopes::kBandCount> previous{};
    std::array<bool, CPhaseSlopes::kBandCount> started{};
    dc.setPen(DrawingColour(16));
    for (int f = 0; f < SlopeTrajectories::kFrames; ++f) {
        // An absent frame leaves `previous` untouched, so the next present frame is joined to the
        // last one drawn and the line bridges the gap.
        if (!trajectories.present[static_cast<std::size_t>(f)])
            continue;
        for (int band = 0; band < CPhaseSlopes::kBandCount; ++band) {
            const double low = CPhaseSlopes::BandLow(band), high = CPhaseSlopes::BandHigh(band);
            const double mean = trajectories.mean[static_cast<std::size_t>(f)][static_cast<std::size_t>(band)];
            // Each band holds its own small time axis: every frame advances by 0.05 of the band's
            // width, so index 0 is at the low edge and index 10 in the middle. Vertically a mean
            // of 0 lies at 0.75 of the height, 0.5 reaches the top and -0.5 the middle.
            const Point p{xOf(low + (high - low) * f * 0.05), Pixel(std::trunc(r.bottom - H * (0.75 + 0.5 * mean)))};
            if (started[static_cast<std::size_t>(band)]) {
                dc.moveTo(previous[static_cast<std::size_t>(band)].x, previous[static_cast<std::size_t>(band)].y);
                dc.lineTo(p.x, p.y);
            }
            // Index f stands for the frame offset kFirstFrame + f, so this is offset 0, the frame
            // at the position, and it gets a square.
            if (f == -SlopeTrajectories::kFirstFrame)
                dc.fillRect(Rect{p.x - 2, p.y - 2, p.x + 3, p.y + 3}, DrawingColour(15));
            previous[static_cast<std::size_t>(band)] = p;
            started[static_cast<std::size_t>(band)] = true;
        }
    }
    // Reference lines of the bands.
    const int y0 = Pixel(std::trunc(r.bottom - 0.75 * H));
    dc.setPen(DrawingColour(16));
    for (int band = 0; band + 1 < CPhaseSlopes::kBandCount; ++band)
        DashedUp(dc, xOf(CPhaseSlopes::BandHigh(band)), y0, 0, 5, 10);
    dc.setPen(DrawingColour(3));
    for (int band = 0; band < CPhaseSlopes::kBandCount; ++band) {
        const double low = CPhaseSlopes::BandLow(band), width = CPhaseSlopes::BandHigh(band) - low;
        DashedUp(dc, xOf(low + 0.25 * width), y0, 0, 3, 6);
        DashedUp(dc, xOf(low + 0.75 * width), y0, 0, 3, 6);
        DashedUp(dc, xOf(low + 0.5 * width), y0, 0, 5, 10);
    }

    // The frame at the position.
    if (!frameA || !frameB || frameA->GetSineCount() <= 0 || !HasPartials(*frameA) || !HasPartials(*frameB))
        return;
    CurrentFrameSlopes current;
    // The slopes come from frame B, the one on the frame grid. Frame A only has to hold partials
    // for this part to be drawn.
    m_Model.ComputeCurrentSlopes(*frameB, &current);
    for (const CurrentFrameSlopes::Partial& p : current.partials) {
        const int x = xOf(p.frequency);
        // Both branches place the square at the slope's absolute value: with a height of 200,
        // slopes of 0.3 and -0.3 both lie 60 pixels above the bottom. The stem drawn below for
        // negative slopes is what tells the sign.
        const int y = Pixel(std::trunc(p.slope > 0.0 ? r.bottom - H * p.slope : r.bottom + H * p.slope));
        dc.fillRect(Rect{x - 2, y - 2, x + 2, y + 2}, Colour::fromWord(0x50C850));
        if (p.slope < 0.0) {
            dc.setPen(DrawingColour(9));
            dc.moveTo(x, r.bottom);
            dc.lineTo(x, y);
        }
    }
    for (int band = 0; band < CPhaseSlopes::kBandCount; ++band) {
        const SlopeBand& b = current.bands[static_cast<std::size_t>(band)];
        // Bands without partials are skipped, which also keeps the division by the count below
        // valid.
        if (b.count <= 0)
            continue;
        const int xl = xOf(CPhaseSlopes::BandLow(band)), xh = xOf(CPhaseSlopes::BandHigh(band));
        const int y1 = Pixel(std::trunc(r.bottom - H * (b.largeSum / b.count + 0.25)));
        // The added 0.25 puts a mean of 0 on the lower dashed level and a mean of 0.5 on the upper
        // one, the two levels drawn at the end of this method.
        const int y2 = Pixel(std::trunc(r.bottom - H * (b.Mean() + 0.25)));
        for (auto [y, upper, lower] : {std::tuple{y1, 15, 10}, std::tuple{y2, 16, 17}}) {
            dc.setPen(DrawingColour(upper));
            dc.moveTo(xl, y);
            dc.lineTo(xh, y);
            dc.setPen(DrawingColour(lower));
            dc.moveTo(xl, y + 1);
            dc.lineTo(xh, y + 1);
        }
    }
    for (double level : {0.25, 0.75}) {
        const int y = Pixel(std::trunc(r.bottom - level * H));
        dc.setPen(DrawingColour(17));
        DashedAcross(dc, r.left, r.right, y, 5, 10);
        dc.setPen(DrawingColour(10));
        DashedAcross(dc, r.left, r.right, y + 1, 5, 10);
    }
}

// Covers the curve, the residual and the partials. The curves read one interpolated value per
// pixel column, because on this axis the columns are not evenly spaced in bins.
void CFftWnd::DrawMagnitudePaneOctave(platform::Painter& dc, PlotPane& pane)
{
    const FftSpectrumRecord& spectrum = m_Model.Spectrum();
    const int n = spectrum.binCount;
    const double rate = m_Model.GetSampleRate();
    // The number of octaves from 27.5 Hz to half the sample rate, as (rate / 2) / 27.5 equals rate
    // / 55. A rate of 44100 gives about 9.65.
    const double octaves = std::log2(rate / 55.0);
    SetRanges(pane, 0.0, octaves, 0.0, octaves, 0.0, -140.0, 1);
    if (n <= 0)
        return;
    const PaneMap m = MapOf(pane);
    const Rect r = m.r;
    const int W = r.width();
    const auto curve = [&](const auto& v, int count) {
        int py = 0;
        for (int c = 0; c < W; ++c) {
            const double f = 27.5 * std::pow(2.0, m.x0 + c * m.u);
            // The frequency is scaled to the curve's own number of values, so the spectrum and a
            // residual of another size share one axis. For 440 Hz at a rate of 44100 and 1024
            // values the index is about 20.4.
            const int y = m.Y(v(f / (rate / 2.0) * count));
            if (c > 0 && !((py < r.top && y < r.top) || (py > r.bottom && y > r.bottom))) {
                dc.moveTo(r.left + c - 1, py);
                dc.lineTo(r.left + c, y);
            }
            py = y;
        }
    };
    const float* power = spectrum.power.data();
    dc.setPen(DrawingColour(6));
    // Interpolation is done on the power values, and the result is converted to a level
    // afterwards.
    curve([&](double x) { return PowerLevel(Interpolated([&](int k) { return double(power[k]); }, n, x)); }, n);

    if (!m_pDataObject)
        return;
    const double t = m_Model.PositionSeconds();
    const double hop = m_pDataObject->GetFramePeriod();
    CSmsFrame frameA, frameB;
    CFftSpectrumModel::FetchFrame(*m_pDataObject, t, &frameA);
    CFftSpectrumModel::FetchFrame(*m_pDataObject, hop > 0.0 ? std::trunc(t / hop) * hop : t, &frameB);
    if (!ToolItemOn(kShowSmsFrame))
        return;
    if ((frameA.GetFlags() & CSmsFrame::ResidualMagnitudes) && HasResidualMagnitudes(frameA)) {
        const float* res = frameA.GetResidualMagnitudes();
        const int count = frameA.GetResidualSize();
        dc.setPen(DrawingColour(13));
        curve([&](double x) { return Interpolated([&](int k) { return double(res[k]); }, count, x); }, count);
    }
    // The sine count needs no test here, since DrawPartials does nothing for a count of 0.
    if (HasPartials(frameA) && HasPartials(frameB))
        DrawPartials(dc, m, frameA, frameB, /*octave=*/true);
}

void CFftWnd::DrawPhasePane(platform::Painter& dc, PlotPane& pane)
{
    const FftSpectrumRecord& spectrum = m_Model.Spectrum();
    const int n = spectrum.binCount;
    SetRanges(pane, 0.0, n, 0.0, m_Model.GetSampleRate() / 2, 3 * kTwoPi, 0.0, 7);
    // The horizontal zoom and offset are copied from the magnitude pane on each drawing, so a
    // change made to this pane's own values does not last. The copy must come before MapOf, which
    // reads them.
    pane.XZoom = m_Panes[0].XZoom;
    pane.XOffset = m_Panes[0].XOffset;
    const PaneMap m = MapOf(pane);
    const Rect r = m.r;
    const int W = r.width(), H = r.height();
    dc.setPen(DrawingColour(2));
    // These lines split the plot into three equal strips. With the full range of 6 pi visible they
    // mark 4 pi and 2 pi. They are drawn ahead of the empty test, so a pane without phases still
    // shows them.
    for (int third : {1, 2}) {
        dc.moveTo(r.left, r.top + third * H / 3);
        dc.lineTo(r.right, r.top + third * H / 3);
    }
    if (n <= 0 || spectrum.phase.empty())
        return;
    const float* phase = spectrum.phase.data();
    views::DrawPhaseTraces(dc, m, phase, views::UnwrappedPhase(phase, n), n);

    // The residual phase of the stored frame at the position.
    if (!m_pDataObject || !ToolItemOn(kShowSmsFrame))
        return;
    const double t = m_Model.PositionSeconds();
    CSmsFrame* frame = nullptr;
    int region = -1;
    double start = 0.0;
    if (m_pDataObject->FindFrameAtTime(t, &frame, &region, &start, nullptr) != 0 || !frame)
        return;
    const CSmsRegion* holder = m_pDataObject->GetRegion(region);
    // Finding a frame is not enough: a position past the end of the region that holds it draws no
    // residual phase.
    if (!holder || t > start + holder->GetDuration())
        return;
    const float* residual = frame->GetResidualPhases();
    const int count = frame->GetResidualSize();
    if (!residual || count <= 0)
        return;
    const Colour dots = Colour::fromWord(0x960000);
    for (int c = 0; c < W; ++c) {
        // Scales the bin to the residual's own length: with 1024 bins and 256 values, bin 400
        // reads value 100. The next line holds the index within the array at both ends.
        const int j = static_cast<int>((m.x0 + c * m.u) * (static_cast<double>(count) / n));
        const double value = j >= count - 1 ? residual[count - 1] : residual[std::max(j, 0)];
        // The shift by one turn puts phases from 0 to 2 pi into the middle strip; a phase of pi is
        // drawn at 3 pi, half the height of the full range.
        const int y = m.Y(value + kTwoPi);
        dc.fillRect(Rect{r.left + c - 1, y - 1, r.left + c + 2, y + 2}, dots);
    }
}

// A missing workspace and one of another type both give null, so callers need a fallback. The
// workspace keeps ownership of the set.
const CSmsAnalysisParams* CFftWnd::WorkspaceAnalysisParams() const
{
    const auto* workspace = dynamic_cast<const CWorkspace*>(m_pWorkspace);
    return workspace ? workspace->AnalysisParams.get() : nullptr;
}

// The x axis is a candidate fundamental from 0 to 3000, not a bin, and the three error values are
// evaluated anew for each pixel column. The cost of a drawing therefore grows with the pane's
// width.
void CFftWnd::DrawPitchErrorPane(platform::Painter& dc, PlotPane& pane)
{
    SetRanges(pane, 0.0, 3000.0, 0.0, 3000.0, 50.0, -1.0, 6);
    if (m_Model.Spectrum().binCount <= 0)
        return;
    const CSmsAnalysisParams* params = WorkspaceAnalysisParams();
    const float lowest = params ? params->GetValue(AnalysisParam::LowestPitch, 0.0f) : m_Model.DefaultLowestPitch();
    // Must come before the PitchErrorAt calls in the loop, which use what it prepares.
    m_Model.PreparePitchErrors(lowest);
    const PaneMap m = MapOf(pane);
    const Rect r = m.r;
    const Colour measured = Colour::fromWord(0x6E6EE6), predicted = Colour::fromWord(0x73FA6E),
                 total = Colour::fromWord(0xFF966E);
    for (int c = 0; c < r.width(); ++c) {
        // The lower bound keeps the candidate above 0 at the left end of the axis.
        const double f0 = std::max(m.x0 + c * m.u, 0.01);
        const PitchErrorValues e = m_Model.PitchErrorAt(static_cast<float>(f0));
        const int x = r.left + c;
        int y = m.Y(e.measuredToPredicted);
        dc.fillRect(Rect{x - 1, y - 1, x + 1, y + 1}, measured);
        y = m.Y(e.predictedToMeasured);
        dc.fillRect(Rect{x - 1, y - 1, x + 1, y + 1}, predicted);
        y = m.Y(e.total);
        // The total is drawn last and one pixel larger each way, so it stays visible where the
        // three values coincide.
        dc.fillRect(Rect{x - 1, y - 1, x + 2, y + 2}, total);
    }
}

void CFftWnd::DrawBandPane(platform::Painter& dc, PlotPane& pane)
{
    // The bank gets its top frequency before any band is read, since the axis range below is taken
    // from the last band's upper edge. The bank must hold at least one band.
    m_Model.SetBankTopFrequency(static_cast<float>(m_Model.GetSampleRate() / 2));
    const CBandFilterBank& bank = m_Model.Bank();
    const int bands = bank.GetBandCount();
    const double lastHigh = bank.GetBand(bands - 1).high;
    // Each band has a base line at its number counted from 1, and the extra unit leaves room for
    // the curve of the topmost band.
    SetRanges(pane, 0.0, lastHigh, 0.0, lastHigh, bands + 1.0, 0.0, 8);
    const int J = bank.GetBinCount();
    if (J < 2)
        return;
    const PaneMap m = MapOf(pane);
    const Rect r = m.r;
    const int W = r.width();
    const double F = bank.GetTopFrequency();
    // Reports false for an index outside the band's scores, including one that is not a number, so
    // that callers can tell a missing value from a score of 0.
    const auto curveAt = [&](const CBandFilterBank::Band& band, double L, double* v) {
        const int size = static_cast<int>(band.combScores.size());
        if (!(L >= 0.0) || !(L < size))
            return false;
        *v = Interpolated([&](int k) { return double(band.combScores[static_cast<std::size_t>(k)]); }, size, L);
        return true;
    };
    // The limits 1 and `bands` keep GetBand(i - 1) valid however far the pane is scrolled or
    // zoomed.
    const int first = std::max(1, static_cast<int>(m.B)), last = std::min(bands, static_cast<int>(m.T + 0.5));
    for (int i = first; i <= last; ++i) {
        const int h = Pixel(std::trunc((i - m.B) * m.s));
        dc.setPen(DrawingColour(16));
        DashedAcross(dc, r.left, r.right, r.bottom - h, 5, 10);
        const CBandFilterBank::Band& band = bank.GetBand(i - 1);
        std::vector<Point> points;
        for (int c = 0; c < W; ++c) {
            double v = 0.0;
            // The position grows with the column, so once it leaves the scores no later column can
            // return to them and the curve ends. With 101 bins up to 22050, a frequency of 11025
            // reads index 50.
            if (!curveAt(band, (m.x0 + c * m.u) * (J - 1) / F, &v))
                break;
            // A score of 8 rises one band unit, up to the next base line; a score of 4 in band 3
            // is drawn at 3.5.
            points.push_back(Point{r.left + c, r.bottom - Pixel(std::trunc(v * m.s * 0.125)) - h});
        }
        if (points.size() > 1)
            dc.polyline(points);
    }
    dc.setPen(DrawingColour(9));
    // The sum takes in every band, scrolled out of view or not, and a band without a value in a
    // column adds nothing. It uses the same eighth-unit scale but is measured from the bottom edge
    // of the plot: 19 bands with a score of 1 give 2.375 units.
    std::vector<Point> sum;
    for (int c = 0; c < W; ++c) {
        const double L = (m.x0 + c * m.u) * (J - 1) / F;
        double total = 0.0;
        for (int b = 0; b < bands; ++b) {
            double v = 0.0;
            if (curveAt(bank.GetBand(b), L, &v))
                total += v;
        }
        sum.push_back(Point{r.left + c, r.bottom - Pixel(std::trunc(total * m.s * 0.125))});
    }
    if (sum.size() > 1)
        dc.polyline(sum);
}
