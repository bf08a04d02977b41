// One analysis frame of the SMS model ("FRM "): sinusoids, residual, waveform, compact envelopes, pitch,
// levels, features, classification, codebook indices, window information and two EpR rows, each present
// only when its bit of the component flag word is set. The frame owns everything it points to; frames
// are owned by frame lists, regions and tracks, or are scratch objects of their user.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Chunk.h"

class CChunkFile;
class CEnvelope;
class CResonance;

// The frame's features record: 138 32-bit words; word 0 is the mask of the parts present, the others
// are floats (value[k] is word k; value[0] is unused).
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
    static constexpr unsigned kComponentBits = 0x0FFFFFFF;
    static constexpr unsigned kStorageBits = 0xF0000000;
    static constexpr unsigned kUnusedBits = 0x8008; // bits 3 and 15: kept as read

    static constexpr float kNoPeak = 10000.0f;
    static constexpr int kNoWindowType = 255;
    // Requests for more entries than this fail as storage that cannot be obtained.
    static constexpr int kMaxArrayEntries = 1 << 24;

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
    int ClearResonances(char row);

    // dest receives the components of mask that this frame has; 0, or dest's failed Allocate result.
    int CopyTo(CSmsFrame* dest, unsigned mask, int copyTime) const;
    // The lighter copy (no time, no storage bits 29 to 31, envelopes cloned); 5 for a null dest.
    int CopyPartsTo(CSmsFrame* dest, unsigned mask) const;

    int HasResonances(char row) const;
    int HasExcitation(char row) const;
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

    // The "FRM " body: 0, or 6 without a file; ReadBody also kChunkBadRecord for a body whose counts do
    // not fit the record or the model (the frame is then left empty).
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;
    // Features mask and parts; the bytes moved.
    static int WriteFeatures(CChunkFile* file, const SmsFrameFeatures* record);
    static int ReadFeatures(CChunkFile* file, SmsFrameFeatures* record);
    int ReadClassification(CChunkFile* file, SmsFrameClassification* record);

    // Plain access. Array and record getters return null while their component is absent.
    unsigned GetFlags() const { return flags_; }
    // For storage bits and bit-only components; copies and writers skip component bits without storage.
    void SetFlags(unsigned flags) { flags_ = flags; }
    int GetTrackNumber() const { return trackNumber_; }
    void SetTrackNumber(int track) { trackNumber_ = track; }
    double GetTime() const { return time_; }
    void SetTime(double time) { time_ = time; }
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
    // Row 0 for 0, row 1 for anything else.
    SmsEpRRow& GetEpRRow(char row) { return rows_[row ? 1 : 0]; }
    const SmsEpRRow& GetEpRRow(char row) const { return rows_[row ? 1 : 0]; }
    double GetWorkValue() const { return workValue_; }
    void SetWorkValue(double value) { workValue_ = value; }

    // Masks of one EpR row's components.
    static unsigned ResonanceBit(char row) { return row ? Resonances1 : Resonances0; }
    static unsigned ExcitationBit(char row) { return row ? Excitation1 : Excitation0; }
    static unsigned ShapeResidualBit(char row) { return row ? ShapeResidual1 : ShapeResidual0; }

private:
    template <typename T> T* Present(unsigned bit, std::vector<T>& v) const
    {
        return (flags_ & bit) ? v.data() : nullptr;
    }
    template <typename T> const T* Present(unsigned bit, const std::vector<T>& v) const
    {
        return (flags_ & bit) ? v.data() : nullptr;
    }
    void AllocateRow(int row, unsigned mask, unsigned added, const SmsFrameAllocRequest& request);
    // A request for this frame's counts.
    SmsFrameAllocRequest RequestFor(unsigned mask, int zeroFill) const;
    // The values of the components of mask into dest, which has storage for them.
    void CopyValuesTo(CSmsFrame* dest, unsigned mask) const;
    void SetStorageBit(unsigned bit, bool on);
    // The bits of the flag word whose storage the frame really holds.
    unsigned HeldBits() const;
    bool ReadComponents(CChunkFile* file);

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
    std::vector<int32_t> codebookIndices_;
    std::unique_ptr<CEnvelope> zonePoints_;
    uint8_t windowType_ = kNoWindowType;
    int windowSize_ = 0;
    SmsEpRRow rows_[2];
    double workValue_ = 0.0;
};

// Removes entry index of a resonance list: the later entries move down by value, the objects stay in
// their slots. 8 for an index outside 0..count-1, else 0.
int RemoveFromResonanceList(int index, std::unique_ptr<CResonance>* table, int* count);

// The "FRM " factory of the tag registry: a new empty frame.
std::unique_ptr<CChunk> CreateSmsFrame();

// The classification record as stored: the seven scores, then bytes 28 to 34.
int WriteClassification(CChunkFile* file, const SmsFrameClassification* record);
