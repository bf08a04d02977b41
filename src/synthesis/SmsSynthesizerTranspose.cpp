// CSmsSynthesizer::TransposeByPeakRegions: the residual spectrum cut into one region per sinusoidal
// peak, each region moved to its peak's new frequency with the phase carried on from the previous
// frame, so that partials keep their shapes and their phase coherence.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/Interpolation.h"
#include "core/Phase.h"
#include "synthesis/SmsSynthesizer.h"

namespace {

// Transposes a frame by moving the residual bins around each sinusoidal peak to the peak's new
// frequency. The peaks are sorted, the spectrum is cut at the quietest bin between neighbours, a
// phase is chosen for each peak, and the moved bands gather in silent scratch arrays that finally
// replace the lower bins of the frame. The state kept between calls is the last frame's sinusoids,
// both as analysed and as transposed, so frames must come in their order in time.
constexpr int kMaxPeaks = 700;
constexpr float kTopFrequency = 10000.0f; // only the bins up to here move
constexpr float kSilentDb = -200.0f;

// a brought within pi of b by one turn.
double Near(double a, double b)
{
    // One turn is enough only while the two differ by less than three pi. With a = 6.2 and b = 0.1
    // the difference of 6.1 exceeds pi, so a becomes about -0.083.
    if (a - b > kPi)
        return a - kTwoPi;
    if (a - b < -kPi)
        return a + kTwoPi;
    return a;
}

// to gets exactly the sinusoids of from (a reused frame could otherwise keep a longer tail).
void CopySines(const CSmsFrame& from, CSmsFrame* to)
{
    to->Clear(CSmsFrame::kSineBits, /*keepMemory=*/0);
    from.CopyTo(to, CSmsFrame::kSineBits, /*copyTime=*/1);
}

} // namespace

// Works in place and returns 0 in all cases, also when the frame has no sinusoids, no residual or
// no positive frequency and is left as it was.
int CSmsSynthesizer::TransposeByPeakRegions(float factor, CSmsFrame* frame, int samplingRate, double framePeriod,
                                            CSmsFrame* /*unused*/)
{
    // Built on first use. The lists have kMaxPeaks entries, the same limit that caps the sinusoids
    // below, so an index of a peak always fits.
    if (!transposition_) {
        transposition_ = std::make_unique<PeakTranspositionState>();
        transposition_->regionEnds.assign(kMaxPeaks, 0);
        transposition_->sortedPeaks.assign(kMaxPeaks, 0);
        transposition_->frequencies.assign(kMaxPeaks, 0.0f);
        transposition_->phases.assign(kMaxPeaks, 0.0f);
    }
    PeakTranspositionState& state = *transposition_;
    const float* f = frame ? frame->GetFrequencies() : nullptr;
    const int sines = frame ? std::min(frame->GetSineCount(), kMaxPeaks) : 0;
    if (!f || sines <= 0 || samplingRate <= 0)
        return 0;
    const int size = frame->GetResidualSize();
    float* magnitudes = frame->GetResidualMagnitudes();
    float* residualPhases = frame->GetResidualPhases();
    if (!magnitudes || !residualPhases || size < 2)
        return 0;
    // For 1025 bins at 44100 Hz this is 1024 / 22050, or about 0.0464, which puts 10000 Hz at bin
    // 464.
    const double u = (size - 1) / (samplingRate / 2.0); // bins per Hz
    const int outBins = std::min(TruncToBin(u * kTopFrequency), size);

    // Peaks in ascending frequency, and the residual bin of least magnitude between neighbours.
    int peaks = 0;
    for (int i = 0; i < sines; ++i)
        if (f[i] > 0.0f)
            state.sortedPeaks[peaks++] = i;
    if (peaks == 0)
        return 0;
    // Region ends only make sense between neighbours in frequency; the stable sort keeps sinusoids
    // of equal frequency in their stored order.
    std::stable_sort(state.sortedPeaks.begin(), state.sortedPeaks.begin() + peaks,
                     [f](int a, int b) { return f[a] < f[b]; });
    for (int k = 0; k + 1 < peaks; ++k) {
        const int from = std::clamp(TruncToBin(std::round(u * f[state.sortedPeaks[k]])), 0, size - 1);
        const int to = std::clamp(TruncToBin(std::round(u * f[state.sortedPeaks[k + 1]])), 0, size - 1);
        int best = from;
        float least = 1000.0f;
        // Both peak bins are included, and the strict comparison keeps the first of several equal
        // minima.
        for (int b = from; b <= to; ++b)
            if (magnitudes[b] < least) {
                least = magnitudes[b];
                best = b;
            }
        state.regionEnds[k] = best;
    }
    // The highest peak has no neighbour above and takes everything up to the last bin.
    state.regionEnds[peaks - 1] = size - 1;

    // The analysed sinusoids must be saved before the loop below writes new frequencies and phases
    // into the frame.
    CopySines(*frame, &state.currentAnalysed);
    if (framesSynthesized_ == 0)
        CopySines(*frame, &sppReference_);
    if (static_cast<int>(state.outMagnitudes.size()) < size) {
        state.outMagnitudes.resize(static_cast<size_t>(size));
        state.outPhases.resize(static_cast<size_t>(size));
    }
    std::fill_n(state.outMagnitudes.begin(), outBins, kSilentDb);
    std::fill_n(state.outPhases.begin(), outBins, 0.0f);
    // A frame without phases gets zeroed ones. Both pointers are fetched after this, and the
    // earlier f is not used again.
    if (!frame->GetPhases())
        frame->AllocateSines(frame->GetSineCount(), CSmsFrame::SinePhases, /*zeroFill=*/1);
    float* phases = frame->GetPhases();
    float* frequencies = frame->GetFrequencies();
    std::copy_n(frequencies, sines, state.frequencies.begin());
    std::copy_n(phases, sines, state.phases.begin());

    const CSmsFrame& previous = state.previousAnalysed;
    const float* previousFrequencies = previous.GetFrequencies();
    const float* previousPhases = previous.GetPhases();
    const float* referenceFrequencies = sppReference_.GetFrequencies();
    const float* referencePhases = sppReference_.GetResidualPhases();
    const int lookahead = bandHistory_.GetLookahead();
    const int bandCount = bandHistory_.GetBandCount();
    int band = 0;
    for (int k = 0; k < peaks; ++k) {
        const int i = state.sortedPeaks[k];
        const float analysed = state.frequencies[i];
        const double p = state.phases[i];
        const float target = factor * analysed;
        frequencies[i] = target;
        if (target > kTopFrequency)
            break; // the peaks above stay, and their bins keep the analysed residual
        // A phase can only be carried on from the third frame, and only if partial i exists in
        // both the analysed and the transposed previous frame.
        const bool continues = framesSynthesized_ > 1 && referenceFrequencies && i < sppReference_.GetSineCount() &&
                               referenceFrequencies[i] > 0.0f && previousFrequencies && previousPhases &&
                               i < previous.GetSineCount();
        float moveTo = target;
        double chosen = p;
        float levelOffset = 0.0f;
        bool decided = false;
        if (bandCount > 0) {
            // The search goes on from the last band, because the peaks come in ascending
            // frequency.
            band = AdvanceBand(analysed, band, bandCount, bandHistory_.GetEdges());
            const PeakRecord& record = bandHistory_.Peak(lookahead, i);
            const PeakRecord& before = bandHistory_.Peak(lookahead - 1, i);
            if (bandHistory_.Band(band, lookahead).transient && record.decided) {
                moveTo = analysed; // a transient stays where it was analysed
                levelOffset = record.levelOffset;
                decided = true;
            } else if (record.marked && record.levelOffset >= 0.0f && (!before.marked || before.levelOffset < 0.0f)) {
                levelOffset = record.levelOffset;
                decided = true;
            }
        }
        if (!decided && continues) {
            // The advance expected over one frame at the mean of the two frequencies: 440 Hz in
            // both frames over 0.01 s makes 4.4 turns.
            const double advance = kTwoPi * framePeriod * (analysed + previousFrequencies[i]) / 2.0;
            const double expected = WrapPhasePositive(previousPhases[i] + advance);
            const double near = Near(p, expected);
            const double reference =
                referencePhases ? InterpolatePhase(referencePhases, sppReference_.GetResidualSize(),
                                                   u * referenceFrequencies[i], 22050.0, nullptr)
                                : 0.0;
            // What the measured phase deviates from the expected one is added to the advance, and
            // this true advance is scaled by the factor: 4.4 turns at a factor of 2 carry the
            // reference on by 8.8 turns.
            chosen = WrapPhasePositive(reference + factor * (near - expected + advance));
        }
        phases[i] = static_cast<float>(chosen);
        // The band turns only by the difference from its analysed phase, so a decided peak, whose
        // phase is kept, turns by 0.
        const float shift = static_cast<float>(Near(chosen, p) - p);
        MoveSpectralBand(state.regionEnds.data(), k, analysed, moveTo, shift, levelOffset, magnitudes,
                         residualPhases, size, 22050.0f, state.outMagnitudes.data(), state.outPhases.data());
    }
    // The bins from outBins upwards are not written and keep the analysed residual.
    std::copy_n(state.outMagnitudes.begin(), outBins, magnitudes);
    std::copy_n(state.outPhases.begin(), outBins, residualPhases);

    // For the next frame, the analysed values serve to measure the advance and the transposed ones
    // are the phases to continue from.
    CopySines(state.currentAnalysed, &state.previousAnalysed);
    CopySines(*frame, &sppReference_);
    return 0;
}
