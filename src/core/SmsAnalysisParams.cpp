/*
 * Keeps the names, limits and defaults of the analysis parameters in one constexpr table and
 * answers the accessors from it. The first kEnvelopeCount rows configure the matching elements of
 * envelopes_; later rows reach a scalar or text member through a member pointer. The constructor
 * runs SetDefaults, which fills a new set from the rows. After that, numbers go through the shared
 * table helpers and texts through FindParamText. The exported keyword and type tables are built
 * from the same rows, so a row's position ties its id, keyword and storage together.
 */
#include "core/SmsAnalysisParams.h"

namespace {

// Break points of the curves that are part of the defaults: (x, y) pairs, or sample values.
constexpr float kWindowSizeHarmCurve[] = {0, 3.3f, 0.15f, 3.3f, 0.5f, 7, 1, 7};
// Pairs: x 0 gives 2, x 0.15 gives 3, and so on up to 6 at x 0.6, which the last pair repeats at x
// 1. The y values are whole numbers within 0 to 12 because row 29 uses them in an integer step
// envelope with those limits.
constexpr float kWindowTypeHarmCurve[] = {0, 2, 0.15f, 3, 0.25f, 4, 0.5f, 5, 0.6f, 6, 1, 6};
// Six sample values, not pairs. The length has to agree with the 6 that row 30 passes as its last
// argument, and each value lies within that row's -10 to 10.
constexpr float kHarmonicErrorConstantsCurve[] = {0.5f, 1.4f, 0.5f, 0.5f, 1.4f, 0.5f};
// Two sample values for row 31, which passes 2 as its last argument.
constexpr float kHarmonicErrorContributionsCurve[] = {1, 3};
// Two equal samples for row 32, the same as that row's default of 10.
constexpr float kHarmonicPeaksToWeightErrorCurve[] = {10, 10};

} // namespace

// Row i must describe id i, because the accessors index kRows by id without searching. Envelope
// and List rows have to fill ids 0 to 53 without a gap, since the same id also indexes envelopes_;
// the first scalar is FrameRate at 54. Its default, 172.265625, is 44100 / 256, a hop of 256
// samples. The struct is a friend of the class so that its rows can point to private members such
// as InputSoundFile.
struct AnalysisParamTable : ParamRows<CSmsAnalysisParams> {
    using Set = CSmsAnalysisParams;

    // clang-format off
    static constexpr Row kRows[Set::kParamCount] = {
        /*  0 */ Envelope("SineModel", IntegerStepEnvelope(0, 2, 1)),
        /*  1 */ Envelope("WinType", IntegerStepEnvelope(0, 12, 10)),
        /*  2 */ Envelope("HighestFreq", RealEnvelope(0, 48000, 22050)),
        /*  3 */ Envelope("MagThreshold", RealEnvelope(-300, 0, -300)),
        /*  4 */ Envelope("nSines", IntegerStepEnvelope(0, 800, 350)),
        /*  5 */ Envelope("KeepSinePhases", IntegerStepEnvelope(0, 1, 1)),
        /*  6 */ Envelope("MinLengthSines", RealEnvelope(0, 10, 0)),
        /*  7 */ Envelope("MaxDropOut", RealEnvelope(0, 10, 0)),
        /*  8 */ Envelope("PartialTrackMode", IntegerStepEnvelope(0, 2, 1)),
        /*  9 */ Envelope("PeakContribution", RealEnvelope(0, 1, 0.3f)),
        /* 10 */ Envelope("ResolveGuide", IntegerStepEnvelope(0, 1, 1)),
        /* 11 */ Envelope("WindowSizeHarm", RealEnvelope(0.5f, 20, 2.5f).OnAxis(kOther) // x = pitch in kHz
                                                 .WithCurve(kWindowSizeHarmCurve, /*untouched=*/true)),
        /* 12 */ Envelope("LowestPitch", RealEnvelope(0, 22050, 40)),
        /* 13 */ Envelope("DefaultPitch", RealEnvelope(0, 22050, 75)),
        /* 14 */ Envelope("HighestPitch", RealEnvelope(0, 22050, 1000)),
        /* 15 */ Envelope("MaxPitchError", RealEnvelope(0, 1000, 20)),
        /* 16 */ Envelope("MaxNewPitchError", RealEnvelope(0, 1000, 3.3f)),
        /* 17 */ Envelope("PitchContribution", RealEnvelope(0, 1, 1)),
        /* 18 */ Envelope("HarmonicCorrection", RealEnvelope(0, 1, 0)),
        /* 19 */ Envelope("HarmonicCorrectionSize", PointEnvelope(I, L, 1, 20, 1)),
        /* 20 */ Envelope("PitchDetection", IntegerStepEnvelope(0, 1, 1)),
        /* 21 */ Envelope("KeepSineFreqDeviations", PointEnvelope(I, L, 0, 1, 1)),
        /* 22 */ Envelope("MaxFreqEnergyForHarmonic", RealEnvelope(0, 22050, 5500)),
        /* 23 */ Envelope("ConsonantZeroCrossing", RealEnvelope(0, 1, 0.25f)),
        /* 24 */ Envelope("SilenceZeroCrossing", RealEnvelope(0, 1, 0.15f)),
        /* 25 */ Envelope("SilenceEnergy", RealEnvelope(0, 1, 0.008f)),
        /* 26 */ Envelope("MaxHarmonicAmplitudeOscillation", RealEnvelope(0, 100, 25)),
        /* 27 */ Envelope("MaxHarmonicAmplitudeVariation", RealEnvelope(0, 100, 40)),
        /* 28 */ Envelope("UseHarmonicHighLowEnergyRatio", IntegerStepEnvelope(0, 1, 1)),
        /* 29 */ Envelope("WindowTypeHarm", IntegerStepEnvelope(0, 12, 4).OnAxis(kOther) // x = pitch in kHz
                                                 .WithCurve(kWindowTypeHarmCurve, /*untouched=*/true)),
        /* 30 */ Envelope("HarmonicErrorConstants", SampleEnvelope(R, L, -10, 10, 0.5f, 6)
                                                 .WithCurve(kHarmonicErrorConstantsCurve, /*untouched=*/true)),
        /* 31 */ Envelope("HarmonicErrorContributions", SampleEnvelope(R, L, -10, 10, 0.5f, 2)
                                                 .WithCurve(kHarmonicErrorContributionsCurve, /*untouched=*/true)),
        /* 32 */ Envelope("HarmonicPeaksToWeightError", SampleEnvelope(R, L, 0, 100, 10, 2)
                                                 .WithCurve(kHarmonicPeaksToWeightErrorCurve, /*untouched=*/true)),
        /* 33 */ Envelope("HarmonicFreqDeviation", RealEnvelope(0, 1000, 1)),
        /* 34 */ Envelope("HarmonicFreqDeviationSlope", RealEnvelope(-1, 1, 0)),
        /* 35 */ Envelope("HarmonicStretchFactor", RealEnvelope(-1000, 1000, 0).OnAxis(kOther)), // x = (k - 1) / 1000
        /* 36 */ Envelope("PeakFrequencyCorrectionFactor", RealEnvelope(0, 1, 0)),
        /* 37 */ Envelope("FindPhaseAlignment", IntegerStepEnvelope(0, 1, 0)),
        /* 38 */ Envelope("WindowSizeInh", PointEnvelope(I, L, 64, 8191, 1025)),
        /* 39 */ Envelope("LowestFreq", RealEnvelope(0, 22050, 20)),
        /* 40 */ Envelope("InhFreqDeviation", RealEnvelope(0, 100000, 50)),
        /* 41 */ Envelope("InhFreqDeviationSlope", RealEnvelope(-1, 1, 0.01f)),
        /* 42 */ Envelope("ResModel", IntegerStepEnvelope(0, 5, 4)),
        /* 43 */ Envelope("ResCoef", IntegerStepEnvelope(0, 129, 129)),
        /* 44 */ Envelope("MinimumResidualToSineDistance", RealEnvelope(0, 100, 0)),
        /* 45 */ Envelope("ResSubstractMode", IntegerStepEnvelope(0, 2, 1)),
        /* 46 */ Envelope("ResSubstractOffset", IntegerStepEnvelope(0, 1, 0)),
        /* 47 */ Envelope("nPhonemes", SampleEnvelope(I, T, 0, 30, 0, 30)),
        /* 48 */ List("PhonemeTypeList", ParamEnvelopeConfig{}), // left unconfigured
        /* 49 */ Envelope("nPhonemeSamples", IntegerStepEnvelope(0, 50, 0)),
        /* 50 */ Envelope("VibratoExtract", ParamEnvelopeConfig{}), // left unconfigured
        /* 51 */ Envelope("HarmonicSPPAnalysis", IntegerStepEnvelope(0, 1, 1)),
        /* 52 */ Envelope("HLNSPPAnalysis", IntegerStepEnvelope(0, 1, 0)),
        /* 53 */ Envelope("TransientTCG", IntegerStepEnvelope(0, 1, 0)),
        /* 54 */ Scalar("FrameRate", &Set::FrameRate, ParamRule::kFrameRate, 0.1f, 12000, 172.265625),
        /* 55 */ Scalar("BeginPos", &Set::BeginPos, kClamp, 0, 1, 0),
        /* 56 */ Scalar("EndPos", &Set::EndPos, kClamp, 0, 1, 1),
        /* 57 */ Text("OutputSineFile", &Set::OutputSineFile),
        /* 58 */ Text("OutputResFile", &Set::OutputResFile),
        /* 59 */ Text("InputSoundFile", &Set::InputSoundFile),
        /* 60 */ Text("OutputSmsFile", &Set::OutputSmsFile),
        /* 61 */ Scalar("AttributeFlags", &Set::AttributeFlags, ParamRule::kFlags, 0, 0, 0),
        /* 62 */ Switch("ResAmpCorrec", &Set::ResAmpCorrec, 0),
        /* 63 */ Switch("DiskCache", &Set::DiskCache, 1),
        /* 64 */ Text("OutputRegionFile", &Set::OutputRegionFile),
        /* 65 */ Scalar("LowAmpThreshold", &Set::LowAmpThreshold, kClamp, 0, INFINITY, 2600),
        /* 66 */ Scalar("HighAmpThreshold", &Set::HighAmpThreshold, kClamp, 0, INFINITY, 3400),
        /* 67 */ Switch("CompressSines", &Set::CompressSines, 0),
        /* 68 */ Switch("CompressSpec", &Set::CompressSpec, 0),
        /* 69 */ Switch("DbPeakInterpolation", &Set::DbPeakInterpolation, 0),
        /* 70 */ Switch("DbSineInterpolation", &Set::DbSineInterpolation, 0),
        /* 71 */ Switch("ParabolicSineInterpolation", &Set::ParabolicSineInterpolation, 1),
        /* 72 */ Switch("AttackReanalysis", &Set::AttackReanalysis, 0),
        /* 73 */ Scalar("nAttackReanalysisFrames", &Set::nAttackReanalysisFrames, kClamp, 2, 100, 10),
        /* 74 */ Scalar("AttackReanalysisLowPitchMargin", &Set::AttackReanalysisLowPitchMargin, kClamp, 0, 1, 0.95f),
        /* 75 */ Scalar("AttackReanalysisHighPitchMargin", &Set::AttackReanalysisHighPitchMargin, kClamp, 1, 1000,
                        1.05f),
        /* 76 */ Switch("CalculateWaveformDecays", &Set::CalculateWaveformDecays, 0),
        /* 77 */ Scalar("ResWindowSize", &Set::ResWindowSize, kClamp, 1, 64, 8),
        /* 78 */ Scalar("ResZeroPaddingFactor", &Set::ResZeroPaddingFactor, kClamp, 0, 8, 0),
        /* 79 */ Scalar("ResWindowType", &Set::ResWindowType, kClamp, 0, 12, 11),
        /* 80 */ Switch("MelAnalysis", &Set::MelAnalysis, 0),
        /* 81 */ Scalar("WindowsInFFT", &Set::WindowsInFFT, kClamp, 1, 20, 2),
        /* 82 */ Switch("KeepSineWindowInfo", &Set::KeepSineWindowInfo, 1),
        /* 83 */ Scalar("PitchMode", &Set::PitchMode, kClamp, 0, 2, 1),
        /* 84 */ Switch("TryToUseWindowTables", &Set::TryToUseWindowTables, 0),
        /* 85 */ Switch("HoarsenessTemplate", &Set::HoarsenessTemplate, 0),
        /* 86 */ Switch("SineUseResidualWindow", &Set::SineUseResidualWindow, 2), // outside the rule; read as non-zero
        /* 87 */ Switch("KeepSinePhaseAlignment", &Set::KeepSinePhaseAlignment, 1),
        /* 88 */ Switch("RefinePeakWithPitchAdaptedWindow", &Set::RefinePeakWithPitchAdaptedWindow, 0),
        /* 89 */ Switch("RefinePitchWithHarmonics", &Set::RefinePitchWithHarmonics, 1),
    };
    // clang-format on
    static_assert(IsCompleteParamTable(kRows, Set::kEnvelopeCount));
};

namespace {

// Only the alias sits in the unnamed namespace. The struct has to stay outside, because the friend
// declaration in the class names a struct at global scope.
constexpr auto& kRows = AnalysisParamTable::kRows;
// Being constexpr at namespace scope, the table lives for the whole run, so the pointers taken
// into it below stay valid.
constexpr ParamKeywordTable<CSmsAnalysisParams, CSmsAnalysisParams::kParamCount> kKeywordTable(kRows);
// Ties the count published with the keyword tables to the class's own count; changing just one of
// them stops the build.
static_assert(CSmsAnalysisParams::kParamCount == kAnalysisKeywordCount);

} // namespace

// Starts one element in: AnalysisKeywords[0] is keywords[1], and keywords[0] is reached as
// AnalysisKeywords[-1]. The types pointer below has no such shift.
const char* const* const AnalysisKeywords = kKeywordTable.keywords + 1;
const char* const AnalysisKeywordTypes = kKeywordTable.types;

// Since id is unsigned, a negative number passed by a caller arrives as a very large one and fails
// the same comparison. The result points into the static table, so it outlives any set and must
// not be freed.
const CSmsAnalysisParams::Descriptor* CSmsAnalysisParams::GetDescriptor(unsigned id)
{
    return id < kParamCount ? &kRows[id] : nullptr;
}

// The scalar members have no initialisers in the class, so they hold no defined value until
// SetDefaults has run. TimeMode and Duration get theirs from the class.
CSmsAnalysisParams::CSmsAnalysisParams()
{
    SetDefaults();
}

// Works in two passes, scalars and texts first and envelopes second. TimeMode and Duration have no
// row, which is why they survive. The envelopes are reconfigured in place, so pointers obtained
// earlier from GetEnvelope still refer to the same elements.
int CSmsAnalysisParams::SetDefaults()
{
    ResetParamScalarsAndTexts(*this, kRows);
    // The id indexes both arrays, and the loop must end at kEnvelopeCount because envelopes_ has
    // no element for the scalar and text rows.
    for (int id = 0; id < kEnvelopeCount; ++id)
        ConfigureParamEnvelope(envelopes_[id], kRows[id].envelope);
    return 0;
}

int CSmsAnalysisParams::SetParameter(unsigned id, float value, float time)
{
    return SetTableParameter(*this, kRows, envelopes_, id, value, time);
}

// The narrowing to float matters for large whole numbers: above 16777216 a float no longer holds
// each one exactly. Code that needs the exact bits of AttributeFlags can read the public member.
float CSmsAnalysisParams::GetValue(unsigned id, float time) const
{
    return static_cast<float>(GetTableValue(*this, kRows, envelopes_, id, time));
}

int CSmsAnalysisParams::GetEnvelope(unsigned id, CEnvelope** out)
{
    return GetParamEnvelope(envelopes_, kEnvelopeCount, id, out);
}

int CSmsAnalysisParams::GetEnvelope(unsigned id, const CEnvelope** out) const
{
    return GetParamEnvelope(envelopes_, kEnvelopeCount, id, out);
}

// The bound is tested before the id is used as an index. A 1 for a scalar id says nothing about
// its value: BeginPos (55) still answers 1 after being set to 0.5.
int CSmsAnalysisParams::IsUntouched(unsigned id) const
{
    return id < kEnvelopeCount ? IsParamEnvelopeUntouched(envelopes_[id]) : 1;
}

// The lookup result is passed on without a test, so an id that has no text is left for
// GetParamText to turn into a return code.
int CSmsAnalysisParams::GetString(unsigned id, std::string* out) const
{
    return GetParamText(FindParamText(*this, kRows, id), out);
}

int CSmsAnalysisParams::SetString(unsigned id, const char* text)
{
    std::string* field = FindParamText(*this, kRows, id);
    // The null test on text must come before the two tests that read its characters. A length of
    // 249 is accepted and 250 is refused. Because an empty text is refused too, a text cannot be
    // cleared here; SetDefaults is the way to reset it.
    if (!field || !text || text[0] == '\0' || std::char_traits<char>::length(text) > kMaxTextLength)
        return 1;
    *field = text;
    return 0;
}
