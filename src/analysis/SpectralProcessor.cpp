/*
 * Turns sample frames into packed and power spectra, and turns synthesis spectra back into samples
 * weighted for overlap-add. Configure, which both constructors run, fixes frame size, window
 * length and transform size and builds the synthesis window that OverlapAdd later applies.
 * Analysis gets its window from SpectrumWindow, places the frame around slot 0, transforms it in
 * place and squares the bins. It uses windowCache_ and workBuffer_ without a lock, so analysis
 * calls on one object must not run at the same time. InverseFft and OverlapAdd share outputBuffer_
 * under fftLock_.
 */
#include "analysis/SpectralProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/CpuFeatures.h"
#include "core/FftPlanTable.h"
#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "smsmodel/StaticInit.h"

namespace {

bool IsRectangular(int8_t type)
{
    // The mask undoes sign extension: a type above 127 is negative once held in an int8_t, and -1,
    // for example, compares as 255.
    return (static_cast<int>(type) & 0xFF) == kRectangularWindow;
}


// out[k] = samples[k] * window[k] as floats, k < count.
template <typename Sample>
__attribute__((always_inline)) inline void WindowedLoop(const Sample* __restrict samples,
                                                        const float* __restrict window, float* __restrict out,
                                                        int count)
{
    for (int k = 0; k < count; ++k)
        out[k] = static_cast<float>(samples[k]) * window[k];
}

// WindowedLoop is always inlined, so its body is compiled here for 512-bit vectors. Call this only
// after Has512BitVectors has returned true.
template <typename Sample>
LUMEROS_512_BIT_VECTORS void WindowedWidest(const Sample* samples, const float* window, float* out, int count)
{
    WindowedLoop(samples, window, out, count);
}

template <typename Sample> void Windowed(const Sample* samples, const float* window, float* out, int count)
{
    if (Has512BitVectors())
        WindowedWidest(samples, window, out, count);
    else
        WindowedLoop(samples, window, out, count);
}

// power[k] = re^2 + im^2 of the packed bins k = 1 .. bins - 1.
__attribute__((always_inline)) inline void PowerLoop(const float* __restrict packed, float* __restrict power, int bins)
{
    // Starts at 1 because packed[0] and packed[1] are not a complex pair but the two purely real
    // bins, 0 and bins. The caller fills those two.
    for (int k = 1; k < bins; ++k)
        power[k] = packed[2 * k] * packed[2 * k] + packed[2 * k + 1] * packed[2 * k + 1];
}

LUMEROS_512_BIT_VECTORS void PowerWidest(const float* packed, float* power, int bins)
{
    PowerLoop(packed, power, bins);
}

void PowerOfBins(const float* packed, float* power, int bins)
{
    if (Has512BitVectors())
        PowerWidest(packed, power, bins);
    else
        PowerLoop(packed, power, bins);
}

} // namespace

CSpectralProcessor::CSpectralProcessor(const CSynthesisParams* params, CSmsTrack* /*track*/)
{
    AllocateBuffers();
    if (!params) {
        windowType_ = kBlackmanHarris92Window;
        windowSizeFactor_ = 2.0f;
        sppSynthesis_ = 0;
        Configure(128, kBlackmanHarris92Window, 2.0f, 50, 0, nullptr, nullptr);
        return;
    }
    // windowType_ must be set before Configure, since BuildSynthesisWindow reads it. It keeps the
    // type from the parameters even when pulse synthesis passes a rectangular window to Configure,
    // so the two can differ.
    windowType_ = params->WindowType;
    windowSizeFactor_ = params->WindowSize;
    sppSynthesis_ = params->SPPSynthesis;
    const int8_t type = params->PulseSynthesis != 0 ? static_cast<int8_t>(kRectangularWindow) : params->WindowType;
    Configure(params->FrameSize, type, params->WindowSize, static_cast<int>(params->Overlap), params->ImpulseResponse,
              nullptr, nullptr);
}

CSpectralProcessor::CSpectralProcessor(int frameSize, int8_t windowType, float windowSizeFactor, int overlap,
                                       int impulseResponse)
{
    AllocateBuffers();
    windowType_ = windowType;
    windowSizeFactor_ = windowSizeFactor;
    sppSynthesis_ = 0;
    Configure(frameSize, windowType, windowSizeFactor, overlap, impulseResponse, nullptr, nullptr);
}

CSpectralProcessor::~CSpectralProcessor() = default;

void CSpectralProcessor::AllocateBuffers()
{
    // Plans exist before the first spectrum; the engine never plans while it runs.
    GetPlanTable();
    // Left unset: every use writes before it reads.
    windowCache_ = std::make_unique_for_overwrite<float[]>(kWindowCacheSize);
    outputBuffer_ = std::make_unique_for_overwrite<float[]>(kFftBufferSize);
    workBuffer_ = std::make_unique_for_overwrite<float[]>(kFftBufferSize);
    residualMagnitudes_.assign(kResidualBufferSize, 0.0f);
    residualPhases_.assign(kResidualBufferSize, 0.0f);
}

const CFftPlanTable& CSpectralProcessor::GetPlanTable()
{
    return CStaticInit::SpectralPlanTable();
}

void CSpectralProcessor::Configure(int frameSize, int8_t windowType, float windowSizeFactor, int overlap,
                                   int impulseResponse, const char* /*responseFile*/, CSmsTrack* /*responseTrack*/)
{
    overlap_ = static_cast<float>(overlap);
    impulseResponse_ = impulseResponse;
    frameCounter_ = 0;
    // Rounds down to a power of two before clamping, so 300 becomes 256. The inner max keeps zero
    // and negative sizes from turning into huge unsigned values.
    frameSize_ = std::clamp(static_cast<int>(std::bit_floor(static_cast<unsigned>(std::max(frameSize, 1)))),
                            kMinFrameSize, kMaxFftSize);
    gain_ = 1.0;
    // The synthesis window divides out an analysis window of at least two hops.
    if (!(windowSizeFactor >= 2.0f))
        windowSizeFactor = 2.0f;
    // Replaces the value the constructor stored, so the member holds the factor after the lower
    // limit of 2. The negated test above also turns NaN into 2.
    windowSizeFactor_ = windowSizeFactor;
    const double length = std::min(static_cast<double>(windowSizeFactor) * frameSize_, double{kMaxFftSize});
    windowLength_ = static_cast<int>(length);
    // The transform is the window length rounded up to a power of two: a frame of 128 with factor
    // 2.5 gives a window length of 320 and a transform of 512.
    fftSize_ = static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::max(windowLength_, 1))));
    BuildSynthesisWindow(windowType);
    // No response file is ever loaded, so the response path stays off.
    impulseResponse_ = 0;
    // The random-phase ring holds bins 0..N.
    if (residualPhases_.size() < static_cast<size_t>(frameSize_) + 1)
        residualPhases_.resize(static_cast<size_t>(frameSize_) + 1, 0.0f);
}

// Builds the window that both removes the analysis window and crossfades neighbouring frames. The
// first n weights fall as cos^2 for the samples from the centre on, the last n rise as sin^2 for
// those before it. At equal i the two numerators add up to 1, so frames one hop apart sum to
// constant level.
void CSpectralProcessor::BuildSynthesisWindow(int8_t type)
{
    const int c = windowLength_;
    const int n = frameSize_;
    // One point more than windowLength_, so that with an even c the centre is exactly index c / 2.
    // The fill with 1 is already the finished rectangular window.
    analysisWindow_.assign(static_cast<size_t>(c) + 1, 1.0f);
    if (!IsRectangular(type))
        ComputeWindow(c + 1, type, analysisWindow_.data());

    const double ratio = windowType_ == kBlackmanHarris74Window ? 2.0 : WindowNormalizationRatio(type);
    const int m = c / 2;
    const double q = gain_ * (ratio / analysisWindow_[static_cast<size_t>(m)]) * 2.0 * (double(fftSize_) / c);
    synthesisNormalization_ = static_cast<float>(q);

    synthesisWindow_.assign(2 * static_cast<size_t>(n), 0.0f);
    auto divided = [&](double numerator, int index) -> float {
        // With c at least 2n each index lies inside the window. It can fall outside only when
        // kMaxFftSize has capped the length below two hops; those weights become 0.
        if (index < 0 || index > c)
            return 0.0f;
        const double divisor = analysisWindow_[static_cast<size_t>(index)];
        if (!(divisor > 0.0))
            return 0.0f;
        // q already contains gain_, so multiplying by it here cancels it: the weights do not
        // depend on the gain, while synthesisNormalization_ does.
        return static_cast<float>(numerator / divisor / q * gain_);
    };
    for (int i = 0; i < n; ++i) {
        const double c2 = std::cos(kPi * i / (2.0 * n));
        const double s2 = std::sin(kPi * i / (2.0 * n));
        synthesisWindow_[static_cast<size_t>(i)] = divided(c2 * c2, m + i);
        // With n = 128 and c = 256, i = 64 takes 0.5 over the analysis window at 192 for the first
        // half and 0.5 over its value at 64 for this one.
        synthesisWindow_[static_cast<size_t>(n + i)] = divided(s2 * s2, m - n + i);
    }
}

// Fills the caller's buffer of count floats and allocates nothing. The tables serve only types and
// lengths they cover; a negative type or a longer window is computed directly. Returns 1 without
// writing when there is no buffer or count is below 2.
int CSpectralProcessor::MakeWindow(int count, int8_t type, float** out, int useTables)
{
    if (!out || !*out || count < 2)
        return 1;
    if (useTables && type >= 0 && type < kWindowTableTypes && count <= kWindowTableLength) {
        ResampleWindowTable(count, type, *out);
        return 0;
    }
    return ComputeWindow(count, type, *out);
}

void CSpectralProcessor::ForwardFft(const float* in, float* out, int size)
{
    ForwardFft(in, out, size, GetPlanTable());
}

void CSpectralProcessor::ForwardFft(const float* in, float* out, int size, const CFftPlanTable& table)
{
    table.Forward(CFftPlanTable::GetSizeIndex(size)).Run(in, out);
}

void CSpectralProcessor::ForwardFftPacked(const float* in, float* packed, int size)
{
    GetPlanTable().Forward(CFftPlanTable::GetSizeIndex(size)).RunPacked(in, packed);
}

int CSpectralProcessor::ComputeSpectrum(const float* samples, int count, int8_t windowType, float /*level*/,
                                        float** powerOut, float** /*phaseOut*/, int* binCountOut, int8_t /*kind*/,
                                        float** packedOut, float zeroPadding, int useTables, int /*smooth*/)
{
    return ComputeSpectrumOf(samples, count, windowType, powerOut, binCountOut, packedOut, zeroPadding, useTables);
}

int CSpectralProcessor::ComputeSpectrumFrom16Bit(const short* samples, int count, int8_t windowType, float /*level*/,
                                                 float** powerOut, float** /*phaseOut*/, int* binCountOut,
                                                 int8_t /*kind*/, float** packedOut, float zeroPadding, int useTables,
                                                 int /*smooth*/)
{
    return ComputeSpectrumOf(samples, count, windowType, powerOut, binCountOut, packedOut, zeroPadding, useTables);
}

// Copies a kept window to out and moves it to the back of the list. The list therefore runs from
// least to most recently used, which Keep relies on when it drops from the front.
bool CKeptWindows::Take(int count, int8_t type, int tableFlag, float* out)
{
    const auto same = [&](const Window& w) { return w.count == count && w.type == type && w.tableFlag == tableFlag; };
    auto kept = std::find_if(windows_.begin(), windows_.end(), same);
    if (kept == windows_.end())
        return false;
    std::copy(kept->values.begin(), kept->values.end(), out);
    std::rotate(kept, kept + 1, windows_.end());
    return true;
}

bool CKeptWindows::Holds(int count, int8_t type, int tableFlag) const
{
    return std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) {
        return w.count == count && w.type == type && w.tableFlag == tableFlag;
    });
}

// Stores a copy, dropping the least recently used windows until both the number of windows and the
// sum of their values fit. It does not look for an equal entry, so call it only after Take has
// failed for the same key.
void CKeptWindows::Keep(int count, int8_t type, int tableFlag, const float* values)
{
    const size_t size = static_cast<size_t>(count);
    // Tested before anything is dropped, so a window that could never fit does not empty the list.
    if (size > maxValues_ || maxWindows_ == 0)
        return;
    size_t total = size;
    for (const Window& w : windows_)
        total += w.values.size();
    size_t dropped = 0;
    // total already includes the new window. With maxWindows_ at 3 and three windows held, one is
    // dropped to make room, more if the values still exceed maxValues_.
    while (dropped < windows_.size() && (windows_.size() - dropped >= maxWindows_ || total > maxValues_))
        total -= windows_[dropped++].values.size();
    windows_.erase(windows_.begin(), windows_.begin() + static_cast<std::ptrdiff_t>(dropped));
    windows_.push_back({count, type, tableFlag, std::vector<float>(values, values + size)});
}

// Looks first at the window already in windowCache_, then in keptWindows_, and computes it only if
// both fail. The result points into windowCache_ and is overwritten by the next call with another
// key. count must be from 2 to kWindowCacheSize, which ComputeSpectrumOf checks.
const float* CSpectralProcessor::SpectrumWindow(int count, int8_t type, int useTables)
{
    float* window = windowCache_.get();
    if (count == cachedLength_ && type == cachedType_ && useTables == cachedTableFlag_)
        return window;
    cachedLength_ = count;
    cachedType_ = type;
    cachedTableFlag_ = useTables;
    if (keptWindows_.Take(count, type, useTables, window))
        return window;
    MakeWindow(count, type, &window, useTables);
    keptWindows_.Keep(count, type, useTables, window);
    return window;
}

// A null *powerOut or *packedOut is replaced by a new array that the caller must release with
// delete[]. Arrays passed in need bins + 1 and fftSize floats, and must not overlap, because the
// power loop treats them as unaliased.
template <typename Sample>
int CSpectralProcessor::ComputeSpectrumOf(const Sample* samples, int count, int8_t windowType, float** powerOut,
                                          int* binCountOut, float** packedOut, float zeroPadding, int useTables)
{
    if (!samples || !powerOut || count < 2 || count > kWindowCacheSize) {
        if (binCountOut)
            *binCountOut = 0;
        return 1;
    }
    const float* window = SpectrumWindow(count, windowType, useTables);

    // F: the smallest power of two above trunc((count - 1) zeroPadding - 1), at least 2.
    double padded = (count - 1) * static_cast<double>(zeroPadding) - 1.0;
    // Written as a negated test so that NaN also becomes 0, which leads to the smallest transform
    // of 2.
    if (!(padded >= 0.0))
        padded = 0.0;
    const int limit = static_cast<int>(std::min(std::trunc(padded), double{kMaxFftSize}));
    int fftSize = 2;
    // With zeroPadding 1, a count of 1025 gives limit 1023 and a transform of 1024; a count of
    // 1026 gives limit 1024 and a transform of 2048.
    while (fftSize <= limit && fftSize < kMaxFftSize)
        fftSize *= 2;
    const int bins = fftSize / 2;

    float* buffer = workBuffer_.get();
    if (packedOut) {
        if (!*packedOut)
            *packedOut = new float[static_cast<size_t>(fftSize)];
        buffer = *packedOut;
    }

    // Zero-phase placement: the centre sample lands in slot 0, the half before it at the end.
    const int c = (count - 1) / 2;
    auto y = [&](int j) { return static_cast<float>(samples[j]) * window[j]; };
    // The bound on count keeps 2c within fftSize, so the two halves cannot meet. For count 1025
    // and fftSize 1024, c is 512: samples 512 to 1023 go to slots 0 to 511, samples 0 to 511 to
    // slots 512 to 1023, and no gap is left to clear.
    if (zeroPadding >= 1.0f && count <= fftSize + 2) {
        Windowed(samples + c, window + c, buffer, c);
        std::fill(buffer + c, buffer + fftSize - c, 0.0f);
        Windowed(samples, window, buffer + fftSize - c, c);
    } else {
        std::fill(buffer, buffer + fftSize, 0.0f);
        // A frame longer than the transform folds onto it.
        auto slot = [fftSize](int i) { return ((i % fftSize) + fftSize) % fftSize; };
        if (count % 2 == 0) {
            for (int k = 0; k < c; ++k) {
                // Adds rather than assigns because several samples can share a slot: with fftSize
                // 512, offset 600 wraps to 88. The extra fftSize inside slot is needed because %
                // keeps the sign, so -88 becomes 424.
                buffer[slot(k)] += y(c + k);
                buffer[slot(fftSize - 1 - k)] += y(c - k);
            }
        } else {
            for (int k = 0; k <= c - 2; ++k)
                buffer[slot(k)] += y(c + k);
            for (int k = 1; k <= c - 1; ++k)
                buffer[slot(fftSize - k)] += y(c - k);
        }
    }

    ForwardFftPacked(buffer, buffer, fftSize);

    if (!*powerOut)
        *powerOut = new float[static_cast<size_t>(bins) + 1];
    float* power = *powerOut;
    // The two purely real bins stay magnitudes; the residual analysis relies on it.
    power[0] = std::fabs(buffer[0]);
    power[bins] = std::fabs(buffer[1]);
    PowerOfBins(buffer, power, bins);
    if (binCountOut)
        *binCountOut = bins;
    return 0;
}

// Writes fftSize / 2 + 1 values. The frame starts at slot 0 instead of being centred there, which
// changes only phases, and these are not returned. A rejected argument leaves out untouched.
void CSpectralProcessor::ComputeMagnitudeSpectrum(const float* samples, const float* window, int count, float* out,
                                                  int fftSize, int power, int /*smooth*/)
{
    if (!samples || !window || !out || fftSize < 2 || fftSize > kMaxFftSize ||
        CFftPlanTable::GetSizeIndex(fftSize) == CFftPlanTable::kNoIndex || count < 0 || count > fftSize)
        return;
    float* work = workBuffer_.get();
    for (int i = 0; i < count; ++i)
        work[i] = samples[i] * window[i];
    std::fill(work + count, work + fftSize, 0.0f);
    ForwardFftPacked(work, work, fftSize);
    const int n = fftSize / 2;
    out[0] = std::fabs(work[0]);
    out[n] = std::fabs(work[1]);
    for (int k = 1; k < n; ++k)
        out[k] = std::sqrt(work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
    // Squares the two real bins as well, unlike ComputeSpectrumOf, which leaves them as
    // magnitudes.
    if (power)
        for (int k = 0; k <= n; ++k)
            out[k] *= out[k];
}

// Replaces the spectrum in *frame by its samples, then weights them, so *frame needs room for both
// fftSize_ and 2 * frameSize_ floats.
int CSpectralProcessor::InverseFft(float** frame, int /*frameSize*/, int /*unused*/)
{
    if (!frame || !*frame)
        return 0;
    {
        // The enclosing block ends before OverlapAdd is called, because that takes fftLock_
        // itself.
        platform::Lock lock(fftLock_);
        const CFftPlanTable& table = GetPlanTable();
        float* out = outputBuffer_.get();
        table.Inverse(CFftPlanTable::GetSizeIndex(fftSize_)).Run(*frame, out);
        std::copy(out, out + fftSize_, *frame);
    }
    return OverlapAdd(frame, overlap_ != 0.0f ? fftSize_ / 2 : fftSize_ / 4, overlap_);
}

// Weights one frame and does not sum it with its neighbours. The frame leaves with 2n samples:
// first the n from the centre on, then the n before it, which sit at the end of the 2 * half
// samples in zero-phase order.
int CSpectralProcessor::OverlapAdd(float** frame, int half, float /*overlap*/, int /*unused*/)
{
    const int n = frameSize_;
    const int before = 2 * half - n; // where the samples before the centre start
    if (!frame || !*frame || before < 0 || 2 * half > kFftBufferSize)
        return 0;
    platform::Lock lock(fftLock_);
    float* f = *frame;
    float* scratch = outputBuffer_.get();
    const float* s = synthesisWindow_.data();
    for (int i = 0; i < n; ++i) {
        scratch[i] = s[i] * f[i];
        // For n = 128 and half = 256, before is 384, so this reads samples 384 to 511. The results
        // go through scratch because the output range can cover input still to be read.
        scratch[n + i] = s[n + i] * f[before + i];
    }
    std::copy(scratch, scratch + 2 * n, f);
    return 0;
}
