/*
 * Describes the synthesis parameters in one constexpr table and uses it to reset, set, read and
 * copy a parameter set. Rows 0 to 230 configure the elements of envelopes_, while rows 231 to 264
 * reach a scalar or text member through a member pointer. The constructor applies the defaults, so
 * values can be read or changed from then on. Numeric access hands the rows and envelopes to
 * shared helpers, and text access first looks up the string field for the id. CopyTo duplicates a
 * set together with its time settings and the record of which envelopes were changed.
 */
#include "core/SynthesisParams.h"

#include <cstring>

#include "core/Phase.h"

namespace {

// Break points added to the defaults: the end point of a ramp from (0, 0) to (1, 1) or of a flat
// 0, and the band settings of the spectral time stretch.
constexpr float kIdentityRamp[] = {1, 1};
// One pair, x 1 and y 0, used by rows 103 and 104. Their default is also 0, so this end point
// keeps the curve level; any other y would turn the default into a slope.
constexpr float kFlatEnd[] = {1, 0};
// Sample values, not pairs. Rows 132, 133 and 134 each pass 4 as their last argument, so this
// array and the two below must keep four entries each. The values rise, and the last one, 22050,
// is the upper limit of row 132 and half the default SamplingRate of 44100.
constexpr float kBandCuts[] = {250, 600, 1500, 22050};
// Rows 132 to 134 add their curves with untouched false, where rows such as 30 and 103 pass true.
// A caller of IsUntouched should therefore not read these ids as proof that somebody set them.
constexpr float kBandWindowTypes[] = {1, 1, 1, 1};
// To change the number of bands, change the three arrays and the sample count in rows 132 to 134
// together.
constexpr float kBandWindowSizes[] = {4, 4, 4, 4};

} // namespace

// The Harmonizer4 family (158 .. 162) is left unconfigured: it reads 0 and ignores values.
struct SynthesisParamTable : ParamRows<CSynthesisParams> {
    using Set = CSynthesisParams;

    // clang-format off
    static constexpr Row kRows[Set::kParamCount] = {
        /*   0 */ Envelope("Type", IntegerStepEnvelope(0, 7, 7)),
        /*   1 */ Envelope("Amp", RealEnvelope(0, 5, 1)),
        /*   2 */ Envelope("AmpSine", RealEnvelope(0, 5, 1)),
        /*   3 */ Envelope("AmpSineWeightBypass", IntegerStepEnvelope(0, 1, 1)),
        /*   4 */ Envelope("AmpSineWeight", RealEnvelope(-10, 10, 0)),
        /*   5 */ Envelope("AmpSineWeightShape1", RealEnvelope(0, 5, 1).OnAxis(kOther)),
        /*   6 */ Envelope("AmpSineWeightShape2", RealEnvelope(0, 5, 0).OnAxis(kOther)),
        /*   7 */ Envelope("AmpSineOdd", RealEnvelope(0, 5, 1)),
        /*   8 */ Envelope("AmpSineEven", RealEnvelope(0, 5, 1)),
        /*   9 */ Envelope("AmpSpec", RealEnvelope(0, 5, 1)),
        /*  10 */ Envelope("AmpSpecWeightBypass", IntegerStepEnvelope(0, 1, 1)),
        /*  11 */ Envelope("AmpSpecWeight", RealEnvelope(-10, 10, 0)),
        /*  12 */ Envelope("AmpSpecWeightShape1", RealEnvelope(0, 5, 1).OnAxis(kOther)),
        /*  13 */ Envelope("AmpSpecWeightShape2", RealEnvelope(0, 5, 0).OnAxis(kOther)),
        /*  14 */ List("AmpSineList", SampleEnvelope(R, L, 0, 1000, 1, 400).OnAxis(kOther)),
        /*  15 */ Envelope("FreqSine", RealEnvelope(0, 5, 1)),
        /*  16 */ Envelope("FreqSineWeight", RealEnvelope(0, 5, 1).OnAxis(kOther)),
        /*  17 */ Envelope("FreqSineOdd", RealEnvelope(0, 5, 1)),
        /*  18 */ Envelope("FreqSineEven", RealEnvelope(0, 5, 1)),
        /*  19 */ Envelope("FreqSineStretch", RealEnvelope(-0.99f, 5, 0)),
        /*  20 */ Envelope("FreqSineShift", RealEnvelope(-10000, 10000, 0)),
        /*  21 */ List("FreqSineList", SampleEnvelope(R, L, -1000, 1000, 1, 400).OnAxis(kOther)),
        /*  22 */ Envelope("AmpSineModAmp", RealEnvelope(0, 100, 0)),
        /*  23 */ Envelope("AmpSineModFreq", RealEnvelope(0, 100, 0)),
        /*  24 */ Envelope("FreqSineModAmp", RealEnvelope(0, 100, 0)),
        /*  25 */ Envelope("FreqSineModFreq", RealEnvelope(0, 100, 0)),
        /*  26 */ Envelope("SpecModAmp", RealEnvelope(0, 100, 0)),
        /*  27 */ Envelope("SpecModFreq", RealEnvelope(0, 100, 0)),
        /*  28 */ Envelope("HybridizeEnv", IntegerStepEnvelope(0, 1, 1)),
        /*  29 */ Envelope("HybFrameAttTemporalIntp", IntegerStepEnvelope(0, 1, 1)),
        /*  30 */ Envelope("HybSynchronizeTime", RealEnvelope(0, 1, 0).OnAxis(kOtherWhenRead)
                                                 .WithCurve(kIdentityRamp, /*untouched=*/true)),
        /*  31 */ Envelope("HybSineAmp", RealEnvelope(0, 1, 0)),
        /*  32 */ Envelope("HybSineSpectralShape", RealEnvelope(0, 1, 1)),
        /*  33 */ Envelope("HybSineShapeWeight1", RealEnvelope(0, 1, 0).OnAxis(kOther)),
        /*  34 */ Envelope("HybSineShapeWeight2", RealEnvelope(0, 1, 1).OnAxis(kOther)),
        /*  35 */ Envelope("HybSinePitch", RealEnvelope(0, 1, 1)),
        /*  36 */ Envelope("HybSineFreq", RealEnvelope(0, 1, 1)),
        /*  37 */ Envelope("HybSpecAmp", RealEnvelope(0, 1, 0)),
        /*  38 */ Envelope("HybSpecSpectralShape", RealEnvelope(0, 1, 1)),
        /*  39 */ Envelope("HybSpecShapeWeight1", RealEnvelope(0, 1, 0).OnAxis(kOther)),
        /*  40 */ Envelope("HybSpecShapeWeight2", RealEnvelope(0, 1, 1).OnAxis(kOther)),
        /*  41 */ Envelope("HybSpecPhase", RealEnvelope(0, 1, 1)),
        /*  42 */ Envelope("HybWaveAmp", RealEnvelope(0, 1, 0)),
        /*  43 */ Envelope("HybWaveform", RealEnvelope(0, 1, 1)),
        /*  44 */ Envelope("AttSineUsePitch", IntegerStepEnvelope(0, 1, 0)),
        /*  45 */ Envelope("AttSinePitch", RealEnvelope(0, 20000, 0)),
        /*  46 */ Envelope("AttSinePitchShift", RealEnvelope(-20000, 20000, 0)),
        /*  47 */ Envelope("AttSinePitchTransposition", RealEnvelope(0, 100, 1)),
        /*  48 */ Envelope("AttSinePerfectHarmonic", RealEnvelope(0, 1, 0)),
        /*  49 */ Envelope("AttUseSineAmp", IntegerStepEnvelope(0, 1, 0)),
        /*  50 */ Envelope("AttSineAmp", RealEnvelope(-200, 0, -30)),
        /*  51 */ Envelope("AttSineAmpChange", RealEnvelope(-200, 200, 0)),
        /*  52 */ Envelope("AttUseSpecAmp", IntegerStepEnvelope(0, 1, 0)),
        /*  53 */ Envelope("AttSpecAmp", RealEnvelope(-200, 0, -30)),
        /*  54 */ Envelope("AttSpecAmpChange", RealEnvelope(-200, 200, 0)),
        /*  55 */ Envelope("AttWaveAmp", RealEnvelope(0, 5, 1)),
        /*  56 */ Envelope("AttSineShapeShift", RealEnvelope(-20000, 20000, 0)),
        /*  57 */ Envelope("AttSineShapeShiftWithPitch", RealEnvelope(-20000, 20000, 0)),
        /*  58 */ Envelope("AttSineShapeExpCompOldCenter", RealEnvelope(0, 22050, 11025)),
        /*  59 */ Envelope("AttSineShapeExpCompOldRange", RealEnvelope(0, 22050, 22050)),
        /*  60 */ Envelope("AttSineShapeExpCompNewCenter", RealEnvelope(0, 22050, 11025)),
        /*  61 */ Envelope("AttSineShapeExpCompNewRange", RealEnvelope(0, 22050, 22050)),
        /*  62 */ Envelope("AttSineShapeExpCompRangeMapping", RealEnvelope(0, 1, 0).OnAxis(kOther)
                                                              .WithCurve(kIdentityRamp, /*untouched=*/true)),
        /*  63 */ Envelope("AttSineShapeExpCompMoveDown", IntegerStepEnvelope(0, 1, 0)),
        /*  64 */ Envelope("AttSineShapeExpCompMoveUp", IntegerStepEnvelope(0, 1, 0)),
        /*  65 */ Envelope("IncorporateSineSpectralShapeNearestPoint", IntegerStepEnvelope(0, 1, 0)),
        /*  66 */ Envelope("Enhance", IntegerStepEnvelope(0, 2000, 0)),
        /*  67 */ Envelope("EnhanceSlope", RealEnvelope(-2000, 2000, 0)),
        /*  68 */ Envelope("EnhanceUpGain", RealEnvelope(-200, 200, 0)),
        /*  69 */ Envelope("ResCombFilter", IntegerStepEnvelope(0, 1, 0)),
        /*  70 */ Envelope("ResCombFilterDelayCont", RealEnvelope(0, 1, 0.5f)),
        /*  71 */ Envelope("ResWaveFIR", IntegerStepEnvelope(0, 1, 0)),
        /*  72 */ Envelope("HybTiltCorrection", IntegerStepEnvelope(0, 1, 0)),
        /*  73 */ Envelope("HybOctaveCorrection", IntegerStepEnvelope(0, 2, 0)),
        /*  74 */ Envelope("Hoarseness", RealEnvelope(-50, 0, 0)),
        /*  75 */ Envelope("PhaseAlign", IntegerStepEnvelope(0, 1, 1)),
        /*  76 */ Envelope("PhaseAlignUseAnalysis", IntegerStepEnvelope(0, 2, 1)),
        /*  77 */ Envelope("PhaseAlignRandomDeviation", RealEnvelope(0, kTwoPi, kPi / 4)),
        /*  78 */ Envelope("PhaseAlignOnlyPeriodBegin", RealEnvelope(0, 1, 0)),
        /*  79 */ Envelope("PhaseAlignFrequencyPhaseChange", RealEnvelope(0, 22050, 2000)),
        /*  80 */ Envelope("PhaseAlignLeft", IntegerStepEnvelope(0, 1, 1)),
        /*  81 */ Envelope("PhaseAlignLeftPhase", RealEnvelope(0, kTwoPi, kPi)),
        /*  82 */ Envelope("PhaseAlignRight", IntegerStepEnvelope(0, 1, 1)),
        /*  83 */ Envelope("PhaseAlignRightPhase", RealEnvelope(0, kTwoPi, 0)),
        /*  84 */ Envelope("PhaseAlignRightDeviationFactor", RealEnvelope(0, 10, 0.5f)),
        /*  85 */ Envelope("QuantizeTimeToFrame", IntegerStepEnvelope(0, 1, 1)),
        /*  86 */ Envelope("HybridizeOnlyPitchRegions", IntegerStepEnvelope(0, 1, 0)),
        /*  87 */ Envelope("Harmonizer1", IntegerStepEnvelope(0, 1, 0)),
        /*  88 */ Envelope("Harmonizer1Amp", RealEnvelope(0, 100, 1)),
        /*  89 */ Envelope("Harmonizer1PitchTransposition", RealEnvelope(0, 100, 1)),
        /*  90 */ Envelope("Harmonizer1PhaseAlign", IntegerStepEnvelope(0, 1, 1)),
        /*  91 */ Envelope("Harmonizer1PhaseAlignUseAnalysis", IntegerStepEnvelope(0, 1, 1)),
        /*  92 */ Envelope("Harmonizer2", IntegerStepEnvelope(0, 1, 0)),
        /*  93 */ Envelope("Harmonizer2Amp", RealEnvelope(0, 100, 1)),
        /*  94 */ Envelope("Harmonizer2PitchTransposition", RealEnvelope(0, 100, 1)),
        /*  95 */ Envelope("Harmonizer2PhaseAlign", IntegerStepEnvelope(0, 1, 1)),
        /*  96 */ Envelope("Harmonizer2PhaseAlignUseAnalysis", IntegerStepEnvelope(0, 1, 1)),
        /*  97 */ Envelope("Harmonizer3", IntegerStepEnvelope(0, 1, 0)),
        /*  98 */ Envelope("Harmonizer3Amp", RealEnvelope(0, 100, 1)),
        /*  99 */ Envelope("Harmonizer3PitchTransposition", RealEnvelope(0, 100, 1)),
        /* 100 */ Envelope("Harmonizer3PhaseAlign", IntegerStepEnvelope(0, 1, 1)),
        /* 101 */ Envelope("Harmonizer3PhaseAlignUseAnalysis", IntegerStepEnvelope(0, 1, 1)),
        /* 102 */ Envelope("ResMode", IntegerStepEnvelope(0, 1, 0)),
        /* 103 */ Envelope("DbSineShapeFilter", RealEnvelope(-100, 50, 0).WithCurve(kFlatEnd, /*untouched=*/true)),
        /* 104 */ Envelope("DbSpecShapeFilter", RealEnvelope(-100, 50, 0).WithCurve(kFlatEnd, /*untouched=*/true)),
        /* 105 */ Envelope("VibratoWeight", RealEnvelope(0, 10, 1)),
        /* 106 */ Envelope("IRWetLevel", RealEnvelope(0, 100, 1)),
        /* 107 */ Envelope("IRDryLevel", RealEnvelope(0, 100, 1)),
        /* 108 */ Envelope("TimeStretch", RealEnvelope(0.0001f, 1000, 1)),
        /* 109 */ Envelope("TimeStretchSpecFollowPeaks", IntegerStepEnvelope(0, 1, 1)),
        /* 110 */ Envelope("TimeStretchSpecPeakThreshold", RealEnvelope(-200, 0, -100)),
        /* 111 */ Envelope("TimeStretchSpecPeakFreqCut", RealEnvelope(0, 22050, 22050)),
        /* 112 */ Envelope("TimeStretchSpecPeakKeepRightOriginalPhase", IntegerStepEnvelope(0, 1, 1)),
        /* 113 */ Envelope("TimeStretchSpecTakeOriginalPhaseEachnFrames", RealEnvelope(0, 10000, 0)),
        /* 114 */ Envelope("TimeStretchSpecPeakDetectionWidth", PointEnvelope(I, L, 0, 1000, 2)),
        /* 115 */ Envelope("TimeStretchSpecPeakContinuationDeviation", RealEnvelope(0, 100, 40)),
        /* 116 */ Envelope("TimeStretchSpecKeepAttacks", IntegerStepEnvelope(0, 1, 1)),
        /* 117 */ Envelope("TimeStretchSpecAttackKeepPhase", IntegerStepEnvelope(0, 1, 1)),
        /* 118 */ Envelope("TimeStretchSpecKeepReleases", IntegerStepEnvelope(0, 1, 0)),
        /* 119 */ Envelope("TimeStretchSpecReleaseKeepPhase", IntegerStepEnvelope(0, 1, 1)),
        /* 120 */ Envelope("TimeStretchSpecDifferentialPhaseIntp", IntegerStepEnvelope(0, 1, 0)),
        /* 121 */ Envelope("TimeStretchSpecKeepPhaseFrequencyCut", PointEnvelope(R, T, 0, 22050, 2500)),
        /* 122 */ Envelope("TimeStretchSpecKeepPhaseContinueMaxPhase", IntegerStepEnvelope(0, 1, 0)),
        /* 123 */ Envelope("TimeStretchSpecPeakConflictSolve", IntegerStepEnvelope(0, 1, 1)),
        /* 124 */ Envelope("TimeStretchSpecDifferentialPhaseQuantize", IntegerStepEnvelope(0, 1, 1)),
        /* 125 */ Envelope("TimeStretchSpecKeepPhaseContinueStablePeaks", IntegerStepEnvelope(0, 1, 1)),
        /* 126 */ Envelope("TimeStretchSpecUseFirstPeakPhaseAtLowFreq", IntegerStepEnvelope(0, 1, 0)),
        /* 127 */ Envelope("TimeStretchSpecKeepPhaseMaxPhaseDiffForStablePeak", RealEnvelope(0, kPi, kPi / 3)),
        /* 128 */ Envelope("TimeStretchSpecKeepPhaseMaxAmpDeltaForStablePeak", RealEnvelope(0, 100, 4)),
        /* 129 */ Envelope("TimeStretchSpecKeepPhaseMinAmpDeltaForStablePeak", RealEnvelope(-100, 0, -5)),
        /* 130 */ Envelope("TimeStretchSpecKeepPhaseMaxFreqDiffForStablePeak", RealEnvelope(0, 22050, 20)),
        /* 131 */ Envelope("TimeStretchSpecFollowPeakLowestFreq", RealEnvelope(0, 22050, 0)),
        /* 132 */ Envelope("TimeStretchSpecBandCut", SampleEnvelope(R, L, 0, 22050, 0, 4)
                                                     .WithCurve(kBandCuts, /*untouched=*/false)),
        /* 133 */ Envelope("TimeStretchSpecBandWindowType", SampleEnvelope(R, L, 0, 22050, 0, 4)
                                                            .WithCurve(kBandWindowTypes, /*untouched=*/false)),
        /* 134 */ Envelope("TimeStretchSpecBandWindowSize", SampleEnvelope(R, L, 0, 22050, 0, 4)
                                                            .WithCurve(kBandWindowSizes, /*untouched=*/false)),
        /* 135 */ Envelope("EpREGainChange", RealEnvelope(-200, 200, 0)),
        /* 136 */ Envelope("EpRESlopeChange", RealEnvelope(-1, 1, 0)),
        /* 137 */ Envelope("EpRResonanceFreqChange", RealEnvelope(0, 100, 1)),
        /* 138 */ Envelope("EpRResonanceBwChange", RealEnvelope(0, 100, 1)),
        /* 139 */ Envelope("EpRPitchChange", RealEnvelope(0, 100, 1)),
        /* 140 */ Envelope("EpRArticulationDuration", RealEnvelope(0, 100, 0.14f)),
        /* 141 */ Envelope("EpRVibratoRateChange", RealEnvelope(0, 100, 1)),
        /* 142 */ Envelope("EpRVibratoDepthChange", RealEnvelope(0, 100, 1)),
        /* 143 */ Envelope("AttSpecShapeExpCompRangeMapping", RealEnvelope(0, 1, 0)
                                                              .WithCurve(kIdentityRamp, /*untouched=*/true)),
        /* 144 */ Envelope("AttSpecPitchTransposition", RealEnvelope(-100, 100, 0)),
        /* 145 */ Envelope("AttSpecPitchTranspositionKeepTimbre", IntegerStepEnvelope(0, 1, 1)),
        /* 146 */ Envelope("HLNVibratoRemove", IntegerStepEnvelope(0, 1, 0)),
        /* 147 */ Envelope("HLNVibratoAdd", IntegerStepEnvelope(0, 1, 0)),
        /* 148 */ Envelope("HLNVibratoDepth", RealEnvelope(0, 1, 0.04f)),
        /* 149 */ Envelope("HLNVibratoFreq", RealEnvelope(0, 20, 0.49f)),
        /* 150 */ Envelope("HLNVibratoTremolo", RealEnvelope(0, 4, 1.6f)),
        /* 151 */ Envelope("HLNOutLevel", RealEnvelope(0, 20, 1)),
        /* 152 */ Envelope("HLNLeadLevel", RealEnvelope(0, 20, 1)),
        /* 153 */ Envelope("HLNHoarseness", RealEnvelope(0, 1, 0)),
        /* 154 */ Envelope("HLNHoarsenessByAmplitude", IntegerStepEnvelope(0, 1, 1)),
        /* 155 */ Envelope("HLNWhisper", RealEnvelope(0, 1, 0)),
        /* 156 */ Envelope("HLNRobotizer", RealEnvelope(0, 1, 0)),
        /* 157 */ Envelope("HLNBreathiness", RealEnvelope(0, 1, 0)),
        /* 158 */ Envelope("Harmonizer4", ParamEnvelopeConfig{}),
        /* 159 */ Envelope("Harmonizer4Amp", ParamEnvelopeConfig{}),
        /* 160 */ Envelope("Harmonizer4PitchTransposition", ParamEnvelopeConfig{}),
        /* 161 */ Envelope("Harmonizer4PhaseAlign", ParamEnvelopeConfig{}),
        /* 162 */ Envelope("Harmonizer4PhaseAlignUseAnalysis", ParamEnvelopeConfig{}),
        /* 163 */ Envelope("HLNNasality", RealEnvelope(0, 1, 0)),
        /* 164 */ Envelope("HLNPitchQuantize", RealEnvelope(0, 1, 0)),
        /* 165 */ Envelope("HLNMorph", RealEnvelope(0, 1, 0)),
        /* 166 */ Envelope("HLNSynthUnvoiced", RealEnvelope(0, 1, 1)),
        /* 167 */ Envelope("HLNKey", IntegerStepEnvelope(0, 11, 0)),
        /* 168 */ Envelope("HLNChord", IntegerStepEnvelope(0, 20, 0)),
        /* 169 */ Envelope("HLNChordMode", IntegerStepEnvelope(0, 1, 0)),
        /* 170 */ Envelope("HLNLoadMorphFles", IntegerStepEnvelope(0, 1, 1)),
        /* 171 */ Envelope("HLNHarmSideLobeSuppr", RealEnvelope(-100, 0, 0)),
        /* 172 */ Envelope("HLNFormantTransform_Shift", RealEnvelope(-1, 1, 0)),
        /* 173 */ Envelope("HLNFormantTransform_LowCutOff", RealEnvelope(0, 22050, 0)),
        /* 174 */ Envelope("HLNFormantTransform_HighCutOff", RealEnvelope(0, 22050, 6850)),
        /* 175 */ Envelope("HLNGrowl", RealEnvelope(0, 1, 0)),
        /* 176 */ Envelope("HLNCreaky", RealEnvelope(0, 1, 0)),
        /* 177 */ Envelope("HLNRoughness", RealEnvelope(0, 1, 0)),
        /* 178 */ Envelope("HLNElasticPitch", RealEnvelope(0, 1, 0)),
        /* 179 */ Envelope("HLNExcitation", RealEnvelope(0, 1, 0)),
        /* 180 */ Envelope("HLNSweetness", RealEnvelope(0, 1, 0)),
        /* 181 */ Envelope("HLNLeadVoice", IntegerStepEnvelope(0, 1, 0)),
        /* 182 */ Envelope("HLNLeadVoice_PitchTransposition", RealEnvelope(0.1f, 128, 1)),
        /* 183 */ Envelope("HLNLeadVoice_Gain", RealEnvelope(0, 10, 1)),
        /* 184 */ Envelope("HLNLeadVoice_Delay", RealEnvelope(0, 0.5f, 0.5f)),
        /* 185 */ Envelope("HLNLeadVoice_TimbreMapping", RealEnvelope(0, 1, 0)
                                                         .WithCurve(kIdentityRamp, /*untouched=*/false)),
        /* 186 */ Envelope("HLNLeadVoice_Panning", RealEnvelope(0, 1, 0.5f)),
        /* 187 */ Envelope("HLNLeadVoice_Morph", RealEnvelope(0, 1, 0)),
        /* 188 */ Envelope("HLNLeadVoice_MorphInstrument", IntegerStepEnvelope(0, 2, 0)),
        /* 189 */ Envelope("HLNLeadVoice_Note", IntegerStepEnvelope(0, 127, 0)),
        /* 190 */ Envelope("HLNLeadVoice_Loudness", RealEnvelope(0, 1, 1)),
        /* 191 */ Envelope("HLNVoice1", IntegerStepEnvelope(0, 1, 0)),
        /* 192 */ Envelope("HLNVoice1_PitchTransposition", RealEnvelope(0.1f, 10, 1)),
        /* 193 */ Envelope("HLNVoice1_Gain", RealEnvelope(0, 10, 1)),
        /* 194 */ Envelope("HLNVoice1_Delay", RealEnvelope(0, 0.5f, 0.5f)),
        /* 195 */ Envelope("HLNVoice1_TimbreMapping", RealEnvelope(0, 1, 0)
                                                      .WithCurve(kIdentityRamp, /*untouched=*/false)),
        /* 196 */ Envelope("HLNVoice1_Panning", RealEnvelope(0, 1, 0.5f)),
        /* 197 */ Envelope("HLNVoice1_Morph", RealEnvelope(0, 1, 0)),
        /* 198 */ Envelope("HLNVoice1_MorphInstrument", IntegerStepEnvelope(0, 2, 0)),
        /* 199 */ Envelope("HLNVoice1_Note", IntegerStepEnvelope(-1, 127, 0)),
        /* 200 */ Envelope("HLNVoice1_Loudness", RealEnvelope(0, 1, 1)),
        /* 201 */ Envelope("HLNVoice2", IntegerStepEnvelope(0, 1, 0)),
        /* 202 */ Envelope("HLNVoice2_PitchTransposition", RealEnvelope(0.1f, 10, 1)),
        /* 203 */ Envelope("HLNVoice2_Gain", RealEnvelope(0, 10, 1)),
        /* 204 */ Envelope("HLNVoice2_Delay", RealEnvelope(0, 0.5f, 0.5f)),
        /* 205 */ Envelope("HLNVoice2_TimbreMapping", RealEnvelope(0, 1, 0)
                                                      .WithCurve(kIdentityRamp, /*untouched=*/false)),
        /* 206 */ Envelope("HLNVoice2_Panning", RealEnvelope(0, 1, 0.5f)),
        /* 207 */ Envelope("HLNVoice2_Morph", RealEnvelope(0, 1, 0)),
        /* 208 */ Envelope("HLNVoice2_MorphInstrument", IntegerStepEnvelope(0, 2, 0)),
        /* 209 */ Envelope("HLNVoice2_Note", IntegerStepEnvelope(-1, 127, 0)),
        /* 210 */ Envelope("HLNVoice2_Loudness", RealEnvelope(0, 1, 1)),
        /* 211 */ Envelope("HLNVoice3", IntegerStepEnvelope(0, 1, 0)),
        /* 212 */ Envelope("HLNVoice3_PitchTransposition", RealEnvelope(0.1f, 10, 1)),
        /* 213 */ Envelope("HLNVoice3_Gain", RealEnvelope(0, 10, 1)),
        /* 214 */ Envelope("HLNVoice3_Delay", RealEnvelope(0, 0.5f, 0.5f)),
        /* 215 */ Envelope("HLNVoice3_TimbreMapping", RealEnvelope(0, 1, 0)
                                                      .WithCurve(kIdentityRamp, /*untouched=*/false)),
        /* 216 */ Envelope("HLNVoice3_Panning", RealEnvelope(0, 1, 0.5f)),
        /* 217 */ Envelope("HLNVoice3_Morph", RealEnvelope(0, 1, 0)),
        /* 218 */ Envelope("HLNVoice3_MorphInstrument", IntegerStepEnvelope(0, 2, 0)),
        /* 219 */ Envelope("HLNVoice3_Note", IntegerStepEnvelope(-1, 127, 0)),
        /* 220 */ Envelope("HLNVoice3_Loudness", RealEnvelope(0, 1, 1)),
        /* 221 */ Envelope("HLNVoice4", IntegerStepEnvelope(0, 1, 0)),
        /* 222 */ Envelope("HLNVoice4_PitchTransposition", RealEnvelope(0.1f, 10, 1)),
        /* 223 */ Envelope("HLNVoice4_Gain", RealEnvelope(0, 10, 1)),
        /* 224 */ Envelope("HLNVoice4_Delay", RealEnvelope(0, 0.5f, 0.5f)),
        /* 225 */ Envelope("HLNVoice4_TimbreMapping", RealEnvelope(0, 1, 0)
                                                      .WithCurve(kIdentityRamp, /*untouched=*/false)),
        /* 226 */ Envelope("HLNVoice4_Panning", RealEnvelope(0, 1, 0.5f)),
        /* 227 */ Envelope("HLNVoice4_Morph", RealEnvelope(0, 1, 0)),
        /* 228 */ Envelope("HLNVoice4_MorphInstrument", IntegerStepEnvelope(0, 2, 0)),
        /* 229 */ Envelope("HLNVoice4_Note", IntegerStepEnvelope(-1, 127, 0)),
        /* 230 */ Envelope("HLNVoice4_Loudness", RealEnvelope(0, 1, 1)),
        /* 231 */ Text("OutputSoundFile", &Set::OutputSoundFile),
        /* 232 */ Scalar("SamplingRate", &Set::SamplingRate, kClamp, 1, 44100, 44100),
        /* 233 */ Scalar("BeginEventTime", &Set::BeginEventTime, kClamp, 0, 100, 0),
        /* 234 */ Scalar("BeginSelectionTime", &Set::BeginSelectionTime, kClamp, 0, 10000, 0),
        /* 235 */ Scalar("EndSelectionTime", &Set::EndSelectionTime, kClamp, 0, 10000, 1000),
        /* 236 */ Scalar("HybBeginSelectionTime", &Set::HybBeginSelectionTime, kClamp, 0, 100, 0),
        /* 237 */ Scalar("HybEndSelectionTime", &Set::HybEndSelectionTime, kClamp, 0, 10000, 1000),
        /* 238 */ Switch("SameSpectralEnv", &Set::SameSpectralEnv, 0),
        /* 239 */ Text("InputSmsFile", &Set::InputSmsFile),
        /* 240 */ Text("InputSmsHybridFile", &Set::InputSmsHybridFile),
        /* 241 */ Switch("Hybridize", &Set::Hybridize, 0),
        /* 242 */ Switch("Mix", &Set::Mix, 0),
        /* 243 */ Scalar("WindowType", &Set::WindowType, kClamp, 0, 12, 11),
        /* 244 */ Scalar("WindowSize", &Set::WindowSize, kClamp, 1, 64, 2),
        /* 245 */ Scalar("FrameSize", &Set::FrameSize, ParamRule::kPowerOfTwo, 4, 65536, 512),
        /* 246 */ Scalar("Overlap", &Set::Overlap, kClamp, 0, 50, 50),
        /* 247 */ Switch("DiskCache", &Set::DiskCache, 1),
        // A signed byte: values above 127 are kept at 127 rather than wrapping negative.
        /* 248 */ Scalar("SynthesisOutput", &Set::SynthesisOutput, kClamp, 0, 127, 1),
        /* 249 */ Scalar("SynAttributeFlags", &Set::SynAttributeFlags, ParamRule::kFlags, 0, 0, 193),
        /* 250 */ Switch("NoUnvoicedTimeStretching", &Set::NoUnvoicedTimeStretching, 0),
        /* 251 */ Text("OutputSmsFile", &Set::OutputSmsFile),
        /* 252 */ Switch("ImpulseResponse", &Set::ImpulseResponse, 0),
        /* 253 */ Text("ImpulseResponseFile", &Set::ImpulseResponseFile),
        /* 254 */ Switch("AlignmentPhUBeginTimeSynchronization", &Set::AlignmentPhUBeginTimeSynchronization, 1),
        /* 255 */ Switch("AlignmentPhUDurationSynchronization", &Set::AlignmentPhUDurationSynchronization, 1),
        /* 256 */ Switch("AlignmentUseRules", &Set::AlignmentUseRules, 1),
        /* 257 */ Text("LoopSmsFile", &Set::LoopSmsFile),
        /* 258 */ Scalar("LoopSmsFileBeginTime", &Set::LoopSmsFileBeginTime, kClamp, 0, INFINITY, 0),
        /* 259 */ Scalar("LoopSmsFileEndTime", &Set::LoopSmsFileEndTime, kClamp, 0, INFINITY, 0),
        /* 260 */ Text("TemplateSmsFile", &Set::TemplateSmsFile),
        /* 261 */ Switch("SPPSynthesis", &Set::SPPSynthesis, 0),
        /* 262 */ Switch("PulseSynthesis", &Set::PulseSynthesis, 0),
        /* 263 */ Switch("ChoirTemplateSynthesis", &Set::ChoirTemplateSynthesis, 0),
        /* 264 */ Switch("StereoSynthesis", &Set::StereoSynthesis, 0),
    };
    // clang-format on
    static_assert(IsCompleteParamTable(kRows, Set::kEnvelopeCount));
};

namespace {

// A reference to the table, not a second copy of its rows. The methods below index it by id, so
// inserting a row in the middle shifts the id of each later parameter, and with it the envelope
// that id refers to.
constexpr auto& kRows = SynthesisParamTable::kRows;
// The keywords come from the names in the rows, so renaming a row also changes the keyword
// exported below. The object is constexpr at namespace scope, which keeps its arrays alive for the
// whole run.
constexpr ParamKeywordTable<CSynthesisParams, CSynthesisParams::kParamCount> kKeywordTable(kRows);
// A new parameter needs its row, kParamCount and kSynthesisKeywordCount changed together. This
// check stops the build when the two counts differ, so that code looping over the exported
// keywords cannot run with a count that disagrees with the class.
static_assert(CSynthesisParams::kParamCount == kSynthesisKeywordCount);

} // namespace

// The exported pointer begins at the second element: SynthesisKeywords[0] is keywords[1], and
// keywords[0] is reached as SynthesisKeywords[-1]. The pointer carries no length, so a loop over
// it has to take its limit from kSynthesisKeywordCount.
const char* const* const SynthesisKeywords = kKeywordTable.keywords + 1;
// Taken from the start of its array, without the shift used for the keywords. The same index in
// the two exported pointers therefore lands on different element numbers of the underlying arrays,
// so a change to the layout of one needs a look at the other.
const char* const SynthesisKeywordTypes = kKeywordTable.types;

// One comparison covers both ends of the range, because id is unsigned and a negative argument
// turns into a very large number. Id 264 gives the last row and 265 gives null. The result belongs
// to the static table: callers must not free it, and may keep it after the set is gone. It holds
// what the table says about a parameter, not the value this set currently has.
const CSynthesisParams::Descriptor* CSynthesisParams::GetDescriptor(unsigned id)
{
    return id < kParamCount ? &kRows[id] : nullptr;
}

// Uses the same reset that callers can ask for later, so a new set and a reset one agree on what
// the table describes. TimeMode and Duration lie outside the table and are not assigned here.
CSynthesisParams::CSynthesisParams()
{
    SetDefaults();
}

// Runs in three steps: scalars and texts, then clearing the envelopes, then configuring them from
// their rows. TimeMode and Duration are left as they are. Pointers handed out by GetEnvelope keep
// referring to the same elements, but their holders will find the contents replaced by defaults.
int CSynthesisParams::SetDefaults()
{
    // Receives the whole table, envelope rows included, and writes the members that the scalar and
    // text rows point to. WindowSize goes back to 2, for example, FrameSize to 512 and Overlap to
    // 50.
    ResetParamScalarsAndTexts(*this, kRows);
    // Clearing has to come before configuring, or it would undo the defaults just laid down. The
    // loop also covers the envelopes of rows 158 to 162, whose configuration is empty and so
    // brings no values of its own to put in place of earlier ones.
    for (CEnvelope& envelope : envelopes_)
        envelope.Clear(1);
    // Row and envelope share the id as index. Id 77, for instance, takes the range 0 to two pi and
    // the default pi / 4, about 0.785. The loop ends at kEnvelopeCount because row 231, the first
    // text, has no element in envelopes_.
    for (int id = 0; id < kEnvelopeCount; ++id)
        ConfigureParamEnvelope(envelopes_[id], kRows[id].envelope);
    return 0;
}

// The row found for the id decides what becomes of the value: an envelope takes it as a point at
// the given time, while a scalar keeps just one value and follows the rule in its row.
// SamplingRate is clamped to 1 to 44100, so 48000 is stored as 44100. FrameSize follows the
// power-of-two rule between 4 and 65536 instead of a plain clamp. Time is a double here, where the
// analysis set takes a float.
int CSynthesisParams::SetParameter(unsigned id, float value, double time)
{
    return SetTableParameter(*this, kRows, envelopes_, id, value, time);
}

// The result is returned as a double, which holds any 32-bit whole number exactly, so a flag word
// such as SynAttributeFlags loses no bits on the way out. The analysis set narrows the same
// helper's result to float. Time matters for envelope ids; a scalar has one value for all times.
double CSynthesisParams::GetValue(unsigned id, double time) const
{
    return GetTableValue(*this, kRows, envelopes_, id, time);
}

// Passes the element count along with the array, so that the helper can refuse ids that have no
// envelope. The caller receives the set's own envelope, not a copy: edits made through it change
// this set directly, without going through SetParameter. The pointer must not be deleted, nor used
// once the set has been destroyed.
int CSynthesisParams::GetEnvelope(unsigned id, CEnvelope** out)
{
    return GetParamEnvelope(envelopes_, kEnvelopeCount, id, out);
}

// The same lookup with the same limit, for callers that only read. The type of out selects this
// overload, so code holding a set it may change can still ask for a read-only envelope by passing
// a pointer to const.
int CSynthesisParams::GetEnvelope(unsigned id, const CEnvelope** out) const
{
    return GetParamEnvelope(envelopes_, kEnvelopeCount, id, out);
}

// The limit is checked first because id is used directly as an array index. Scalar and text ids
// give a fixed 1, so this cannot tell whether, say, WindowSize (244) was changed. For envelope ids
// the answer comes from the envelope itself, and CopyTo carries that state over to the copy.
int CSynthesisParams::IsUntouched(unsigned id) const
{
    return id < kEnvelopeCount ? IsParamEnvelopeUntouched(envelopes_[id]) : 1;
}

// The id is first turned into the string member of its row, and GetParamText then does the copying
// and picks the return code. An id without a text produces a null field, which is passed on for
// that helper to refuse. The caller's string is its own, so a later SetString does not alter it.
int CSynthesisParams::GetString(unsigned id, std::string* out) const
{
    return GetParamText(FindParamText(*this, kRows, id), out);
}

// Unlike the version in the analysis set, this one accepts an empty text, which is how a caller
// clears a field such as InputSmsHybridFile. Both refusals come before the assignment, so a return
// of 1 leaves the old text in place. The characters are copied into the member, and the caller may
// release its buffer afterwards.
int CSynthesisParams::SetString(unsigned id, const char* text)
{
    // The null test must stay first, because strlen may not be given a null pointer. A text of
    // exactly kMaxTextLength characters passes and one more is refused; the terminating zero is
    // not counted.
    if (!text || std::strlen(text) > kMaxTextLength)
        return 1;
    std::string* field = FindParamText(*this, kRows, id);
    // Reached with null for ids that are not texts: 231, OutputSoundFile, has a field to write,
    // while 232, SamplingRate, is a number and is refused.
    if (!field)
        return 1;
    *field = text;
    return 0;
}

// Overwrites an existing, constructed set with the contents of this one; the source is only read.
// The result is 0 on each path, including a null dst, so the caller cannot learn from it whether
// anything was copied.
int CSynthesisParams::CopyTo(CSynthesisParams* dst) const
{
    // Copying a set onto itself would read and write the same envelopes at once and gain nothing,
    // so it counts as done, as does a null target.
    if (!dst || dst == this)
        return 0;
    // TimeMode and Duration have no row, so the table-driven copy below does not reach them. Left
    // out, the copy would keep its old time settings next to the new envelopes. A member added to
    // the class without a row needs its own line here as well.
    dst->TimeMode = TimeMode;
    dst->Duration = Duration;
    // Goes through the member pointers in the rows, so a new Scalar, Switch or Text row is copied
    // without a change to this method.
    CopyParamScalarsAndTexts(*this, *dst, kRows);
    // Source and target use the same table, so equal ids mean the same parameter and the envelopes
    // can be paired by index.
    for (int id = 0; id < kEnvelopeCount; ++id) {
        // The order of the two calls matters. If the flag were set first, the copy would turn it
        // back to untouched, and IsUntouched on the target would answer 1 for a parameter such as
        // Amp that had been changed in the source.
        envelopes_[id].CopyTo(&dst->envelopes_[id]);
        // The envelope copy starts untouched; the set's copy keeps what was changed.
        dst->envelopes_[id].SetUntouched(envelopes_[id].IsUntouched());
    }
    return 0;
}
