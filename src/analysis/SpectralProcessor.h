// The spectral engine: windows sample frames and transforms them to zero-phase spectra, transforms
// synthesis spectra back to samples under the synthesis window, draws sinusoids and residuals into
// synthesis spectra, and carries a small radix-2 FFT of its own. An engine is configured once, at
// construction; analysers, synthesisers and spectrum windows each own one and drive it from one
// thread at a time. The engine's lock guards its FFT output buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/SpectralWindows.h"
#include "platform/Sync.h"

class CFftPlanTable;
class CSmsFrame;
class CSmsTrack;
class CSynthesisParams;

// Sine and cosine tables of the radix-2 FFT: for size s = 2^i (i = 0..17) entry j of table i is
// sin(pi j / s) or cos(pi j / s), j = 0..s. About 4 MB, read-only once built.
struct Radix2TrigTables {
    static constexpr int kCount = 18;
    Radix2TrigTables();
    std::array<int, kCount> sizes;
    std::array<std::vector<double>, kCount> sine;
    std::array<std::vector<double>, kCount> cosine;
    // The one set shared by every engine of the process, built on first use.
    static const Radix2TrigTables& Shared();
};

// Windows made earlier (an analysis asks for a few lengths again and again), least recently used first;
// at most a number of them and a number of values in all.
class CKeptWindows {
public:
    CKeptWindows(size_t maxWindows, size_t maxValues) : maxWindows_(maxWindows), maxValues_(maxValues) {}
    // Copies the kept window of this length, type and table flag into out and marks it the most
    // recently used; false when none is kept.
    bool Take(int count, int8_t type, int tableFlag, float* out);
    // Keeps a copy of a window just made, dropping the least recently used ones to make room. A window
    // larger than the whole budget is not kept and drops none.
    void Keep(int count, int8_t type, int tableFlag, const float* values);
    size_t GetCount() const { return windows_.size(); }
    bool Holds(int count, int8_t type, int tableFlag) const;

private:
    struct Window {
        int count = 0;
        int8_t type = 0;
        int tableFlag = 0;
        std::vector<float> values;
    };
    size_t maxWindows_;
    size_t maxValues_;
    std::vector<Window> windows_;
};

class CSpectralProcessor {
public:
    static constexpr int kMaxFftSize = 131072;
    static constexpr int kWindowCacheSize = kMaxFftSize + 1;
    static constexpr int kFftBufferSize = kMaxFftSize + 2;
    static constexpr int kResidualBufferSize = 65537;
    static constexpr int kMinFrameSize = 4;

    // From a synthesis parameter set (FrameSize, WindowType, WindowSize, Overlap, SPPSynthesis; the
    // rectangular window when PulseSynthesis is set), or the defaults (hop 128, type 11, window of two
    // hops) for a null set. The track is not used.
    explicit CSpectralProcessor(const CSynthesisParams* params, CSmsTrack* track = nullptr);
    // Explicit configuration; analysis-only callers pass (1, type, any, 50, 0).
    CSpectralProcessor(int frameSize, int8_t windowType, float windowSizeFactor, int overlap, int impulseResponse);
    ~CSpectralProcessor();
    CSpectralProcessor(const CSpectralProcessor&) = delete;
    CSpectralProcessor& operator=(const CSpectralProcessor&) = delete;

    // Sets hop, window length, FFT size and the analysis and synthesis windows. The hop becomes the
    // largest power of two not above frameSize, within 4..131072; window-size factors below 2 are
    // taken as 2 (the synthesis window needs a window of at least two hops). Impulse responses are
    // not supported: the switch always ends 0. windowType 255 (-1 as int8) is the rectangular window.
    void Configure(int frameSize, int8_t windowType, float windowSizeFactor, int overlap, int impulseResponse,
                   const char* responseFile, CSmsTrack* responseTrack);

    // ---- Windows ----
    // count values of window type into *out (the caller's buffer), scaled to sum 2; with useTables,
    // types 0..11 of up to 10001 points are resampled from the stored tables. 0, or 1 for a count
    // below 2, a null buffer or a window that cannot be scaled.
    static int MakeWindow(int count, int8_t type, float** out, int useTables);

    // ---- Analysis ----
    // The windowed, zero-phase, zero-padded forward transform of count samples (2 .. 131073). The FFT
    // size F is the smallest power of two above trunc((count - 1) zeroPadding - 1), within 2..131072;
    // n = F / 2 bins. *powerOut receives n + 1 values (a new float[n + 1] when null, which the caller
    // releases with delete[]): bins 1..n-1 as power, bins 0 and n as magnitudes. When packedOut is
    // given, *packedOut receives the packed spectrum [Re 0, Re n, Re 1, Im 1, ...] of F floats (a new
    // float[F] when null). *binCountOut = n. Only kind 2 (power) exists; level, phaseOut and smooth are
    // not used. 0, or 1 (nothing computed, *binCountOut = 0) for a count outside 2..131073.
    int ComputeSpectrum(const float* samples, int count, int8_t windowType, float level, float** powerOut,
                        float** phaseOut, int* binCountOut, int8_t kind, float** packedOut, float zeroPadding,
                        int useTables, int smooth);
    int ComputeSpectrumFrom16Bit(const short* samples, int count, int8_t windowType, float level, float** powerOut,
                                 float** phaseOut, int* binCountOut, int8_t kind, float** packedOut, float zeroPadding,
                                 int useTables, int smooth);
    // samples * window (count values, no zero-phase rotation), zero-padded to fftSize (a power of two,
    // count <= fftSize <= 131072); out gets fftSize/2 + 1 magnitudes, or powers when power is set.
    // The packed spectrum stays in the work buffer. Nothing happens for sizes outside those limits.
    void ComputeMagnitudeSpectrum(const float* samples, const float* window, int count, float* out, int fftSize,
                                  int power, int smooth);

    // ---- Synthesis ----
    // Inverse transform of the half-complex spectrum in *frame (FFT-size floats) in place, then
    // OverlapAdd: *frame starts with 2 hops of samples, centre first ([times 0..N-1 faded out | times
    // -N..-1 faded in]); the caller adds them into its output. Returns 0.
    int InverseFft(float** frame, int frameSize, int unused = 0);
    // Applies the synthesis window to an inverse-transformed frame whose second half is read from
    // half*2 - N on. Returns 0.
    int OverlapAdd(float** frame, int half, float overlap, int unused = 0);

    // Adds the frame's sinusoids as main lobes of the analysis window into a half-complex spectrum of
    // 2 bins values; phases continue from previous (owned by the caller, one per voice), which is
    // updated; a null previous is an empty one that is not kept. Without sine magnitudes or
    // frequencies the frame loses its sinusoids. Returns 0.
    int AddSinesToSpectrum(CSmsFrame* frame, float* spectrum, int samplingRate, CSmsFrame* previous, int bins, int hop,
                           float overlap, float zeroPadding);
    // Lowers (or raises back) the vector forms AddSinesToSpectrum may use (a VectorLimit level), so that
    // tests can compare them; every form draws the same floats. Returns the level now in use.
    static int LimitSineKernelVectors(int level);
    // Writes the frame's residual into the spectrum (adds in the compact form), random phases from the
    // engine's ring when the frame has none; comb colours it with harmonics combSpacing Hz apart.
    // frameNyquist is half the rate the frame was analysed at. Returns 1.
    int AddResidualToSpectrum(CSmsFrame* frame, float* spectrum, int samplingRate, int frameNyquist, int bins, int comb,
                              float combSpacing);

    // ---- Radix-2 FFT (data indexed from 1: pass the address one before the first value) ----
    // Attaches the (shared) sine and cosine tables; the transforms do so themselves when needed.
    void BuildTrigTables();
    // In place, n complex values interleaved, n a power of two 2..262144:
    // X_k = sum_j x_j exp(sign 2 pi i jk / n), not scaled.
    void ComplexFft(float* data, int n, int sign);
    // In place, 2n real values, n a power of two 2..131072. sign 1: forward, to [Re 0, Re n, Re 1,
    // Im 1, ...] of X_k = sum_j x_j exp(+2 pi i jk / 2n); any other sign: the inverse, times n.
    void RealFft(float* data, int n, int sign);

    // ---- Configuration as read by synthesisers ----
    int GetFrameSize() const { return frameSize_; } // the hop N
    int GetFftSize() const { return fftSize_; }
    float GetOverlap() const { return overlap_; }
    float GetWindowSizeFactor() const { return windowSizeFactor_; }
    int GetWindowLength() const { return windowLength_; }
    int8_t GetWindowType() const { return windowType_; }
    int GetSppSynthesis() const { return sppSynthesis_; }
    int GetImpulseResponse() const { return impulseResponse_; }
    float GetImpulseWetGain() const { return impulseWetGain_; }
    float GetImpulseDryGain() const { return impulseDryGain_; }
    // Set by no operation; synthesis corrects harmonic levels only while it is set.
    int GetLevelCorrection() const { return levelCorrection_; }
    double GetGain() const { return gain_; }
    float GetSynthesisNormalization() const { return synthesisNormalization_; }
    // 2N values: the fade-out half for times 0..N-1, then the fade-in half for times -N..-1.
    const float* GetSynthesisWindow() const { return synthesisWindow_.data(); }
    // c + 1 values of the configured window type.
    const float* GetAnalysisWindow() const { return analysisWindow_.data(); }
    // The window of the last ComputeSpectrum call (*length values; null and 0 before the first).
    const float* GetSpectrumWindow(int* length) const
    {
        *length = cachedLength_;
        return cachedLength_ > 0 ? windowCache_.get() : nullptr;
    }
    int GetFrameCounter() const { return frameCounter_; }
    // The engines' plan table: the start-up object's (built on first use when none lives).
    static const CFftPlanTable& GetPlanTable();

protected:
    // For engines that derive from this one (residual and mel analysis): the FFT lock, the work buffer
    // (kFftBufferSize floats, unlocked, one thread) and the output buffer (under the lock).
    platform::Mutex& GetFftLock() { return fftLock_; }
    float* GetWorkBuffer() { return workBuffer_.get(); }
    float* GetOutputBuffer() { return outputBuffer_.get(); }
    // Forward real FFT of a table size, half-complex result, planned by the engines' table or the
    // one given (the residual analysis has its own); in may equal out.
    static void ForwardFft(const float* in, float* out, int size);
    static void ForwardFft(const float* in, float* out, int size, const CFftPlanTable& table);
    // Forward real FFT of an even table size straight into the packed layout; in may equal packed.
    static void ForwardFftPacked(const float* in, float* packed, int size);

private:
    void AllocateBuffers();
    void BuildSynthesisWindow(int8_t type);
    // The window of count points of a type (computed or from the tables) into the window cache: from
    // the windows already made this run where one matches, else made and kept.
    const float* SpectrumWindow(int count, int8_t type, int useTables);
    template <typename Sample>
    int ComputeSpectrumOf(const Sample* samples, int count, int8_t windowType, float** powerOut, int* binCountOut,
                          float** packedOut, float zeroPadding, int useTables);
    // The residual kernel's random phases for bins 1..N: redrawn every N calls, else rotated by a bin.
    void AdvanceRandomPhaseRing();

    const Radix2TrigTables* trig_ = nullptr;
    platform::Mutex fftLock_;
    int frameCounter_ = 0;
    std::unique_ptr<float[]> windowCache_;
    int cachedLength_ = 0;
    int8_t cachedType_ = 0;
    int cachedTableFlag_ = 0;
    // At most 32 windows and 2^18 values in all.
    CKeptWindows keptWindows_{32, size_t{1} << 18};
    std::unique_ptr<float[]> outputBuffer_;
    std::unique_ptr<float[]> workBuffer_;
    int sppSynthesis_ = 0;
    std::vector<float> residualMagnitudes_;
    std::vector<float> residualPhases_; // also the random-phase ring
    std::vector<float> phaseScratch_;   // the sine kernel's phases while the previous record is resized
    float overlap_ = 0.0f;
    int frameSize_ = 0;
    int fftSize_ = 0;
    std::vector<float> analysisWindow_;
    std::vector<float> synthesisWindow_;
    double gain_ = 1.0;
    float windowSizeFactor_ = 2.0f;
    int windowLength_ = 0;
    float synthesisNormalization_ = 0.0f;
    int8_t windowType_ = kBlackmanHarris92Window;
    int impulseResponse_ = 0;
    float impulseWetGain_ = 1.0f;
    float impulseDryGain_ = 1.0f;
    int levelCorrection_ = 0;
};
