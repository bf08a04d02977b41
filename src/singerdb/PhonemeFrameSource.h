// What the model space asks of a phoneme model: the EpR frame of a phoneme at a key, whether a phoneme
// has a template in an EpR row, and the sample grid of the template track. The singer database's
// phoneme model implements it; users only borrow the object.
// Stand-in: CPhonemeModel, built in this library, replaces it; the model space then takes that class.
#pragma once

class CSmsFrame;

class CPhonemeFrameSource {
public:
    virtual ~CPhonemeFrameSource() = default;

    // Fills out's EpR rows 0 and 1 from the phoneme's templates at the key (a pitch, or a hoarseness for
    // unvoiced phonemes); with takeSlopeDepth or takeSlope 0 the rows keep the slope depths or slopes out
    // held before. Returns 0.
    virtual int GetFrame(CSmsFrame* out, int phoneme, float gainOffset, float residualGainOffset, float key,
                         int takeSlopeDepth, int takeSlope) = 0;
    // 1 when phoneme is 0..255 and has a template in the row (0 or 1), else 0.
    virtual int HasTemplate(int row, int phoneme) const = 0;
    // The Nyquist frequency (Hz) and frame period (s) of the template track: 0, or 4 when the model has
    // no template track (nothing is written then).
    virtual int GetTemplateTiming(float* nyquist, double* framePeriod) const = 0;
};
