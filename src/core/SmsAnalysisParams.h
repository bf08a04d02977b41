// Every setting of one SMS analysis: 54 time-varying parameters held as envelopes, 31 scalars
// and 5 texts, each addressed by its id in the analysis keyword table (ParamKeywords.h).
// Every id is described once in the set's descriptor table (SmsAnalysisParams.cpp), which the
// accessors below and the parameter files read. A set owns its envelopes; the analyser and its
// stages read it by id.
#pragma once

#include <cstdint>
#include <string>

#include "core/Envelope.h"
#include "core/ParamSetSupport.h"

class CSmsAnalysisParams {
public:
    static constexpr int kEnvelopeCount = 54; // ids 0 .. 53
    static constexpr int kParamCount = 90;    // ids 0 .. 89
    static constexpr int kMaxTextLength = 249;
    using Descriptor = ParamDescriptor<CSmsAnalysisParams>;

    // The descriptor of an id, null above 89.
    static const Descriptor* GetDescriptor(unsigned id);

    // Time mode 3 and duration 0, then the defaults.
    CSmsAnalysisParams();
    CSmsAnalysisParams(const CSmsAnalysisParams&) = delete;
    CSmsAnalysisParams& operator=(const CSmsAnalysisParams&) = delete;

    // Every parameter back to its default; time mode and duration are kept. Returns 0.
    int SetDefaults();
    // Envelope ids add the point (time, value); scalar ids clamp and store the value. 0 when the
    // id was taken, 1 for a text id, an id above 89 or a NaN value or time (nothing stored).
    int SetParameter(unsigned id, float value, float time);
    // Envelope ids evaluate at the time, scalar ids give the stored value, others 1.0.
    float GetValue(unsigned id, float time) const;
    // 0 and the envelope of ids 0 .. 53 (owned by the set); 1 and null for others.
    int GetEnvelope(unsigned id, CEnvelope** out);
    int GetEnvelope(unsigned id, const CEnvelope** out) const;
    // 1 while envelope id holds only its defaults (and for ids above 53), 0 once a point was set.
    int IsUntouched(unsigned id) const;
    // Text ids: 0 and a copy of a non-empty text, 2 and out untouched for an empty one; 1 otherwise.
    int GetString(unsigned id, std::string* out) const;
    // 0 after storing the text; 1 (nothing changed) for an empty or null text, a text of 250
    // characters or more, or an id that is not a text id.
    int SetString(unsigned id, const char* text);

    // 1: every time counts as 0; 2: times in seconds are divided by the duration; 3: times as given.
    signed char TimeMode = 3;
    double Duration = 0.0; // seconds; 0 or below disables the division of mode 2

    // Scalars, read directly by the analyser.
    uint32_t AttributeFlags;
    float FrameRate; // always 44100 divided by a whole hop
    float BeginPos, EndPos;
    int ResAmpCorrec, DiskCache;
    int LowAmpThreshold, HighAmpThreshold;
    int CompressSines, CompressSpec;
    int DbPeakInterpolation, DbSineInterpolation, ParabolicSineInterpolation;
    int AttackReanalysis, nAttackReanalysisFrames;
    float AttackReanalysisLowPitchMargin, AttackReanalysisHighPitchMargin;
    int CalculateWaveformDecays;
    float ResWindowSize;
    int ResZeroPaddingFactor;
    unsigned char ResWindowType;
    int MelAnalysis, WindowsInFFT, KeepSineWindowInfo;
    unsigned char PitchMode;
    int TryToUseWindowTables, HoarsenessTemplate, SineUseResidualWindow, KeepSinePhaseAlignment;
    int RefinePeakWithPitchAdaptedWindow, RefinePitchWithHarmonics;

private:
    friend struct AnalysisParamTable;

    std::string InputSoundFile, OutputSineFile, OutputResFile, OutputSmsFile, OutputRegionFile;
    CEnvelope envelopes_[kEnvelopeCount];
};
