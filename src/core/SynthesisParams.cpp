#include "core/SynthesisParams.h"

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/NumberConversion.h"
#include "core/ParamSetSupport.h"
#include "core/Phase.h"

namespace {

struct EnvelopeDefault {
    signed char storage = 0; // 0: left unconfigured
    signed char valueKind = 0;
    signed char interpolation = 0;
    float minimum = 0, maximum = 0, defaultValue = 0;
    int count = 1;
};

constexpr signed char P = CEnvelope::kStorageContiguousPoints;
constexpr signed char S = CEnvelope::kStorageSamples;
constexpr signed char R = CEnvelope::kFloatValues;
constexpr signed char I = CEnvelope::kIntegerValues;
constexpr signed char L = CEnvelope::kLinear;
constexpr signed char T = CEnvelope::kStep;

constexpr EnvelopeDefault Real(float lo, float hi, float def)
{
    return {P, R, L, lo, hi, def, 1};
}

constexpr EnvelopeDefault IntegerStep(float lo, float hi, float def)
{
    return {P, I, T, lo, hi, def, 1};
}

struct EnvelopeRow {
    std::initializer_list<int> ids;
    EnvelopeDefault config;
};

// The envelope defaults by groups of ids; the Harmonizer4 family (158 .. 162) is left unconfigured.
const std::array<EnvelopeDefault, CSynthesisParams::kEnvelopeCount>& EnvelopeDefaults()
{
    static const std::array<EnvelopeDefault, CSynthesisParams::kEnvelopeCount> table = [] {
        // clang-format off
        const EnvelopeRow rows[] = {
            {{0}, IntegerStep(0, 7, 7)},
            {{1, 2, 5, 7, 8, 9, 12, 15, 16, 17, 18, 55}, Real(0, 5, 1)},
            {{3, 10, 28, 29, 75, 80, 82, 85, 90, 91, 95, 96, 100, 101, 109, 112, 116, 117, 119, 123, 124, 125, 145,
              154, 170}, IntegerStep(0, 1, 1)},
            {{44, 49, 52, 63, 64, 65, 69, 71, 72, 86, 87, 92, 97, 102, 118, 120, 122, 126, 146, 147, 169, 181, 191,
              201, 211, 221}, IntegerStep(0, 1, 0)},
            {{4, 11}, Real(-10, 10, 0)},
            {{6, 13}, Real(0, 5, 0)},
            {{14}, {S, R, L, 0, 1000, 1, 400}},
            {{19}, Real(-0.99f, 5, 0)},
            {{20}, Real(-10000, 10000, 0)},
            {{21}, {S, R, L, -1000, 1000, 1, 400}},
            {{22, 23, 24, 25, 26, 27}, Real(0, 100, 0)},
            {{30, 62, 143}, Real(0, 1, 0)},
            {{31, 33, 37, 39, 42, 48, 78, 153, 155, 156, 157, 163, 164, 165, 175, 176, 177, 178, 179, 180, 187, 197,
              207, 217, 227}, Real(0, 1, 0)},
            {{32, 34, 35, 36, 38, 40, 41, 43, 166, 190, 200, 210, 220, 230}, Real(0, 1, 1)},
            {{45}, Real(0, 20000, 0)},
            {{46, 56, 57}, Real(-20000, 20000, 0)},
            {{47, 88, 89, 93, 94, 98, 99, 106, 107, 137, 138, 139, 141, 142}, Real(0, 100, 1)},
            {{50, 53}, Real(-200, 0, -30)},
            {{51, 54, 68, 135}, Real(-200, 200, 0)},
            {{58, 60}, Real(0, 22050, 11025)},
            {{59, 61, 111}, Real(0, 22050, 22050)},
            {{66}, IntegerStep(0, 2000, 0)},
            {{67}, Real(-2000, 2000, 0)},
            {{70, 186, 196, 206, 216, 226}, Real(0, 1, 0.5f)},
            {{73, 188, 198, 208, 218, 228}, IntegerStep(0, 2, 0)},
            {{74}, Real(-50, 0, 0)},
            {{76}, IntegerStep(0, 2, 1)},
            {{77}, Real(0, kTwoPi, kPi / 4)},
            {{79}, Real(0, 22050, 2000)},
            {{81}, Real(0, kTwoPi, kPi)},
            {{83}, Real(0, kTwoPi, 0)},
            {{84}, Real(0, 10, 0.5f)},
            {{103, 104}, Real(-100, 50, 0)},
            {{105, 183, 193, 203, 213, 223}, Real(0, 10, 1)},
            {{108}, Real(0.0001f, 1000, 1)},
            {{110}, Real(-200, 0, -100)},
            {{113}, Real(0, 10000, 0)},
            {{114}, {P, I, L, 0, 1000, 2, 1}},
            {{115}, Real(0, 100, 40)},
            {{121}, {P, R, T, 0, 22050, 2500, 1}},
            {{127}, Real(0, kPi, kPi / 3)},
            {{128}, Real(0, 100, 4)},
            {{129}, Real(-100, 0, -5)},
            {{130}, Real(0, 22050, 20)},
            {{131, 173}, Real(0, 22050, 0)},
            {{132, 133, 134}, {S, R, L, 0, 22050, 0, 4}},
            {{136, 172}, Real(-1, 1, 0)},
            {{140}, Real(0, 100, 0.14f)},
            {{144}, Real(-100, 100, 0)},
            {{148}, Real(0, 1, 0.04f)},
            {{149}, Real(0, 20, 0.49f)},
            {{150}, Real(0, 4, 1.6f)},
            {{151, 152}, Real(0, 20, 1)},
            {{167}, IntegerStep(0, 11, 0)},
            {{168}, IntegerStep(0, 20, 0)},
            {{171}, Real(-100, 0, 0)},
            {{174}, Real(0, 22050, 6850)},
            {{182}, Real(0.1f, 128, 1)},
            {{184, 194, 204, 214, 224}, Real(0, 0.5f, 0.5f)},
            {{185, 195, 205, 215, 225}, Real(0, 1, 0)},
            {{189}, IntegerStep(0, 127, 0)},
            {{192, 202, 212, 222}, Real(0.1f, 10, 1)},
            {{199, 209, 219, 229}, IntegerStep(-1, 127, 0)},
        };
        // clang-format on
        std::array<EnvelopeDefault, CSynthesisParams::kEnvelopeCount> result{};
        for (const EnvelopeRow& row : rows)
            for (int id : row.ids)
                result[id] = row.config;
        return result;
    }();
    return table;
}

// Ids whose envelope abscissa is a frequency, a partial number or a position, never a time.
bool HasNonTimeAxis(unsigned id, bool reading)
{
    switch (id) {
    case 5:
    case 6:
    case 12:
    case 13:
    case 14:
    case 16:
    case 21:
    case 33:
    case 34:
    case 39:
    case 40:
    case 62:
        return true;
    case 30: // HybSynchronizeTime: set by time, read by position
        return reading;
    }
    return false;
}

// The largest power of two not above v, within 4 .. 65536.
int FrameSizeFor(float v)
{
    if (!(v > 4.0f))
        return 4;
    if (v >= 65536.0f)
        return 65536;
    int size = 4;
    while (size * 2 <= v)
        size *= 2;
    return size;
}

} // namespace

CSynthesisParams::CSynthesisParams()
{
    SetDefaults();
}

int CSynthesisParams::SetDefaults()
{
    LoopSmsFileBeginTime = 0.0;
    LoopSmsFileEndTime = 0.0;
    for (unsigned id = 231; id < kParamCount; ++id) {
        if (std::string* text = Text(id))
            text->clear();
    }
    SamplingRate = 44100.0f;
    BeginEventTime = 0.0f;
    BeginSelectionTime = 0.0f;
    EndSelectionTime = 1000.0f;
    HybBeginSelectionTime = 0.0f;
    HybEndSelectionTime = 1000.0f;
    Hybridize = 0;
    SameSpectralEnv = 0;
    Mix = 0;
    WindowType = 11;
    WindowSize = 2.0f;
    FrameSize = 512;
    Overlap = 50.0f;
    DiskCache = 1;
    SynthesisOutput = 1;
    SynAttributeFlags = 193;
    NoUnvoicedTimeStretching = 0;
    ImpulseResponse = 0;
    AlignmentPhUBeginTimeSynchronization = 1;
    AlignmentPhUDurationSynchronization = 1;
    AlignmentUseRules = 1;
    SPPSynthesis = 0;
    PulseSynthesis = 0;
    ChoirTemplateSynthesis = 0;
    StereoSynthesis = 0;

    for (CEnvelope& envelope : envelopes_)
        envelope.Clear(1);
    const auto& defaults = EnvelopeDefaults();
    for (int id = 0; id < kEnvelopeCount; ++id) {
        const EnvelopeDefault& d = defaults[id];
        if (d.storage != 0)
            envelopes_[id].Configure(d.storage, d.valueKind, d.interpolation, d.minimum, d.maximum, d.defaultValue,
                                     d.count, 0, 0);
        switch (id) {
        case 30:
        case 62:
        case 143: // the identity ramp, still a default
            envelopes_[id].AddPoint(1.0, 1.0f);
            envelopes_[id].SetUntouched(1);
            break;
        case 103:
        case 104:
            envelopes_[id].AddPoint(1.0, 0.0f);
            envelopes_[id].SetUntouched(1);
            break;
        case 185:
        case 195:
        case 205:
        case 215:
        case 225: // the identity ramp, counted as changed
            envelopes_[id].AddPoint(1.0, 1.0f);
            break;
        case 132:
        case 133:
        case 134: {
            static const float kBands[3][4] = {{250, 600, 1500, 22050}, {1, 1, 1, 1}, {4, 4, 4, 4}};
            for (int i = 0; i < 4; ++i)
                envelopes_[id].AddPoint(i, kBands[id - 132][i]);
            break;
        }
        }
    }
    return 0;
}

int CSynthesisParams::SetParameter(unsigned id, float value, double time)
{
    if (id < kEnvelopeCount) {
        if (std::isnan(value) || std::isnan(time))
            return 1;
        CEnvelope& envelope = envelopes_[id];
        if (!envelope.IsSampleArray() && !HasNonTimeAxis(id, false)) {
            if (TimeMode == 1)
                time = 0.0;
            else if (TimeMode == 2 && Duration > 0.0 && time != CEnvelope::kWholeEnvelope)
                time /= Duration;
        }
        return envelope.AddPoint(time, value);
    }
    if (id >= kParamCount || Text(id))
        return 1;
    switch (id) {
    case 232:
        SamplingRate = LimitParamValue(value, 1.0f, 44100.0f);
        break;
    case 233:
        BeginEventTime = LimitParamValue(value, 0.0f, 100.0f);
        break;
    case 234:
        BeginSelectionTime = LimitParamValue(value, 0.0f, 10000.0f);
        break;
    case 235:
        EndSelectionTime = LimitParamValue(value, 0.0f, 10000.0f);
        break;
    case 236:
        HybBeginSelectionTime = LimitParamValue(value, 0.0f, 100.0f);
        break;
    case 237:
        HybEndSelectionTime = LimitParamValue(value, 0.0f, 10000.0f);
        break;
    case 238:
        SameSpectralEnv = SwitchParamValue(value);
        break;
    case 241:
        Hybridize = SwitchParamValue(value);
        break;
    case 242:
        Mix = SwitchParamValue(value);
        break;
    case 243:
        WindowType = static_cast<signed char>(LimitParamValue(value, 0.0f, 12.0f));
        break;
    case 244:
        WindowSize = LimitParamValue(value, 1.0f, 64.0f);
        break;
    case 245:
        FrameSize = FrameSizeFor(value);
        break;
    case 246:
        Overlap = LimitParamValue(value, 0.0f, 50.0f);
        break;
    case 247:
        DiskCache = SwitchParamValue(value);
        break;
    // A signed byte: values above 127 are kept at 127 rather than wrapping negative.
    case 248:
        SynthesisOutput = static_cast<signed char>(LimitParamValue(value, 0.0f, 127.0f));
        break;
    case 249:
        SynAttributeFlags = TruncateToUInt32(value);
        break;
    case 250:
        NoUnvoicedTimeStretching = SwitchParamValue(value);
        break;
    case 252:
        ImpulseResponse = SwitchParamValue(value);
        break;
    case 254:
        AlignmentPhUBeginTimeSynchronization = SwitchParamValue(value);
        break;
    case 255:
        AlignmentPhUDurationSynchronization = SwitchParamValue(value);
        break;
    case 256:
        AlignmentUseRules = SwitchParamValue(value);
        break;
    case 258:
        LoopSmsFileBeginTime = LimitParamValue(value, 0.0f, INFINITY);
        break;
    case 259:
        LoopSmsFileEndTime = LimitParamValue(value, 0.0f, INFINITY);
        break;
    case 261:
        SPPSynthesis = SwitchParamValue(value);
        break;
    case 262:
        PulseSynthesis = SwitchParamValue(value);
        break;
    case 263:
        ChoirTemplateSynthesis = SwitchParamValue(value);
        break;
    case 264:
        StereoSynthesis = SwitchParamValue(value);
        break;
    }
    return 0;
}

double CSynthesisParams::GetValue(unsigned id, double time) const
{
    if (id < kEnvelopeCount) {
        const CEnvelope& envelope = envelopes_[id];
        double x = time;
        if (!envelope.IsSampleArray() && !HasNonTimeAxis(id, true)) {
            if (TimeMode == 1)
                x = 0.0;
            else if (TimeMode == 2 && Duration > 0.0)
                x = time / Duration;
        }
        return envelope.GetValue(x);
    }
    switch (id) {
    case 232:
        return SamplingRate;
    case 233:
        return BeginEventTime;
    case 234:
        return BeginSelectionTime;
    case 235:
        return EndSelectionTime;
    case 236:
        return HybBeginSelectionTime;
    case 237:
        return HybEndSelectionTime;
    case 238:
        return SameSpectralEnv;
    case 241:
        return Hybridize;
    case 242:
        return Mix;
    case 243:
        return WindowType;
    case 244:
        return WindowSize;
    case 245:
        return FrameSize;
    case 246:
        return Overlap;
    case 247:
        return DiskCache;
    case 248:
        return SynthesisOutput;
    case 249:
        return SynAttributeFlags;
    case 250:
        return NoUnvoicedTimeStretching;
    case 252:
        return ImpulseResponse;
    case 254:
        return AlignmentPhUBeginTimeSynchronization;
    case 255:
        return AlignmentPhUDurationSynchronization;
    case 256:
        return AlignmentUseRules;
    case 258:
        return LoopSmsFileBeginTime;
    case 259:
        return LoopSmsFileEndTime;
    case 261:
        return SPPSynthesis;
    case 262:
        return PulseSynthesis;
    case 263:
        return ChoirTemplateSynthesis;
    case 264:
        return StereoSynthesis;
    }
    return 1.0;
}

int CSynthesisParams::GetEnvelope(unsigned id, CEnvelope** out)
{
    return GetParamEnvelope(envelopes_, kEnvelopeCount, id, out);
}

int CSynthesisParams::GetEnvelope(unsigned id, const CEnvelope** out) const
{
    return GetParamEnvelope(envelopes_, kEnvelopeCount, id, out);
}

int CSynthesisParams::IsUntouched(unsigned id) const
{
    return id < kEnvelopeCount ? IsParamEnvelopeUntouched(envelopes_[id]) : 1;
}

std::string* CSynthesisParams::Text(unsigned id)
{
    return const_cast<std::string*>(static_cast<const CSynthesisParams*>(this)->Text(id));
}

const std::string* CSynthesisParams::Text(unsigned id) const
{
    switch (id) {
    case 231:
        return &OutputSoundFile;
    case 239:
        return &InputSmsFile;
    case 240:
        return &InputSmsHybridFile;
    case 251:
        return &OutputSmsFile;
    case 253:
        return &ImpulseResponseFile;
    case 257:
        return &LoopSmsFile;
    case 260:
        return &TemplateSmsFile;
    }
    return nullptr;
}

int CSynthesisParams::GetString(unsigned id, std::string* out) const
{
    return GetParamText(Text(id), out);
}

int CSynthesisParams::SetString(unsigned id, const char* text)
{
    if (!text || std::strlen(text) > kMaxTextLength)
        return 1;
    std::string* field = Text(id);
    if (!field)
        return 1;
    *field = text;
    return 0;
}

int CSynthesisParams::CopyTo(CSynthesisParams* dst) const
{
    if (!dst || dst == this)
        return 0;
    dst->TimeMode = TimeMode;
    dst->Duration = Duration;
    for (unsigned id = 231; id < kParamCount; ++id) {
        if (const std::string* text = Text(id))
            *dst->Text(id) = *text;
    }
    dst->SamplingRate = SamplingRate;
    dst->BeginEventTime = BeginEventTime;
    dst->BeginSelectionTime = BeginSelectionTime;
    dst->EndSelectionTime = EndSelectionTime;
    dst->HybBeginSelectionTime = HybBeginSelectionTime;
    dst->HybEndSelectionTime = HybEndSelectionTime;
    dst->Hybridize = Hybridize;
    dst->SameSpectralEnv = SameSpectralEnv;
    dst->Mix = Mix;
    dst->WindowType = WindowType;
    dst->WindowSize = WindowSize;
    dst->FrameSize = FrameSize;
    dst->Overlap = Overlap;
    dst->DiskCache = DiskCache;
    dst->SynthesisOutput = SynthesisOutput;
    dst->SynAttributeFlags = SynAttributeFlags;
    dst->NoUnvoicedTimeStretching = NoUnvoicedTimeStretching;
    dst->ImpulseResponse = ImpulseResponse;
    dst->AlignmentPhUBeginTimeSynchronization = AlignmentPhUBeginTimeSynchronization;
    dst->AlignmentPhUDurationSynchronization = AlignmentPhUDurationSynchronization;
    dst->AlignmentUseRules = AlignmentUseRules;
    dst->LoopSmsFileBeginTime = LoopSmsFileBeginTime;
    dst->LoopSmsFileEndTime = LoopSmsFileEndTime;
    dst->SPPSynthesis = SPPSynthesis;
    dst->PulseSynthesis = PulseSynthesis;
    dst->ChoirTemplateSynthesis = ChoirTemplateSynthesis;
    dst->StereoSynthesis = StereoSynthesis;
    for (int id = 0; id < kEnvelopeCount; ++id) {
        envelopes_[id].CopyTo(&dst->envelopes_[id]);
        // The envelope copy starts untouched; the set's copy keeps what was changed.
        dst->envelopes_[id].SetUntouched(envelopes_[id].IsUntouched());
    }
    return 0;
}
