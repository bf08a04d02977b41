#include "core/SmsAnalysisParams.h"

#include <cmath>

#include "core/NumberConversion.h"
#include "core/ParamSetSupport.h"

namespace {

struct EnvelopeDefault {
    signed char storage; // 0: left unconfigured
    signed char valueKind;
    signed char interpolation;
    float minimum, maximum, defaultValue;
    int count;
};

constexpr signed char P = CEnvelope::kStorageContiguousPoints;
constexpr signed char S = CEnvelope::kStorageSamples;
constexpr signed char R = CEnvelope::kFloatValues;
constexpr signed char I = CEnvelope::kIntegerValues;
constexpr signed char L = CEnvelope::kLinear;
constexpr signed char T = CEnvelope::kStep;

// By id: storage, value kind, interpolation, range, default, count.
// clang-format off
constexpr EnvelopeDefault kDefaults[CSmsAnalysisParams::kEnvelopeCount] = {
    /*  0 SineModel */                       {P, I, T, 0, 2, 1, 1},
    /*  1 WinType */                         {P, I, T, 0, 12, 10, 1},
    /*  2 HighestFreq */                     {P, R, L, 0, 48000, 22050, 1},
    /*  3 MagThreshold */                    {P, R, L, -300, 0, -300, 1},
    /*  4 nSines */                          {P, I, T, 0, 800, 350, 1},
    /*  5 KeepSinePhases */                  {P, I, T, 0, 1, 1, 1},
    /*  6 MinLengthSines */                  {P, R, L, 0, 10, 0, 1},
    /*  7 MaxDropOut */                      {P, R, L, 0, 10, 0, 1},
    /*  8 PartialTrackMode */                {P, I, T, 0, 2, 1, 1},
    /*  9 PeakContribution */                {P, R, L, 0, 1, 0.3f, 1},
    /* 10 ResolveGuide */                    {P, I, T, 0, 1, 1, 1},
    /* 11 WindowSizeHarm */                  {P, R, L, 0.5f, 20, 2.5f, 1},
    /* 12 LowestPitch */                     {P, R, L, 0, 22050, 40, 1},
    /* 13 DefaultPitch */                    {P, R, L, 0, 22050, 75, 1},
    /* 14 HighestPitch */                    {P, R, L, 0, 22050, 1000, 1},
    /* 15 MaxPitchError */                   {P, R, L, 0, 1000, 20, 1},
    /* 16 MaxNewPitchError */                {P, R, L, 0, 1000, 3.3f, 1},
    /* 17 PitchContribution */               {P, R, L, 0, 1, 1, 1},
    /* 18 HarmonicCorrection */              {P, R, L, 0, 1, 0, 1},
    /* 19 HarmonicCorrectionSize */          {P, I, L, 1, 20, 1, 1},
    /* 20 PitchDetection */                  {P, I, T, 0, 1, 1, 1},
    /* 21 KeepSineFreqDeviations */          {P, I, L, 0, 1, 1, 1},
    /* 22 MaxFreqEnergyForHarmonic */        {P, R, L, 0, 22050, 5500, 1},
    /* 23 ConsonantZeroCrossing */           {P, R, L, 0, 1, 0.25f, 1},
    /* 24 SilenceZeroCrossing */             {P, R, L, 0, 1, 0.15f, 1},
    /* 25 SilenceEnergy */                   {P, R, L, 0, 1, 0.008f, 1},
    /* 26 MaxHarmonicAmplitudeOscillation */ {P, R, L, 0, 100, 25, 1},
    /* 27 MaxHarmonicAmplitudeVariation */   {P, R, L, 0, 100, 40, 1},
    /* 28 UseHarmonicHighLowEnergyRatio */   {P, I, T, 0, 1, 1, 1},
    /* 29 WindowTypeHarm */                  {P, I, T, 0, 12, 4, 1},
    /* 30 HarmonicErrorConstants */          {S, R, L, -10, 10, 0.5f, 6},
    /* 31 HarmonicErrorContributions */      {S, R, L, -10, 10, 0.5f, 2},
    /* 32 HarmonicPeaksToWeightError */      {S, R, L, 0, 100, 10, 2},
    /* 33 HarmonicFreqDeviation */           {P, R, L, 0, 1000, 1, 1},
    /* 34 HarmonicFreqDeviationSlope */      {P, R, L, -1, 1, 0, 1},
    /* 35 HarmonicStretchFactor */           {P, R, L, -1000, 1000, 0, 1},
    /* 36 PeakFrequencyCorrectionFactor */   {P, R, L, 0, 1, 0, 1},
    /* 37 FindPhaseAlignment */              {P, I, T, 0, 1, 0, 1},
    /* 38 WindowSizeInh */                   {P, I, L, 64, 8191, 1025, 1},
    /* 39 LowestFreq */                      {P, R, L, 0, 22050, 20, 1},
    /* 40 InhFreqDeviation */                {P, R, L, 0, 100000, 50, 1},
    /* 41 InhFreqDeviationSlope */           {P, R, L, -1, 1, 0.01f, 1},
    /* 42 ResModel */                        {P, I, T, 0, 5, 4, 1},
    /* 43 ResCoef */                         {P, I, T, 0, 129, 129, 1},
    /* 44 MinimumResidualToSineDistance */   {P, R, L, 0, 100, 0, 1},
    /* 45 ResSubstractMode */                {P, I, T, 0, 2, 1, 1},
    /* 46 ResSubstractOffset */              {P, I, T, 0, 1, 0, 1},
    /* 47 nPhonemes */                       {S, I, T, 0, 30, 0, 30},
    /* 48 PhonemeTypeList */                 {0, 0, 0, 0, 0, 0, 0},
    /* 49 nPhonemeSamples */                 {P, I, T, 0, 50, 0, 1},
    /* 50 VibratoExtract */                  {0, 0, 0, 0, 0, 0, 0},
    /* 51 HarmonicSPPAnalysis */             {P, I, T, 0, 1, 1, 1},
    /* 52 HLNSPPAnalysis */                  {P, I, T, 0, 1, 0, 1},
    /* 53 TransientTCG */                    {P, I, T, 0, 1, 0, 1},
};
// clang-format on

// Break points of the curves that are part of the defaults: (x, y) pairs, or sample values at 0, 1, ...
struct DefaultCurve {
    unsigned id;
    int count;
    float values[12];
};

// clang-format off
constexpr DefaultCurve kDefaultCurves[] = {
    {11, 4, {0, 3.3f, 0.15f, 3.3f, 0.5f, 7, 1, 7}},
    {29, 6, {0, 2, 0.15f, 3, 0.25f, 4, 0.5f, 5, 0.6f, 6, 1, 6}},
    {30, 6, {0.5f, 1.4f, 0.5f, 0.5f, 1.4f, 0.5f}},
    {31, 2, {1, 3}},
    {32, 2, {10, 10}},
};
// clang-format on

} // namespace

CSmsAnalysisParams::CSmsAnalysisParams()
{
    SetDefaults();
}

int CSmsAnalysisParams::SetDefaults()
{
    AttributeFlags = 0;
    FrameRate = 172.265625f;
    BeginPos = 0.0f;
    EndPos = 1.0f;
    ResAmpCorrec = 0;
    DiskCache = 1;
    LowAmpThreshold = 2600;
    HighAmpThreshold = 3400;
    CompressSines = 0;
    CompressSpec = 0;
    DbPeakInterpolation = 0;
    DbSineInterpolation = 0;
    ParabolicSineInterpolation = 1;
    AttackReanalysis = 0;
    nAttackReanalysisFrames = 10;
    AttackReanalysisLowPitchMargin = 0.95f;
    AttackReanalysisHighPitchMargin = 1.05f;
    CalculateWaveformDecays = 0;
    ResWindowSize = 8.0f;
    ResZeroPaddingFactor = 0;
    ResWindowType = 11;
    MelAnalysis = 0;
    WindowsInFFT = 2;
    KeepSineWindowInfo = 1;
    PitchMode = 1;
    TryToUseWindowTables = 0;
    HoarsenessTemplate = 0;
    SineUseResidualWindow = 2; // outside what SetParameter stores; readers test for non-zero
    KeepSinePhaseAlignment = 1;
    RefinePeakWithPitchAdaptedWindow = 0;
    RefinePitchWithHarmonics = 1;
    InputSoundFile.clear();
    OutputSineFile.clear();
    OutputResFile.clear();
    OutputSmsFile.clear();
    OutputRegionFile.clear();

    for (int id = 0; id < kEnvelopeCount; ++id) {
        const EnvelopeDefault& d = kDefaults[id];
        if (d.storage == 0)
            continue;
        if (id == 47) // nPhonemes is configured as a point list first, then as the sample array
            envelopes_[id].Configure(P, d.valueKind, d.interpolation, d.minimum, d.maximum, d.defaultValue, 1, 0, 0);
        envelopes_[id].Configure(d.storage, d.valueKind, d.interpolation, d.minimum, d.maximum, d.defaultValue, d.count,
                                 0, 0);
    }
    for (const DefaultCurve& curve : kDefaultCurves) {
        CEnvelope& envelope = envelopes_[curve.id];
        for (int i = 0; i < curve.count; ++i) {
            if (envelope.IsSampleArray())
                envelope.AddPoint(i, curve.values[i]);
            else
                envelope.AddPoint(curve.values[2 * i], curve.values[2 * i + 1]);
        }
        envelope.SetUntouched(1);
    }
    return 0;
}

// The envelope abscissa of a time: sample arrays and the pitch- and harmonic-indexed curves
// take it as given, the others by the time mode.
double CSmsAnalysisParams::Abscissa(unsigned id, float time, bool setting) const
{
    if (envelopes_[id].IsSampleArray() || id == 11 || id == 29 || id == 35)
        return time;
    if (TimeMode == 1)
        return 0.0;
    if (TimeMode == 2 && Duration > 0.0 && !(setting && time == CEnvelope::kWholeEnvelope))
        return time / Duration;
    return time;
}

int CSmsAnalysisParams::SetParameter(unsigned id, float value, float time)
{
    if (id >= kParamCount || Text(id))
        return 1;
    if (id < kEnvelopeCount) {
        if (std::isnan(value) || std::isnan(time))
            return 1;
        return envelopes_[id].AddPoint(Abscissa(id, time, true), value);
    }
    switch (id) {
    case 54: {
        const float rate = LimitParamValue(value, 0.1f, 12000.0f);
        const int hop = static_cast<int>(44100.0f / rate + 0.5f);
        FrameRate = 44100.0f / hop;
        break;
    }
    case 55:
        BeginPos = LimitParamValue(value, 0.0f, 1.0f);
        break;
    case 56:
        EndPos = LimitParamValue(value, 0.0f, 1.0f);
        break;
    case 61:
        AttributeFlags = TruncateToUInt32(value);
        break;
    case 62:
        ResAmpCorrec = SwitchParamValue(value);
        break;
    case 63:
        DiskCache = SwitchParamValue(value);
        break;
    case 65:
        LowAmpThreshold = TruncateToInt(LimitParamValue(value, 0.0f, INFINITY));
        break;
    case 66:
        HighAmpThreshold = TruncateToInt(LimitParamValue(value, 0.0f, INFINITY));
        break;
    case 67:
        CompressSines = SwitchParamValue(value);
        break;
    case 68:
        CompressSpec = SwitchParamValue(value);
        break;
    case 69:
        DbPeakInterpolation = SwitchParamValue(value);
        break;
    case 70:
        DbSineInterpolation = SwitchParamValue(value);
        break;
    case 71:
        ParabolicSineInterpolation = SwitchParamValue(value);
        break;
    case 72:
        AttackReanalysis = SwitchParamValue(value);
        break;
    case 73:
        nAttackReanalysisFrames = static_cast<int>(LimitParamValue(value, 2.0f, 100.0f));
        break;
    case 74:
        AttackReanalysisLowPitchMargin = LimitParamValue(value, 0.0f, 1.0f);
        break;
    case 75:
        AttackReanalysisHighPitchMargin = LimitParamValue(value, 1.0f, 1000.0f);
        break;
    case 76:
        CalculateWaveformDecays = SwitchParamValue(value);
        break;
    case 77:
        ResWindowSize = LimitParamValue(value, 1.0f, 64.0f);
        break;
    case 78:
        ResZeroPaddingFactor = static_cast<int>(LimitParamValue(value, 0.0f, 8.0f));
        break;
    case 79:
        ResWindowType = static_cast<unsigned char>(LimitParamValue(value, 0.0f, 12.0f));
        break;
    case 80:
        MelAnalysis = SwitchParamValue(value);
        break;
    case 81:
        WindowsInFFT = static_cast<int>(LimitParamValue(value, 1.0f, 20.0f));
        break;
    case 82:
        KeepSineWindowInfo = SwitchParamValue(value);
        break;
    case 83:
        PitchMode = static_cast<unsigned char>(LimitParamValue(value, 0.0f, 2.0f));
        break;
    case 84:
        TryToUseWindowTables = SwitchParamValue(value);
        break;
    case 85:
        HoarsenessTemplate = SwitchParamValue(value);
        break;
    case 86:
        SineUseResidualWindow = SwitchParamValue(value);
        break;
    case 87:
        KeepSinePhaseAlignment = SwitchParamValue(value);
        break;
    case 88:
        RefinePeakWithPitchAdaptedWindow = SwitchParamValue(value);
        break;
    case 89:
        RefinePitchWithHarmonics = SwitchParamValue(value);
        break;
    }
    return 0;
}

float CSmsAnalysisParams::GetValue(unsigned id, float time) const
{
    if (id < kEnvelopeCount)
        return envelopes_[id].GetValue(Abscissa(id, time, false));
    switch (id) {
    case 54:
        return FrameRate;
    case 55:
        return BeginPos;
    case 56:
        return EndPos;
    case 61:
        return static_cast<float>(AttributeFlags);
    case 62:
        return ResAmpCorrec;
    case 63:
        return DiskCache;
    case 65:
        return LowAmpThreshold;
    case 66:
        return HighAmpThreshold;
    case 67:
        return CompressSines;
    case 68:
        return CompressSpec;
    case 69:
        return DbPeakInterpolation;
    case 70:
        return DbSineInterpolation;
    case 71:
        return ParabolicSineInterpolation;
    case 72:
        return AttackReanalysis;
    case 73:
        return nAttackReanalysisFrames;
    case 74:
        return AttackReanalysisLowPitchMargin;
    case 75:
        return AttackReanalysisHighPitchMargin;
    case 76:
        return CalculateWaveformDecays;
    case 77:
        return ResWindowSize;
    case 78:
        return ResZeroPaddingFactor;
    case 79:
        return ResWindowType;
    case 80:
        return MelAnalysis;
    case 81:
        return WindowsInFFT;
    case 82:
        return KeepSineWindowInfo;
    case 83:
        return PitchMode;
    case 84:
        return TryToUseWindowTables;
    case 85:
        return HoarsenessTemplate;
    case 86:
        return SineUseResidualWindow;
    case 87:
        return KeepSinePhaseAlignment;
    case 88:
        return RefinePeakWithPitchAdaptedWindow;
    case 89:
        return RefinePitchWithHarmonics;
    }
    return 1.0f;
}

int CSmsAnalysisParams::GetEnvelope(unsigned id, CEnvelope** out)
{
    return GetParamEnvelope(envelopes_, kEnvelopeCount, id, out);
}

int CSmsAnalysisParams::GetEnvelope(unsigned id, const CEnvelope** out) const
{
    return GetParamEnvelope(envelopes_, kEnvelopeCount, id, out);
}

int CSmsAnalysisParams::IsUntouched(unsigned id) const
{
    return id < kEnvelopeCount ? IsParamEnvelopeUntouched(envelopes_[id]) : 1;
}

std::string* CSmsAnalysisParams::Text(unsigned id)
{
    return const_cast<std::string*>(static_cast<const CSmsAnalysisParams*>(this)->Text(id));
}

const std::string* CSmsAnalysisParams::Text(unsigned id) const
{
    switch (id) {
    case 57:
        return &OutputSineFile;
    case 58:
        return &OutputResFile;
    case 59:
        return &InputSoundFile;
    case 60:
        return &OutputSmsFile;
    case 64:
        return &OutputRegionFile;
    }
    return nullptr;
}

int CSmsAnalysisParams::GetString(unsigned id, std::string* out) const
{
    return GetParamText(Text(id), out);
}

int CSmsAnalysisParams::SetString(unsigned id, const char* text)
{
    std::string* field = Text(id);
    if (!field || !text || text[0] == '\0' || std::char_traits<char>::length(text) > kMaxTextLength)
        return 1;
    *field = text;
    return 0;
}
