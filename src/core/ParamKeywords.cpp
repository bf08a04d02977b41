#include "core/ParamKeywords.h"

#include <array>
#include <iterator>

namespace {

const char kEncryptionStart[] = "ENCRYPTION_START";
const char kEncryptionEnd[] = "ENCRYPTION_END";

// clang-format off
const char* const kAnalysisTable[] = {
    kEncryptionStart,
    /*   0 */ "SineModel", "WinType", "HighestFreq", "MagThreshold", "nSines", "KeepSinePhases", "MinLengthSines",
    /*   7 */ "MaxDropOut", "PartialTrackMode", "PeakContribution", "ResolveGuide", "WindowSizeHarm", "LowestPitch",
    /*  13 */ "DefaultPitch", "HighestPitch", "MaxPitchError", "MaxNewPitchError", "PitchContribution",
    /*  18 */ "HarmonicCorrection", "HarmonicCorrectionSize", "PitchDetection", "KeepSineFreqDeviations",
    /*  22 */ "MaxFreqEnergyForHarmonic", "ConsonantZeroCrossing", "SilenceZeroCrossing", "SilenceEnergy",
    /*  26 */ "MaxHarmonicAmplitudeOscillation", "MaxHarmonicAmplitudeVariation", "UseHarmonicHighLowEnergyRatio",
    /*  29 */ "WindowTypeHarm", "HarmonicErrorConstants", "HarmonicErrorContributions", "HarmonicPeaksToWeightError",
    /*  33 */ "HarmonicFreqDeviation", "HarmonicFreqDeviationSlope", "HarmonicStretchFactor",
    /*  36 */ "PeakFrequencyCorrectionFactor", "FindPhaseAlignment", "WindowSizeInh", "LowestFreq",
    /*  40 */ "InhFreqDeviation", "InhFreqDeviationSlope", "ResModel", "ResCoef", "MinimumResidualToSineDistance",
    /*  45 */ "ResSubstractMode", "ResSubstractOffset", "nPhonemes", "PhonemeTypeList", "nPhonemeSamples",
    /*  50 */ "VibratoExtract", "HarmonicSPPAnalysis", "HLNSPPAnalysis", "TransientTCG", "FrameRate", "BeginPos",
    /*  56 */ "EndPos", "OutputSineFile", "OutputResFile", "InputSoundFile", "OutputSmsFile", "AttributeFlags",
    /*  62 */ "ResAmpCorrec", "DiskCache", "OutputRegionFile", "LowAmpThreshold", "HighAmpThreshold", "CompressSines",
    /*  68 */ "CompressSpec", "DbPeakInterpolation", "DbSineInterpolation", "ParabolicSineInterpolation",
    /*  72 */ "AttackReanalysis", "nAttackReanalysisFrames", "AttackReanalysisLowPitchMargin",
    /*  75 */ "AttackReanalysisHighPitchMargin", "CalculateWaveformDecays", "ResWindowSize", "ResZeroPaddingFactor",
    /*  79 */ "ResWindowType", "MelAnalysis", "WindowsInFFT", "KeepSineWindowInfo", "PitchMode",
    /*  84 */ "TryToUseWindowTables", "HoarsenessTemplate", "SineUseResidualWindow", "KeepSinePhaseAlignment",
    /*  88 */ "RefinePeakWithPitchAdaptedWindow", "RefinePitchWithHarmonics",
    kEncryptionEnd,
};

const char* const kSynthesisTable[] = {
    kEncryptionStart,
    /*   0 */ "Type", "Amp", "AmpSine", "AmpSineWeightBypass", "AmpSineWeight", "AmpSineWeightShape1",
    /*   6 */ "AmpSineWeightShape2", "AmpSineOdd", "AmpSineEven", "AmpSpec", "AmpSpecWeightBypass", "AmpSpecWeight",
    /*  12 */ "AmpSpecWeightShape1", "AmpSpecWeightShape2", "AmpSineList", "FreqSine", "FreqSineWeight",
    /*  17 */ "FreqSineOdd", "FreqSineEven", "FreqSineStretch", "FreqSineShift", "FreqSineList", "AmpSineModAmp",
    /*  23 */ "AmpSineModFreq", "FreqSineModAmp", "FreqSineModFreq", "SpecModAmp", "SpecModFreq", "HybridizeEnv",
    /*  29 */ "HybFrameAttTemporalIntp", "HybSynchronizeTime", "HybSineAmp", "HybSineSpectralShape",
    /*  33 */ "HybSineShapeWeight1", "HybSineShapeWeight2", "HybSinePitch", "HybSineFreq", "HybSpecAmp",
    /*  38 */ "HybSpecSpectralShape", "HybSpecShapeWeight1", "HybSpecShapeWeight2", "HybSpecPhase", "HybWaveAmp",
    /*  43 */ "HybWaveform", "AttSineUsePitch", "AttSinePitch", "AttSinePitchShift", "AttSinePitchTransposition",
    /*  48 */ "AttSinePerfectHarmonic", "AttUseSineAmp", "AttSineAmp", "AttSineAmpChange", "AttUseSpecAmp",
    /*  53 */ "AttSpecAmp", "AttSpecAmpChange", "AttWaveAmp", "AttSineShapeShift", "AttSineShapeShiftWithPitch",
    /*  58 */ "AttSineShapeExpCompOldCenter", "AttSineShapeExpCompOldRange", "AttSineShapeExpCompNewCenter",
    /*  61 */ "AttSineShapeExpCompNewRange", "AttSineShapeExpCompRangeMapping", "AttSineShapeExpCompMoveDown",
    /*  64 */ "AttSineShapeExpCompMoveUp", "IncorporateSineSpectralShapeNearestPoint", "Enhance", "EnhanceSlope",
    /*  68 */ "EnhanceUpGain", "ResCombFilter", "ResCombFilterDelayCont", "ResWaveFIR", "HybTiltCorrection",
    /*  73 */ "HybOctaveCorrection", "Hoarseness", "PhaseAlign", "PhaseAlignUseAnalysis", "PhaseAlignRandomDeviation",
    /*  78 */ "PhaseAlignOnlyPeriodBegin", "PhaseAlignFrequencyPhaseChange", "PhaseAlignLeft", "PhaseAlignLeftPhase",
    /*  82 */ "PhaseAlignRight", "PhaseAlignRightPhase", "PhaseAlignRightDeviationFactor", "QuantizeTimeToFrame",
    /*  86 */ "HybridizeOnlyPitchRegions", "Harmonizer1", "Harmonizer1Amp", "Harmonizer1PitchTransposition",
    /*  90 */ "Harmonizer1PhaseAlign", "Harmonizer1PhaseAlignUseAnalysis", "Harmonizer2", "Harmonizer2Amp",
    /*  94 */ "Harmonizer2PitchTransposition", "Harmonizer2PhaseAlign", "Harmonizer2PhaseAlignUseAnalysis",
    /*  97 */ "Harmonizer3", "Harmonizer3Amp", "Harmonizer3PitchTransposition", "Harmonizer3PhaseAlign",
    /* 101 */ "Harmonizer3PhaseAlignUseAnalysis", "ResMode", "DbSineShapeFilter", "DbSpecShapeFilter",
    /* 105 */ "VibratoWeight", "IRWetLevel", "IRDryLevel", "TimeStretch", "TimeStretchSpecFollowPeaks",
    /* 110 */ "TimeStretchSpecPeakThreshold", "TimeStretchSpecPeakFreqCut",
    /* 112 */ "TimeStretchSpecPeakKeepRightOriginalPhase", "TimeStretchSpecTakeOriginalPhaseEachnFrames",
    /* 114 */ "TimeStretchSpecPeakDetectionWidth", "TimeStretchSpecPeakContinuationDeviation",
    /* 116 */ "TimeStretchSpecKeepAttacks", "TimeStretchSpecAttackKeepPhase", "TimeStretchSpecKeepReleases",
    /* 119 */ "TimeStretchSpecReleaseKeepPhase", "TimeStretchSpecDifferentialPhaseIntp",
    /* 121 */ "TimeStretchSpecKeepPhaseFrequencyCut", "TimeStretchSpecKeepPhaseContinueMaxPhase",
    /* 123 */ "TimeStretchSpecPeakConflictSolve", "TimeStretchSpecDifferentialPhaseQuantize",
    /* 125 */ "TimeStretchSpecKeepPhaseContinueStablePeaks", "TimeStretchSpecUseFirstPeakPhaseAtLowFreq",
    /* 127 */ "TimeStretchSpecKeepPhaseMaxPhaseDiffForStablePeak", "TimeStretchSpecKeepPhaseMaxAmpDeltaForStablePeak",
    /* 129 */ "TimeStretchSpecKeepPhaseMinAmpDeltaForStablePeak", "TimeStretchSpecKeepPhaseMaxFreqDiffForStablePeak",
    /* 131 */ "TimeStretchSpecFollowPeakLowestFreq", "TimeStretchSpecBandCut", "TimeStretchSpecBandWindowType",
    /* 134 */ "TimeStretchSpecBandWindowSize", "EpREGainChange", "EpRESlopeChange", "EpRResonanceFreqChange",
    /* 138 */ "EpRResonanceBwChange", "EpRPitchChange", "EpRArticulationDuration", "EpRVibratoRateChange",
    /* 142 */ "EpRVibratoDepthChange", "AttSpecShapeExpCompRangeMapping", "AttSpecPitchTransposition",
    /* 145 */ "AttSpecPitchTranspositionKeepTimbre", "HLNVibratoRemove", "HLNVibratoAdd", "HLNVibratoDepth",
    /* 149 */ "HLNVibratoFreq", "HLNVibratoTremolo", "HLNOutLevel", "HLNLeadLevel", "HLNHoarseness",
    /* 154 */ "HLNHoarsenessByAmplitude", "HLNWhisper", "HLNRobotizer", "HLNBreathiness", "Harmonizer4",
    /* 159 */ "Harmonizer4Amp", "Harmonizer4PitchTransposition", "Harmonizer4PhaseAlign",
    /* 162 */ "Harmonizer4PhaseAlignUseAnalysis", "HLNNasality", "HLNPitchQuantize", "HLNMorph", "HLNSynthUnvoiced",
    /* 167 */ "HLNKey", "HLNChord", "HLNChordMode", "HLNLoadMorphFles", "HLNHarmSideLobeSuppr",
    /* 172 */ "HLNFormantTransform_Shift", "HLNFormantTransform_LowCutOff", "HLNFormantTransform_HighCutOff",
    /* 175 */ "HLNGrowl", "HLNCreaky", "HLNRoughness", "HLNElasticPitch", "HLNExcitation", "HLNSweetness",
    /* 181 */ "HLNLeadVoice", "HLNLeadVoice_PitchTransposition", "HLNLeadVoice_Gain", "HLNLeadVoice_Delay",
    /* 185 */ "HLNLeadVoice_TimbreMapping", "HLNLeadVoice_Panning", "HLNLeadVoice_Morph",
    /* 188 */ "HLNLeadVoice_MorphInstrument", "HLNLeadVoice_Note", "HLNLeadVoice_Loudness", "HLNVoice1",
    /* 192 */ "HLNVoice1_PitchTransposition", "HLNVoice1_Gain", "HLNVoice1_Delay", "HLNVoice1_TimbreMapping",
    /* 196 */ "HLNVoice1_Panning", "HLNVoice1_Morph", "HLNVoice1_MorphInstrument", "HLNVoice1_Note",
    /* 200 */ "HLNVoice1_Loudness", "HLNVoice2", "HLNVoice2_PitchTransposition", "HLNVoice2_Gain", "HLNVoice2_Delay",
    /* 205 */ "HLNVoice2_TimbreMapping", "HLNVoice2_Panning", "HLNVoice2_Morph", "HLNVoice2_MorphInstrument",
    /* 209 */ "HLNVoice2_Note", "HLNVoice2_Loudness", "HLNVoice3", "HLNVoice3_PitchTransposition", "HLNVoice3_Gain",
    /* 214 */ "HLNVoice3_Delay", "HLNVoice3_TimbreMapping", "HLNVoice3_Panning", "HLNVoice3_Morph",
    /* 218 */ "HLNVoice3_MorphInstrument", "HLNVoice3_Note", "HLNVoice3_Loudness", "HLNVoice4",
    /* 222 */ "HLNVoice4_PitchTransposition", "HLNVoice4_Gain", "HLNVoice4_Delay", "HLNVoice4_TimbreMapping",
    /* 226 */ "HLNVoice4_Panning", "HLNVoice4_Morph", "HLNVoice4_MorphInstrument", "HLNVoice4_Note",
    /* 230 */ "HLNVoice4_Loudness", "OutputSoundFile", "SamplingRate", "BeginEventTime", "BeginSelectionTime",
    /* 235 */ "EndSelectionTime", "HybBeginSelectionTime", "HybEndSelectionTime", "SameSpectralEnv", "InputSmsFile",
    /* 240 */ "InputSmsHybridFile", "Hybridize", "Mix", "WindowType", "WindowSize", "FrameSize", "Overlap",
    /* 247 */ "DiskCache", "SynthesisOutput", "SynAttributeFlags", "NoUnvoicedTimeStretching", "OutputSmsFile",
    /* 252 */ "ImpulseResponse", "ImpulseResponseFile", "AlignmentPhUBeginTimeSynchronization",
    /* 255 */ "AlignmentPhUDurationSynchronization", "AlignmentUseRules", "LoopSmsFile", "LoopSmsFileBeginTime",
    /* 259 */ "LoopSmsFileEndTime", "TemplateSmsFile", "SPPSynthesis", "PulseSynthesis", "ChoirTemplateSynthesis",
    /* 264 */ "StereoSynthesis",
    kEncryptionEnd,
};
// clang-format on

static_assert(std::size(kAnalysisTable) == kAnalysisKeywordCount + 2);
static_assert(std::size(kSynthesisTable) == kSynthesisKeywordCount + 2);

constexpr std::array<char, kAnalysisKeywordCount> MakeAnalysisTypes()
{
    std::array<char, kAnalysisKeywordCount> types{};
    for (int id = 0; id < kAnalysisKeywordCount; ++id)
        types[id] = id <= 53 ? kParamEnvelope : kParamScalar;
    types[48] = kParamList; // PhonemeTypeList
    for (int id : {57, 58, 59, 60, 64})
        types[id] = kParamString;
    return types;
}

constexpr std::array<char, kSynthesisKeywordCount> MakeSynthesisTypes()
{
    std::array<char, kSynthesisKeywordCount> types{};
    for (int id = 0; id < kSynthesisKeywordCount; ++id)
        types[id] = id <= 230 ? kParamEnvelope : kParamScalar;
    types[14] = kParamList; // AmpSineList
    types[21] = kParamList; // FreqSineList
    for (int id : {231, 239, 240, 251, 253, 257, 260})
        types[id] = kParamString;
    return types;
}

constexpr std::array<char, kAnalysisKeywordCount> kAnalysisTypes = MakeAnalysisTypes();
constexpr std::array<char, kSynthesisKeywordCount> kSynthesisTypes = MakeSynthesisTypes();

} // namespace

const char* const* const AnalysisKeywords = kAnalysisTable + 1;
const char* const AnalysisKeywordTypes = kAnalysisTypes.data();
const char* const* const SynthesisKeywords = kSynthesisTable + 1;
const char* const SynthesisKeywordTypes = kSynthesisTypes.data();

std::string DecodeParamKeyword(const char* keyword)
{
    std::string out = keyword ? keyword : "";
    // A plain marker gives the key 0, which leaves the keyword unchanged.
    const char key = static_cast<char>(kEncryptionStart[0] ^ 'E');
    if (key != 0) {
        for (char& c : out)
            c = static_cast<char>(c ^ key);
    }
    return out;
}
