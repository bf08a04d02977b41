// Applies the time-varying parameters of a synthesis set to one SMS frame just before it is
// synthesised: pitch and level attributes, hybridisation with a second frame, spectral-shape
// filters and mappings, the rebuilding of sinusoids and residual from their compact forms,
// frequency and amplitude transformations, tremolo and vibrato. Every parameter is read at the
// frame's own time. The synthesiser embeds one and uses it from its one thread; the set is borrowed.
#pragma once

#include "smsmodel/SmsFrame.h"

class CSynthesisParams;

// The records of the hybridisation and of the rebuilding of compact forms, as the frame model names them.
using FrameMorphParams = SmsMorphParams;
using EnhanceParams = SmsHarmonicFill;
using ShapeExpCompParams = SmsShapeWarp;

class CFrameTransformer {
public:
    // sizeValue: the hop in samples (the synthesiser sets it after construction). Nyquist = half the
    // set's SamplingRate.
    CFrameTransformer(CSynthesisParams* params, int sizeValue);
    ~CFrameTransformer();

    // Transforms frame in place; override, when given, replaces the set for this call only. Returns 0.
    int Apply(CSmsFrame* frame, float nyquist, CSmsFrame* hybrid, CSynthesisParams* override);
    // Pitch, level and residual level offset of the frame as the attribute parameters say. Returns 0.
    int ApplyAttributes(CSmsFrame* frame);
    // Frequency and amplitude transformations of the current frame: 0, or 1 when the set cannot hand
    // out an envelope it needs (nothing further is done).
    int TransformAmplitudesAndFrequencies();
    // Tremolo and vibrato of the sinusoids and the residual, with the phases carried from frame to
    // frame. Returns 0.
    int ApplyModulations();

    void SetSize(int sizeValue) { size_ = sizeValue; }
    int GetSize() const { return size_; }
    float GetNyquist() const { return nyquist_; }
    // The record handed to the last hybridisation (without its enhance and expansion records, which
    // live for one call).
    const FrameMorphParams& GetMorphParams() const { return morph_; }
    float GetSineTremoloPhase() const { return sineTremoloPhase_; }
    float GetSineVibratoPhase() const { return sineVibratoPhase_; }
    float GetResidualTremoloPhase() const { return residualTremoloPhase_; }

private:
    // The parameter at the frame's time, through the set's time mapping.
    float At(unsigned id) const;
    int IntAt(unsigned id) const { return static_cast<int>(At(id)); }
    bool Changed(unsigned id) const;
    CEnvelope* Envelope(unsigned id) const;
    // The integer part of Type at time 0: 1 sinusoids, 2 residual, 4 waveform.
    int TypeBits() const;
    // The two weight curves of a morph, both null while both are unchanged.
    void MorphWeights(unsigned id1, unsigned id2, const CEnvelope** w1, const CEnvelope** w2) const;
    // Fills the record when Enhance at the frame's time is 1 or more; else null.
    const EnhanceParams* MakeEnhance(EnhanceParams* record) const;
    // Fills the record when the spectral-shape band mapping moves anything; else null.
    const ShapeExpCompParams* MakeExpansion(ShapeExpCompParams* record) const;
    // The power of a frame's partials in dB, measured on a copy in absolute form (converted with the
    // current morph record's arguments); -infinity without partials.
    double SinePowerDb(const CSmsFrame& frame);
    // Gives the morphed frame's partials the power that lies between the two sources' at the level
    // weight: the morph blends the level (the mean of the spectral envelope), and the partials that
    // the blended pitch lays under that envelope carry more or less power than either source had.
    void KeepMorphedPower(double powerA, double powerB);
    // The residual envelope becomes the sinusoid spectral shape flattened by its fitted line.
    void ResidualFromSineShape();
    // A dB filter added to a shape envelope (point list or samples).
    static void FilterShape(CEnvelope* shape, const CEnvelope* filter);
    // The smooth outline of the sampled residual envelope moves along the mapping, its detail stays.
    void MapResidualRange(float nyquist);
    // The weight curve of an amplitude scaling: none with bypass; one shape at weight 0 or 1; else a
    // blend made in `blend`.
    const CEnvelope* WeightCurve(bool bypass, unsigned weightId, unsigned shape1Id, unsigned shape2Id,
                                 CEnvelope* blend) const;

    CSynthesisParams* params_;
    int size_;
    float nyquist_;
    FrameMorphParams morph_;
    CSmsFrame* frame_ = nullptr;
    CSmsFrame* hybrid_ = nullptr;
    CSmsFrame powerWork_; // the absolute copy SinePowerDb measures
    float sineTremoloPhase_ = 0.0f;
    float sineVibratoPhase_ = 0.0f;
    float residualTremoloPhase_ = 0.0f;
};
