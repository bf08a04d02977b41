// The karaoke FFT window's panes: both sides' magnitude spectra with the analysed peaks, and the
// phase pane with the residual-phase, harmonic, coherence and partial-phase overlays.
#include <algorithm>
#include <cmath>

#include "karaoke/windows/KaraokeFftWnd.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "views/SpectrumColumns.h"

namespace {

using platform::Colour;
using platform::Point;
using platform::Rect;

// Paints the FFT window's panes from the two side models. DrawPane brings the spectra up to date,
// takes the lock and passes the pane on, and each painter sets the pane's ranges before building
// the SpectrumMap that turns bins and levels into pixels. The magnitude pane overlays both
// recordings and keeps the last drawn peaks for the cursor text. The phase pane shows the side
// SideSlot picks, follows the zoom of pane 0 and takes its overlays from m_pDataObject. Bins 0 to
// n stand for 0 Hz to half the sample rate.
constexpr double kTwoPi = 2.0 * M_PI;
constexpr Colour kBlack = Colour::fromWord(0);

// Both the flags and the pointers are tested, so callers can index the two arrays up to the sine
// count.
bool HasPartials(const CSmsFrame& f)
{
    return (f.GetFlags() & CSmsFrame::SineMagnitudes) && (f.GetFlags() & CSmsFrame::SineFrequencies) &&
           f.GetMagnitudes() && f.GetFrequencies();
}

// x reduced into 0 .. period.
double Reduce(double x, double period)
{
    // Rounding down makes negative input come out positive: -1 with a period of 2 pi gives 5.283.
    // The period must not be zero.
    return x - std::floor(x / period) * period;
}

// a moved by 2 pi towards b when they lie more than pi apart.
double Toward(double a, double b)
{
    // A single turn is applied, so values more than 3 pi apart remain over pi apart. With a = 6
    // and b = 0.5 the result is -0.283.
    if (a - b > M_PI)
        return a - kTwoPi;
    if (b - a > M_PI)
        return a + kTwoPi;
    return a;
}

// The data range is in bins and the axis range in Hz: with 2048 bins and a half rate of 22050, bin
// 1024 is labelled 11025 Hz. On the Y axis the two ranges coincide.
void SetRanges(PlotPane& p, int bins, int halfRate, double top, double bottom, unsigned char yType)
{
    p.DataXStart = 0.0;
    p.DataXEnd = bins;
    p.XFrom = 0.0;
    p.XTo = halfRate;
    p.XAxisType = 3;
    p.DataYStart = p.YFrom = top;
    p.DataYEnd = p.YTo = bottom;
    p.YAxisType = yType;
}

} // namespace

int CKaraokeFftWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    if (!dc || !pane)
        return 0;
    if (!GetSideSound(kReference) && !GetSideSound(kUser)) {
        platform::Lock lock(WindowLock());
        dc->fillRect(pane->PlotRect, kBlack);
        return 0;
    }
    if (pane->PaneNumber == 2)
        return 0;
    // An earlier paint may have left m_CurrentSide on the user side. It is reset first so that the
    // label Recompute writes gives the position in the main side's seconds.
    m_CurrentSide = SideSlot();
    // Done before the lock below is taken, because Recompute locks for itself and updates the
    // controls and other views outside its lock.
    if (NeedsRecompute())
        Recompute();
    platform::Lock lock(WindowLock());
    dc->clip(pane->PlotRect);
    dc->setMode(platform::DrawMode::Copy);
    dc->fillRect(pane->PlotRect, kBlack);
    if (pane->PaneNumber == 0)
        DrawMagnitudePane(*dc, *pane);
    else if (pane->PaneNumber == 1 && !Settings.showCepstrum)
        DrawPhasePane(*dc, *pane);
    // With the cepstrum on, the phase pane gets its ranges for the axes but no curve, so it stays
    // black.
    if (pane->PaneNumber == 1 && Settings.showCepstrum) {
        const CSound* sound = CurrentSound();
        SetRanges(*pane, Side(SideSlot()).Spectrum().binCount, sound ? sound->GetSampleRate() / 2 : 0, 3 * kTwoPi, 0.0,
                  7);
    }
    return FinishFftPane(dc, pane);
}

void CKaraokeFftWnd::DrawMagnitudePane(platform::Painter& dc, PlotPane& pane)
{
    const bool cepstrum = Settings.showCepstrum != 0;
    const CSound* current = CurrentSound();
    SetRanges(pane, Side(SideSlot()).Spectrum().binCount, current ? current->GetSampleRate() / 2 : 0,
              cepstrum ? 10000.0 : 0.0, cepstrum ? 0.0 : -140.0, 1);
    // Cleared up front, so that the cursor text finds no old peaks when neither side gets drawn.
    m_PeakCount = 0;
    // Has to come after SetRanges, since the map is built from the pane's ranges.
    const views::SpectrumMap m = views::SpectrumMap::Of(pane);
    // The user side is painted second and so lies over the reference. m_CurrentSide is left on the
    // last side drawn, which CurrentSound then follows.
    for (int slot : {kReference, kUser}) {
        const CSmsTrack* track = AnalysisTrack(slot);
        const CFftSpectrumModel& side = Side(slot);
        if (!track || !side.GetSound())
            continue;
        m_CurrentSide = slot;
        const FftSpectrumRecord& spectrum = side.Spectrum();
        const int n = spectrum.binCount;
        if (n <= 0 || static_cast<int>(spectrum.power.size()) < n)
            continue;
        const float* power = spectrum.power.data();
        const Colour colour = slot == kReference ? Colour::rgb(0, 255, 0) : Colour::rgb(255, 0, 0);
        const auto row = [&](double v) { return m.Y(v); };
        if (cepstrum) {
            views::DrawColumnEnvelope(
                dc, m, [&](int k) { return static_cast<double>(power[k]); }, n, row, true, colour);
        } else {
            // Powers are converted to levels to fit the 0 to -140 scale; the cepstrum branch plots
            // its values unconverted on a scale of 0 to 10000.
            std::vector<double> levels(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k)
                levels[static_cast<std::size_t>(k)] = views::PowerLevel(power[k]);
            views::DrawColumnEnvelope(
                dc, m, [&](int k) { return levels[static_cast<std::size_t>(k)]; }, n, row, true, colour);
        }
        DrawPeaks(dc, pane, slot, *track);
    }
}

void CKaraokeFftWnd::DrawPeaks(platform::Painter& dc, const PlotPane& pane, int slot, const CSmsTrack& track)
{
    // Runs once for each side drawn, so the second side's peaks replace the first's.
    m_PeakCount = 0;
    if (!ButtonOn(kPeaks))
        return;
    const CFftSpectrumModel& side = Side(slot);
    const double t = side.PositionSeconds();
    const double hop = track.GetFramePeriod();
    CSmsFrame frameA, frameB;
    CFftSpectrumModel::FetchFrame(track, t, &frameA);
    // Frame B is taken at the start of the frame period that holds t: with a period of 0.01, a
    // time of 0.1037 gives 0.10. The strokes below show how far the partials at t have moved from
    // there.
    CFftSpectrumModel::FetchFrame(track, hop > 0.0 ? std::trunc(t / hop) * hop : t, &frameB);
    if (!HasPartials(frameA) || !HasPartials(frameB))
        return;
    // The limit applies to the copies kept for the cursor text. The drawing loop below reads the
    // frames themselves and covers every partial.
    m_PeakCount = std::clamp(frameA.GetSineCount(), 0, kMaxPeaks);
    std::copy_n(frameA.GetFrequencies(), m_PeakCount, m_PeakFrequencies.begin());
    std::copy_n(frameA.GetMagnitudes(), m_PeakCount, m_PeakMagnitudes.begin());
    const views::SpectrumMap m = views::SpectrumMap::Of(pane);
    const Rect r = m.r;
    const double range = track.GetNyquistFrequency();
    const int n = side.Spectrum().binCount;
    if (!(range > 0.0))
        return;
    // Hz to bin to pixel: with 2048 bins and a range of 22050 Hz, 1000 Hz falls on bin 92.9.
    const auto xOf = [&](double f) { return r.left + m.X(n * f / range); };
    const float* fa = frameA.GetFrequencies();
    const float* ma = frameA.GetMagnitudes();
    const float* fb = frameB.GetFrequencies();
    const float* mb = frameB.GetMagnitudes();
    const auto inside = [&](Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
    const Colour fill = slot == kReference ? Colour::rgb(100, 255, 100) : Colour::rgb(255, 100, 100);
    for (int k = 0; k < frameA.GetSineCount(); ++k) {
        if (!(fa[k] > 0.0f) || ma[k] == CSmsFrame::kNoPeak)
            continue;
        const Point P{xOf(fa[k]), m.Y(ma[k])};
        // Partials are paired by index. Without a usable partner in frame B the stroke runs
        // straight down to the bottom edge.
        Point Q{P.x, r.bottom};
        if (k < frameB.GetSineCount() && fb[k] != 0.0f && mb[k] != CSmsFrame::kNoPeak)
            Q = Point{xOf(fb[k]), m.Y(mb[k])};
        // One end inside is enough to draw, so strokes that cross the edge are kept and left to
        // the clip.
        if (!inside(P) && !inside(Q))
            continue;
        dc.setPen(Colour::rgb(255, 100, 50));
        dc.moveTo(Q.x, Q.y);
        dc.lineTo(P.x, P.y);
        dc.fillRect(Rect{P.x - 2, P.y - 2, P.x + 2, P.y + 2}, fill);
        dc.fillRect(Rect{P.x - 1, P.y - 1, P.x + 1, P.y + 1}, Colour::rgb(255, 255, 255));
    }
}

void CKaraokeFftWnd::DrawPhasePane(platform::Painter& dc, PlotPane& pane)
{
    const int slot = SideSlot();
    m_CurrentSide = slot;
    const FftSpectrumRecord& spectrum = Side(slot).Spectrum();
    const int n = spectrum.binCount;
    const CSound* sound = CurrentSound();
    SetRanges(pane, n, sound ? sound->GetSampleRate() / 2 : 0, 3 * kTwoPi, 0.0, 7);
    // Copied before the map is built, so that a frequency falls on the same column in both panes.
    pane.XZoom = m_Panes[0].XZoom;
    pane.XOffset = m_Panes[0].XOffset;
    const views::SpectrumMap m = views::SpectrumMap::Of(pane);
    const Rect r = m.r;
    const int H = r.height();
    dc.setPen(Colour::rgb(150, 150, 150));
    // The pane spans 6 pi, so lines at the thirds separate three bands of one turn each. They are
    // drawn even when there is no phase data.
    for (int third : {1, 2}) {
        dc.moveTo(r.left, r.top + third * H / 3);
        dc.lineTo(r.right, r.top + third * H / 3);
    }
    if (n <= 0 || static_cast<int>(spectrum.phase.size()) < n)
        return;
    const float* phase = spectrum.phase.data();
    const std::vector<float> unwrapped = views::UnwrappedPhase(phase, n);
    views::DrawPhaseTraces(dc, m, phase, unwrapped, n);
    DrawPhaseOverlays(dc, pane, phase, unwrapped, n);
}

void CKaraokeFftWnd::DrawPhaseOverlays(platform::Painter& dc, const PlotPane& pane, const float* phase,
                                       const std::vector<float>& unwrapped, int n)
{
    const CSound* sound = CurrentSound();
    if (!m_pDataObject || !sound || sound->GetSampleRate() <= 0)
        return;
    const views::SpectrumMap m = views::SpectrumMap::Of(pane);
    const Rect r = m.r;
    const int W = r.width(), H = r.height();
    const double R = sound->GetSampleRate();
    const double t = PositionSeconds();
    // The analysed frame at the position, without interpolation.
    CSmsFrame* stored = nullptr;
    double start = 0.0;
    if (m_pDataObject->FindFrameAtTime(t, &stored, nullptr, &start, nullptr) != 0 || !stored)
        return;
    CSmsFrame frame;
    // Asking for the stored frame's own time, not t, yields its values unblended with a
    // neighbour's.
    CFftSpectrumModel::FetchFrame(*m_pDataObject, start + stored->GetTime(), &frame);
    const bool peaks = ButtonOn(kPeaks);

    // Residual phases.
    const float* residual = frame.GetResidualPhases();
    const int residualCount = frame.GetResidualSize();
    if (peaks && residual && residualCount > 0) {
        for (int c = 0; c < W; ++c) {
            const double x = m.x0 + c * m.u;
            // Scales the bin to the residual array: bin 512 of 2048 with 1024 residual phases
            // reads index 256. The value is lifted by one turn below, so phases around zero land
            // in the middle band.
            const int j = std::clamp(static_cast<int>(x * residualCount / n), 0, residualCount - 1);
            const int y = m.Y(residual[j] + kTwoPi);
            dc.fillRect(Rect{r.left + c - 1, y - 1, r.left + c + 2, y + 2}, Colour::rgb(0, 0, 150));
        }
    }

    const double f0 = frame.GetPitch();
    // The overlays from here on divide by the pitch or place harmonics with it, so a frame without
    // a usable pitch ends here.
    if (!(f0 > 0.0) || !std::isfinite(f0))
        return;
    const int sines = frame.GetSineCount();
    const float* freqs = (frame.GetFlags() & CSmsFrame::SineFrequencies) ? frame.GetFrequencies() : nullptr;
    const float* sinePhases = (frame.GetFlags() & CSmsFrame::SinePhases) ? frame.GetPhases() : nullptr;
    const auto binOf = [&](double f) { return f / (R / 2.0) * n; };
    const auto phaseAt = [&](double f) { return views::PhaseAt(phase, n, std::clamp(binOf(f), 0.0, n - 1.0)); };

    // Harmonic phases with the linear phase of the window removed.
    double e = phaseAt(f0);
    const double f = phaseAt(freqs && sines > 1 ? freqs[1] : 2.0 * f0);
    e = Toward(e, f);
    // The phase step between the first two partials, less pi/4, read as a delay in seconds. If
    // that step is 0.628 at a pitch of 100 Hz, alpha is 0.001, and 1.885 is taken off at 300 Hz.
    const double alpha = (f - M_PI / 4.0 - e) / (kTwoPi * f0);
    const double visibleEnd = m.x0 + W * m.u;
    int previousY = 0;
    bool first = true;
    // Without stored frequencies, multiples of the pitch up to half the rate are used: 220 of them
    // at 44100 Hz and a pitch of 100. The cap keeps a tiny pitch from making the loop endless or
    // overflowing the conversion.
    const int harmonics = freqs ? sines : static_cast<int>(std::min(R / 2.0 / f0, 10000.0));
    for (int h = 0; h < harmonics; ++h) {
        const double hz = freqs ? freqs[h] : (h + 1) * f0;
        if (!(hz > 0.0) || hz > R / 2.0)
            continue;
        const double bin = binOf(hz);
        if (bin < m.x0 || bin > visibleEnd)
            continue;
        const double value = Reduce(phaseAt(hz) - kTwoPi * hz * alpha, kTwoPi);
        const int x = r.left + m.X(bin), y = m.Y(value);
        // A mark is left out when it and the one before lie beyond the same edge. previousY is
        // updated for skipped marks too, so the next comparison stays valid.
        const bool skip = !first && ((y < r.top && previousY < r.top) || (y >= r.bottom && previousY >= r.bottom));
        if (!skip)
            dc.fillRect(Rect{x - 2, y - 2, x + 2, y + 2}, Colour::rgb(55, 250, 55));
        previousY = y;
        first = false;
    }

    // Coherence of the partial phases over 80 candidate phases.
    if (sinePhases && sines > 0) {
        const double theta0 = sinePhases[0];
        // Takes the partials up to about 4000 Hz: 20 at a pitch of 200, and at 50 Hz the limit of
        // 50 instead of 80. The frame's own count is the final bound.
        const int count = std::min(std::clamp(static_cast<int>(4000.0 / f0 + 0.5), 2, 50), sines);
        Point previousH{}, previousP{};
        for (int k = 0; k < 80; ++k) {
            const double ck = Toward(k * M_PI / 40.0 - M_PI, theta0);
            // The time shift that brings the first partial to the candidate phase. Partial i then
            // turns i + 1 times as far: at 200 Hz a quarter turn is 1.25 ms, and the second
            // partial moves by half a turn.
            const double delta = (ck - theta0) / (kTwoPi * f0);
            std::vector<double> p;
            for (int i = 0; i < count; ++i)
                if (!freqs || freqs[i] > 0.0f)
                    p.push_back(Reduce((i + 1) * f0 * delta * kTwoPi + sinePhases[i], kTwoPi));
            if (p.size() < 2)
                break;
            double best = 100000.0, bestMax = 0.0;
            // Phases wrap, so a plain mean misleads: 0.1 and 6.2 average to 3.15 though they
            // nearly agree. Lifting the values below a cut by one turn gives 6.383 and 6.2, with a
            // mean deviation of 0.09. The cut with the smallest mean deviation wins, and its
            // largest deviation is kept with it.
            for (int cut = 0; cut < 6; ++cut) {
                const double psi = cut / 6.0 * kTwoPi - M_PI;
                double mean = 0.0;
                std::vector<double> u(p.size());
                for (std::size_t i = 0; i < p.size(); ++i) {
                    u[i] = p[i] < psi ? p[i] + kTwoPi : p[i];
                    mean += u[i];
                }
                mean /= static_cast<double>(u.size());
                double dev = 0.0, largest = 0.0;
                for (double ui : u) {
                    const double term = std::fabs(ui - Toward(mean, ui));
                    dev += term;
                    largest = std::max(largest, term);
                }
                dev /= static_cast<double>(u.size());
                if (dev < best) {
                    best = dev;
                    bestMax = largest;
                }
            }
            // The candidates fill the pane from top to bottom, one turn in all. Deviation runs to
            // the right, from 0 at the left edge to pi at the right.
            const int y = r.top + static_cast<int>(H * (k * M_PI / 40.0) / kTwoPi);
            const Point ph{r.left + static_cast<int>(W * best / M_PI), y};
            const Point pp{r.left + static_cast<int>(W * bestMax / M_PI), y};
            // There is no earlier point to join at the first candidate. White traces the mean
            // deviation, yellow the largest.
            if (k > 0) {
                dc.setPen(Colour::rgb(250, 250, 250));
                dc.moveTo(previousH.x, previousH.y);
                dc.lineTo(ph.x, ph.y);
                dc.setPen(Colour::rgb(241, 245, 63));
                dc.moveTo(previousP.x, previousP.y);
                dc.lineTo(pp.x, pp.y);
            }
            previousH = ph;
            previousP = pp;
        }
    }

    // The partials' phases on the unwrapped curve, at the nearest analysed frame.
    if (!peaks || !sinePhases || sines <= 0)
        return;
    const double hop = m_pDataObject->GetFramePeriod();
    CSmsFrame nearest;
    // Rounds to the closest frame, unlike DrawPeaks, which cuts down: with a period of 0.01, 0.107
    // gives 0.11.
    CFftSpectrumModel::FetchFrame(*m_pDataObject, hop > 0.0 ? std::round(t / hop) * hop : t, &nearest);
    const int count = nearest.GetSineCount();
    const float* nf = (nearest.GetFlags() & CSmsFrame::SineFrequencies) ? nearest.GetFrequencies() : nullptr;
    if (!(nearest.GetFlags() & CSmsFrame::SinePhases) || !nearest.GetPhases() || count <= 0)
        return;
    const auto hzOf = [&](int j) { return nf ? static_cast<double>(nf[j]) : (j + 1) * f0; };
    // Interpolates between neighbouring bins. The last bin is returned as it is, since it has no
    // right neighbour to read.
    const auto unwrappedAt = [&](double bin) {
        const int i = std::clamp(static_cast<int>(bin), 0, n - 1);
        return i >= n - 1
                   ? unwrapped[static_cast<std::size_t>(i)]
                   : unwrapped[static_cast<std::size_t>(i)] + (bin - i) * (unwrapped[static_cast<std::size_t>(i) + 1] -
                                                                           unwrapped[static_cast<std::size_t>(i)]);
    };
    std::vector<double> xs, values;
    for (int j = 0; j < count; ++j) {
        const double x = hzOf(j) / 22050.0;
        xs.push_back(x);
        values.push_back(std::clamp(unwrappedAt((n - 1) * x), -20000.0, 20000.0));
    }
    // The first and last values are replaced by their neighbours', which needs at least three
    // values to leave a real one between them.
    if (values.size() > 2) {
        values.front() = values[1];
        values.back() = values[values.size() - 2];
    }
    // Each value is compared with its already adjusted predecessor, so the pass has to run in
    // ascending order.
    for (std::size_t i = 1; i < values.size(); ++i)
        values[i] = Toward(values[i], values[i - 1]);
    // Linear between partials and flat beyond both ends. Equal neighbouring positions return the
    // later value, which avoids a division by zero. The lists hold at least one entry because
    // count was checked above.
    const auto envelopeAt = [&](double x) {
        if (x <= xs.front())
            return values.front();
        for (std::size_t i = 1; i < xs.size(); ++i)
            if (x <= xs[i])
                return xs[i] > xs[i - 1]
                           ? values[i - 1] + (x - xs[i - 1]) / (xs[i] - xs[i - 1]) * (values[i] - values[i - 1])
                           : values[i];
        return values.back();
    };
    if (values.size() > 1) {
        const double d = values[1] - values[0];
        for (double lift : {0.0, kTwoPi, 2 * kTwoPi}) {
            const int y = m.Y(d + lift);
            dc.fillRect(Rect{r.left, y - 1, r.right, y + 1}, Colour::rgb(255, 0, 0));
        }
    }
    const double visibleStartHz = m.x0 / n * (R / 2.0);
    for (int j = 0; j < count; ++j) {
        const double hz = hzOf(j);
        if (!(hz > visibleStartHz))
            continue;
        const int x = r.left + m.X(binOf(hz));
        const double v = Reduce(envelopeAt(hz / 22050.0), kTwoPi);
        // The phase is reduced to one turn and repeated in the three bands: a value of 1 is marked
        // at 1, 7.28 and 13.57. The brighter square goes on last so that the darker one remains as
        // its border.
        for (double lift : {0.0, kTwoPi, 2 * kTwoPi}) {
            const int y = m.Y(v + lift);
            dc.fillRect(Rect{x - 2, y - 2, x + 2, y + 2}, Colour::rgb(200, 80, 80));
            dc.fillRect(Rect{x - 1, y - 1, x + 1, y + 1}, Colour::rgb(255, 120, 120));
        }
    }
}
