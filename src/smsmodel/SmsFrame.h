// One analysis frame of the SMS model ("FRM "): sinusoids, residual, waveform, compact envelopes, pitch,
// levels, features, classification, codebook indices, window information and two EpR rows, each present
// only when its bit of the component flag word is set. The frame owns everything it points to; frames
// are owned by frame lists, regions and tracks, or are scratch objects of their user.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/Chunk.h"
#include "core/Envelope.h"
#include "smsmodel/EpRRevision.h"

class CChunkFile;
class CCodebook;
class CResonance;
class CSmsFrame;
class CSound;
struct ResidualTransposeState;
struct SmsMorphParams;

// The frame's features record: 138 32-bit words; word 0 is the mask of the parts present, the others
// are floats (value[k] is word k; value[0] is unused).
// A frame's codeword indices: a list of one per stream is held in the frame itself (a list is made
// for every frame of a track, and taken again, each time a track is quantised), longer ones on the heap.
class CodebookIndexList {
public:
    CodebookIndexList() = default;
    CodebookIndexList(const CodebookIndexList&) = delete;
    CodebookIndexList& operator=(const CodebookIndexList&) = delete;
    size_t size() const { return size_; }
    int32_t* data() { return heap_ ? heap_.get() : inline_; }
    const int32_t* data() const { return heap_ ? heap_.get() : inline_; }
    int32_t* begin() { return data(); }
    const int32_t* begin() const { return data(); }
    int32_t& operator[](size_t i) { return data()[i]; }
    // n entries: the old values, then zeros.
    void resize(size_t n);
    // n entries of value.
    void assign(size_t n, int32_t value);
    void swap(CodebookIndexList& other) noexcept;

private:
    static constexpr size_t kInline = 5;
    int32_t inline_[kInline] = {};
    uint32_t size_ = 0;
    size_t capacity_ = kInline;
    std::unique_ptr<int32_t[]> heap_;
};

struct SmsFrameFeatures {
    static constexpr int kWordCount = 138;
    static constexpr int kZeroCrossingRate = 1;
    static constexpr int kResidualToInputRatio = 5;
    static constexpr int kWaveformLevelDb = 6;
    static constexpr int kHighToLowBandRatio = 7;
    static constexpr int kHarmonicDeviation = 8;
    static constexpr int kPitchError = 9;
    static constexpr int kLevelChangeDb = 10;
    static constexpr int kBandEnergies = 11;     // 40 words, mask bit 10
    static constexpr int kBandEnergyDeltas = 51; // 40 words, mask bit 11
    static constexpr int kCepstrum = 91;         // 20 words, mask bit 12
    static constexpr int kCepstrumDeltas = 111;  // 20 words, mask bit 13

    int32_t mask = 0;
    std::array<float, kWordCount> value{};
};

// Region-kind scores and the region kind (0 voiced attack .. 6 silence, 7 none); bytes 29 to 35 of the
// stored record follow the kind byte.
struct SmsFrameClassification {
    std::array<float, 7> score{};
    uint8_t regionKind = 0;
    std::array<uint8_t, 7> extra{};
};

// Karaoke expression data that the frame stores and copies without looking inside.
struct SmsFrameExpressionBlocks {
    std::array<float, 93> values{};
    std::array<int32_t, 19> words{};
};

// Argument of CSmsFrame::Allocate.
struct SmsFrameAllocRequest {
    unsigned mask = 0;
    int sineCount = 0;
    int residualSize = 0;
    int sampleCount = 0;
    int codebookIndexCount = 0;
    int resonanceCount[2] = {0, 0};
    int excitationResonanceCount[2] = {0, 0};
    int zeroFill = 0;
};

// One row of the EpR model: up to 25 resonances, the excitation curve
// gain + slopeDepth * (e^(slope * f) - 1) with its resonance, and a spectral-shape residual.
struct SmsEpRRow {
    static constexpr int kMaxResonances = 25;
    static constexpr int kMaxExcitationResonances = 1;

    SmsEpRRow();
    ~SmsEpRRow();

    int resonanceCount = 0;
    // Slots keep their objects when the count shrinks; slots below the count always hold one.
    std::array<std::unique_ptr<CResonance>, kMaxResonances> resonances;
    float excitationGain = 10000.0f; // dB; 10000 means unset
    float excitationSlopeDepth = 10000.0f;
    float excitationSlope = 0.0f; // per Hz
    int excitationResonanceCount = 0;
    std::array<std::unique_ptr<CResonance>, kMaxExcitationResonances> excitationResonances;
    std::unique_ptr<CEnvelope> shapeResidual;
};

// ---- Records of the compact forms, the EpR evaluation and the transformations ----

// Sweep table of a merged resonance list of n entries: entry i names the two resonances lower[i] and
// upper[i] (-1: lower alone) on either side of the band that ends at frequencies[i]; the last entry
// ends at the sweep's top frequency.
struct ResonanceFrequencyTable {
    std::vector<float> frequencies;
    std::vector<int> lower;
    std::vector<int> upper;
};

// In-out record of CSmsFrame::FindShapePeak: the envelope and band searched, then the peak found.
struct ShapePeakSearch {
    const CEnvelope* envelope = nullptr; // a point list over 0..1
    double lowFrequency = 0.0;           // Hz
    double highFrequency = 0.0;          // Hz
    float nyquist = 0.0f;
    double level = 0.0; // dB
    double frequency = 0.0;
    double leftValue = 0.0;
    double rightValue = 0.0;
    double centreValue = 0.0;
    int peakIndex = -1;
    int lowIndex = 0;
    int highIndex = 0;
    unsigned char above = 0; // the refined peak lies left of its point
};

// Harmonics a denormalised frame should have, and the level above the spectral shape's last peak.
struct SmsHarmonicFill {
    int count = 0;       // 0 or less: no effect
    float slope = 0.0f;  // dB per Hz above the shape's last analysed point
    float offset = 0.0f; // dB added there
};

// Moves a band of the spectral shape: partials in the new band read the shape in the old band.
struct SmsShapeWarp {
    float oldCentre = 0.0f; // Hz
    float oldRange = 0.0f;
    float newCentre = 0.0f;
    float newRange = 0.0f;
    const CEnvelope* mapping = nullptr; // position 0..1 in the new band to position 0..1 in the old band
    int moveDown = 0;                   // frequencies below the band are shifted with it instead of scaled
    int moveUp = 0;                     // the same above the band
};

// Argument of CSmsFrame::MatchResidualEnvelopeToModel.
struct SmsResidualModelMatch {
    float position = 0.0f;
    CSmsFrame* model = nullptr; // null: the frame itself
    int fullPositionRange = 0;  // the model is lowered by 35 - 35 position instead of 35 - 20 position
    int noLowering = 0;         // the model is not lowered
    float nyquist = 22050.0f;
};

class CSmsFrame : public CChunk {
public:
    // Component flag word: bits 0 to 27 are components, 28 to 31 describe the form of other components.
    static constexpr unsigned SineMagnitudes = 0x1;
    static constexpr unsigned SineFrequencies = 0x2;
    static constexpr unsigned SinePhases = 0x4;
    static constexpr unsigned ResidualMagnitudes = 0x10;
    static constexpr unsigned ResidualPhases = 0x20;
    static constexpr unsigned Waveform = 0x40;
    static constexpr unsigned SpectralShape = 0x80;
    static constexpr unsigned ResidualEnvelope = 0x100;
    static constexpr unsigned Pitch = 0x200;
    static constexpr unsigned Level = 0x400;
    static constexpr unsigned ResidualLevel = 0x800;
    static constexpr unsigned WaveformGain = 0x1000;
    static constexpr unsigned Features = 0x2000;
    static constexpr unsigned Classification = 0x4000;
    static constexpr unsigned CodebookIndices = 0x10000;
    static constexpr unsigned ZonePoints = 0x20000;
    static constexpr unsigned AnalysisWindowType = 0x40000;
    static constexpr unsigned AnalysisWindowSize = 0x80000;
    static constexpr unsigned NormalizedFrequencies = 0x100000;
    static constexpr unsigned Resonances0 = 0x200000;
    static constexpr unsigned Excitation0 = 0x400000;
    static constexpr unsigned ShapeResidual0 = 0x800000;
    static constexpr unsigned Resonances1 = 0x1000000;
    static constexpr unsigned Excitation1 = 0x2000000;
    static constexpr unsigned ShapeResidual1 = 0x4000000;
    static constexpr unsigned ExpressionBlocks = 0x8000000;
    static constexpr unsigned ResidualBins = 0x10000000;
    static constexpr unsigned ResidualBytes = 0x20000000;
    static constexpr unsigned SineBytes = 0x40000000;
    static constexpr unsigned PitchInCents = 0x80000000;
    static constexpr unsigned kSineBits = SineMagnitudes | SineFrequencies | SinePhases;
    static constexpr unsigned kResidualBits = ResidualMagnitudes | ResidualPhases;
    // Everything of the residual model (0x930), and everything of the sinusoidal model with the voice
    // model fitted on it (0x7F00687).
    static constexpr unsigned kResidualComponents = kResidualBits | ResidualEnvelope | ResidualLevel;
    static constexpr unsigned kSinusoidalComponents = kSineBits | SpectralShape | Pitch | Level |
                                                      NormalizedFrequencies | Resonances0 | Excitation0 |
                                                      ShapeResidual0 | Resonances1 | Excitation1 | ShapeResidual1;
    static constexpr unsigned kComponentBits = 0x0FFFFFFF;
    static constexpr unsigned kStorageBits = 0xF0000000;
    static constexpr unsigned kUnusedBits = 0x8008; // bits 3 and 15: kept as read
    static_assert(kResidualComponents == 0x930 && kSinusoidalComponents == 0x7F00687);

    static constexpr float kNoPeak = 10000.0f;
    static constexpr int kNoWindowType = 255;
    // Requests for more entries than this fail as storage that cannot be obtained.
    static constexpr int kMaxArrayEntries = 1 << 24;
    // The highest pitch or partial frequency a frame holds, Hz: the highest Nyquist frequency of a
    // track (705600 Hz) times the largest transposition (128). A stored frame whose pitch, frequencies
    // or auxiliary value are not finite or lie beyond it reads as an empty frame.
    static constexpr float kHighestFrequency = 705600.0f * 128.0f;

    CSmsFrame();
    ~CSmsFrame() override;

    // Makes present every component of request.mask with the request's counts; 0, or 1 when storage
    // could not be obtained (the components that did not get storage stay absent).
    int Allocate(const SmsFrameAllocRequest& request);
    int AllocateSines(int count, unsigned mask, int zeroFill);
    int AllocateResidual(int size, unsigned mask, int zeroFill);
    int AllocateResonances(char row, int count, int zeroFill);
    int AllocateExcitationResonances(char row, int count, int zeroFill);
    int AllocateSpectralShapeResidual(char row, int zeroFill);
    int AllocateScalars(unsigned mask, int zeroFill);
    int AllocateResidualScalars(unsigned mask, int zeroFill);
    int AllocateWaveformGainScalar(unsigned mask, int zeroFill);
    int AllocateWindowInfo(unsigned mask, int zeroFill);
    int AllocateCodebookIndices(int count, int zeroFill);
    // Sets the pitch bit; a non-zero `zero` also sets the pitch to 0.
    int AllocatePitch(int zero);
    // Creates a zero-filled features record when absent; a non-zero `clear` zero-fills it in any case.
    int CreateFeatures(int clear);

    // Drops the present components of mask; keepMemory keeps their storage for the next Allocate.
    int Clear(unsigned mask, int keepMemory);
    // The storage Clear kept of the sine magnitudes and phases this frame no longer holds goes to `to`,
    // emptied, where `to` has none of its own for them (its next Allocate of them reuses it); whatever
    // `to` does not take is released. With no sine component left the count becomes 0, as after a Clear
    // that keeps no memory.
    void PassOnKeptSineStorage(CSmsFrame* to);
    int ClearResonances(char row);

    // dest receives the components of mask that this frame has; 0, or dest's failed Allocate result.
    int CopyTo(CSmsFrame* dest, unsigned mask, int copyTime) const;
    // The lighter copy (no time, no storage bits 29 to 31, envelopes cloned); 5 for a null dest.
    int CopyPartsTo(CSmsFrame* dest, unsigned mask) const;
    // Splits the residual off into dest, a new empty frame: dest becomes what CopyTo(dest, kComponentBits, 1)
    // followed by dest->Clear(drop, 0) would make of it, but takes the residual arrays over instead of
    // copying them; this frame is then left as Clear(kResidualComponents, 0) leaves it. drop must not
    // name the residual arrays. 0, or dest's failed Allocate result (the residual moves all the same).
    int MoveResidualTo(CSmsFrame* dest, unsigned drop);

    int HasResonances(char row) const;
    int HasExcitation(char row) const;
    // 1 when the row's list is present, not empty and holds index; else 0.
    int HasResonance(char row, int index) const;
    int HasExcitationResonance(char row, int index) const;
    // The pitch in Hz (0 for no pitch), whatever form it is stored in.
    float GetPitch() const;
    // The pitch in cents relative to 440 Hz (-FLT_MAX for no pitch).
    float GetPitchInCents() const;
    // ESlopeDepth * (e^(ESlope * f) - 1) of the row, 0 without its excitation.
    double GetExcitationSlopeCurve(char row, float frequencyHz) const;

    // 8 for an index outside the list, else 0.
    int RemoveResonance(char row, int index);
    int RemoveExcitationResonance(char row, int index);
    // Orders a list by centre frequency; resonances at or above 1000000 Hz drop out.
    static int SortResonanceList(int enable, int* count, std::unique_ptr<CResonance>* table);

    // The frame between this (x = 0) and other (x = 1) into result; options bit 0 fades one-sided peaks,
    // bit 1 takes the waveform of the nearer frame (resampled by waveformRatio). Returns 0.
    int Interpolate(const CSmsFrame* other, CSmsFrame* result, unsigned mask, float x, int options, int sampleRate,
                    int spare, float waveformRatio, int spare2, int spare3) const;

    // ---- Compact forms ----
    // set selects the conversions: 0x02 level, 0x01 spectral shape, 0x04 frequencies relative to the
    // pitch, 0x10 residual level, 0x08 residual envelope, 0x20 waveform gain; each needs its source.
    // keepMemory goes to the Clear of the dropped sources. Returns 0.
    int Normalize(unsigned set, float nyquist, int keepMemory);
    // The same; sineAmplitudes, when given, holds DbToAmplitude of each of the sine magnitudes as they
    // are now, so that the level need not convert them again.
    int Normalize(unsigned set, float nyquist, int keepMemory, const float* sineAmplitudes);
    // Limits the vector forms of Normalize's loops (the levels of VectorLimit), so that tests can compare
    // them; returns the level now in use.
    static int LimitNormalizeVectors(int level);
    // The way back, with the same set bits. topFrequency is position 1 of the shape (the analysis
    // Nyquist); partials at or above limitFrequency get no peak from the EpR model; magnitudes are read
    // at the frequency minus shiftHz minus shiftPitch pitches; harmonicSnap 1 snaps normalised
    // frequencies to harmonic numbers; phaseMode 2 lets the EpR model write the phases. Returns 0.
    int Denormalize(unsigned set, int residualSizeMinusOne, float harmonicSnap, const SmsHarmonicFill* fill,
                    float topFrequency, float limitFrequency, float shiftHz, const SmsShapeWarp* warp, float shiftPitch,
                    int nearestPoint, int keepMemory, int phaseMode);
    // Denormalize takes the sinusoid magnitudes from row 0's EpR model (frequencies and row 0's
    // resonances or excitation present): the spectral shape and the level then play no part.
    bool TakesMagnitudesFromEpRModel() const;
    // Rebuilds shape as a smooth spectral shape of the peaks (for the plot windows).
    void BuildSpectralShape(CEnvelope* shape, float topFrequency) const;
    // Every partial takes the timbre's magnitude at its frequency / ratio (through warp when given);
    // the residual up to the partial's valley moves with it. Returns 0.
    int ApplyTimbreEnvelope(const CEnvelope* timbre, float ratio, const CEnvelope* warp);
    // The magnitude model on binCount bins over 0..topFrequency into the residual arrays. Returns 0.
    int RenderEpRModelAsResidual(int binCount, float topFrequency, int residualSizeMinusOne);

    // ---- EpR model evaluation ----
    // The row's excitation resonances, then its resonances, without the two skipped indices (-1: none).
    // excitationIndex and resonanceIndex, when given, name an index of their own list and receive its
    // position in the merged list (-1 when left out); untouched when the list is empty.
    void GetMergedResonanceList(std::vector<CResonance*>* list, char row, int skipExcitation, int skipResonance,
                                int* excitationIndex, int* resonanceIndex) const;
    // Nothing for n < 1.
    static void BuildResonanceFrequencyTable(const CResonance* const* list, int n, float topFrequency,
                                             ResonanceFrequencyTable* out);
    // 15000 Hz, or the middle of the first pair of resonances around it. Returns 0.
    int GetHighBandSplitFrequency(float* split, char row) const;
    // The row's model level (dB) and, below the split frequency, phase at f. cursor is kept by the caller
    // between calls of one upward sweep; firstResonance is the merged position of the row's first
    // resonance (-1: none); split null takes the row's own; warp, when given, maps f / nyquist before
    // the shape residual is read. Returns 0.
    int EvaluateEpRModel(const CResonance* const* list, int n, int firstResonance, const ResonanceFrequencyTable* table,
                         int* cursor, float f, float nyquist, float* levelDb, float* phase, char row,
                         const float* split, const CEnvelope* warp) const;
    // Lowers every point of envelope by the row's resonances (without the skipped ones). Returns 0.
    int SubtractResonances(char row, CEnvelope* envelope, float nyquist, int skipExcitation, int skipResonance) const;
    // A peak of search->envelope between its two frequencies, refined on the frame's own spectral shape.
    void FindShapePeak(ShapePeakSearch* search) const;
    // Grid searches for one parameter of a trial resonance against shape points first .. last - 1.
    double FitResonanceAmplitude(const CEnvelope* shape, int first, int last, double frequency, double bandwidth,
                                 double from, double to, int count, float nyquist) const;
    double FitResonanceBandwidth(const CEnvelope* shape, int first, int last, double frequency, double amplitude,
                                 double from, double to, int count, float nyquist) const;
    double FitResonanceFrequency(const CEnvelope* shape, int first, int last, double amplitude, double bandwidth,
                                 int count, float nyquist) const;

    // ---- Transformations ----
    // f <- f + w ((i stretch + base * odd/even factor) f + shift - f); keepTimbre re-reads the
    // magnitudes at the new frequencies from the old peaks. Returns 0.
    int TransformFrequencies(float base, float oddFactor, float evenFactor, float stretch, float shift,
                             const CEnvelope* indexWeight, const CEnvelope* partialWeight, int sampleRate,
                             int keepTimbre);
    // Curves that are absent or untouched count as neutral. Return 0.
    int ScaleHarmonicAmplitudes(float gain, float oddFactor, float evenFactor, const CEnvelope* frequencyCurve,
                                const CEnvelope* indexCurve, float frequencyScale);
    int ScaleResidual(float gain, const CEnvelope* curve);
    // Sine modulators; each phase advances by 2 pi rate / frameRate per call. Return 0.
    int ApplyTremoloVibrato(float tremoloDepthPercent, float tremoloRate, float vibratoDepthPercent, float vibratoRate,
                            float frameRate, float* tremoloPhase, float* vibratoPhase);
    int ApplyResidualTremolo(float depthPercent, float rate, float frameRate, float* phase);
    // Adds this residual into dest's: mode 1 adds the dB values, mode 0 adds amplitudes (as complex
    // values when both have phases). Returns 0.
    int AddResidualTo(CSmsFrame* dest, char mode) const;
    int ApplySpectralTilt(float position, float nyquist, float depthDb);
    int MatchResidualEnvelopeToModel(const SmsResidualModelMatch& record);
    // a(x / scale) with useA, b(x / scale) with useB, else a + (b - a) weight.
    static float EnvelopeBlendAt(float x, float scale, const CEnvelope* a, const CEnvelope* b, float weight, int useA,
                                 int useB);
    // Least-squares lines y = intercept + slope x; entries with y = 10000 (and point records with
    // x = 0) are left out. Fewer than two distinct x give slope 0 through the mean. Return 0.
    static int FitLineToPoints(int n, const CEnvelope::Point* points, float* intercept, float* slope);
    static int FitLineToPointList(int n, const CEnvelope::Point* const* points, float* intercept, float* slope);
    static int FitLineToArrays(int n, const float* x, const float* y, float* intercept, float* slope);
    static int FitLineToIndexedValues(int n, const float* y, float* intercept, float* slope);

    // ---- Waveform levels and phase measures ----
    // Peak-to-peak levels in dB relative to 32768 of one pitch period at 22050 Hz; -FLT_MAX for a flat
    // period; *level stays 0 when the frame has no pitch.
    // The period synthesised from the row's EpR model (harmonics up to 11025 Hz; those between two
    // resonances more than 25 dB below the loudest are left out); 0 also without any resonance. Returns 0.
    int GetEpRWaveformLevel(float* level, char row) const;
    // The sound's samples over 1.2 periods (of at least 40 Hz) around timeOffset + the frame time,
    // moved inside the sound at its ends. Returns 0.
    int MeasureWaveformLevel(double timeOffset, CSound* sound, float* level) const;
    // The period of the first min(sine count, 11025 / pitch) sinusoids with their own magnitudes and
    // phases. Returns 0.
    int GetSinesWaveformLevel(float* level) const;
    // The period of the same sinusoids up to 8000 Hz with their phases, their levels by options: bit 0
    // row 0's EpR model (as GetEpRWaveformLevel; 0 without a model), else bit 1 the dB line through the
    // sinusoid peaks, else the magnitudes themselves (peakless slots left out); with bit 1 or 2 a level
    // more than 25 dB below the largest one before it is left out. Returns 0.
    int GetModelWaveformLevel(float* level, int options) const;
    // As GetEpRWaveformLevel, but over the frame's sinusoids (below 22050 Hz), each with the residual
    // phase at the bin of its frequency times the pitch over the reference pitch that the waveform-gain
    // field holds in cents. Returns 0.
    int GetEpRWaveformLevelWithResidual(float* level, char row) const;
    // *level = -100, *other = 0. Returns 0.
    static int ReturnFloorLevel(float* level, float* other);
    // The second sinusoid's phase relative to the first as a fraction of a cycle in [0, 1); 0 without
    // pitch, phases or two sinusoids.
    double GetSecondHarmonicPhase() const;
    // The residual phase interpolated at a fractional bin, in [0, 2 pi); 0 without residual phases.
    double GetResidualPhaseAt(double bin) const;

    // ---- Features ----
    static constexpr int kMembershipCount = 27;
    static constexpr int kMelBandEdgeCount = 42;
    // Words 11 to 50 of the features record (created when absent): 40 triangular bands over the power
    // spectrum of bins bins spanning range Hz, with kMelBandEdgeCount ascending edges; in dB. Returns 0.
    int ComputeMelBandEnergies(const float* power, int bins, float range, const float* edges);
    // Membership encoders into a kMembershipCount vector the caller cleared; each writes its group only.
    // They need the features record. Return 0.
    int FuzzifyWaveformLevel(float* vector) const;
    int FuzzifyZeroCrossingRate(float* vector) const;
    int FuzzifyCrossingProduct(float* vector) const;
    int FuzzifyWord9(float* vector) const;
    int FuzzifyWord7(float* vector) const;
    int FuzzifyWord5(float* vector) const;
    // Also stores the harmonic deviation as word 8.
    int FuzzifyHarmonicity(float* vector, float nyquist);
    int FuzzifyWord10(float* vector) const;
    // The five nearest codeword indices (-1 for an empty stream) become the codebook indices; then
    // Clear(clearMask, 0). A null set or a frame without features does nothing. Returns 0.
    int ComputeVQIndices(const CCodebook* set, unsigned clearMask);
    // ComputeVQIndices(set, clearMask) of each of `count` frames (null ones skipped), each stream
    // searched for a block of frames at once; the same indices.
    static void ComputeVQIndices(CSmsFrame* const* frames, int count, const CCodebook* set, unsigned clearMask);

    // The "FRM " body: 0, or 6 without a file; ReadBody also kChunkBadRecord for a body whose counts do
    // not fit the record or the model (the frame is then left empty).
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;
    // Features mask and parts; the bytes moved.
    static int WriteFeatures(CChunkFile* file, const SmsFrameFeatures* record);
    static int ReadFeatures(CChunkFile* file, SmsFrameFeatures* record);
    int ReadClassification(CChunkFile* file, SmsFrameClassification* record);

    // ---- Residual transposition, morphing and EpR fitting ----
    // EpR fitting on the spectral shape (a frame without one gets a temporary shape where stated); nyquist
    // is the frequency of shape position 1. Each returns 0 unless stated.
    // A whole model of the row: excitation, resonances on a grid of spacingHz (callers pass 1000), refined,
    // with its shape residual. Needs a pitch.
    int EstimateEpRModel(char row, float nyquist, float spacingHz);
    // Refits every resonance and excitation resonance of the row in turn. Needs a pitch.
    int RefineEpRModel(char row, float nyquist);
    // Every formant peak of the shape below 5 kHz (above the first harmonic; a first formant near the pitch
    // counts as one) gets a resonance: one that shares a peak or models none moves there, or is added; such
    // a resonance left over moves above 5 kHz. The resonances end in order. Needs a pitch and a shape.
    int PlaceResonancesOnFormants(char row, float nyquist);
    // Refits one resonance within bandHz of its centre (amplitude and bandwidth too when fit is non-zero);
    // 8 for an index outside the list.
    int RefitResonance(char row, float nyquist, int index, int fit, float bandHz);
    int RefitExcitationResonance(char row, float nyquist, int index, int fit, float bandHz);
    // The same fit for a resonance outside the frame's lists, against the whole row.
    int RefitExternalResonance(char row, float nyquist, CResonance* resonance, int fit, float bandHz);
    // Adds one resonance at the strongest peak the model does not explain yet (at most 25; needs a shape).
    int AddResonance(char row, float nyquist);
    // Fits EGain, ESlopeDepth and ESlope to the partials (or the shape) up to 4000 Hz; keepModel keeps
    // excitation plus resonance at every centre, refreshMagnitudes rebuilds the magnitudes from the shape.
    int FitExcitation(char row, float nyquist, int keepModel, int refreshMagnitudes, int dropShapeResidual);
    // The row's shape residual: what the model leaves of the shape, every 30 Hz.
    int EstimateSpectralShapeResidual(char row, float nyquist);
    // Moves the excitation into the resonance amplitudes and removes it.
    int FoldExcitationIntoResonances(char row);
    // Orders row 0's resonances by centre frequency.
    int SortResonances();
    // This frame (A) becomes a blend of itself and other (B) under the weights of params (0 keeps A,
    // 1 gives B). Compact forms that only one frame holds are converted back on both first; B changes
    // only by such conversions. Returns 0.
    int Morph(CSmsFrame* other, const SmsMorphParams* params);
    // Moves the residual envelope and phases by cents along a frequency map kept in state: below
    // 2500 / b Hz by the factor b, spread linearly over the next 1000 Hz, unchanged above. Returns 0.
    int TransposeResidualByCents(float cents, ResidualTransposeState* state);
    // The transposition along state's frequency map, up to the normalised frequency in the work value;
    // a frame without pitch only resets the running phase offsets. Returns 0.
    int TransposeResidual(ResidualTransposeState* state);

    // Plain access. Array and record getters return null while their component is absent.
    unsigned GetFlags() const { return flags_; }
    // For storage bits and bit-only components; copies and writers skip component bits without storage.
    void SetFlags(unsigned flags)
    {
        flags_ = flags;
        eprrevision::Touch();
    }
    int GetTrackNumber() const { return trackNumber_; }
    void SetTrackNumber(int track) { trackNumber_ = track; }
    double GetTime() const { return time_; }
    void SetTime(double time)
    {
        time_ = time;
        eprrevision::Touch();
    }
    int GetSineCount() const { return sineCount_; }
    float* GetFrequencies() { return Present(SineFrequencies, frequencies_); }
    const float* GetFrequencies() const { return Present(SineFrequencies, frequencies_); }
    float* GetMagnitudes() { return Present(SineMagnitudes, magnitudes_); }
    const float* GetMagnitudes() const { return Present(SineMagnitudes, magnitudes_); }
    float* GetPhases() { return Present(SinePhases, phases_); }
    const float* GetPhases() const { return Present(SinePhases, phases_); }
    int GetResidualSize() const { return residualSize_; }
    float* GetResidualMagnitudes() { return Present(ResidualMagnitudes, residualMagnitudes_); }
    const float* GetResidualMagnitudes() const { return Present(ResidualMagnitudes, residualMagnitudes_); }
    float* GetResidualPhases() { return Present(ResidualPhases, residualPhases_); }
    const float* GetResidualPhases() const { return Present(ResidualPhases, residualPhases_); }
    int GetSampleCount() const { return sampleCount_; }
    int16_t* GetSamples() { return Present(Waveform, samples_); }
    const int16_t* GetSamples() const { return Present(Waveform, samples_); }
    // The pitch as stored: Hz, or cents when PitchInCents is set.
    float GetStoredPitch() const { return pitch_; }
    void SetStoredPitch(float pitch) { pitch_ = pitch; }
    float GetAuxiliaryValue() const { return auxiliary_; }
    void SetAuxiliaryValue(float value) { auxiliary_ = value; }
    float GetLevel() const { return level_; }
    void SetLevel(float db) { level_ = db; }
    float GetResidualLevel() const { return residualLevel_; }
    void SetResidualLevel(float db) { residualLevel_ = db; }
    float GetWaveformGain() const { return waveformGain_; }
    void SetWaveformGain(float gain) { waveformGain_ = gain; }
    CEnvelope* GetSpectralShape() const { return (flags_ & SpectralShape) ? spectralShape_.get() : nullptr; }
    CEnvelope* GetResidualEnvelope() const { return (flags_ & ResidualEnvelope) ? residualEnvelope_.get() : nullptr; }
    CEnvelope* GetZonePoints() const { return (flags_ & ZonePoints) ? zonePoints_.get() : nullptr; }
    SmsFrameFeatures* GetFeatures() const { return (flags_ & Features) ? features_.get() : nullptr; }
    SmsFrameClassification* GetClassification() const
    {
        return (flags_ & Classification) ? classification_.get() : nullptr;
    }
    SmsFrameExpressionBlocks* GetExpressionBlocks() const
    {
        return (flags_ & ExpressionBlocks) ? expression_.get() : nullptr;
    }
    int GetCodebookIndexCount() const { return codebookIndexCount_; }
    int32_t* GetCodebookIndices() { return Present(CodebookIndices, codebookIndices_); }
    const int32_t* GetCodebookIndices() const { return Present(CodebookIndices, codebookIndices_); }
    int GetWindowType() const { return windowType_; }
    void SetWindowType(int type) { windowType_ = static_cast<uint8_t>(type); }
    int GetWindowSize() const { return windowSize_; }
    void SetWindowSize(int size) { windowSize_ = size; }
    // Row 0 for 0, row 1 for anything else. Rows take storage only once they are asked for in order
    // to change them; until then the const form answers with a row of the constructor's values.
    SmsEpRRow& GetEpRRow(char row) { return Row(row ? 1 : 0); }
    const SmsEpRRow& GetEpRRow(char row) const { return RowView(row ? 1 : 0); }
    // The residual as analysed (magnitudes in dB, phases), kept beside a residual rebuilt for pulse
    // synthesis; memory only: no flag bit, neither copied nor written.
    std::vector<float>& GetKeptResidualMagnitudes() { return keptResidualMagnitudes_; }
    const std::vector<float>& GetKeptResidualMagnitudes() const { return keptResidualMagnitudes_; }
    std::vector<float>& GetKeptResidualPhases() { return keptResidualPhases_; }
    const std::vector<float>& GetKeptResidualPhases() const { return keptResidualPhases_; }
    double GetWorkValue() const { return workValue_; }
    void SetWorkValue(double value) { workValue_ = value; }

    // Masks of one EpR row's components.
    static unsigned ResonanceBit(char row) { return row ? Resonances1 : Resonances0; }
    static unsigned ExcitationBit(char row) { return row ? Excitation1 : Excitation0; }
    static unsigned ShapeResidualBit(char row) { return row ? ShapeResidual1 : ShapeResidual0; }

    // Frequencies still count as multiples of the pitch while the pitch bit stands (Denormalize clears it
    // once it has made them absolute, so a first partial at 0 Hz does not get them multiplied again).
    bool FrequenciesRelativeToPitch(float pitch) const;

    // ---- Region-kind scores and frame-list support ----
    // The seven region-kind scores (0 voiced attack .. 6 silence) of the classification record, created
    // zero-filled when absent (an existing kind byte is kept), from the membership weights of the
    // features; the pitch must be in Hz and the features record present (else nothing happens). Returns 0.
    int ComputeClassification(float nyquist);
    // The scores from a membership vector of kMembershipCount weights, the pitch in Hz and whether the
    // residual-to-input ratio (feature word 5) has been computed.
    static void ComputeClassificationScores(const float* membership, float pitchHz, int residualRatioComputed,
                                            float* scores);
    // Resamples the waveform by ratio as Interpolate does (below 1 stretches with linear interpolation,
    // from 1 takes every ratio-th sample). 0, or 1 without a waveform or for a ratio that gives no
    // sensible length.
    int ResampleWaveformByRatio(float ratio);

private:
    template <typename V> auto Present(unsigned bit, V& v) const -> decltype(v.data())
    {
        return (flags_ & bit) ? v.data() : nullptr;
    }
    void AllocateRow(int row, unsigned mask, unsigned added, const SmsFrameAllocRequest& request);
    // EpR row 0 or 1, created when absent; RowView gives a row of the constructor's values instead.
    SmsEpRRow& Row(int row)
    {
        eprrevision::Touch();
        if (!rows_[row])
            rows_[row] = std::make_unique<SmsEpRRow>();
        return *rows_[row];
    }
    const SmsEpRRow& RowView(int row) const { return rows_[row] ? *rows_[row] : EmptyRow(); }
    static const SmsEpRRow& EmptyRow();
    // The component bits of one EpR row.
    static unsigned RowBits(char row) { return ResonanceBit(row) | ExcitationBit(row) | ShapeResidualBit(row); }
    // A request for this frame's counts.
    SmsFrameAllocRequest RequestFor(unsigned mask, int zeroFill) const;
    // The values of the components of mask into dest, which has storage for them.
    void CopyValuesTo(CSmsFrame* dest, unsigned mask) const;
    void SetStorageBit(unsigned bit, bool on);
    // The bits of the flag word whose storage the frame really holds.
    unsigned HeldBits() const;
    // trunc(v) held within the 16-bit sample range.
    static int16_t SaturatedSample(double v);
    // True when the first partial above 0 Hz, partial k, lies below 5 (k + 1): the frequencies are already
    // multiples of the pitch.
    bool FrequenciesLookNormalized() const;
    bool ReadComponents(CChunkFile* file);
    // The pitch, frequencies and auxiliary value are finite and within kHighestFrequency.
    bool FrequenciesInRange() const;
    // The first `limit` sinusoids with a frequency in Hz above 0 and below top, by rising frequency:
    // index and frequency.
    std::vector<std::pair<int, float>> PeriodSinusoids(float pitch, int limit, float top) const;
    // Empties the frame completely: no bit, no storage, every count 0.
    void ReleaseAll();

    int trackNumber_ = 0;
    double time_ = 0.0;
    unsigned flags_ = 0;
    int sineCount_ = 0;
    std::vector<float> frequencies_;
    std::vector<float> magnitudes_;
    std::vector<float> phases_;
    int residualSize_ = 0;
    std::vector<float> residualMagnitudes_;
    std::vector<float> residualPhases_;
    int sampleCount_ = 0;
    std::vector<int16_t> samples_;
    float pitch_ = 0.0f;
    float auxiliary_ = 0.0f;
    float level_ = -200.0f;
    float residualLevel_ = -200.0f;
    float waveformGain_ = -200.0f;
    std::unique_ptr<CEnvelope> spectralShape_;
    std::unique_ptr<CEnvelope> residualEnvelope_;
    std::unique_ptr<SmsFrameFeatures> features_;
    std::unique_ptr<SmsFrameExpressionBlocks> expression_;
    std::unique_ptr<SmsFrameClassification> classification_;
    int codebookIndexCount_ = 0;
    CodebookIndexList codebookIndices_;
    std::unique_ptr<CEnvelope> zonePoints_;
    uint8_t windowType_ = kNoWindowType;
    int windowSize_ = 0;
    std::unique_ptr<SmsEpRRow> rows_[2];
    double workValue_ = 0.0;
    std::vector<float> keptResidualMagnitudes_;
    std::vector<float> keptResidualPhases_;
};

// One upward sweep of a row's EpR model over frequency: the merged resonance list, its table and the
// cursor. Borrows the frame, which must outlive it and keep its row unchanged meanwhile.
class EpRModelSweep {
public:
    EpRModelSweep(const CSmsFrame& frame, char row, float topFrequency);
    // The model level (dB) at f, which must not fall between calls; phase, when given, gets the phase.
    float LevelAt(float f, float* phase, const CEnvelope* warp = nullptr);
    // LevelAt(f[i], nullptr) into levels[i] for count rising frequencies.
    void LevelsAt(const float* f, int count, float* levels);

private:
    // The levels (and phases, when given) at count rising frequencies, the residual read through warp.
    void Sweep(const float* f, int count, float* levels, float* phase, const CEnvelope* warp);

    // A resonance of the list as its table is read: centre, linear amplitude and row pair.
    struct Read {
        double centre = 0.0;
        double amplitude = 0.0;
        int rowOffset = 0;
        double rowFraction = 0.0;
    };

    const CSmsFrame& frame_;
    char row_;
    float topFrequency_;
    float split_ = 15000.0f;
    std::vector<CResonance*> list_;
    ResonanceFrequencyTable table_;
    std::vector<Read> reads_;
    int firstResonance_ = -1;
    int cursor_ = 0;
};

// The largest of values[0..n-1] inside band band of the edges (values span 0..range), -FLT_MAX for none.
float FindBandMaximum(const float* values, int n, float range, int band, const float* edges, int edgeCount);

// Removes entry index of a resonance list: the later entries move down by value, the objects stay in
// their slots. 8 for an index outside 0..count-1, else 0.
int RemoveFromResonanceList(int index, std::unique_ptr<CResonance>* table, int* count);

// The "FRM " factory of the tag registry: a new empty frame.
std::unique_ptr<CChunk> CreateSmsFrame();

// The classification record as stored: the seven scores, then bytes 28 to 34.
int WriteClassification(CChunkFile* file, const SmsFrameClassification* record);

// ---- Records of the residual transposition, morphing and EpR fitting ----

// The caller's state of the residual transposition of one sound, kept from frame to frame: the running
// phase offsets, the frequency map and scratch space reused by every call.
struct ResidualTransposeState {
    static constexpr int kMaxPeaks = 1000;

    float sampleRate = 44100.0f; // Hz; the Nyquist frequency is half of it
    float frameStep = 0.0f;      // seconds from one frame to the next
    CEnvelope phaseOffsets;      // sampled, radians per residual bin in [0, 2 pi)
    CEnvelope frequencyMap;      // normalised source frequency -> normalised destination frequency
    CEnvelope envelopeCopy;
    CSmsFrame workFrame; // receives a copy of the residual phases
    int keepTimbre = 0;  // re-level the moved stretches to the untransposed envelope
    CEnvelope sourceBandEnergies;
    CEnvelope mappedBandEnergies;
    CEnvelope mappedEnvelope;
    std::array<float, kMaxPeaks> peakPositions{}; // bins of the stretch ends
    std::array<float, kMaxPeaks> peakGains{};     // linear re-levelling gain per stretch end
    int peakCount = 0;
};

// The weights of CSmsFrame::Morph, filled by the synthesis from its hybridisation parameters at the frame's
// time, and the arguments it passes to every CSmsFrame::Denormalize.
struct SmsMorphParams {
    float sineAmp = 0.0f;                   // level and partial magnitudes
    float sineShape = 0.0f;                 // spectral shape; blend between the two sine weight curves
    const CEnvelope* sineWeight1 = nullptr; // weights over frequency / topFrequency (both or neither)
    const CEnvelope* sineWeight2 = nullptr;
    float sinePitch = 0.0f;
    float sineFreq = 0.0f;                 // partial frequencies and phases
    float resAmp = 0.0f;                   // residual level and magnitudes
    float resShape = 0.0f;                 // residual envelope; blend between the residual weight curves
    const CEnvelope* resWeight1 = nullptr; // weights over the residual bin / size (both or neither)
    const CEnvelope* resWeight2 = nullptr;
    float resPhase = 0.0f; // below 0.5 A's residual phases stay, else B's are taken
    float waveAmp = 0.0f;  // gain
    float waveform = 0.0f; // cross-fade of the samples
    int residualSizeMinusOne = 128;
    float harmonicSnap = 0.0f;
    const SmsHarmonicFill* fill = nullptr;
    float topFrequency = 22050.0f;
    float limitFrequency = 22050.0f;
    float shiftHz = 0.0f;
    float shiftPitch = 0.0f;
    const SmsShapeWarp* warp = nullptr;
    int nearestPoint = 0;
    int32_t tiltCorrection = 0;   // non-zero gives part of the level change back along the partials
    uint8_t octaveCorrection = 0; // 0 none, 1 corrects B's pitch, other values A's
    float hoarseness = 0.0f;      // dB; below 0 it sets the residual level and the gain from the level
};
