// Every keyword of the analysis and synthesis tables with its id, type, configuration and default.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ParamKeywords.h"
#include "core/Phase.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"

namespace {

// Selects which checks a row gets. kPoints rows are compared point by point, kSamples rows sample
// by sample, and kNone rows only have their storage kind and a zero value checked. String and
// scalar rows leave the column at kNone or omit it, because the tests branch on the type first and
// never read it for them.
enum Storage { kNone, kPoints, kSamples };
// Marks a row whose default value is not checked. NaN compares unequal even to itself, so the
// marker has to be recognised with std::isnan and not with ==.
constexpr double kUnspecified = NAN;

// Envelopes: storage, integer values, step interpolation, range, default; scalars: default only.
struct AnalysisRow {
    // Index into the keyword and type tables and the argument of every call on a set. The lookups
    // use this number and not the position of the row in its array.
    int id;
    const char* keyword;
    // One of the kParam... types. It decides the branch taken in each test: strings go through
    // SetString and GetString, scalars through one plain value, envelopes and lists through a
    // CEnvelope.
    int type;
    Storage storage = kNone;
    // Two independent flags: integer selects integer values over floats, step selects step over
    // linear interpolation. HarmonicCorrectionSize, for example, has 1 and 0, which means whole
    // values with linear interpolation.
    int integer = 0, step = 0;
    // Range limits and default. They are held as double and cast to float at the comparison, since
    // literals such as 0.3 have no exact binary form. Scalar rows leave lo and hi at 0 and use def
    // alone.
    double lo = 0, hi = 0, def = 0;
    // Only read for kSamples rows, so point rows carry 0 here. It must equal the length of values
    // when that list is not empty, because the defaults test indexes values with every sample
    // number below this count.
    int samples = 0;                 // sample count of a sample array
    // An empty list means that the default holds everywhere. For points the length must be twice
    // the point count: the 8 numbers of WindowSizeHarm are the four points (0, 3.3), (0.15, 3.3),
    // (0.5, 7) and (1, 7).
    std::vector<double> values = {}; // (x, y) pairs of point lists or sample values set after configuring
};

// Shares the columns of AnalysisRow up to def, so ExpectConfiguration serves both. The column
// after def differs: here it is the untouched flag, there it is the sample count, so rows cannot
// be moved between the tables unchanged.
struct SynthesisRow {
    int id;
    const char* keyword;
    int type;
    Storage storage = kNone;
    int integer = 0, step = 0;
    double lo = 0, hi = 0, def = 0;
    // Expected result of IsUntouched on a freshly constructed set. It is 0 for the three
    // TimeStretchSpecBand rows and the TimbreMapping rows, which report as touched before a caller
    // has set anything.
    int untouched = 1;               // after the defaults
    // For a point list only the second number is read, as the y of the end point; the test itself
    // fixes the x of that point at 1. An empty list means the end point has the default value too.
    std::vector<double> values = {}; // the extra point (x, y) of a point list, or the sample values
};

// The columns are positional, so a value can only be left out together with all those after it.
// nPhonemes shows the short form of a sample array: a count of 30, no values, and therefore 30
// samples equal to the default 0. A new keyword needs a row here and, if it is a scalar, a case in
// kAnalysisScalars as well.
const AnalysisRow kAnalysisRows[] = {
    {0, "SineModel", kParamEnvelope, kPoints, 1, 1, 0, 2, 1, 0},
    {1, "WinType", kParamEnvelope, kPoints, 1, 1, 0, 12, 10, 0},
    {2, "HighestFreq", kParamEnvelope, kPoints, 0, 0, 0, 48000, 22050, 0},
    {3, "MagThreshold", kParamEnvelope, kPoints, 0, 0, -300, 0, -300, 0},
    {4, "nSines", kParamEnvelope, kPoints, 1, 1, 0, 800, 350, 0},
    {5, "KeepSinePhases", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 0},
    {6, "MinLengthSines", kParamEnvelope, kPoints, 0, 0, 0, 10, 0, 0},
    {7, "MaxDropOut", kParamEnvelope, kPoints, 0, 0, 0, 10, 0, 0},
    {8, "PartialTrackMode", kParamEnvelope, kPoints, 1, 1, 0, 2, 1, 0},
    {9, "PeakContribution", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.3, 0},
    {10, "ResolveGuide", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 0},
    {11, "WindowSizeHarm", kParamEnvelope, kPoints, 0, 0, 0.5, 20, 2.5, 0, {0, 3.3, 0.15, 3.3, 0.5, 7, 1, 7}},
    {12, "LowestPitch", kParamEnvelope, kPoints, 0, 0, 0, 22050, 40, 0},
    {13, "DefaultPitch", kParamEnvelope, kPoints, 0, 0, 0, 22050, 75, 0},
    {14, "HighestPitch", kParamEnvelope, kPoints, 0, 0, 0, 22050, 1000, 0},
    {15, "MaxPitchError", kParamEnvelope, kPoints, 0, 0, 0, 1000, 20, 0},
    {16, "MaxNewPitchError", kParamEnvelope, kPoints, 0, 0, 0, 1000, 3.3, 0},
    {17, "PitchContribution", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 0},
    {18, "HarmonicCorrection", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 0},
    {19, "HarmonicCorrectionSize", kParamEnvelope, kPoints, 1, 0, 1, 20, 1, 0},
    {20, "PitchDetection", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 0},
    {21, "KeepSineFreqDeviations", kParamEnvelope, kPoints, 1, 0, 0, 1, 1, 0},
    {22, "MaxFreqEnergyForHarmonic", kParamEnvelope, kPoints, 0, 0, 0, 22050, 5500, 0},
    {23, "ConsonantZeroCrossing", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.25, 0},
    {24, "SilenceZeroCrossing", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.15, 0},
    {25, "SilenceEnergy", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.008, 0},
    {26, "MaxHarmonicAmplitudeOscillation", kParamEnvelope, kPoints, 0, 0, 0, 100, 25, 0},
    {27, "MaxHarmonicAmplitudeVariation", kParamEnvelope, kPoints, 0, 0, 0, 100, 40, 0},
    {28, "UseHarmonicHighLowEnergyRatio", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 0},
    {29, "WindowTypeHarm", kParamEnvelope, kPoints, 1, 1, 0, 12, 4, 0, {0, 2, 0.15, 3, 0.25, 4, 0.5, 5, 0.6, 6, 1, 6}},
    {30, "HarmonicErrorConstants", kParamEnvelope, kSamples, 0, 0, -10, 10, 0.5, 6, {0.5, 1.4, 0.5, 0.5, 1.4, 0.5}},
    {31, "HarmonicErrorContributions", kParamEnvelope, kSamples, 0, 0, -10, 10, 0.5, 2, {1, 3}},
    {32, "HarmonicPeaksToWeightError", kParamEnvelope, kSamples, 0, 0, 0, 100, 10, 2, {10, 10}},
    {33, "HarmonicFreqDeviation", kParamEnvelope, kPoints, 0, 0, 0, 1000, 1, 0},
    {34, "HarmonicFreqDeviationSlope", kParamEnvelope, kPoints, 0, 0, -1, 1, 0, 0},
    {35, "HarmonicStretchFactor", kParamEnvelope, kPoints, 0, 0, -1000, 1000, 0, 0},
    {36, "PeakFrequencyCorrectionFactor", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 0},
    {37, "FindPhaseAlignment", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 0},
    {38, "WindowSizeInh", kParamEnvelope, kPoints, 1, 0, 64, 8191, 1025, 0},
    {39, "LowestFreq", kParamEnvelope, kPoints, 0, 0, 0, 22050, 20, 0},
    {40, "InhFreqDeviation", kParamEnvelope, kPoints, 0, 0, 0, 100000, 50, 0},
    {41, "InhFreqDeviationSlope", kParamEnvelope, kPoints, 0, 0, -1, 1, 0.01, 0},
    {42, "ResModel", kParamEnvelope, kPoints, 1, 1, 0, 5, 4, 0},
    {43, "ResCoef", kParamEnvelope, kPoints, 1, 1, 0, 129, 129, 0},
    {44, "MinimumResidualToSineDistance", kParamEnvelope, kPoints, 0, 0, 0, 100, 0, 0},
    {45, "ResSubstractMode", kParamEnvelope, kPoints, 1, 1, 0, 2, 1, 0},
    {46, "ResSubstractOffset", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 0},
    {47, "nPhonemes", kParamEnvelope, kSamples, 1, 1, 0, 30, 0, 30},
    {48, "PhonemeTypeList", kParamList, kNone, 0, 0, 0, 0, 0},
    {49, "nPhonemeSamples", kParamEnvelope, kPoints, 1, 1, 0, 50, 0, 0},
    {50, "VibratoExtract", kParamEnvelope, kNone, 0, 0, 0, 0, 0},
    {51, "HarmonicSPPAnalysis", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 0},
    {52, "HLNSPPAnalysis", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 0},
    {53, "TransientTCG", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 0},
    {54, "FrameRate", kParamScalar, kNone, 0, 0, 0, 0, 172.265625},
    {55, "BeginPos", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {56, "EndPos", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {57, "OutputSineFile", kParamString},
    {58, "OutputResFile", kParamString},
    {59, "InputSoundFile", kParamString},
    {60, "OutputSmsFile", kParamString},
    {61, "AttributeFlags", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {62, "ResAmpCorrec", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {63, "DiskCache", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {64, "OutputRegionFile", kParamString},
    {65, "LowAmpThreshold", kParamScalar, kNone, 0, 0, 0, 0, 2600},
    {66, "HighAmpThreshold", kParamScalar, kNone, 0, 0, 0, 0, 3400},
    {67, "CompressSines", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {68, "CompressSpec", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {69, "DbPeakInterpolation", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {70, "DbSineInterpolation", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {71, "ParabolicSineInterpolation", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {72, "AttackReanalysis", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {73, "nAttackReanalysisFrames", kParamScalar, kNone, 0, 0, 0, 0, 10},
    {74, "AttackReanalysisLowPitchMargin", kParamScalar, kNone, 0, 0, 0, 0, 0.95},
    {75, "AttackReanalysisHighPitchMargin", kParamScalar, kNone, 0, 0, 0, 0, 1.05},
    {76, "CalculateWaveformDecays", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {77, "ResWindowSize", kParamScalar, kNone, 0, 0, 0, 0, 8},
    {78, "ResZeroPaddingFactor", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {79, "ResWindowType", kParamScalar, kNone, 0, 0, 0, 0, 11},
    {80, "MelAnalysis", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {81, "WindowsInFFT", kParamScalar, kNone, 0, 0, 0, 0, 2},
    {82, "KeepSineWindowInfo", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {83, "PitchMode", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {84, "TryToUseWindowTables", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {85, "HoarsenessTemplate", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {86, "SineUseResidualWindow", kParamScalar, kNone, 0, 0, 0, 0, 2},
    {87, "KeepSinePhaseAlignment", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {88, "RefinePeakWithPitchAdaptedWindow", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {89, "RefinePitchWithHarmonics", kParamScalar, kNone, 0, 0, 0, 0, 1},
};

// Ids 0 to 230 are envelopes and lists, and strings and scalars start at 231. The tests depend on
// that split: one counts 231 envelopes, another expects GetEnvelope to succeed exactly up to id
// 230. An envelope inserted here moves both numbers.
const SynthesisRow kSynthesisRows[] = {
    {0, "Type", kParamEnvelope, kPoints, 1, 1, 0, 7, 7, 1},
    {1, "Amp", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {2, "AmpSine", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {3, "AmpSineWeightBypass", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {4, "AmpSineWeight", kParamEnvelope, kPoints, 0, 0, -10, 10, 0, 1},
    {5, "AmpSineWeightShape1", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {6, "AmpSineWeightShape2", kParamEnvelope, kPoints, 0, 0, 0, 5, 0, 1},
    {7, "AmpSineOdd", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {8, "AmpSineEven", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {9, "AmpSpec", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {10, "AmpSpecWeightBypass", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {11, "AmpSpecWeight", kParamEnvelope, kPoints, 0, 0, -10, 10, 0, 1},
    {12, "AmpSpecWeightShape1", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {13, "AmpSpecWeightShape2", kParamEnvelope, kPoints, 0, 0, 0, 5, 0, 1},
    {14, "AmpSineList", kParamList, kSamples, 0, 0, 0, 1000, 1, 1},
    {15, "FreqSine", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {16, "FreqSineWeight", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {17, "FreqSineOdd", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {18, "FreqSineEven", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {19, "FreqSineStretch", kParamEnvelope, kPoints, 0, 0, -0.99, 5, 0, 1},
    {20, "FreqSineShift", kParamEnvelope, kPoints, 0, 0, -10000, 10000, 0, 1},
    {21, "FreqSineList", kParamList, kSamples, 0, 0, -1000, 1000, 1, 1},
    {22, "AmpSineModAmp", kParamEnvelope, kPoints, 0, 0, 0, 100, 0, 1},
    {23, "AmpSineModFreq", kParamEnvelope, kPoints, 0, 0, 0, 100, 0, 1},
    {24, "FreqSineModAmp", kParamEnvelope, kPoints, 0, 0, 0, 100, 0, 1},
    {25, "FreqSineModFreq", kParamEnvelope, kPoints, 0, 0, 0, 100, 0, 1},
    {26, "SpecModAmp", kParamEnvelope, kPoints, 0, 0, 0, 100, 0, 1},
    {27, "SpecModFreq", kParamEnvelope, kPoints, 0, 0, 0, 100, 0, 1},
    {28, "HybridizeEnv", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {29, "HybFrameAttTemporalIntp", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {30, "HybSynchronizeTime", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1, {1, 1}},
    {31, "HybSineAmp", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {32, "HybSineSpectralShape", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {33, "HybSineShapeWeight1", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {34, "HybSineShapeWeight2", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {35, "HybSinePitch", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {36, "HybSineFreq", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {37, "HybSpecAmp", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {38, "HybSpecSpectralShape", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {39, "HybSpecShapeWeight1", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {40, "HybSpecShapeWeight2", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {41, "HybSpecPhase", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {42, "HybWaveAmp", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {43, "HybWaveform", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {44, "AttSineUsePitch", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {45, "AttSinePitch", kParamEnvelope, kPoints, 0, 0, 0, 20000, 0, 1},
    {46, "AttSinePitchShift", kParamEnvelope, kPoints, 0, 0, -20000, 20000, 0, 1},
    {47, "AttSinePitchTransposition", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {48, "AttSinePerfectHarmonic", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {49, "AttUseSineAmp", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {50, "AttSineAmp", kParamEnvelope, kPoints, 0, 0, -200, 0, -30, 1},
    {51, "AttSineAmpChange", kParamEnvelope, kPoints, 0, 0, -200, 200, 0, 1},
    {52, "AttUseSpecAmp", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {53, "AttSpecAmp", kParamEnvelope, kPoints, 0, 0, -200, 0, -30, 1},
    {54, "AttSpecAmpChange", kParamEnvelope, kPoints, 0, 0, -200, 200, 0, 1},
    {55, "AttWaveAmp", kParamEnvelope, kPoints, 0, 0, 0, 5, 1, 1},
    {56, "AttSineShapeShift", kParamEnvelope, kPoints, 0, 0, -20000, 20000, 0, 1},
    {57, "AttSineShapeShiftWithPitch", kParamEnvelope, kPoints, 0, 0, -20000, 20000, 0, 1},
    {58, "AttSineShapeExpCompOldCenter", kParamEnvelope, kPoints, 0, 0, 0, 22050, 11025, 1},
    {59, "AttSineShapeExpCompOldRange", kParamEnvelope, kPoints, 0, 0, 0, 22050, 22050, 1},
    {60, "AttSineShapeExpCompNewCenter", kParamEnvelope, kPoints, 0, 0, 0, 22050, 11025, 1},
    {61, "AttSineShapeExpCompNewRange", kParamEnvelope, kPoints, 0, 0, 0, 22050, 22050, 1},
    {62, "AttSineShapeExpCompRangeMapping", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1, {1, 1}},
    {63, "AttSineShapeExpCompMoveDown", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {64, "AttSineShapeExpCompMoveUp", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {65, "IncorporateSineSpectralShapeNearestPoint", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {66, "Enhance", kParamEnvelope, kPoints, 1, 1, 0, 2000, 0, 1},
    {67, "EnhanceSlope", kParamEnvelope, kPoints, 0, 0, -2000, 2000, 0, 1},
    {68, "EnhanceUpGain", kParamEnvelope, kPoints, 0, 0, -200, 200, 0, 1},
    {69, "ResCombFilter", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {70, "ResCombFilterDelayCont", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.5, 1},
    {71, "ResWaveFIR", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {72, "HybTiltCorrection", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {73, "HybOctaveCorrection", kParamEnvelope, kPoints, 1, 1, 0, 2, 0, 1},
    {74, "Hoarseness", kParamEnvelope, kPoints, 0, 0, -50, 0, 0, 1},
    {75, "PhaseAlign", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {76, "PhaseAlignUseAnalysis", kParamEnvelope, kPoints, 1, 1, 0, 2, 1, 1},
    {77, "PhaseAlignRandomDeviation", kParamEnvelope, kPoints, 0, 0, 0, kTwoPi, kPi / 4, 1},
    {78, "PhaseAlignOnlyPeriodBegin", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {79, "PhaseAlignFrequencyPhaseChange", kParamEnvelope, kPoints, 0, 0, 0, 22050, 2000, 1},
    {80, "PhaseAlignLeft", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {81, "PhaseAlignLeftPhase", kParamEnvelope, kPoints, 0, 0, 0, kTwoPi, kPi, 1},
    {82, "PhaseAlignRight", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {83, "PhaseAlignRightPhase", kParamEnvelope, kPoints, 0, 0, 0, kTwoPi, 0, 1},
    {84, "PhaseAlignRightDeviationFactor", kParamEnvelope, kPoints, 0, 0, 0, 10, 0.5, 1},
    {85, "QuantizeTimeToFrame", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {86, "HybridizeOnlyPitchRegions", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {87, "Harmonizer1", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {88, "Harmonizer1Amp", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {89, "Harmonizer1PitchTransposition", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {90, "Harmonizer1PhaseAlign", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {91, "Harmonizer1PhaseAlignUseAnalysis", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {92, "Harmonizer2", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {93, "Harmonizer2Amp", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {94, "Harmonizer2PitchTransposition", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {95, "Harmonizer2PhaseAlign", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {96, "Harmonizer2PhaseAlignUseAnalysis", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {97, "Harmonizer3", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {98, "Harmonizer3Amp", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {99, "Harmonizer3PitchTransposition", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {100, "Harmonizer3PhaseAlign", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {101, "Harmonizer3PhaseAlignUseAnalysis", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {102, "ResMode", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {103, "DbSineShapeFilter", kParamEnvelope, kPoints, 0, 0, -100, 50, 0, 1, {1, 0}},
    {104, "DbSpecShapeFilter", kParamEnvelope, kPoints, 0, 0, -100, 50, 0, 1, {1, 0}},
    {105, "VibratoWeight", kParamEnvelope, kPoints, 0, 0, 0, 10, 1, 1},
    {106, "IRWetLevel", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {107, "IRDryLevel", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {108, "TimeStretch", kParamEnvelope, kPoints, 0, 0, 0.0001, 1000, 1, 1},
    {109, "TimeStretchSpecFollowPeaks", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {110, "TimeStretchSpecPeakThreshold", kParamEnvelope, kPoints, 0, 0, -200, 0, -100, 1},
    {111, "TimeStretchSpecPeakFreqCut", kParamEnvelope, kPoints, 0, 0, 0, 22050, 22050, 1},
    {112, "TimeStretchSpecPeakKeepRightOriginalPhase", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {113, "TimeStretchSpecTakeOriginalPhaseEachnFrames", kParamEnvelope, kPoints, 0, 0, 0, 10000, 0, 1},
    {114, "TimeStretchSpecPeakDetectionWidth", kParamEnvelope, kPoints, 1, 0, 0, 1000, 2, 1},
    {115, "TimeStretchSpecPeakContinuationDeviation", kParamEnvelope, kPoints, 0, 0, 0, 100, 40, 1},
    {116, "TimeStretchSpecKeepAttacks", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {117, "TimeStretchSpecAttackKeepPhase", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {118, "TimeStretchSpecKeepReleases", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {119, "TimeStretchSpecReleaseKeepPhase", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {120, "TimeStretchSpecDifferentialPhaseIntp", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {121, "TimeStretchSpecKeepPhaseFrequencyCut", kParamEnvelope, kPoints, 0, 1, 0, 22050, 2500, 1},
    {122, "TimeStretchSpecKeepPhaseContinueMaxPhase", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {123, "TimeStretchSpecPeakConflictSolve", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {124, "TimeStretchSpecDifferentialPhaseQuantize", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {125, "TimeStretchSpecKeepPhaseContinueStablePeaks", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {126, "TimeStretchSpecUseFirstPeakPhaseAtLowFreq", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {127, "TimeStretchSpecKeepPhaseMaxPhaseDiffForStablePeak", kParamEnvelope, kPoints, 0, 0, 0, kPi, kPi / 3, 1},
    {128, "TimeStretchSpecKeepPhaseMaxAmpDeltaForStablePeak", kParamEnvelope, kPoints, 0, 0, 0, 100, 4, 1},
    {129, "TimeStretchSpecKeepPhaseMinAmpDeltaForStablePeak", kParamEnvelope, kPoints, 0, 0, -100, 0, -5, 1},
    {130, "TimeStretchSpecKeepPhaseMaxFreqDiffForStablePeak", kParamEnvelope, kPoints, 0, 0, 0, 22050, 20, 1},
    {131, "TimeStretchSpecFollowPeakLowestFreq", kParamEnvelope, kPoints, 0, 0, 0, 22050, 0, 1},
    {132, "TimeStretchSpecBandCut", kParamEnvelope, kSamples, 0, 0, 0, 22050, kUnspecified, 0, {250, 600, 1500, 22050}},
    {133, "TimeStretchSpecBandWindowType", kParamEnvelope, kSamples, 0, 0, 0, 22050, kUnspecified, 0, {1, 1, 1, 1}},
    {134, "TimeStretchSpecBandWindowSize", kParamEnvelope, kSamples, 0, 0, 0, 22050, kUnspecified, 0, {4, 4, 4, 4}},
    {135, "EpREGainChange", kParamEnvelope, kPoints, 0, 0, -200, 200, 0, 1},
    {136, "EpRESlopeChange", kParamEnvelope, kPoints, 0, 0, -1, 1, 0, 1},
    {137, "EpRResonanceFreqChange", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {138, "EpRResonanceBwChange", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {139, "EpRPitchChange", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {140, "EpRArticulationDuration", kParamEnvelope, kPoints, 0, 0, 0, 100, 0.14, 1},
    {141, "EpRVibratoRateChange", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {142, "EpRVibratoDepthChange", kParamEnvelope, kPoints, 0, 0, 0, 100, 1, 1},
    {143, "AttSpecShapeExpCompRangeMapping", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1, {1, 1}},
    {144, "AttSpecPitchTransposition", kParamEnvelope, kPoints, 0, 0, -100, 100, 0, 1},
    {145, "AttSpecPitchTranspositionKeepTimbre", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {146, "HLNVibratoRemove", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {147, "HLNVibratoAdd", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {148, "HLNVibratoDepth", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.04, 1},
    {149, "HLNVibratoFreq", kParamEnvelope, kPoints, 0, 0, 0, 20, 0.49, 1},
    {150, "HLNVibratoTremolo", kParamEnvelope, kPoints, 0, 0, 0, 4, 1.6, 1},
    {151, "HLNOutLevel", kParamEnvelope, kPoints, 0, 0, 0, 20, 1, 1},
    {152, "HLNLeadLevel", kParamEnvelope, kPoints, 0, 0, 0, 20, 1, 1},
    {153, "HLNHoarseness", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {154, "HLNHoarsenessByAmplitude", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {155, "HLNWhisper", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {156, "HLNRobotizer", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {157, "HLNBreathiness", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {158, "Harmonizer4", kParamEnvelope, kNone, 0, 0, 0, 0, 0, 1},
    {159, "Harmonizer4Amp", kParamEnvelope, kNone, 0, 0, 0, 0, 0, 1},
    {160, "Harmonizer4PitchTransposition", kParamEnvelope, kNone, 0, 0, 0, 0, 0, 1},
    {161, "Harmonizer4PhaseAlign", kParamEnvelope, kNone, 0, 0, 0, 0, 0, 1},
    {162, "Harmonizer4PhaseAlignUseAnalysis", kParamEnvelope, kNone, 0, 0, 0, 0, 0, 1},
    {163, "HLNNasality", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {164, "HLNPitchQuantize", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {165, "HLNMorph", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {166, "HLNSynthUnvoiced", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {167, "HLNKey", kParamEnvelope, kPoints, 1, 1, 0, 11, 0, 1},
    {168, "HLNChord", kParamEnvelope, kPoints, 1, 1, 0, 20, 0, 1},
    {169, "HLNChordMode", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {170, "HLNLoadMorphFles", kParamEnvelope, kPoints, 1, 1, 0, 1, 1, 1},
    {171, "HLNHarmSideLobeSuppr", kParamEnvelope, kPoints, 0, 0, -100, 0, 0, 1},
    {172, "HLNFormantTransform_Shift", kParamEnvelope, kPoints, 0, 0, -1, 1, 0, 1},
    {173, "HLNFormantTransform_LowCutOff", kParamEnvelope, kPoints, 0, 0, 0, 22050, 0, 1},
    {174, "HLNFormantTransform_HighCutOff", kParamEnvelope, kPoints, 0, 0, 0, 22050, 6850, 1},
    {175, "HLNGrowl", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {176, "HLNCreaky", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {177, "HLNRoughness", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {178, "HLNElasticPitch", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {179, "HLNExcitation", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {180, "HLNSweetness", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {181, "HLNLeadVoice", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {182, "HLNLeadVoice_PitchTransposition", kParamEnvelope, kPoints, 0, 0, 0.1, 128, 1, 1},
    {183, "HLNLeadVoice_Gain", kParamEnvelope, kPoints, 0, 0, 0, 10, 1, 1},
    {184, "HLNLeadVoice_Delay", kParamEnvelope, kPoints, 0, 0, 0, 0.5, 0.5, 1},
    {185, "HLNLeadVoice_TimbreMapping", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 0, {1, 1}},
    {186, "HLNLeadVoice_Panning", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.5, 1},
    {187, "HLNLeadVoice_Morph", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {188, "HLNLeadVoice_MorphInstrument", kParamEnvelope, kPoints, 1, 1, 0, 2, 0, 1},
    {189, "HLNLeadVoice_Note", kParamEnvelope, kPoints, 1, 1, 0, 127, 0, 1},
    {190, "HLNLeadVoice_Loudness", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {191, "HLNVoice1", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {192, "HLNVoice1_PitchTransposition", kParamEnvelope, kPoints, 0, 0, 0.1, 10, 1, 1},
    {193, "HLNVoice1_Gain", kParamEnvelope, kPoints, 0, 0, 0, 10, 1, 1},
    {194, "HLNVoice1_Delay", kParamEnvelope, kPoints, 0, 0, 0, 0.5, 0.5, 1},
    {195, "HLNVoice1_TimbreMapping", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 0, {1, 1}},
    {196, "HLNVoice1_Panning", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.5, 1},
    {197, "HLNVoice1_Morph", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {198, "HLNVoice1_MorphInstrument", kParamEnvelope, kPoints, 1, 1, 0, 2, 0, 1},
    {199, "HLNVoice1_Note", kParamEnvelope, kPoints, 1, 1, -1, 127, 0, 1},
    {200, "HLNVoice1_Loudness", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {201, "HLNVoice2", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {202, "HLNVoice2_PitchTransposition", kParamEnvelope, kPoints, 0, 0, 0.1, 10, 1, 1},
    {203, "HLNVoice2_Gain", kParamEnvelope, kPoints, 0, 0, 0, 10, 1, 1},
    {204, "HLNVoice2_Delay", kParamEnvelope, kPoints, 0, 0, 0, 0.5, 0.5, 1},
    {205, "HLNVoice2_TimbreMapping", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 0, {1, 1}},
    {206, "HLNVoice2_Panning", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.5, 1},
    {207, "HLNVoice2_Morph", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {208, "HLNVoice2_MorphInstrument", kParamEnvelope, kPoints, 1, 1, 0, 2, 0, 1},
    {209, "HLNVoice2_Note", kParamEnvelope, kPoints, 1, 1, -1, 127, 0, 1},
    {210, "HLNVoice2_Loudness", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {211, "HLNVoice3", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {212, "HLNVoice3_PitchTransposition", kParamEnvelope, kPoints, 0, 0, 0.1, 10, 1, 1},
    {213, "HLNVoice3_Gain", kParamEnvelope, kPoints, 0, 0, 0, 10, 1, 1},
    {214, "HLNVoice3_Delay", kParamEnvelope, kPoints, 0, 0, 0, 0.5, 0.5, 1},
    {215, "HLNVoice3_TimbreMapping", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 0, {1, 1}},
    {216, "HLNVoice3_Panning", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.5, 1},
    {217, "HLNVoice3_Morph", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {218, "HLNVoice3_MorphInstrument", kParamEnvelope, kPoints, 1, 1, 0, 2, 0, 1},
    {219, "HLNVoice3_Note", kParamEnvelope, kPoints, 1, 1, -1, 127, 0, 1},
    {220, "HLNVoice3_Loudness", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {221, "HLNVoice4", kParamEnvelope, kPoints, 1, 1, 0, 1, 0, 1},
    {222, "HLNVoice4_PitchTransposition", kParamEnvelope, kPoints, 0, 0, 0.1, 10, 1, 1},
    {223, "HLNVoice4_Gain", kParamEnvelope, kPoints, 0, 0, 0, 10, 1, 1},
    {224, "HLNVoice4_Delay", kParamEnvelope, kPoints, 0, 0, 0, 0.5, 0.5, 1},
    {225, "HLNVoice4_TimbreMapping", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 0, {1, 1}},
    {226, "HLNVoice4_Panning", kParamEnvelope, kPoints, 0, 0, 0, 1, 0.5, 1},
    {227, "HLNVoice4_Morph", kParamEnvelope, kPoints, 0, 0, 0, 1, 0, 1},
    {228, "HLNVoice4_MorphInstrument", kParamEnvelope, kPoints, 1, 1, 0, 2, 0, 1},
    {229, "HLNVoice4_Note", kParamEnvelope, kPoints, 1, 1, -1, 127, 0, 1},
    {230, "HLNVoice4_Loudness", kParamEnvelope, kPoints, 0, 0, 0, 1, 1, 1},
    {231, "OutputSoundFile", kParamString},
    {232, "SamplingRate", kParamScalar, kNone, 0, 0, 0, 0, 44100},
    {233, "BeginEventTime", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {234, "BeginSelectionTime", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {235, "EndSelectionTime", kParamScalar, kNone, 0, 0, 0, 0, 1000},
    {236, "HybBeginSelectionTime", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {237, "HybEndSelectionTime", kParamScalar, kNone, 0, 0, 0, 0, 1000},
    {238, "SameSpectralEnv", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {239, "InputSmsFile", kParamString},
    {240, "InputSmsHybridFile", kParamString},
    {241, "Hybridize", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {242, "Mix", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {243, "WindowType", kParamScalar, kNone, 0, 0, 0, 0, 11},
    {244, "WindowSize", kParamScalar, kNone, 0, 0, 0, 0, 2},
    {245, "FrameSize", kParamScalar, kNone, 0, 0, 0, 0, 512},
    {246, "Overlap", kParamScalar, kNone, 0, 0, 0, 0, 50},
    {247, "DiskCache", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {248, "SynthesisOutput", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {249, "SynAttributeFlags", kParamScalar, kNone, 0, 0, 0, 0, 193},
    {250, "NoUnvoicedTimeStretching", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {251, "OutputSmsFile", kParamString},
    {252, "ImpulseResponse", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {253, "ImpulseResponseFile", kParamString},
    {254, "AlignmentPhUBeginTimeSynchronization", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {255, "AlignmentPhUDurationSynchronization", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {256, "AlignmentUseRules", kParamScalar, kNone, 0, 0, 0, 0, 1},
    {257, "LoopSmsFile", kParamString},
    {258, "LoopSmsFileBeginTime", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {259, "LoopSmsFileEndTime", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {260, "TemplateSmsFile", kParamString},
    {261, "SPPSynthesis", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {262, "PulseSynthesis", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {263, "ChoirTemplateSynthesis", kParamScalar, kNone, 0, 0, 0, 0, 0},
    {264, "StereoSynthesis", kParamScalar, kNone, 0, 0, 0, 0, 0},
};

// Translates the Storage column into the constant that CEnvelope reports, so that the tables can
// stay short.
signed char StorageKind(Storage storage)
{
    // kNone has no case of its own and takes the default branch.
    switch (storage) {
    case kPoints:
        return CEnvelope::kStorageContiguousPoints;
    case kSamples:
        return CEnvelope::kStorageSamples;
    default:
        return CEnvelope::kStorageNone;
    }
}

// Storage, kinds, range and default of a configured envelope.
void ExpectConfiguration(const CEnvelope& envelope, Storage storage, int integer, int step, double lo, double hi,
                         double def, const std::string& keyword)
{
    // Adds the keyword to every failure message raised below, which would otherwise only show two
    // numbers without telling which row they belong to.
    SCOPED_TRACE(keyword);
    EXPECT_EQ(envelope.GetStorageKind(), StorageKind(storage));
    // Without storage there is nothing configured to compare, and the remaining columns of such
    // rows are only zero placeholders. The storage kind above is still checked.
    if (storage == kNone)
        return;
    // Value kind and interpolation kind are checked separately because the tables combine them
    // freely. TimeStretchSpecKeepPhaseFrequencyCut, for instance, has float values with step
    // interpolation.
    EXPECT_EQ(envelope.GetValueKind(), integer ? CEnvelope::kIntegerValues : CEnvelope::kFloatValues);
    EXPECT_EQ(envelope.GetInterpolationKind(), step ? CEnvelope::kStep : CEnvelope::kLinear);
    // The expected limit is narrowed to float first, and EXPECT_FLOAT_EQ then allows a few units
    // in the last place. An exact comparison of a double literal such as 0.0001 with a float could
    // never match.
    EXPECT_FLOAT_EQ(envelope.GetRangeMin(), float(lo));
    EXPECT_FLOAT_EQ(envelope.GetRangeMax(), float(hi));
    // Skips the default for rows marked kUnspecified; a comparison with NaN would fail whatever
    // the envelope returned.
    if (!std::isnan(def)) {
        EXPECT_FLOAT_EQ(envelope.GetDefaultValue(), float(def));
    }
}

} // namespace

// Walks the expected rows and looks each one up by id in the keyword and type tables, so an entry
// that was moved, renamed or given another type fails under its own id.
TEST(ParamKeywords, AnalysisTableHasEveryKeywordAndTypeById)
{
    // The loop below only visits the rows listed here. Equal sizes are what turns that into a
    // check of the whole table, because a keyword added without a row fails at this line.
    ASSERT_EQ(std::size(kAnalysisRows), size_t(kAnalysisKeywordCount));
    for (const AnalysisRow& row : kAnalysisRows) {
        // Must be an ASSERT: the next lines use the id as an array index, and an EXPECT would
        // report the bad id and then read past the end of the tables.
        ASSERT_LT(row.id, kAnalysisKeywordCount);
        // The table entry goes through DecodeParamKeyword before the comparison, whereas the row
        // holds the keyword as plain text.
        EXPECT_EQ(DecodeParamKeyword(AnalysisKeywords[row.id]), row.keyword) << row.id;
        EXPECT_EQ(AnalysisKeywordTypes[row.id], row.type) << row.keyword;
    }
}

// Same lookup by id as for the analysis table, with an additional count of the envelope and list
// entries.
TEST(ParamKeywords, SynthesisTableHasEveryKeywordAndTypeById)
{
    // Makes a keyword that was added to the table without a row fail here, before any entry is
    // compared.
    ASSERT_EQ(std::size(kSynthesisRows), size_t(kSynthesisKeywordCount));
    int envelopes = 0;
    for (const SynthesisRow& row : kSynthesisRows) {
        // Stops the test before an id that is too large is used as an index below.
        ASSERT_LT(row.id, kSynthesisKeywordCount);
        EXPECT_EQ(DecodeParamKeyword(SynthesisKeywords[row.id]), row.keyword) << row.id;
        EXPECT_EQ(SynthesisKeywordTypes[row.id], row.type) << row.keyword;
        // The assignment binds last, so the whole condition is evaluated first and adds 1 or 0.
        // Lists count as envelopes because they are also read through GetEnvelope.
        envelopes += row.type == kParamEnvelope || row.type == kParamList;
    }
    // Ids 0 to 230 make 231 entries. SynthesisDefaultsOfEveryId uses the same boundary when it
    // expects GetEnvelope to succeed, so the two must change together.
    EXPECT_EQ(envelopes, 231);
}

// Compares each pair of entries once within one table. Uniqueness is not required across the
// tables: DiskCache and OutputSmsFile occur in both, with different ids.
TEST(ParamKeywords, KeywordsAreUniqueWithinEachTable)
{
    // Both pairs have to deduce to the same type, otherwise the braced list could not be looped
    // over.
    for (auto [keywords, count] :
         {std::pair{AnalysisKeywords, kAnalysisKeywordCount}, std::pair{SynthesisKeywords, kSynthesisKeywordCount}}) {
        // Starting j at i + 1 avoids comparing an entry with itself and visits each pair once,
        // which is 90 * 89 / 2 = 4005 comparisons for the analysis table. Wrapping one side in
        // std::string makes the comparison look at the characters; two bare pointers would be
        // compared by address.
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j)
                EXPECT_NE(std::string(keywords[i]), keywords[j]) << i << " " << j;
    }
}

// Reads every id of a newly constructed set and compares it with its row. Strings and scalars are
// finished early with continue, so the code after those two branches can rely on having an
// envelope.
TEST(ParamTables, AnalysisDefaultsOfEveryId)
{
    CSmsAnalysisParams set;
    // TimeMode and Duration have no id and no row in the table, so the loop would not notice a
    // change of their initial values.
    EXPECT_EQ(set.TimeMode, 3);
    EXPECT_EQ(set.Duration, 0.0);
    for (const AnalysisRow& row : kAnalysisRows) {
        SCOPED_TRACE(row.keyword);
        // Reset for each row, so that a pointer from the previous id cannot pass the null check
        // further down.
        const CEnvelope* envelope = nullptr;
        // 0 reports that the id has an envelope and 1 that it has none. The conditional operator
        // binds more loosely than ||, so both type tests together choose the expected result.
        EXPECT_EQ(set.GetEnvelope(row.id, &envelope), row.type == kParamEnvelope || row.type == kParamList ? 0 : 1);
        // Holds for every analysis id, including those whose curve differs from the plain default,
        // such as WindowSizeHarm. The synthesis set behaves differently for some of its ids and
        // needs a column for it.
        EXPECT_EQ(set.IsUntouched(row.id), 1);
        if (row.type == kParamString) {
            // The preset text shows whether GetString writes to its output. For a string that was
            // never set it must return 2 and leave the caller's text alone, so a caller can put
            // its own fallback there beforehand.
            std::string text = "kept";
            EXPECT_EQ(set.GetString(row.id, &text), 2);
            EXPECT_EQ(text, "kept");
            // A string id has no number, and GetValue answers 1 for it. The same answer is
            // expected for an id past the end of the table.
            EXPECT_EQ(set.GetValue(row.id, 0), 1.0f);
            continue;
        }
        if (row.type == kParamScalar) {
            EXPECT_FLOAT_EQ(set.GetValue(row.id, 0), float(row.def));
            continue;
        }
        // The envelope is dereferenced from here on, so a null pointer has to end the test and not
        // merely be reported.
        ASSERT_NE(envelope, nullptr);
        ExpectConfiguration(*envelope, row.storage, row.integer, row.step, row.lo, row.hi, row.def, row.keyword);
        if (row.storage == kNone) {
            // An envelope without storage evaluates to 0. The position 0.5 has no special meaning
            // here.
            EXPECT_EQ(set.GetValue(row.id, 0.5f), 0.0f);
        } else if (row.storage == kSamples) {
            // Has to stop the test on a mismatch, since the loop reads the envelope up to the
            // expected count.
            ASSERT_EQ(envelope->GetSampleCount(), row.samples);
            for (int i = 0; i < row.samples; ++i) {
                // nPhonemes has no list and expects its default in all 30 samples.
                // HarmonicErrorContributions lists 1 and 3, so its default of 0.5 must not appear
                // in either sample.
                const double expected = row.values.empty() ? row.def : row.values[i];
                EXPECT_FLOAT_EQ(envelope->GetValueAt(i), float(expected)) << "sample " << i;
            }
        } else if (row.values.empty()) {
            // A plain default is stored as two points. Reading the curve at its start and again at
            // 0.7 then shows that it is level and not just right at one end.
            EXPECT_EQ(envelope->GetPointCount(), 2);
            EXPECT_FLOAT_EQ(set.GetValue(row.id, 0), float(row.def));
            EXPECT_FLOAT_EQ(set.GetValue(row.id, 0.7f), float(row.def));
        } else {
            // The list holds two numbers for each point, so the 12 numbers of WindowTypeHarm
            // require 6 points. A mismatch must stop the test, because the loop below indexes the
            // list by the envelope's own point count.
            ASSERT_EQ(size_t(envelope->GetPointCount()) * 2, row.values.size());
            for (int i = 0; i < envelope->GetPointCount(); ++i) {
                double x;
                float y;
                envelope->GetPoint(i, &x, &y);
                // x comes back as a double, but it is compared as a float like y, so the check
                // does not depend on the precision in which a value such as 0.15 was stored.
                EXPECT_FLOAT_EQ(float(x), float(row.values[2 * i])) << "point " << i;
                EXPECT_FLOAT_EQ(y, float(row.values[2 * i + 1])) << "point " << i;
            }
        }
    }
}

// Follows the analysis test, with three differences: the untouched flag comes from the row,
// samples are read through the set and not from the envelope, and point envelopes have exactly two
// points whose ends may differ.
TEST(ParamTables, SynthesisDefaultsOfEveryId)
{
    CSynthesisParams set;
    EXPECT_EQ(set.TimeMode, 3);
    EXPECT_EQ(set.Duration, 0.0);
    for (const SynthesisRow& row : kSynthesisRows) {
        SCOPED_TRACE(row.keyword);
        const CEnvelope* envelope = nullptr;
        // Relies on envelopes and lists filling the ids from 0 to 230 without a gap. The row type
        // is not consulted, so this also ties the order of the table to the behaviour of the set.
        EXPECT_EQ(set.GetEnvelope(row.id, &envelope), row.id <= 230 ? 0 : 1);
        // Not a constant as in the analysis test, because the set reports some ids as touched
        // straight after construction.
        EXPECT_EQ(set.IsUntouched(row.id), row.untouched);
        if (row.type == kParamString) {
            std::string text = "kept";
            // An unset string returns 2 and must not overwrite the text, just as in the analysis
            // set.
            EXPECT_EQ(set.GetString(row.id, &text), 2);
            EXPECT_EQ(text, "kept");
            EXPECT_EQ(set.GetValue(row.id, 0), 1.0);
            continue;
        }
        if (row.type == kParamScalar) {
            EXPECT_FLOAT_EQ(float(set.GetValue(row.id, 0)), float(row.def));
            continue;
        }
        ASSERT_NE(envelope, nullptr);
        ExpectConfiguration(*envelope, row.storage, row.integer, row.step, row.lo, row.hi, row.def, row.keyword);
        if (row.storage == kNone) {
            EXPECT_EQ(set.GetValue(row.id, 0.5), 0.0);
        } else if (row.storage == kSamples) {
            // AmpSineList (14) and FreqSineList (21) have 400 entries, and the three
            // TimeStretchSpecBand rows have 4. SynthesisRow has no count column, so another sample
            // array of a different length needs its count added here.
            const int count = row.id == 14 || row.id == 21 ? 400 : 4;
            ASSERT_EQ(envelope->GetSampleCount(), count);
            for (int i = 0; i < count; ++i) {
                // The band rows have kUnspecified as their default, but they all list their
                // values, so NaN is never used as the expected number.
                const double expected = row.values.empty() ? row.def : row.values[i];
                // For sample storage the position handed to GetValue is the sample number, so the
                // loop runs over 0, 1, 2 and so on and not over fractions between 0 and 1.
                EXPECT_FLOAT_EQ(float(set.GetValue(row.id, i)), float(expected)) << "sample " << i;
            }
        } else {
            // Unlike in the analysis set, no synthesis default has more than two points, so one
            // count fits all rows.
            ASSERT_EQ(envelope->GetPointCount(), 2);
            double x;
            float y;
            envelope->GetPoint(0, &x, &y);
            EXPECT_EQ(x, 0.0);
            // The first point always has the default value, even in rows that list an extra point.
            EXPECT_FLOAT_EQ(y, float(row.def));
            envelope->GetPoint(1, &x, &y);
            EXPECT_EQ(x, 1.0);
            // With the list {1, 1} and a default of 0, HybSynchronizeTime is expected to rise from
            // (0, 0) to (1, 1). Without a list both ends equal the default and the curve is level.
            EXPECT_FLOAT_EQ(y, float(row.values.empty() ? row.def : row.values[1]));
        }
    }
}

namespace {

// The value at x = 0.5, the untouched flag and the text of every id of a set.
template <class Set> std::vector<std::string> Snapshot(const Set& set)
{
    // One entry for each id, in order of id, so a position in the vector is the id itself.
    // ChangedIds depends on this when it compares two snapshots position by position.
    std::vector<std::string> entries;
    for (unsigned id = 0; id < unsigned(Set::kParamCount); ++id) {
        std::string text;
        // The result code is recorded along with the text, so an id that goes from unset (2) to
        // set (0) differs even if the text stayed the same. GetString is called for ids of all
        // types, numeric ones included.
        const int textResult = set.GetString(id, &text);
        // std::to_string writes six decimals, so a difference in value counts only if it shows at
        // that precision. The untouched flag in the same entry also reveals a write that leaves
        // the value as it was.
        entries.push_back(std::to_string(set.GetValue(id, 0.5)) + " " + std::to_string(set.IsUntouched(id)) + " " +
                          std::to_string(textResult) + " " + text);
    }
    return entries;
}

// Lists in ascending order the ids whose snapshot differs from that of a default-constructed set.
// An empty result means that nothing the snapshot records has changed.
template <class Set> std::vector<unsigned> ChangedIds(const Set& set)
{
    // Built on the first call and kept from then on, once for each set type because the function
    // is a template. This saves building a reference set for every row and assumes that each
    // construction gives the same defaults.
    static const std::vector<std::string> fresh = Snapshot(Set());
    const std::vector<std::string> now = Snapshot(set);
    std::vector<unsigned> changed;
    for (unsigned id = 0; id < fresh.size(); ++id) {
        if (fresh[id] != now[id])
            changed.push_back(id);
    }
    return changed;
}

// A scalar id, the public member it is stored in (named as its keyword), a value to set and the
// value stored by the set's rule.
template <class Set> struct ScalarCase {
    // Matched against the row id to find the case that belongs to a scalar row.
    unsigned id;
    // Must be spelled exactly like the decoded keyword of the id; the test compares the two. This
    // is what ties an id to the member that carries its name.
    const char* member;
    // Reads the public member directly, bypassing GetValue, so that a setter and a getter that
    // agree on the wrong member are still noticed.
    double (*read)(const Set&);
    // Often chosen outside the accepted range or with a fraction, so that the case exercises the
    // rule of the set and not just a plain assignment.
    float value;
    // What must be in the member afterwards. It has to differ from the default of the row, and it
    // is compared without tolerance, so it must be a number that the member can hold exactly.
    double stored;
};

// Builds the name and the accessor from the same token, so the text and the member that is read
// cannot drift apart. The lambda captures nothing and therefore converts to the plain function
// pointer in ScalarCase.
#define SCALAR(Set, id, member, value, stored)                                                                         \
    ScalarCase<Set>                                                                                                    \
    {                                                                                                                  \
        id, #member, [](const Set& s) { return double(s.member); }, value, stored                                      \
    }

using A = CSmsAnalysisParams;
using S = CSynthesisParams;

// clang-format off
const ScalarCase<A> kAnalysisScalars[] = {
    SCALAR(A, 54, FrameRate, 1e6f, 11025), SCALAR(A, 55, BeginPos, 2, 1), SCALAR(A, 56, EndPos, -1, 0),
    SCALAR(A, 61, AttributeFlags, 3e9f, 3e9), SCALAR(A, 62, ResAmpCorrec, 5, 1), SCALAR(A, 63, DiskCache, 0.99f, 0),
    SCALAR(A, 65, LowAmpThreshold, 2000.7f, 2000), SCALAR(A, 66, HighAmpThreshold, -5, 0),
    SCALAR(A, 67, CompressSines, 1, 1), SCALAR(A, 68, CompressSpec, 1, 1), SCALAR(A, 69, DbPeakInterpolation, 2, 1),
    SCALAR(A, 70, DbSineInterpolation, 1, 1), SCALAR(A, 71, ParabolicSineInterpolation, 0.99f, 0),
    SCALAR(A, 72, AttackReanalysis, 1, 1), SCALAR(A, 73, nAttackReanalysisFrames, 500, 100),
    SCALAR(A, 74, AttackReanalysisLowPitchMargin, 3, 1), SCALAR(A, 75, AttackReanalysisHighPitchMargin, 5000, 1000),
    SCALAR(A, 76, CalculateWaveformDecays, 1, 1), SCALAR(A, 77, ResWindowSize, 99, 64),
    SCALAR(A, 78, ResZeroPaddingFactor, 8.7f, 8), SCALAR(A, 79, ResWindowType, 12.9f, 12),
    SCALAR(A, 80, MelAnalysis, 1, 1), SCALAR(A, 81, WindowsInFFT, 25, 20), SCALAR(A, 82, KeepSineWindowInfo, 0, 0),
    SCALAR(A, 83, PitchMode, 7, 2), SCALAR(A, 84, TryToUseWindowTables, 1, 1), SCALAR(A, 85, HoarsenessTemplate, 1, 1),
    SCALAR(A, 86, SineUseResidualWindow, 0.5f, 0), SCALAR(A, 87, KeepSinePhaseAlignment, 0, 0),
    SCALAR(A, 88, RefinePeakWithPitchAdaptedWindow, 1, 1), SCALAR(A, 89, RefinePitchWithHarmonics, 0, 0),
};

// The cases show the limits and the rounding: SamplingRate 0 is raised to 1, WindowSize 100 is cut
// to 64, and WindowType 12.7 loses its fraction and becomes 12. The loop times keep theirs, with
// 1.5 staying 1.5. SynAttributeFlags is set to 3e9, which is above the largest signed 32-bit
// integer, so its member must hold more than that.
const ScalarCase<S> kSynthesisScalars[] = {
    SCALAR(S, 232, SamplingRate, 0, 1), SCALAR(S, 233, BeginEventTime, 200, 100),
    SCALAR(S, 234, BeginSelectionTime, 20000, 10000), SCALAR(S, 235, EndSelectionTime, -1, 0),
    SCALAR(S, 236, HybBeginSelectionTime, 500, 100), SCALAR(S, 237, HybEndSelectionTime, 12000, 10000),
    SCALAR(S, 238, SameSpectralEnv, 1, 1), SCALAR(S, 241, Hybridize, 7, 1), SCALAR(S, 242, Mix, 1, 1),
    SCALAR(S, 243, WindowType, 12.7f, 12), SCALAR(S, 244, WindowSize, 100, 64), SCALAR(S, 245, FrameSize, 100000, 65536),
    SCALAR(S, 246, Overlap, -1, 0), SCALAR(S, 247, DiskCache, 0.5f, 0), SCALAR(S, 248, SynthesisOutput, 300, 127),
    SCALAR(S, 249, SynAttributeFlags, 3e9f, 3e9), SCALAR(S, 250, NoUnvoicedTimeStretching, 1, 1),
    SCALAR(S, 252, ImpulseResponse, 1, 1), SCALAR(S, 254, AlignmentPhUBeginTimeSynchronization, 0, 0),
    SCALAR(S, 255, AlignmentPhUDurationSynchronization, 0.9f, 0), SCALAR(S, 256, AlignmentUseRules, 0, 0),
    SCALAR(S, 258, LoopSmsFileBeginTime, 1.5f, 1.5), SCALAR(S, 259, LoopSmsFileEndTime, 7.25f, 7.25),
    SCALAR(S, 261, SPPSynthesis, 1, 1), SCALAR(S, 262, PulseSynthesis, 1, 1), SCALAR(S, 263, ChoirTemplateSynthesis, 1, 1),
    SCALAR(S, 264, StereoSynthesis, 2, 1),
};
// clang-format on

#undef SCALAR

// Sets one id of a fresh set and reads it back: the value (or text) comes back as the set's rule
// stores it, in the member of its name, and no other id changes.
template <class Set, class Row, std::size_t R, std::size_t C>
void ExpectEveryIdSetThenGet(const Row (&rows)[R], const ScalarCase<Set> (&scalars)[C], const char* const* keywords)
{
    // Counts the rows that found a case; it is compared with the number of cases after the loop.
    std::size_t scalarCount = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keyword);
        // A new set for each row, so that ChangedIds sees the effect of this one id and nothing
        // left over from earlier rows.
        Set set;
        const std::vector<unsigned> onlyThis{unsigned(row.id)};
        if (row.type == kParamString) {
            // The id is part of the text, for example "take 57.wav" for OutputSineFile, so each
            // string id is tested with a text of its own.
            const std::string text = "take " + std::to_string(row.id) + ".wav";
            EXPECT_EQ(set.SetString(row.id, text.c_str()), 0);
            std::string back;
            EXPECT_EQ(set.GetString(row.id, &back), 0);
            EXPECT_EQ(back, text);
            // A number for a string id must be refused with 1. The checks that follow show that
            // the refusal has no side effect: GetValue still answers 1 and the string is the only
            // id that differs.
            EXPECT_EQ(set.SetParameter(row.id, 1.0f, 0), 1);
            EXPECT_EQ(set.GetValue(row.id, 0), 1.0);
            EXPECT_EQ(ChangedIds(set), onlyThis);
        } else if (row.type == kParamScalar) {
            // Stays null if no case has the id of this row. The search runs through all cases
            // without stopping, so the last match would be the one used.
            const ScalarCase<Set>* c = nullptr;
            for (const ScalarCase<Set>& candidate : scalars)
                c = candidate.id == unsigned(row.id) ? &candidate : c;
            // The case is dereferenced below, so a missing one has to end the function. A new
            // scalar row without an entry in the scalar table is reported here.
            ASSERT_NE(c, nullptr) << "no case for a scalar id";
            ++scalarCount;
            EXPECT_EQ(DecodeParamKeyword(keywords[row.id]), c->member);
            // With a stored value equal to the default, the test would pass even if SetParameter
            // did nothing, and ChangedIds would have no change of value to find.
            ASSERT_NE(c->stored, row.def) << "the case must change the value";
            EXPECT_EQ(set.SetParameter(row.id, c->value, 0), 0);
            using Value = decltype(set.GetValue(0, 0));
            // The expected number is converted to the return type of GetValue, so an exact
            // comparison works whether the set returns float or double. The value was set at
            // position 0 and is read at 0.5, because a scalar does not depend on the position.
            EXPECT_EQ(set.GetValue(row.id, 0.5), Value(c->stored));
            // Compares the member itself with the expected number. This fails if GetValue applies
            // the limit on reading while the member still holds the raw input.
            EXPECT_EQ(c->read(set), c->stored);
            EXPECT_EQ(ChangedIds(set), onlyThis);
        } else if (row.storage == kNone) {
            // An envelope without storage accepts the call with 0 but keeps nothing: the value
            // stays 0 and even the untouched flag does not change, so ChangedIds comes back empty.
            // Harmonizer4 and the other ids of its group are examples.
            EXPECT_EQ(set.SetParameter(row.id, 1.0f, 123456.0), 0);
            EXPECT_EQ(set.GetValue(row.id, 0.5), 0.0);
            EXPECT_TRUE(ChangedIds(set).empty());
        } else {
            // A value inside the range other than the default, whole for integer envelopes.
            const double value = row.integer ? (row.def == row.hi ? row.lo : row.hi) : row.lo + (row.hi - row.lo) / 4;
            // Integer rows take the upper limit, or the lower one if the default is already the
            // upper: nSines gets 800, while Type, with 7 as both limit and default, gets 0. Float
            // rows take a quarter of the range, so WindowSizeHarm gets 0.5 + 19.5 / 4 = 5.375. The
            // position 123456 lies far beyond the curve and must not matter.
            EXPECT_EQ(set.SetParameter(row.id, float(value), 123456.0), 0);
            // Both ends and the middle must give the new value, so one call has to replace the
            // earlier curve, including the several points of WindowSizeHarm or the slope of
            // HybSynchronizeTime.
            for (double x : {0.0, 0.5, 1.0})
                EXPECT_EQ(set.GetValue(row.id, x), float(value)) << x;
            // The flag is part of the snapshot, so clearing it is enough for ChangedIds to list
            // the id. ConsonantZeroCrossing needs this, since a quarter of its range from 0 to 1
            // is 0.25, the same number as its default.
            EXPECT_EQ(set.IsUntouched(row.id), 0);
            EXPECT_EQ(ChangedIds(set), onlyThis);
        }
    }
    // Every scalar row has found a case by now, so a larger C means that a case has an id that
    // belongs to no scalar row or that is listed twice.
    EXPECT_EQ(scalarCount, C);
    Set set;
    // R is the number of rows and, with ids counted from 0, also the first id past the end: 90 for
    // the analysis set and 265 for the synthesis set. It must be refused with 1, read as 1 and
    // leave every valid id as it was.
    EXPECT_EQ(set.SetParameter(R, 1.0f, 0), 1);
    EXPECT_EQ(set.GetValue(R, 0), 1.0);
    EXPECT_EQ(ChangedIds(set), std::vector<unsigned>{});
}

} // namespace

// The set type and both array lengths are deduced from the arguments, so adding rows or cases
// needs no change here.
TEST(ParamTables, EveryAnalysisIdSetThenGet)
{
    ExpectEveryIdSetThenGet(kAnalysisRows, kAnalysisScalars, AnalysisKeywords);
}

// Runs the same round trip on the synthesis set. The rows, cases and keywords passed in must all
// belong to the same set, because they are matched only by id.
TEST(ParamTables, EverySynthesisIdSetThenGet)
{
    ExpectEveryIdSetThenGet(kSynthesisRows, kSynthesisScalars, SynthesisKeywords);
}
