/*
 * Holds two constant tables of parameter writes and the loop that plays either of them into a
 * parameter set. The two getters return views of the tables, which last as long as the program, so
 * a caller may keep the span. Applying a preset overwrites just the ids in its table, so the
 * result also depends on what the set held before.
 */
#include "analysis/AnalysisPresets.h"

#include "analysis/AnalysisParamIds.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"

namespace {

using namespace AnalysisParam;

// Differs from the karaoke table in seven values, among them the frame rate (172 against 43.06)
// and ResWindowSize (8 against 2), and has one more entry, RefinePeakWithPitchAdaptedWindow.
constexpr AnalysisPresetWrite kSingerDB[] = {
    {ResWindowSize, 8.0f},
    {ResWindowType, 10.0f},
    {FrameRate, 172.0f},
    {RefinePeakWithPitchAdaptedWindow, 1.0f},
    {MelAnalysis, 0.0f},
    {MagThreshold, -200.0f},
    {ResZeroPaddingFactor, 1.0f},
    {WindowsInFFT, 2.0f},
    {LowestPitch, 25.0f},
    {DefaultPitch, 80.0f},
    {HighestPitch, 2500.0f},
    {PitchDetection, 1.0f},
    {KeepSinePhases, 1.0f},
    {KeepSinePhaseAlignment, 0.0f},
    {AttackReanalysis, 0.0f},
    {nAttackReanalysisFrames, 0.0f},
    {ResSubstractOffset, 0.0f},
    {TryToUseWindowTables, 0.0f},
    {SineUseResidualWindow, 1.0f},
    {nSines, 350.0f},
    {HighestFreq, 22050.0f},
    {SineModel, 1.0f},
    {ResSubstractMode, 0.0f},
    {ResAmpCorrec, 0.0f},
    {ResModel, 4.0f},
    {AttributeFlags, 3.0f},
    {HarmonicFreqDeviation, 1.0f},
    {HarmonicFreqDeviationSlope, 0.0f},
    {PartialTrackMode, 1.0f},
    {HarmonicSPPAnalysis, 1.0f},
    {HarmonicCorrection, 0.0f},
    {PeakContribution, 0.0f},
    {PitchContribution, 1.0f},
    {MaxFreqEnergyForHarmonic, 400000.0f},
    {MaxPitchError, 100.0f},
    {MaxNewPitchError, 100.0f},
    {MaxHarmonicAmplitudeOscillation, 0.0f},
    {MaxHarmonicAmplitudeVariation, 0.0f},
};

// Does not write RefinePeakWithPitchAdaptedWindow: applied to a set that already took the
// singer-database preset, it leaves that parameter at 1.
constexpr AnalysisPresetWrite kKaraoke[] = {
    {MelAnalysis, 1.0f},
    {ResWindowSize, 2.0f},
    {ResWindowType, 10.0f},
    {FrameRate, 43.06f},
    {MagThreshold, -200.0f},
    {ResZeroPaddingFactor, 1.0f},
    {WindowsInFFT, 2.0f},
    {LowestPitch, 25.0f},
    {DefaultPitch, 80.0f},
    {HighestPitch, 2500.0f},
    {PitchDetection, 1.0f},
    {KeepSinePhases, 0.0f},
    {KeepSinePhaseAlignment, 1.0f},
    {AttackReanalysis, 0.0f},
    {nAttackReanalysisFrames, 10.0f},
    {ResSubstractOffset, 0.0f},
    {TryToUseWindowTables, 0.0f},
    {SineUseResidualWindow, 1.0f},
    {nSines, 350.0f},
    {HighestFreq, 22050.0f},
    {SineModel, 1.0f},
    {ResSubstractMode, 0.0f},
    {ResAmpCorrec, 0.0f},
    {ResModel, 0.0f},
    {AttributeFlags, 3.0f},
    {HarmonicFreqDeviation, 1.0f},
    {HarmonicFreqDeviationSlope, 0.0f},
    {PartialTrackMode, 1.0f},
    {HarmonicSPPAnalysis, 1.0f},
    {HarmonicCorrection, 0.0f},
    {PeakContribution, 0.0f},
    {PitchContribution, 1.0f},
    {MaxFreqEnergyForHarmonic, 400000.0f},
    {MaxPitchError, 100.0f},
    {MaxNewPitchError, 100.0f},
    {MaxHarmonicAmplitudeOscillation, 0.0f},
    {MaxHarmonicAmplitudeVariation, 0.0f},
};

} // namespace

std::span<const AnalysisPresetWrite> SingerDBAnalysisPreset()
{
    return kSingerDB;
}

std::span<const AnalysisPresetWrite> KaraokeAnalysisPreset()
{
    return kKaraoke;
}

void ApplyAnalysisPreset(CSmsAnalysisParams* params, std::span<const AnalysisPresetWrite> preset)
{
    if (!params)
        return;
    // Writes go in table order, so if an id were listed twice the later value would be written
    // last. The third argument addresses the whole envelope, not one point in time, so the value
    // holds throughout.
    for (const AnalysisPresetWrite& write : preset)
        params->SetParameter(write.Id, write.Value, static_cast<float>(CEnvelope::kWholeEnvelope));
}
