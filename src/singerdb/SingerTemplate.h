// The singing model of one singer for the EpR synthesis ("TEM "): the phoneme model that gives the EpR
// model of a phoneme at a pitch, the time functions learned from recordings (articulation, phoneme, note
// and vibrato functions), the whisper-excitation track used as breath noise, and the model space. Every
// workspace owns one; the template owns its functions and model space, and its phoneme model and whisper
// track when told so. The evaluations write the template's work frames: one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Chunk.h"
#include "core/Envelope.h"

class CModelSpace;
class CPhonemeModel;
class CSmsFrame;
class CSmsTrack;

// The functions of one EpR row: a frequency and an amplitude function per resonance and per excitation
// resonance, and the gain, slope-depth and slope functions. x is the position 0..1.
struct TemplateRowFunctions {
    std::vector<std::unique_ptr<CEnvelope>> frequency; // n resonances
    std::vector<std::unique_ptr<CEnvelope>> amplitude;
    CEnvelope gain;
    CEnvelope slopeDepth;
    CEnvelope slope;
    std::vector<std::unique_ptr<CEnvelope>> excitationFrequency; // m excitation resonances
    std::vector<std::unique_ptr<CEnvelope>> excitationAmplitude;

    int ResonanceCount() const { return static_cast<int>(frequency.size()); }
    int ExcitationResonanceCount() const { return static_cast<int>(excitationFrequency.size()); }
    void CopyTo(TemplateRowFunctions* dest) const;
};

// How the EpR parameters move through the transition from one phoneme to another: deviations from the
// straight line between the two end frames.
struct ArticulationFunction {
    struct Ends {
        float firstGain = 0, lastGain = 0, firstSlopeDepth = 0, lastSlopeDepth = 0, firstSlope = 0, lastSlope = 0;
    };
    uint8_t beginPhoneme = 0;
    uint8_t endPhoneme = 0;
    std::array<TemplateRowFunctions, 2> rows;
    CEnvelope pitch;
    double duration = 0.0; // seconds of the source articulation
    std::array<Ends, 2> ends;
    float firstPitch = 0.0f;
    float lastPitch = 0.0f;

    std::unique_ptr<ArticulationFunction> Clone() const;
};

// Periodic movement inside a sustained phoneme: frequency ratios and dB offsets from the means.
struct PhonemeFunction {
    struct Means {
        float gain = 0, slopeDepth = 0, slope = 0;
    };
    uint8_t phoneme = 0;
    std::array<TemplateRowFunctions, 2> rows;
    CEnvelope pitch;
    double period = 0.0; // seconds
    std::array<Means, 2> means;
    float meanPitch = 0.0f;

    std::unique_ptr<PhonemeFunction> Clone() const;
};

// Stored and copied, not evaluated.
struct NoteFunction {
    uint8_t kind = 0;
    std::array<std::array<CEnvelope, 3>, 2> rows;
    CEnvelope fourth;
    double duration = 0.0;
    std::array<std::array<float, 6>, 2> values{};
    std::array<int32_t, 2> words{};

    std::unique_ptr<NoteFunction> Clone() const;
};

// One part of a vibrato: kind 1 onset (played once), 2 loop. Only the gains and the pitch are evaluated.
struct VibratoFunction {
    static constexpr uint8_t kOnset = 1;
    static constexpr uint8_t kLoop = 2;
    uint8_t kind = 0;
    std::array<CEnvelope, 2> gain;
    std::array<CEnvelope, 2> slopeDepth;
    std::array<CEnvelope, 2> slope;
    CEnvelope pitch; // a pitch ratio
    double period = 0.0;

    std::unique_ptr<VibratoFunction> Clone() const;
};

class CSingerTemplate : public CChunk {
public:
    static constexpr int kTag = ChunkTag("TEM ");
    // Limits of what a file may ask for (far above what analysis makes).
    static constexpr int kMaxFunctions = 65536;
    static constexpr int kMaxRowFunctions = 256;

    CSingerTemplate();
    ~CSingerTemplate() override;

    static std::unique_ptr<CChunk> CreateObject();

    // 0, or 7 for a null model: the previous model is deleted when owned, the new one taken.
    int SetPhonemeModel(CPhonemeModel* model, int owned);
    CPhonemeModel* GetPhonemeModel() const { return model_; }
    // 0, or 12 for a null track: the previous track is deleted when owned, the new one taken.
    int SetWhisperExcitation(CSmsTrack* track, int owned);
    CSmsTrack* GetWhisperExcitation() const { return whisper_; }
    CModelSpace& GetModelSpace() { return *modelSpace_; }

    // ---- Function lists ----
    // Replaces the function of the same pair (either order) or appends; copy stores a deep copy (the
    // caller keeps f), else the template takes f. 0, or 3 for null.
    int SetArticulationFunction(ArticulationFunction* f, int copy);
    // The same by phoneme; 6 for null.
    int SetPhonemeFunction(PhonemeFunction* f, int copy);
    // Always append; 10 / 11 for null.
    int AddNoteFunction(NoteFunction* f, int copy);
    int AddVibratoFunction(VibratoFunction* f, int copy);
    // Index of the function of (a, b) or (b, a) compared as 8-bit codes, -1 when none.
    int FindArticulationFunction(int phonemeA, int phonemeB) const;
    int FindPhonemeFunction(int phoneme) const;
    // Free the record and close the gap: 0, or 2 / 5 when none.
    int RemoveArticulationFunction(int phonemeA, int phonemeB);
    int RemovePhonemeFunction(int phoneme);
    // Free the record at a valid index and leave a null slot; an invalid index does nothing.
    void DeleteArticulationFunction(int index);
    void DeletePhonemeFunction(int index);
    void DeleteNoteFunction(int index);
    void DeleteVibratoFunction(int index);
    void RemoveAllFunctions();
    // Minimum and maximum over x in [0, 1] of a resonance's frequency and amplitude functions (0 when the
    // pair or resonance has none). 0, or 2 when a phoneme code has bit 7 set.
    int GetArticulationFunctionRange(int row, int phonemeA, int phonemeB, int resonance, float* minFreq, float* maxFreq,
                                     float* minAmp, float* maxAmp) const;

    int GetArticulationFunctionCount() const { return static_cast<int>(articulations_.size()); }
    int GetPhonemeFunctionCount() const { return static_cast<int>(phonemes_.size()); }
    int GetNoteFunctionCount() const { return static_cast<int>(notes_.size()); }
    int GetVibratoFunctionCount() const { return static_cast<int>(vibratos_.size()); }
    // Null for an index outside the list or a deleted slot.
    ArticulationFunction* GetArticulationFunction(int index) const { return At(articulations_, index); }
    PhonemeFunction* GetPhonemeFunction(int index) const { return At(phonemes_, index); }
    NoteFunction* GetNoteFunction(int index) const { return At(notes_, index); }
    VibratoFunction* GetVibratoFunction(int index) const { return At(vibratos_, index); }

    // ---- Persistence ----
    // The "TEM " body: the articulation and phoneme functions. Writing: 0, or 1 without an open file.
    // Reading replaces all four lists; a damaged body (a count beyond the bytes left or the limits, a
    // record that is not an "ENV ") leaves the template unchanged and gives kChunkBadRecord.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;
    // Raw lists (a 32-bit count, then records) at the file's position; reading replaces that list (a
    // count of 0 or less empties it). 0, 1 without an open file, or kChunkBadRecord with the list unchanged.
    int ReadNoteFunctions(CChunkFile* file);
    int ReadVibratoFunctions(CChunkFile* file);
    int WriteNoteFunctions(CChunkFile* file);
    int WriteVibratoFunctions(CChunkFile* file);

    // ---- Evaluation ----
    // The phoneme's EpR model at the key (a pitch in Hz, or a hoarseness) modulated by its phoneme
    // function at time. 0, 7 without a phoneme model, 8 for a null frame. The unnamed ints are not used.
    int GetPhonemeFrame(CSmsFrame* out, double time, int phoneme, float gainOffset, float residualGainOffset, float key,
                        int, int, int takeSlopeDepth, int takeSlope);
    // out = the EpR model at position 0..1 of the articulation from phoneme1 (at key1) to phoneme2 (at
    // key2), through the pair's articulation function when there is one. 0, 7 without a phoneme model,
    // 13 when the phoneme model has no dictionary, 8 for a null frame. The unnamed ints are not used.
    int GetArticulationFrame(CSmsFrame* out, float position, int phoneme1, float gain1, float residualGain1, float key1,
                             int phoneme2, float gain2, float residualGain2, float key2, int useGainFunction,
                             int useSlopeDepthFunction, int, int usePitchFunction, int);
    // Adds the vibrato (onset, then loop) at time to the frame's gains and pitch. 0, or 8 for a null frame.
    int ApplyVibratoFunction(CSmsFrame* frame, double time, double rate, double depth);
    // 7 without a phoneme model, else the model space's interpolation at (x, y) (out's row-0 excitation
    // gain and stored pitch are its gain offset and key).
    int GetModelSpaceFrame(CSmsFrame* out, double x, double y, double key, int keepExcitation, int keepB);

private:
    template <typename T> static T* At(const std::vector<std::unique_ptr<T>>& list, int index)
    {
        return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)].get() : nullptr;
    }
    // Interpolates rows of A and B (the end frames) into out at t through the function (may be null).
    void BlendArticulationRow(CSmsFrame* out, char row, float t, const ArticulationFunction* f, int useGainFunction,
                              int useSlopeDepthFunction);

    std::vector<std::unique_ptr<ArticulationFunction>> articulations_;
    std::vector<std::unique_ptr<PhonemeFunction>> phonemes_;
    std::vector<std::unique_ptr<NoteFunction>> notes_;
    std::vector<std::unique_ptr<VibratoFunction>> vibratos_;
    CSmsTrack* whisper_ = nullptr;
    int ownsWhisper_ = 0;
    CPhonemeModel* model_ = nullptr;
    int ownsModel_ = 0;
    std::unique_ptr<CModelSpace> modelSpace_;
    std::unique_ptr<CSmsFrame> a_, b_; // the work frames of the frame builders
    CEnvelope warpA_, warpB_, warpedA_, warpedB_;
};
