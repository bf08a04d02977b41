// The singing model of one singer for the template players: the phoneme model that gives the EpR model
// of a phoneme at a pitch, and the model space over it. Until the time functions learned from
// recordings are loaded, an articulation is the straight blend of its two phonemes' models.
#pragma once

#include <memory>

class CModelSpace;
class CPhonemeModel;
class CSmsFrame;

class CSingerTemplate {
public:
    CSingerTemplate();
    ~CSingerTemplate();
    CSingerTemplate(const CSingerTemplate&) = delete;
    CSingerTemplate& operator=(const CSingerTemplate&) = delete;

    // 0, or 7 for a null model: the previous model is deleted when owned, the new one taken.
    int SetPhonemeModel(CPhonemeModel* model, int owned);
    CPhonemeModel* GetPhonemeModel() const { return model_; }
    CModelSpace& GetModelSpace() { return *modelSpace_; }

    // out = the EpR model at position 0..1 between phoneme1 (at key1) and phoneme2 (at key2), with the
    // pitch moving from key1 to key2. 0, 7 without a phoneme model, 8 for a null frame. The flags and
    // the unnamed ints are not used yet.
    int GetArticulationFrame(CSmsFrame* out, float position, int phoneme1, float gain1, float residualGain1, float key1,
                             int phoneme2, float gain2, float residualGain2, float key2, int useGainFunction,
                             int useSlopeDepthFunction, int, int usePitchFunction, int);
    // 7 without a phoneme model, else the model space's interpolation at (x, y) (out's row-0 excitation
    // gain and stored pitch are its gain offset and key).
    int GetModelSpaceFrame(CSmsFrame* out, double x, double y, double key, int keepExcitation, int keepB);

private:
    CPhonemeModel* model_ = nullptr;
    int ownsModel_ = 0;
    std::unique_ptr<CModelSpace> modelSpace_;
    std::unique_ptr<CSmsFrame> a_, b_; // the two phonemes' frames of an articulation
};
