// The ids of the synthesis parameters by keyword, in keyword-table order, so that code names the
// parameter it reads: SynthesisParam::Hoarseness is id 74, the position of "Hoarseness" in the table.
#pragma once

// Calls the macro passed as X once per keyword, so a single list can produce the enum below and
// any other code needed per parameter. Position is meaning: a new entry between Type (0) and Amp
// (1) would make Amp 2 and AmpSine 3, and a stored id or a table in the same order would then
// point at another parameter. The spelling of an entry becomes an identifier, so renaming one
// means changing the code that uses it. The backslashes join the lines before comments are
// removed, so a // comment inside the list would swallow the entries after it.
#define LUMEROS_SYNTHESIS_PARAMETERS(X) \
    X(Type) X(Amp) X(AmpSine) X(AmpSineWeightBypass) X(AmpSineWeight) X(AmpSineWeightShape1) X(AmpSineWeightShape2) \
    X(AmpSineOdd) X(AmpSineEven) X(AmpSpec) X(AmpSpecWeightBypass) X(AmpSpecWeight) X(AmpSpecWeightShape1) \
    X(AmpSpecWeightShape2) X(AmpSineList) X(FreqSine) X(FreqSineWeight) X(FreqSineOdd) X(FreqSineEven) \
    X(FreqSineStretch) X(FreqSineShift) X(FreqSineList) X(AmpSineModAmp) X(AmpSineModFreq) X(FreqSineModAmp) \
    X(FreqSineModFreq) X(SpecModAmp) X(SpecModFreq) X(HybridizeEnv) X(HybFrameAttTemporalIntp) X(HybSynchronizeTime) \
    X(HybSineAmp) X(HybSineSpectralShape) X(HybSineShapeWeight1) X(HybSineShapeWeight2) X(HybSinePitch) \
    X(HybSineFreq) X(HybSpecAmp) X(HybSpecSpectralShape) X(HybSpecShapeWeight1) X(HybSpecShapeWeight2) \
    X(HybSpecPhase) X(HybWaveAmp) X(HybWaveform) X(AttSineUsePitch) X(AttSinePitch) X(AttSinePitchShift) \
    X(AttSinePitchTransposition) X(AttSinePerfectHarmonic) X(AttUseSineAmp) X(AttSineAmp) X(AttSineAmpChange) \
    X(AttUseSpecAmp) X(AttSpecAmp) X(AttSpecAmpChange) X(AttWaveAmp) X(AttSineShapeShift) \
    X(AttSineShapeShiftWithPitch) X(AttSineShapeExpCompOldCenter) X(AttSineShapeExpCompOldRange) \
    X(AttSineShapeExpCompNewCenter) X(AttSineShapeExpCompNewRange) X(AttSineShapeExpCompRangeMapping) \
    X(AttSineShapeExpCompMoveDown) X(AttSineShapeExpCompMoveUp) X(IncorporateSineSpectralShapeNearestPoint) \
    X(Enhance) X(EnhanceSlope) X(EnhanceUpGain) X(ResCombFilter) X(ResCombFilterDelayCont) X(ResWaveFIR) \
    X(HybTiltCorrection) X(HybOctaveCorrection) X(Hoarseness) X(PhaseAlign) X(PhaseAlignUseAnalysis) \
    X(PhaseAlignRandomDeviation) X(PhaseAlignOnlyPeriodBegin) X(PhaseAlignFrequencyPhaseChange) X(PhaseAlignLeft) \
    X(PhaseAlignLeftPhase) X(PhaseAlignRight) X(PhaseAlignRightPhase) X(PhaseAlignRightDeviationFactor) \
    X(QuantizeTimeToFrame) X(HybridizeOnlyPitchRegions) X(Harmonizer1) X(Harmonizer1Amp) \
    X(Harmonizer1PitchTransposition) X(Harmonizer1PhaseAlign) X(Harmonizer1PhaseAlignUseAnalysis) X(Harmonizer2) \
    X(Harmonizer2Amp) X(Harmonizer2PitchTransposition) X(Harmonizer2PhaseAlign) X(Harmonizer2PhaseAlignUseAnalysis) \
    X(Harmonizer3) X(Harmonizer3Amp) X(Harmonizer3PitchTransposition) X(Harmonizer3PhaseAlign) \
    X(Harmonizer3PhaseAlignUseAnalysis) X(ResMode) X(DbSineShapeFilter) X(DbSpecShapeFilter) X(VibratoWeight) \
    X(IRWetLevel) X(IRDryLevel) X(TimeStretch) X(TimeStretchSpecFollowPeaks) X(TimeStretchSpecPeakThreshold) \
    X(TimeStretchSpecPeakFreqCut) X(TimeStretchSpecPeakKeepRightOriginalPhase) \
    X(TimeStretchSpecTakeOriginalPhaseEachnFrames) X(TimeStretchSpecPeakDetectionWidth) \
    X(TimeStretchSpecPeakContinuationDeviation) X(TimeStretchSpecKeepAttacks) X(TimeStretchSpecAttackKeepPhase) \
    X(TimeStretchSpecKeepReleases) X(TimeStretchSpecReleaseKeepPhase) X(TimeStretchSpecDifferentialPhaseIntp) \
    X(TimeStretchSpecKeepPhaseFrequencyCut) X(TimeStretchSpecKeepPhaseContinueMaxPhase) \
    X(TimeStretchSpecPeakConflictSolve) X(TimeStretchSpecDifferentialPhaseQuantize) \
    X(TimeStretchSpecKeepPhaseContinueStablePeaks) X(TimeStretchSpecUseFirstPeakPhaseAtLowFreq) \
    X(TimeStretchSpecKeepPhaseMaxPhaseDiffForStablePeak) X(TimeStretchSpecKeepPhaseMaxAmpDeltaForStablePeak) \
    X(TimeStretchSpecKeepPhaseMinAmpDeltaForStablePeak) X(TimeStretchSpecKeepPhaseMaxFreqDiffForStablePeak) \
    X(TimeStretchSpecFollowPeakLowestFreq) X(TimeStretchSpecBandCut) X(TimeStretchSpecBandWindowType) \
    X(TimeStretchSpecBandWindowSize) X(EpREGainChange) X(EpRESlopeChange) X(EpRResonanceFreqChange) \
    X(EpRResonanceBwChange) X(EpRPitchChange) X(EpRArticulationDuration) X(EpRVibratoRateChange) \
    X(EpRVibratoDepthChange) X(AttSpecShapeExpCompRangeMapping) X(AttSpecPitchTransposition) \
    X(AttSpecPitchTranspositionKeepTimbre) X(HLNVibratoRemove) X(HLNVibratoAdd) X(HLNVibratoDepth) X(HLNVibratoFreq) \
    X(HLNVibratoTremolo) X(HLNOutLevel) X(HLNLeadLevel) X(HLNHoarseness) X(HLNHoarsenessByAmplitude) X(HLNWhisper) \
    X(HLNRobotizer) X(HLNBreathiness) X(Harmonizer4) X(Harmonizer4Amp) X(Harmonizer4PitchTransposition) \
    X(Harmonizer4PhaseAlign) X(Harmonizer4PhaseAlignUseAnalysis) X(HLNNasality) X(HLNPitchQuantize) X(HLNMorph) \
    X(HLNSynthUnvoiced) X(HLNKey) X(HLNChord) X(HLNChordMode) X(HLNLoadMorphFles) X(HLNHarmSideLobeSuppr) \
    X(HLNFormantTransform_Shift) X(HLNFormantTransform_LowCutOff) X(HLNFormantTransform_HighCutOff) X(HLNGrowl) \
    X(HLNCreaky) X(HLNRoughness) X(HLNElasticPitch) X(HLNExcitation) X(HLNSweetness) X(HLNLeadVoice) \
    X(HLNLeadVoice_PitchTransposition) X(HLNLeadVoice_Gain) X(HLNLeadVoice_Delay) X(HLNLeadVoice_TimbreMapping) \
    X(HLNLeadVoice_Panning) X(HLNLeadVoice_Morph) X(HLNLeadVoice_MorphInstrument) X(HLNLeadVoice_Note) \
    X(HLNLeadVoice_Loudness) X(HLNVoice1) X(HLNVoice1_PitchTransposition) X(HLNVoice1_Gain) X(HLNVoice1_Delay) \
    X(HLNVoice1_TimbreMapping) X(HLNVoice1_Panning) X(HLNVoice1_Morph) X(HLNVoice1_MorphInstrument) \
    X(HLNVoice1_Note) X(HLNVoice1_Loudness) X(HLNVoice2) X(HLNVoice2_PitchTransposition) X(HLNVoice2_Gain) \
    X(HLNVoice2_Delay) X(HLNVoice2_TimbreMapping) X(HLNVoice2_Panning) X(HLNVoice2_Morph) \
    X(HLNVoice2_MorphInstrument) X(HLNVoice2_Note) X(HLNVoice2_Loudness) X(HLNVoice3) \
    X(HLNVoice3_PitchTransposition) X(HLNVoice3_Gain) X(HLNVoice3_Delay) X(HLNVoice3_TimbreMapping) \
    X(HLNVoice3_Panning) X(HLNVoice3_Morph) X(HLNVoice3_MorphInstrument) X(HLNVoice3_Note) X(HLNVoice3_Loudness) \
    X(HLNVoice4) X(HLNVoice4_PitchTransposition) X(HLNVoice4_Gain) X(HLNVoice4_Delay) X(HLNVoice4_TimbreMapping) \
    X(HLNVoice4_Panning) X(HLNVoice4_Morph) X(HLNVoice4_MorphInstrument) X(HLNVoice4_Note) X(HLNVoice4_Loudness) \
    X(OutputSoundFile) X(SamplingRate) X(BeginEventTime) X(BeginSelectionTime) X(EndSelectionTime) \
    X(HybBeginSelectionTime) X(HybEndSelectionTime) X(SameSpectralEnv) X(InputSmsFile) X(InputSmsHybridFile) \
    X(Hybridize) X(Mix) X(WindowType) X(WindowSize) X(FrameSize) X(Overlap) X(DiskCache) X(SynthesisOutput) \
    X(SynAttributeFlags) X(NoUnvoicedTimeStretching) X(OutputSmsFile) X(ImpulseResponse) X(ImpulseResponseFile) \
    X(AlignmentPhUBeginTimeSynchronization) X(AlignmentPhUDurationSynchronization) X(AlignmentUseRules) \
    X(LoopSmsFile) X(LoopSmsFileBeginTime) X(LoopSmsFileEndTime) X(TemplateSmsFile) X(SPPSynthesis) \
    X(PulseSynthesis) X(ChoirTemplateSynthesis) X(StereoSynthesis)

namespace SynthesisParam {

// A plain enum inside a namespace: users have to write SynthesisParam:: in front, which keeps
// short names such as Type, Amp and Mix from clashing with others, yet the values still convert to
// integers without a cast and can serve as indices. No enumerator is given a value, so numbering
// starts at 0 and rises by one in list order. Listing the same keyword twice does not compile,
// because an enumerator may be defined only once. The underlying type is fixed as unsigned, so the
// ids are never negative.
enum Id : unsigned {
// Turns one list entry into an enumerator followed by a comma, so X(Type) becomes "Type," and the
// next entry can follow directly. The helper is undefined again right after its use, because
// macros ignore namespaces and it would otherwise stay visible in the files that include this
// header.
#define LUMEROS_SYNTHESIS_PARAMETER_ID(name) name,
    // Expands to "Type, Amp, AmpSine," and so on up to "StereoSynthesis,", whose closing comma
    // leads into Count. Count thus equals the number of parameters, one more than the last id, and
    // is no parameter itself: valid ids satisfy id < Count, and an array of Count elements has one
    // place for each. It has to stay the last enumerator for that to hold. An entry appended to
    // the end of the list takes the former value of Count and leaves the existing ids as they
    // were.
    LUMEROS_SYNTHESIS_PARAMETERS(LUMEROS_SYNTHESIS_PARAMETER_ID)
#undef LUMEROS_SYNTHESIS_PARAMETER_ID
        Count
};

} // namespace SynthesisParam
