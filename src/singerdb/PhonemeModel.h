// The phoneme model ("PMOD"): turns a track of analysed template regions (one phoneme and region kind
// each, frames at several pitches or hoarseness values) into the EpR model of a phoneme at a key. The
// chunk body is empty; the templates come from an SMS file. A singer template owns its model; the model
// owns its template track and dictionary only when told so.
#pragma once

#include <array>
#include <memory>

#include "core/Chunk.h"
#include "singerdb/PhonemeFrameSource.h"

class CPhoneticDictionary;
class CSmsFrame;
class CSmsRegion;
class CSmsTrack;
class CSynthesisParams;

class CPhonemeModel : public CChunk, public CPhonemeFrameSource {
public:
    static constexpr int kTag = ChunkTag("PMOD");
    static constexpr int kPhonemeCount = 256;
    // Component masks of the two EpR rows (resonances, excitation, shape residual).
    static constexpr unsigned kRow0Mask = 0xE00000;
    static constexpr unsigned kRow1Mask = 0x7000000;
    static constexpr int kHoarsenessEntry = 136;

    CPhonemeModel();
    // Takes templates (null: none) with the owned flag, its rate, and builds the index.
    CPhonemeModel(CSmsTrack* templates, int owned);
    // The default model, then LoadTemplates(path).
    explicit CPhonemeModel(const char* path);
    ~CPhonemeModel() override;

    static std::unique_ptr<CChunk> CreateObject();

    // The body is empty: both return 0.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    // Deletes the previous dictionary when owned, then takes dictionary (null allowed). Returns 0.
    int SetDictionary(CPhoneticDictionary* dictionary, int owned);
    // 0, or 4 for a null track (nothing changes). The previous track is deleted when owned.
    int SetTemplates(CSmsTrack* templates, int owned);
    // Loads track (0, 0) of an SMS file as owned templates. 0, or 2 for a null path; a file that cannot
    // be read or has no such track leaves the model as it was (still 0, as the callers expect).
    int LoadTemplates(const char* path);
    // 0, or 4 without a template track.
    int RebuildIndex();

    // 1 when phoneme is 0..255 and the row (0 steady state, 1 other) has a template for it.
    int HasTemplate(int row, int phoneme) const override;
    // The EpR model of the phoneme at the key into out (row 0 from the steady-state template, row 1 from
    // the other): a pitch key sets out's pitch; a hoarseness key (unvoiced phonemes) fills out's features
    // record. With takeSlopeDepth or takeSlope 0 both rows keep out's earlier values. Returns 0.
    int GetFrame(CSmsFrame* out, int phoneme, float gainOffset, float residualGainOffset, float key, int takeSlopeDepth,
                 int takeSlope) override;
    // The bracketing template frames and fractions of both rows at the key; outputs null and 0 first.
    // The frames returned belong to the template track and stay valid until it is replaced.
    int FindTemplateFrames(float key, int phoneme, CSmsFrame** lower0, CSmsFrame** lower1, CSmsFrame** upper0,
                           CSmsFrame** upper1, float* fraction0, float* fraction1) const;
    // The bracket of one template region by pitch or by hoarseness; each output optional. Returns 0.
    static int FindTemplateFramesByPitch(float key, const CSmsRegion* region, CSmsFrame** lower, CSmsFrame** upper,
                                         float* fraction);
    static int FindTemplateFramesByHoarseness(float key, const CSmsRegion* region, CSmsFrame** lower, CSmsFrame** upper,
                                              float* fraction);
    // Applies the EpR change parameters (ids 135..138) of params at time to frame's rows; nothing while
    // the five EpR change envelopes are untouched. One thread at a time per frame.
    int ApplyTransformParams(CSmsFrame* frame, const CSynthesisParams* params, double time, float nyquist);

    // The template track's Nyquist frequency and frame period: 0, or 4 without a track.
    int GetTemplateTiming(float* nyquist, double* framePeriod) const override;
    // 1 when the phoneme is looked up by hoarseness: the dictionary marks it unvoiced.
    int IsLookedUpByHoarseness(int phoneme) const;

    CSmsTrack* GetTemplates() const { return templates_; }
    CPhoneticDictionary* GetDictionary() const { return dictionary_; }
    float GetRate() const { return rate_; }
    // The index entry of a row (0 or 1) and phoneme 0..255: a region index, or -1.
    int GetTemplateIndex(int row, int phoneme) const;

private:
    void ReleaseTemplates();
    void ReleaseDictionary();
    // The region of the row's template of the phoneme, or null.
    const CSmsRegion* TemplateRegion(int row, int phoneme) const;

    CSmsTrack* templates_ = nullptr;
    float rate_ = 22050.0f;
    int templatesOwned_ = 0;
    CPhoneticDictionary* dictionary_ = nullptr;
    int dictionaryOwned_ = 0;
    std::array<std::array<int, kPhonemeCount>, 2> index_{};
};
