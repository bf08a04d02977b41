/*
 * Takes the sinusoids found in a frame out of the input signal and stores what is left in that
 * frame as a magnitude envelope, as magnitudes and phases, or as samples. ProcessFrame drives each
 * step: the time models synthesize the sinusoids over one hop, subtract them from the ring's
 * samples and then turn the last two hops into the stored form, while the spectral model subtracts
 * a spectrum of sinusoids from the input's own. The constructor fixes the model, the sizes and the
 * window, and its work buffers are reused by every step. Calls must come in signal order, because
 * the ring position and the half segment kept from the step before carry over.
 */
#include "analysis/SmsResidualAnalyzer.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameSlot.h"
#include "analysis/RingCorrelation.h"
#include "analysis/SpectralWindows.h"
#include "analysis/VectorMath.h"
#include "core/CpuFeatures.h"
#include "core/Phase.h"
#include "core/SmsAnalysisParams.h"
#include "core/Units.h"
#include "core/VectorLimit.h"
#include "platform/Sync.h"
#include "smsmodel/StaticInit.h"

namespace {

// The model numbers are parameter values. Model 0 gets the sizes and window of the spectral model,
// but ProcessFrame stores no residual for it.
constexpr int kEnvelopeModel = 1;
constexpr int kComplexModel = 2;
constexpr int kWaveformModel = 3;
constexpr int kSpectralModel = 4;
constexpr int kMaxFft = CSpectralProcessor::kMaxFftSize;

// One limit shared by all analyzers in the process. It is looked up on each BinMagnitudes and
// SlotBins call, so a change through LimitVectors takes effect at the next call.
VectorLimit residualVectorLimit;

// out[k] = sqrt(re[k]^2 + im[k]^2), held at most cap[k] before the root when there is a cap, for k in
// first .. end - 1.
__attribute__((always_inline)) inline void BinMagnitudesOf(const float* re, const float* im, const float* cap,
                                                           int first, int end, float* out)
{
    for (int k = first; k < end; ++k) {
        float p = re[k] * re[k] + im[k] * im[k];
        // The cap is compared with the power, so it must be a power too: re = 3, im = 0 and cap[k]
        // = 4 give sqrt(min(9, 4)) = 2.
        if (cap)
            p = std::min(p, cap[k]);
        out[k] = std::sqrt(p);
    }
}

#if defined(__x86_64__)
// Eight bins at a time with the same float operations (min_ps(c, p) picks p unless c < p, as std::min).
LUMEROS_WIDE_VECTORS void BinMagnitudesWide(const float* re, const float* im, const float* cap, int first, int end,
                                            float* out)
{
    int k = first;
    for (; k + 8 <= end; k += 8) {
        const __m256 r = _mm256_loadu_ps(re + k);
        const __m256 i = _mm256_loadu_ps(im + k);
        __m256 p = _mm256_add_ps(_mm256_mul_ps(r, r), _mm256_mul_ps(i, i));
        if (cap)
            p = _mm256_min_ps(_mm256_loadu_ps(cap + k), p);
        _mm256_storeu_ps(out + k, _mm256_sqrt_ps(p));
    }
    // The scalar loop takes over where the wide one stopped. For first = 1 and end = 20 the wide
    // loop does bins 1 to 16 and this call does 17 to 19.
    BinMagnitudesOf(re, im, cap, k, end, out);
}
#endif

void BinMagnitudes(const float* re, const float* im, const float* cap, int first, int end, float* out)
{
#if defined(__x86_64__)
    if (residualVectorLimit.UsesWide()) {
        BinMagnitudesWide(re, im, cap, first, end, out);
        return;
    }
#endif
    BinMagnitudesOf(re, im, cap, first, end, out);
}

// re[k] = packed[2 k step] and im[k] = packed[2 k step + 1] for bins first .. h - 1 of a packed
// spectrum, less sines[k] and sines[2h - k] (the bin in half-complex order) when there are sines.
__attribute__((always_inline)) inline void SlotBinsOf(const float* packed, int step, const float* sines, int h,
                                                      int first, float* re, float* im)
{
    // The caller fills bins 0 and h itself, because a packed spectrum keeps those two real values
    // together in its first pair. With step = 2 and h = 4, bin 1 reads packed[4] and packed[5],
    // less sines[1] and sines[7].
    for (int k = first; k < h; ++k) {
        re[k] = sines ? packed[2 * k * step] - sines[k] : packed[2 * k * step];
        im[k] = sines ? packed[2 * k * step + 1] - sines[2 * h - k] : packed[2 * k * step + 1];
    }
}

#if defined(__x86_64__)
// Sixteen bins at a time for a step of 2 (a slot spectrum of twice the size), with the same float
// subtractions.
LUMEROS_512_BIT_VECTORS void SlotBinsWidest(const float* packed, int step, const float* sines, int h, float* re,
                                            float* im)
{
    using SixteenFloats = float __attribute__((vector_size(64)));
    int k = 1;
    // At a step of 2 each bin takes four floats of packed, so 16 bins are the 64 floats read
    // below. The bound k + 16 <= h keeps the last read at or before packed[4h - 1].
    for (; step == 2 && k + 16 <= h; k += 16) {
        SixteenFloats v[4];
        std::memcpy(v, packed + 4 * k, sizeof v);
        // The real and imaginary parts of bins k .. k + 7, then of k + 8 .. k + 15.
        const SixteenFloats first =
            __builtin_shufflevector(v[0], v[1], 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
        const SixteenFloats second =
            __builtin_shufflevector(v[2], v[3], 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
        SixteenFloats real =
            __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
        SixteenFloats imaginary =
            __builtin_shufflevector(first, second, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
        if (sines) {
            SixteenFloats sr, si;
            std::memcpy(&sr, sines + k, sizeof sr);
            // The imaginary parts of the sinusoids run backwards from sines[2h - k], so the block
            // is loaded from its low end and reversed. With h = 32 and k = 1 it loads sines[48] to
            // sines[63], and sines[63] goes to bin 1.
            std::memcpy(&si, sines + 2 * h - k - 15, sizeof si);
            real -= sr;
            imaginary -= __builtin_shufflevector(si, si, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        }
        std::memcpy(re + k, &real, sizeof real);
        std::memcpy(im + k, &imaginary, sizeof imaginary);
    }
    // Finishes the last bins, or does all of them when the step is not 2, since k is then still 1.
    SlotBinsOf(packed, step, sines, h, k, re, im);
}
#endif

void SlotBins(const float* packed, int step, const float* sines, int h, float* re, float* im)
{
#if defined(__x86_64__)
    if (residualVectorLimit.Uses512()) {
        SlotBinsWidest(packed, step, sines, h, re, im);
        return;
    }
#endif
    SlotBinsOf(packed, step, sines, h, 1, re, im);
}

// Cuts towards zero, so Trunc(v + 0.5) rounds to nearest only for v >= 0: -1.7 would give -1. The
// value must fit an int, as the cast is undefined otherwise.
int Trunc(double v)
{
    return static_cast<int>(v);
}

// Read at time 0, so the model stays fixed for the analyzer's life even if the parameter varies
// over time. No parameters, or a negative value, give model 0.
int ModelOf(const CSmsAnalysisParams* params)
{
    return params ? std::max(Trunc(params->GetValue(AnalysisParam::ResModel, 0.0f)), 0) : 0;
}

} // namespace

// With the defaults at 44100 Hz the rate ratio is 256, octaves is 8.5 and the hop 256; eight hops
// make u = 2048, so the transform has 2048 points and the window 2049.
CSmsResidualAnalyzer::Sizes CSmsResidualAnalyzer::SizesFor(const CSmsAnalysisParams* params, int samplingRate)
{
    float frameRate = 172.265625f;
    float windowHops = 8.0f;
    int zeroPadding = 0;
    if (params) {
        frameRate = params->FrameRate;
        windowHops = params->ResWindowSize;
        zeroPadding = params->ResZeroPaddingFactor;
    }
    Sizes sizes;
    // The hop: the power of two nearest (in octaves) to the analyser's hop.
    const double octaves = samplingRate > 0 && frameRate > 0.0f ? std::log2(samplingRate / frameRate) + 0.5 : 0.0;
    // Adding 0.5 before the cut rounds the octave count. The clamp holds the hop between 1 and
    // 65536, and a rate that is not positive ends up with a hop of 1.
    sizes.hop = 1 << std::clamp(Trunc(octaves), 0, 16);
    const int model = ModelOf(params);
    if (model == kSpectralModel || model == 0) {
        const long long u = std::max(static_cast<long long>(static_cast<double>(windowHops) * sizes.hop), 2LL);
        // The transform is the largest power of two not above u, then doubled per padding step. It
        // can be shorter than the window: five hops of 256 give u = 1280, a 1024-point transform
        // and a window of 1281.
        sizes.fftSize = static_cast<long long>(std::bit_floor(static_cast<unsigned long long>(u)))
                        << std::clamp(zeroPadding, 0, 17);
        // An odd length gives the window a middle sample, which the spectral model puts at index 0
        // of its transform and SlotSpectrumServes insists on.
        sizes.windowSize = u % 2 ? u : u + 1;
    } else {
        // The time models window two hops: the one just subtracted and the one before it, held as
        // the two halves of segment_.
        sizes.fftSize = 2LL * sizes.hop;
        sizes.windowSize = 2LL * sizes.hop;
    }
    return sizes;
}

CSmsResidualAnalyzer::CSmsResidualAnalyzer(CSmsAnalysisParams* params, float* ring, int samplingRate, int ringSize)
    : CSpectralProcessor(static_cast<const CSynthesisParams*>(nullptr)), params_(params), ring_(ring),
      ringSize_(std::max(ringSize, 0))
{
    samplingRate_ = static_cast<float>(samplingRate);
    if (params_) {
        windowType_ = params_->ResWindowType;
        zeroPaddingExponent_ = params_->ResZeroPaddingFactor;
    }
    model_ = static_cast<uint8_t>(ModelOf(params_));
    // The time models interpolate each sinusoid from the output frame to the next one, so they
    // need a frame of look-ahead. The spectral model works on the output frame alone.
    lookAhead_ = model_ == kSpectralModel ? 0 : 1;
    const Sizes sizes = SizesFor(params_, samplingRate);
    hop_ = sizes.hop;
    // The smaller value is picked in 64 bits, before the narrowing, because a large hop with much
    // padding can give a size that does not fit an int.
    fftSize_ = static_cast<int>(std::min<long long>(sizes.fftSize, kMaxFft));
    windowSize_ = static_cast<int>(sizes.windowSize);

    window_.assign(static_cast<size_t>(windowSize_), 0.0f);
    if (model_ == kWaveformModel) {
        MakeTriangularWindow(windowSize_, window_.data());
    } else if (model_ == kSpectralModel || model_ == 0) {
        float* out = window_.data();
        // Tables are turned off here, and SlotSpectrumServes accepts an analyser spectrum only
        // when its windowTables is 0. The two must change together, or spectra of differently made
        // windows would be mixed.
        MakeWindow(windowSize_, static_cast<int8_t>(windowType_), &out, /*useTables=*/0);
    } else {
        MakeBlackmanHarris92Window(windowSize_, window_.data());
    }
    synthesis_.assign(static_cast<size_t>(windowSize_ / 2 + 1), 0.0f);
    segment_.assign(static_cast<size_t>(windowSize_ + 1), 0.0f);

    sineSpectrum_.assign(static_cast<size_t>(fftSize_ + 1), 0.0f);
    fftBuffer_.assign(static_cast<size_t>(fftSize_ + 1), 0.0f);
    samples_.assign(static_cast<size_t>(windowSize_ + 1), 0.0f);
    // StoreResidual fills hop_ + 1 bins and the spectral path fftSize_ / 2 + 1. Taking the larger
    // covers both, even where the kMaxFft limit cuts fftSize_ below two hops.
    const size_t bins = static_cast<size_t>(std::max(hop_, fftSize_ / 2) + 1);
    magnitudes_.assign(bins, 0.0f);
    real_.assign(bins, 0.0f);
    imaginary_.assign(bins, 0.0f);
    cap_.assign(bins, 0.0f);
    if (model_ == kComplexModel) {
        complex_.assign(static_cast<size_t>(2 * hop_ + 1), 0.0f);
        BuildDeconvolutionMatrices();
    }
}

CSmsResidualAnalyzer::~CSmsResidualAnalyzer() = default;

// Called once from the constructor: the matrices depend only on the hop and the window kernel, so
// each frame needs just the two cheap Solve calls.
void CSmsResidualAnalyzer::BuildDeconvolutionMatrices()
{
    // E smears an even (real) spectrum by the window's main lobe with mirrored ends, O an odd
    // (imaginary) one whose mirror images change sign. Both are 7-band, so they are held and solved
    // as bands: a hop of 65536 needs no dense matrix of 65537 squared.
    const int m = hop_;
    for (BandedLu* lu : {&even_, &odd_}) {
        lu->n = m + 1;
        lu->rows.assign(static_cast<size_t>(lu->n) * BandedLu::kWidth, 0.0f);
    }
    // Row i spreads bin i over its three neighbours on each side. For i = 1 and a large m, j = 1
    // and j = -3 both land on column 2, so E holds kernel[1] + kernel[3] there and O holds
    // kernel[1] - kernel[3]. At the top, bin m + 1 folds back to m - 1.
    for (int i = 0; i <= m; ++i) {
        for (int j = -3; j <= 3; ++j) {
            const int k = i + j;
            int c = std::abs(k);
            if (c > m)
                c = 2 * m - c;
            if (c < 0 || c > m || c < i - BandedLu::kBelow || c > i + BandedLu::kBelow)
                continue; // only for hops below 3, whose mirror images fold more than once
            const float w = static_cast<float>(kBlackmanHarris92Kernel[std::abs(j)]);
            even_.At(i, c) += w;
            odd_.At(i, c) += k >= 0 && k <= m ? w : -w;
        }
    }
    even_.Factorize();
    odd_.Factorize();
}

// LU factorization in place with row pivoting: the upper factor replaces the band and the
// multipliers take the zeroed places below the diagonal. Earlier multipliers are not moved by
// later row swaps, so Solve has to swap and eliminate in the same step order.
void CSmsResidualAnalyzer::BandedLu::Factorize()
{
    pivots.assign(static_cast<size_t>(n), 0);
    for (int k = 0; k < n; ++k) {
        const int last = std::min(k + kBelow, n - 1);
        int p = k;
        for (int i = k + 1; i <= last; ++i)
            if (std::fabs(At(i, k)) > std::fabs(At(p, k)))
                p = i;
        pivots[static_cast<size_t>(k)] = p;
        // A pivot row from up to kBelow rows further down reaches further right than row k did, so
        // swaps and updates run over the whole stored upper width.
        const int right = std::min(k + kWidth - 1 - kBelow, n - 1);
        if (p != k)
            for (int j = k; j <= right; ++j)
                std::swap(At(k, j), At(p, j));
        // A tiny pivot in place of zero avoids dividing by zero just below and again in Solve.
        if (At(k, k) == 0.0f)
            At(k, k) = 1e-20f;
        for (int i = k + 1; i <= last; ++i) {
            const float l = At(i, k) / At(k, k);
            At(i, k) = l;
            for (int j = k + 1; j <= right; ++j)
                At(i, j) -= l * At(k, j);
        }
    }
}

// Overwrites b, which must hold n values, with the solution. The factors are left alone, so one
// Factorize serves any number of calls.
void CSmsResidualAnalyzer::BandedLu::Solve(float* b) const
{
    for (int k = 0; k < n; ++k) {
        // The swap for step k must come before its elimination and cannot be gathered into one
        // pass up front, since the multipliers were stored in the order of the swaps.
        std::swap(b[k], b[pivots[static_cast<size_t>(k)]]);
        for (int i = k + 1; i <= std::min(k + kBelow, n - 1); ++i)
            b[i] -= At(i, k) * b[k];
    }
    // Back substitution runs from the last row up, as each row needs the solved values to its
    // right.
    for (int i = n - 1; i >= 0; --i) {
        float v = b[i];
        for (int j = i + 1; j <= std::min(i + kWidth - 1 - kBelow, n - 1); ++j)
            v -= At(i, j) * b[j];
        b[i] = v / At(i, i);
    }
}

// Gives the parameter at the time of the current frame. ProcessFrame has to set time_ first, and
// it turns away a null params_ before anything gets here.
float CSmsResidualAnalyzer::Value(unsigned id) const
{
    return params_->GetValue(id, static_cast<float>(time_));
}

// Looks into the slot array that ProcessFrame was handed, so it is meant for use within a frame
// step, after HoldsFrame has been checked.
CSmsFrame* CSmsResidualAnalyzer::OutputFrame() const
{
    return slots_[0]->frame.get();
}

// With look-ahead the slot array needs a second entry. The result may be null, and the callers
// then treat every sinusoid as ending and the next frame as unvoiced.
CSmsFrame* CSmsResidualAnalyzer::NextFrame() const
{
    return lookAhead_ > 0 ? FrameInFlight(slots_[1]) : nullptr;
}

// Phases are not required: SynthesizeSines reads a missing phase array as zeros.
bool CSmsResidualAnalyzer::HasSinusoid(const CSmsFrame* frame) const
{
    return frame && frame->GetSineCount() > 0 && frame->GetMagnitudes() && frame->GetFrequencies();
}

// ---------------------------------------------------------------------------------------------------------
// The frame step

int CSmsResidualAnalyzer::ProcessFrame(SmsFrameSlot** slots, double time)
{
    if (!slots || !slots[0] || !params_)
        return 0;
    time_ = time;
    slots_ = slots;
    // A slot without a frame leaves the ring position and the segment untouched, so such a call
    // does not count as a hop.
    if (!slots[0]->HoldsFrame())
        return 0;
    // Read anew for each frame, unlike the model, so the way of subtracting may change over time.
    subtractMode_ = static_cast<uint8_t>(Trunc(Value(AnalysisParam::ResSubstractMode)));

    const int half = windowSize_ / 2;
    if (model_ != kSpectralModel) {
        // SynthesizeSines adds to its buffer, so it has to start from zero. The newer half of the
        // segment then moves down to become the older half, and the upper half is cleared for this
        // frame's hop.
        std::fill(synthesis_.begin(), synthesis_.begin() + half, 0.0f);
        std::copy(segment_.begin() + half, segment_.begin() + windowSize_, segment_.begin());
        std::fill(segment_.begin() + half, segment_.begin() + windowSize_, 0.0f);
    }
    if (model_ == kSpectralModel) {
        SubtractSinesInSpectrum();
    } else if (model_ != 0) {
        // The order matters: the subtraction fills the upper half of segment_, and StoreResidual
        // then windows both halves.
        SubtractSinesInTime();
        StoreResidual();
    }
    // Moves on only after the frame is done, since both paths read the ring at the old position.
    // In a ring of 1000 samples, position 900 with a hop of 256 becomes 156. The test also keeps
    // the modulo from dividing by zero.
    if (ringSize_ > 0)
        ringPosition_ = (ringPosition_ + hop_) % ringSize_;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Removing the sinusoids in time

void CSmsResidualAnalyzer::SubtractSinesInTime()
{
    // Here m is one hop. In mode 0 nothing is synthesized, so the cleared buffer makes the
    // residual equal to the input.
    const int m = windowSize_ / 2;
    if (subtractMode_ != 0)
        SynthesizeSines();
    CSmsFrame* frame = OutputFrame();
    const bool subtract = Value(AnalysisParam::SineModel) != 0.0f && frame->GetSineCount() > 0;
    double inputSum = 0.0, residualSum = 0.0;
    ReadRing(ringPosition_, m, samples_.data());
    for (int k = 0; k < m; ++k) {
        const float x = samples_[static_cast<size_t>(k)];
        const float r = std::clamp(subtract ? x - synthesis_[static_cast<size_t>(k)] : x, -32767.0f, 32767.0f);
        segment_[static_cast<size_t>(m + k)] = r;
        inputSum += std::fabs(x);
        residualSum += std::fabs(r);
    }
    // The ratio of absolute sums covers only the new hop. It is held at 1 when the subtraction
    // added energy, and is 0 for silent input.
    if (SmsFrameFeatures* features = frame->GetFeatures())
        features->value[SmsFrameFeatures::kResidualToInputRatio] =
            inputSum > 0.0 ? static_cast<float>(std::min(residualSum / inputSum, 1.0)) : 0.0f;
}

// Adds one hop of every sinusoid, with sample 0 at the output frame and sample n at the next.
// Sinusoids are paired by index alone, so entry i of both frames is taken as the same partial.
void CSmsResidualAnalyzer::SynthesizeSines()
{
    const CSmsFrame* frame0 = OutputFrame();
    const CSmsFrame* frame1 = NextFrame();
    auto count = [this](const CSmsFrame* f) { return HasSinusoid(f) ? f->GetSineCount() : 0; };
    const int count0 = count(frame0);
    const int count1 = count(frame1);
    const int n = windowSize_ / 2;
    const double toOmega = kTwoPi / samplingRate_;
    const bool dbInterpolation = params_->DbSineInterpolation != 0;
    const bool cubicPhase = params_->ParabolicSineInterpolation != 0;
    float* out = synthesis_.data();

    auto phaseOf = [](const CSmsFrame* f, int i) {
        return f->GetPhases() ? static_cast<double>(f->GetPhases()[i]) : 0.0;
    };
    for (int i = 0; i < std::max(count0, count1); ++i) {
        double f0 = 0.0, a0 = CSmsFrame::kNoPeak, theta0 = 0.0;
        double f1 = 0.0, a1 = CSmsFrame::kNoPeak, theta1 = 0.0;
        if (i < count0) {
            f0 = frame0->GetFrequencies()[i];
            a0 = frame0->GetMagnitudes()[i];
            theta0 = phaseOf(frame0, i);
        }
        if (i < count1) {
            f1 = frame1->GetFrequencies()[i];
            a1 = frame1->GetMagnitudes()[i];
            theta1 = phaseOf(frame1, i);
        }
        // A partial that starts here borrows the next frame's frequency. Its phase is run back by
        // n samples at that frequency, so it arrives at the next frame with exactly the phase
        // stored there.
        if (i >= count0) {
            f0 = f1;
            theta0 = theta1 - f1 * toOmega * n;
        }
        if (i >= count1) {
            // Taken as a measured phase would be: the end-phase correction of the quadratic track
            // corrects by one turn at most.
            f1 = f0;
            theta1 = std::remainder(theta0 + f0 * toOmega * n, kTwoPi);
        }
        // A partial with no peak at either end, or with a zero frequency at one end, adds nothing.
        // After this at most one of a0 and a1 is missing, which the two fallbacks below rely on.
        if ((a0 == CSmsFrame::kNoPeak && a1 == CSmsFrame::kNoPeak) || f0 == 0.0 || f1 == 0.0)
            continue;
        // A partial is born or dies 40 dB below its other end.
        if (a0 == CSmsFrame::kNoPeak)
            a0 = a1 - 40.0;
        if (a1 == CSmsFrame::kNoPeak)
            a1 = a0 - 40.0;
        const double w0 = f0 * toOmega, w1 = f1 * toOmega;

        double alpha = 0.0, beta = 0.0, correction = 0.0;
        if (cubicPhase) {
            // The cubic track has to meet both the phase and the frequency of the next frame.
            // Whole turns are added so that k, the phase still missing at sample n, stays near
            // what the mean of the two frequencies would give. At j = n the terms alpha n^2 + beta
            // n^3 add up to 3k - 2k = k.
            const double turns = ((theta0 + w0 * n - theta1) + (w1 - w0) * n / 2.0) / kTwoPi + 0.5;
            const double k = theta1 - theta0 - w0 * n + kTwoPi * std::trunc(turns);
            alpha = 3.0 * k / (static_cast<double>(n) * n) - (w1 - w0) / n;
            beta = -2.0 * k / (static_cast<double>(n) * n * n) + (w1 - w0) / (static_cast<double>(n) * n);
        } else {
            // The quadratic track moves the frequency in a straight line and then spreads the
            // phase error evenly over the hop. The error is taken the short way round: predicted
            // 3.0 against theta1 = -3.0 gives -3.0 + 6.283 - 3.0 = 0.283, not -6.0.
            alpha = (w1 - w0) / n;
            double predicted = theta0 + w0 * n + alpha * n * n / 2.0;
            predicted -= kTwoPi * std::trunc(predicted / kTwoPi);
            if (predicted >= kPi)
                predicted -= kTwoPi;
            if (predicted + kPi < theta1)
                correction = theta1 - kTwoPi - predicted;
            else if (theta1 < predicted - kPi)
                correction = theta1 + kTwoPi - predicted;
            else
                correction = theta1 - predicted;
        }

        const double linear0 = DbToAmplitude(static_cast<float>(a0));
        const double linear1 = DbToAmplitude(static_cast<float>(a1));
        // The phase is a polynomial of degree 3 (or 2) in j: e^(i phase) steps by e^(i d1), d1 by e^(i d2)
        // and d2 by e^(i d3), its first, second and third differences, so no sample needs a cosine of its
        // own. In double precision the error after a hop stays far below that of a float sample.
        double c3 = 0.0, c2 = alpha / 2.0, c1 = w0 + correction / n; // phase = theta0 + c1 j + c2 j^2 + c3 j^3
        if (cubicPhase) {
            c3 = beta;
            c2 = alpha;
            c1 = w0;
        }
        // For c1 j + c2 j^2 + c3 j^3 the third difference is the constant 6 c3, the second starts
        // at 2 c2 + 6 c3 and the first at c1 + c2 + c3. These are the angles of the three steps.
        const std::complex<double> step3 = std::polar(1.0, 6.0 * c3);
        std::complex<double> step2 = std::polar(1.0, 2.0 * c2 + 6.0 * c3);
        std::complex<double> step1 = std::polar(1.0, c1 + c2 + c3);
        std::complex<double> rotation = std::polar(1.0, theta0);
        for (int j = 0; j < n; ++j) {
            double amplitude;
            // A line in dB and a line in amplitude differ a lot: halfway from -20 to -60 dB the
            // first gives -40 dB, while the second gives about half the louder amplitude. The test
            // against -FLT_MAX turns a level that low into silence.
            if (dbInterpolation) {
                const double db = a0 + j * (a1 - a0) / n;
                amplitude = db <= -FLT_MAX ? 0.0 : DbToAmplitude(static_cast<float>(db));
            } else {
                amplitude = linear0 + j * (linear1 - linear0) / n;
            }
            out[j] += static_cast<float>(amplitude * rotation.real());
            // Each step is applied before it is itself advanced; the other order would shift the
            // phase track by one sample.
            rotation *= step1;
            step1 *= step2;
            step2 *= step3;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Storing the time-domain residual

void CSmsResidualAnalyzer::LimitToSinusoids(float* values, int count) const
{
    // Lowers the value at each sinusoid's bin to at least this many dB below the sinusoid. The
    // values must already be in dB, so the callers convert first. The negated test also turns away
    // a distance that is not a number.
    const float distance = Value(AnalysisParam::MinimumResidualToSineDistance);
    const CSmsFrame* frame = OutputFrame();
    if (!(distance > 0.0f) || !HasSinusoid(frame) || count < 1)
        return;
    const float* frequencies = frame->GetFrequencies();
    const float* magnitudes = frame->GetMagnitudes();
    const float nyquist = samplingRate_ / 2.0f;
    for (int i = 0; i < frame->GetSineCount(); ++i) {
        const float f = frequencies[i];
        if (!(f > 0.0f))
            continue;
        // Spreads 0 to half the sampling rate over count bins: 1000 Hz at 44100 Hz with 129 bins
        // gives 5.85, so bin 6. Frequencies at the top end are held to the last bin.
        const int bin = std::min(Trunc(f * count / nyquist + 0.5), count - 1);
        values[bin] = std::min(values[bin], magnitudes[i] - distance);
    }
}

void CSmsResidualAnalyzer::StoreResidual()
{
    const int m = windowSize_ / 2;
    const int size = windowSize_;
    const float* s = segment_.data();
    const float* w = window_.data();
    CSmsFrame* frame = OutputFrame();
    const SmsFrameSlot* slot = slots_[0];
    // Keeps spectrum[n], the last bin read, inside the power array. A slot with no spectrum gives
    // n = 0, which turns the correction off.
    const int n = std::clamp(slot->spectrumSize, 0, SmsFrameSlot::kPowerSize - 1);
    const float* spectrum = slot->power.data();
    const bool correct =
        Value(AnalysisParam::SineModel) != 0.0f && frame->GetSineCount() > 0 && params_->ResAmpCorrec == 1 && n > 0;

    if (model_ == kEnvelopeModel) {
        const int points = std::min(Trunc(Value(AnalysisParam::ResCoef)), m + 1);
        if (points < 1)
            return; // an envelope of no points: the frame keeps no residual
        ComputeMagnitudeSpectrum(s, w, size, magnitudes_.data(), size, /*power=*/0, /*smooth=*/0);
        if (frame->AllocateResidual(points, CSmsFrame::ResidualMagnitudes, /*zeroFill=*/0) != 0 ||
            !frame->GetResidualMagnitudes())
            return;
        float* values = frame->GetResidualMagnitudes();
        // Only the m bins below half the sampling rate go into the envelope; bin m is left out.
        ResampleMagnitudes(magnitudes_.data(), m, values, points);
        frame->SetFlags(frame->GetFlags() | CSmsFrame::ResidualBins);
        if (correct) {
            for (int i = 0; i < points; ++i) {
                // Spreads the points over bins 0 to n with both ends included: 5 points on n =
                // 1024 read bins 0, 256, 512, 768 and 1024. A single point reads bin 0, which
                // avoids a division by zero.
                const int k = points > 1 ? std::min(Trunc(static_cast<double>(i) * n / (points - 1) + 0.5), n) : 0;
                // Bins 0 and n of the analysed spectrum are magnitudes already, the others powers.
                const float limit = k == 0 || k == n ? spectrum[k] : std::sqrt(spectrum[k]);
                values[i] = std::min(values[i], limit);
            }
        }
        // The limit above compares plain amplitudes, so the conversion comes after it, while the
        // distance to the sinusoids is in dB and comes last.
        AmplitudesToDb(values, values, points);
        LimitToSinusoids(values, points);
        return;
    }

    if (model_ == kComplexModel) {
        float* buffer = complex_.data();
        // Swapping the halves puts the middle of the window at index 0. Its transform is then
        // real, which the two real matrices need, and phases are measured from the middle of the
        // segment.
        for (int i = 0; i < m; ++i) {
            buffer[i] = s[m + i] * w[m + i];
            buffer[m + i] = s[i] * w[i];
        }
        {
            // The output buffer is emptied into real_ and imaginary_ before the lock is let go;
            // the slower solving needs no lock.
            platform::Lock lock(GetFftLock());
            float* out = GetOutputBuffer();
            ForwardFft(buffer, out, size, CStaticInit::ResidualPlanTable());
            real_[0] = out[0];
            imaginary_[0] = 0.0f;
            real_[static_cast<size_t>(m)] = out[m];
            imaginary_[static_cast<size_t>(m)] = 0.0f;
            for (int k = 1; k < m; ++k) {
                real_[static_cast<size_t>(k)] = out[k];
                imaginary_[static_cast<size_t>(k)] = out[size - k];
            }
        }
        // Undoes the smearing by the window. The real part of a real signal's spectrum is even and
        // the imaginary part odd, hence one matrix for each.
        even_.Solve(real_.data());
        odd_.Solve(imaginary_.data());
        frame->SetFlags(frame->GetFlags() | CSmsFrame::ResidualBins);
        if (frame->AllocateResidual(m + 1, CSmsFrame::kResidualBits, /*zeroFill=*/0) != 0 ||
            !frame->GetResidualMagnitudes() || !frame->GetResidualPhases())
            return;
        float* magnitudes = frame->GetResidualMagnitudes();
        float* phases = frame->GetResidualPhases();
        float* cap = nullptr;
        if (correct) {
            cap = cap_.data();
            // The end entries are magnitudes and those between are powers, which is how StoreBins
            // reads a cap. With m = 256 and n = 1024, bin 1 takes its limit from spectrum bin 4.
            cap[0] = spectrum[0];
            cap[m] = spectrum[n];
            for (int k = 1; k < m; ++k)
                cap[k] = spectrum[std::min(Trunc(static_cast<double>(k) * n / m + 0.5), n)];
        }
        StoreBins(real_.data(), imaginary_.data(), cap, m, magnitudes, phases);
        LimitToSinusoids(magnitudes, m + 1);
        return;
    }

    // The waveform model (and the values above 4, with the Blackman-Harris window).
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::Waveform;
    request.sampleCount = size;
    if (frame->Allocate(request) != 0 || !frame->GetSamples())
        return;
    double gain = 1.0;
    if (Value(AnalysisParam::SineModel) != 0.0f && frame->GetSineCount() > 0 && params_->ResAmpCorrec == 1) {
        double residual = 0.0, input = 0.0;
        // Starts one hop back, so that the input lines up with segment_, whose lower half is the
        // residual of the previous hop.
        ReadRing(ringPosition_ - m, size, samples_.data());
        for (int i = 0; i < size; ++i) {
            residual += std::fabs(w[i] * s[i]);
            input += std::fabs(w[i] * samples_[static_cast<size_t>(i)]);
        }
        const CSmsFrame* next = NextFrame();
        const bool voiced0 = frame->GetPitch() > 0.0f;
        const bool voiced1 = next && next->GetPitch() > 0.0f;
        // A change between voiced and unvoiced cuts the residual to a hundredth. The scaling below
        // comes on top and can only lower it: input 50 against residual 200 gives a gain of 0.25,
        // or 0.0025 at such a change.
        if (voiced0 != voiced1)
            gain = 0.01;
        if (residual > input && residual > 0.0)
            gain *= input / residual;
    }
    int16_t* samples = frame->GetSamples();
    // The samples are stored without the window, which only weighted the two sums. Rounding and
    // clamping come before the cast, so a loud residual saturates instead of wrapping.
    for (int i = 0; i < size; ++i) {
        const double v = gain == 1.0 ? s[i] : gain * s[i];
        samples[i] = static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Removing the sinusoids in the spectrum

void CSmsResidualAnalyzer::SubtractSinesInSpectrum()
{
    const int size = fftSize_;
    const int h = size / 2;
    const float padding = static_cast<float>(1 << std::clamp(Trunc(zeroPaddingExponent_ + 0.5), 0, 17));
    CSmsFrame* frame = OutputFrame();
    const SmsFrameSlot* slot = slots_[0];
    const bool hasSinusoid = HasSinusoid(frame);
    const float pitch = frame->GetPitch();
    const int rate = Trunc(samplingRate_);
    // Mode 1 subtracts the frame's own sinusoids and needs a pitch, while mode 2 takes the slot's
    // spectral peaks. Both do nothing if the frame has no sinusoids.
    const bool subtract = hasSinusoid && ((subtractMode_ == 1 && pitch > 0.0f) || subtractMode_ == 2);

    if (subtract) {
        std::fill(sineSpectrum_.begin(), sineSpectrum_.end(), 0.0f);
        if (subtractMode_ == 2) {
            const int peaks = std::clamp(slot->peakCount, 0, static_cast<int>(slot->peaks.size()));
            // Zero-filled because the peaks are copied in only for a frame with a pitch; otherwise
            // the entries stay at zero. The frame is cleared after use but keeps its memory for
            // the next step.
            peakFrame_.AllocateSines(peaks, CSmsFrame::kSineBits, /*zeroFill=*/1);
            if (pitch > 0.0f && peakFrame_.GetSineCount() == peaks && peakFrame_.GetMagnitudes()) {
                for (int i = 0; i < peaks; ++i) {
                    peakFrame_.GetFrequencies()[i] = slot->peaks[static_cast<size_t>(i)].frequency;
                    peakFrame_.GetMagnitudes()[i] = slot->peaks[static_cast<size_t>(i)].magnitude;
                    peakFrame_.GetPhases()[i] = slot->peaks[static_cast<size_t>(i)].phase;
                }
            }
            AddSinesToSpectrum(&peakFrame_, sineSpectrum_.data(), rate, nullptr, h, h, 50.0f, padding);
            peakFrame_.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
        } else {
            AddSinesToSpectrum(frame, sineSpectrum_.data(), rate, nullptr, h, h, 50.0f, padding);
        }
    }

    // The spectrum of the window centred on the output frame, half-complex: the analyser's own when it
    // windowed the same samples the same way, else transformed here.
    // Its bins go to real and imaginary parts, the sinusoids' spectrum (in the transform's order) taken
    // off when they are subtracted.
    const bool removeOffset = Trunc(Value(AnalysisParam::ResSubstractOffset)) != 0;
    float* buffer = fftBuffer_.data();
    float* re = real_.data();
    float* im = imaginary_.data();
    const float* sines = sineSpectrum_.data();
    // Removing the mean has to happen on the samples, before the window, so it rules out a
    // ready-made spectrum.
    if (!removeOffset && SlotSpectrumServes(slot)) {
        // The slot's transform may be longer, and then only every step-th bin is wanted: a
        // spectrumSize of 2048 against a transform of 2048 points gives a step of 2.
        const int step = 2 * slot->spectrumSize / size;
        const float* packed = slot->packed.data();
        // Bin h of this transform is the Nyquist bin of the slot's (h * step is half its size).
        re[0] = subtract ? packed[0] - sines[0] : packed[0];
        re[h] = subtract ? packed[1] - sines[h] : packed[1];
        SlotBins(packed, step, subtract ? sines : nullptr, h, re, im);
    } else {
        // In zero-phase order; a window longer than the transform folds onto it.
        const int c = ringPosition_;
        const int half = (windowSize_ - 1) / 2;
        float* x = samples_.data(); // x[i] is the input at c - half + i
        ReadRing(c - half, windowSize_, x);
        const float* w = window_.data();
        // The mask acts as a modulo, also for negative indices, which needs a power of two as
        // SizesFor makes it. With size 1024 and a window of 1281, the samples 520 after and 504
        // before the centre both add to buffer[520], so the buffer must start at zero.
        const int wrap = size - 1;
        std::fill(buffer, buffer + size, 0.0f);
        if (!removeOffset) {
            buffer[0] += x[half] * w[half];
            for (int k = 1; k < half; ++k) {
                buffer[k & wrap] += x[half + k] * w[half + k];
                buffer[(size - k) & wrap] += x[half - k] * w[half - k];
            }
            buffer[(size - half) & wrap] += x[0] * w[0];
        } else {
            // The mean is taken over the bare samples and removed before the window is applied; a
            // constant left in would spread over the lowest bins with the window's main lobe.
            double sum = 0.0;
            for (int i = 0; i < windowSize_; ++i)
                sum += x[i];
            const float mean = static_cast<float>(sum / windowSize_);
            for (int k = 0; k <= half - 2; ++k)
                buffer[k & wrap] += (x[half + k] - mean) * w[half + k];
            for (int k = 1; k <= half - 1; ++k)
                buffer[(size - k) & wrap] += (x[half - k] - mean) * w[half - k];
        }
        platform::Lock lock(GetFftLock());
        float* out = GetOutputBuffer();
        ForwardFft(buffer, out, size, CStaticInit::ResidualPlanTable());
        // Real parts sit at k and imaginary parts at size - k, in the transform as in the
        // sinusoids' spectrum, so the two subtract index by index.
        for (int k = 0; k <= h; ++k)
            re[k] = subtract ? out[k] - sines[k] : out[k];
        for (int k = 1; k < h; ++k)
            im[k] = subtract ? out[size - k] - sines[size - k] : out[size - k];
    }
    im[0] = 0.0f;
    im[h] = 0.0f;

    // Here any nonzero setting turns the correction on, but not for windows shorter than four
    // hops, for frames where nothing was subtracted or for slots without a spectrum.
    int correct = params_->ResAmpCorrec;
    if (params_->ResWindowSize < 4.0f || !subtract)
        correct = 0;
    const int n = std::clamp(slot->spectrumSize, 0, SmsFrameSlot::kPowerSize - 1);
    if (n <= 0)
        correct = 0;
    const float* spectrum = slot->power.data();

    if (frame->AllocateResidual(h + 1, CSmsFrame::kResidualBits, /*zeroFill=*/0) != 0 ||
        !frame->GetResidualMagnitudes() || !frame->GetResidualPhases())
        return;
    float* magnitudes = frame->GetResidualMagnitudes();
    float* phases = frame->GetResidualPhases();
    float* cap = nullptr;
    if (correct) {
        cap = cap_.data();
        cap[0] = spectrum[0];
        cap[h] = spectrum[n];
        const float binScale = static_cast<float>(n) / h;
        // The bin is cut down, not rounded: with n = 512 and h = 1024, bin 3 reads spectrum[1].
        for (int k = 1; k < h; ++k)
            cap[k] = spectrum[std::min(Trunc(binScale * k), n)];
    }
    StoreBins(re, im, cap, h, magnitudes, phases);
}

// Changes the limit for every analyzer in the process, not just for one object.
int CSmsResidualAnalyzer::LimitVectors(int level)
{
    return residualVectorLimit.Limit(level);
}

// True only if the slot's spectrum is at least as fine as this transform and came from the same
// window, centred on the same ring position. Dropping one of the tests would subtract the
// sinusoids from a spectrum of other samples or another window shape.
bool CSmsResidualAnalyzer::SlotSpectrumServes(const SmsFrameSlot* slot) const
{
    return slot->spectrumSize > 0 && 2 * slot->spectrumSize >= fftSize_ && slot->windowLength == windowSize_ &&
           slot->windowType == static_cast<int8_t>(windowType_) && slot->windowTables == 0 &&
           slot->centre == ringPosition_ && windowSize_ % 2 == 1;
}

void CSmsResidualAnalyzer::StoreBins(const float* re, const float* im, const float* cap, int m, float* magnitudes,
                                     float* phases)
{
    // The first and last bins are real, so their phase is 0 or pi by sign. Their caps are
    // magnitudes, so they are compared without a root and kept out of BinMagnitudes, which expects
    // powers.
    for (int k : {0, m}) {
        float v = std::fabs(re[k]);
        if (cap)
            v = std::min(v, cap[k]);
        magnitudes[k] = v;
        phases[k] = re[k] < 0.0f ? static_cast<float>(kPi) : 0.0f;
    }
    BinMagnitudes(re, im, cap, 1, m, magnitudes);
    if (m > 1)
        Atan2Of(im + 1, re + 1, phases + 1, m - 1);
    // Comes last, since the caps are linear values. The phases are not affected.
    AmplitudesToDb(magnitudes, magnitudes, m + 1);
}

// Without a ring the input counts as silence, so the rest of the step runs without a special case.
void CSmsResidualAnalyzer::ReadRing(int first, int count, float* out) const
{
    if (!ring_ || ringSize_ <= 0) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    CopyFromRing(ring_, ringSize_, first, count, out);
}

// ---------------------------------------------------------------------------------------------------------
// Magnitude resampling

void CSmsResidualAnalyzer::ResampleMagnitudes(const float* src, int srcCount, float* dst, int dstCount)
{
    if (!src || !dst || srcCount < 1 || dstCount < 1)
        return;
    if (srcCount == dstCount) {
        std::copy(src, src + srcCount, dst);
        return;
    }
    // Going from 4 to 16 values gives b = 4 and c = 2, so the sources sit at 2, 6, 10 and 14:
    // dst[1] is half of src[0], dst[2] is src[0] and dst[3] lies a quarter of the way to src[1].
    if (srcCount < dstCount) {
        // Source value i sits at c + i b: a rising ramp up to the first, lines between them, a
        // falling ramp after the last; both ends 0.
        const float b = static_cast<float>(dstCount) / srcCount;
        const float c = b / 2.0f;
        dst[0] = 0.0f;
        int j = 1;
        for (; j < dstCount && j <= c; ++j)
            dst[j] = j * src[0] / c;
        for (int i = 0; i + 1 < srcCount; ++i) {
            const float end = c + (i + 1) * b;
            const float step = (src[i + 1] - src[i]) / b;
            for (int t = 1; j < dstCount && j <= end; ++j, ++t)
                dst[j] = src[i] + t * step;
        }
        const float last = src[srcCount - 1];
        // The loop stops one short of the end, which is set to zero on its own, and the max keeps
        // the ramp from going below zero.
        for (int t = 1; j <= dstCount - 2; ++j, ++t)
            dst[j] = std::max(last - t * last / c, 0.0f);
        dst[dstCount - 1] = 0.0f;
        return;
    }
    // Reducing: every output keeps the largest source value of its stretch, the interpolated values
    // at both of its ends included, so no peak between two outputs is lost.
    const float s = static_cast<float>(srcCount) / dstCount;
    auto interpolated = [src, srcCount](float d) {
        const int i = static_cast<int>(d);
        // The running position ends at about srcCount, beyond the last source value. Holding it
        // there keeps src[i + 1] within the array.
        if (i >= srcCount - 1)
            return src[srcCount - 1];
        return src[i] + (d - i) * (src[i + 1] - src[i]);
    };
    float d = 0.0f;
    float previousEnd = 0.0f;
    int first = 0;
    // Going from 8 to 3 values gives s = 2.67: the first output covers sources 0 to 2, the second
    // 3 to 5 and the third 6 and 7. The points at 2.67 and 5.33 count for the outputs on both
    // sides of them.
    for (int i = 0; i < dstCount; ++i) {
        d += s;
        float v = 0.0f;
        const int last = std::min(static_cast<int>(d), srcCount - 1);
        for (int k = first; k <= last; ++k)
            v = std::max(v, src[k]);
        v = std::max(v, interpolated(d));
        if (i > 0)
            v = std::max(v, interpolated(previousEnd));
        dst[i] = v;
        first = static_cast<int>(d) + 1;
        previousEnd = d;
    }
}
