// The descriptor tables of the analysis and synthesis parameter sets and the operations that
// read them. Each set lists every id once (keyword, kind, conversion, range, default, member);
// its setter, getter, text lookup, defaults, copy and the parameter-file reader and writer all
// go through that one table, so no id can be missed by one of them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "core/Envelope.h"
#include "core/NumberConversion.h"
#include "core/ParamKeywords.h"

// v limited to [lo, hi]; NaN gives lo.
inline float LimitParamValue(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Switch parameters store 1 only for values of 1 or more.
inline int SwitchParamValue(float v)
{
    return v >= 1.0f ? 1 : 0;
}

// How a value given to a scalar parameter is stored.
enum class ParamRule : unsigned char {
    kNone,       // envelopes and texts
    kClamp,      // limited to [minimum, maximum]; integer members truncate toward zero
    kSwitch,     // 1 for values of 1 or more, else 0
    kFlags,      // truncated into 32 bits, no limit
    kFrameRate,  // limited to [minimum, maximum], then 44100 divided by the nearest whole hop
    kPowerOfTwo, // the largest power of two not above the value, within [minimum, maximum]
};

// What the abscissa of an envelope parameter is, and so how a time given to it becomes x.
enum class ParamAxis : unsigned char {
    kTime,          // mapped by the set's time mode
    kOther,         // a frequency, pitch, partial number or position: taken as given
    kOtherWhenRead, // set by time, read by position
};

// Break points that are part of a parameter's defaults, added after configuring: (x, y) pairs of
// a point list or the sample values of an array.
struct ParamCurve {
    const float* values = nullptr;
    int count = 0;         // points or samples
    bool untouched = true; // the envelope still counts as untouched afterwards
};

// The configuration of an envelope parameter; storage 0 leaves the envelope unconfigured (it
// then reads 0 and ignores what is set on it).
struct ParamEnvelopeConfig {
    signed char storage = 0;
    signed char valueKind = 0;
    signed char interpolation = 0;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    int count = 1;
    ParamAxis axis = ParamAxis::kTime;
    ParamCurve curve{};

    constexpr ParamEnvelopeConfig OnAxis(ParamAxis a) const
    {
        ParamEnvelopeConfig c = *this;
        c.axis = a;
        return c;
    }
    template <int N> constexpr ParamEnvelopeConfig WithCurve(const float (&values)[N], bool untouched) const
    {
        ParamEnvelopeConfig c = *this;
        c.curve = {values, IsSamples() ? N : N / 2, untouched};
        return c;
    }
    constexpr bool IsSamples() const { return storage == CEnvelope::kStorageSamples; }
};

// Point lists with real values and linear interpolation, or integer values and steps; sample arrays.
constexpr ParamEnvelopeConfig RealEnvelope(float lo, float hi, float def)
{
    return {CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, lo, hi, def};
}
constexpr ParamEnvelopeConfig IntegerStepEnvelope(float lo, float hi, float def)
{
    return {CEnvelope::kStorageContiguousPoints, CEnvelope::kIntegerValues, CEnvelope::kStep, lo, hi, def};
}
constexpr ParamEnvelopeConfig PointEnvelope(signed char valueKind, signed char interpolation, float lo, float hi,
                                            float def)
{
    return {CEnvelope::kStorageContiguousPoints, valueKind, interpolation, lo, hi, def};
}
constexpr ParamEnvelopeConfig SampleEnvelope(signed char valueKind, signed char interpolation, float lo, float hi,
                                             float def, int count)
{
    return {CEnvelope::kStorageSamples, valueKind, interpolation, lo, hi, def, count};
}

// The member a scalar or text parameter is stored in; envelope parameters are held by id.
template <class Set>
using ParamMember = std::variant<std::monostate, float Set::*, double Set::*, int Set::*, uint32_t Set::*,
                                 unsigned char Set::*, signed char Set::*, std::string Set::*>;

// One parameter of a set.
template <class Set> struct ParamDescriptor {
    const char* keyword;          // as stored: pass it through DecodeParamKeyword
    char type;                    // ParamType: how parameter files give its values
    ParamMember<Set> member;      // scalars and texts
    ParamRule rule;               // scalars
    float minimum, maximum;       // the limits of a scalar's rule
    double defaultValue;          // a scalar's default
    ParamEnvelopeConfig envelope; // envelopes and lists: configuration, range, default, axis

    constexpr bool IsEnvelope() const { return type == kParamEnvelope || type == kParamList; }
};

// The row builders of a set's descriptor table and the short names its rows use; a table derives
// from it.
template <class Set> struct ParamRows {
    using Row = ParamDescriptor<Set>;

    // Short names for the tables: value kinds (real, integer), interpolations (linear, step), the
    // common rule and the abscissas that are not a time.
    static constexpr signed char R = CEnvelope::kFloatValues;
    static constexpr signed char I = CEnvelope::kIntegerValues;
    static constexpr signed char L = CEnvelope::kLinear;
    static constexpr signed char T = CEnvelope::kStep;
    static constexpr ParamRule kClamp = ParamRule::kClamp;
    static constexpr ParamAxis kOther = ParamAxis::kOther;
    static constexpr ParamAxis kOtherWhenRead = ParamAxis::kOtherWhenRead;

    static constexpr Row Envelope(const char* keyword, ParamEnvelopeConfig config)
    {
        return {keyword, kParamEnvelope, {}, ParamRule::kNone, 0.0f, 0.0f, 0.0, config};
    }
    static constexpr Row List(const char* keyword, ParamEnvelopeConfig config)
    {
        Row row = Envelope(keyword, config);
        row.type = kParamList;
        return row;
    }
    template <class T>
    static constexpr Row Scalar(const char* keyword, T Set::*member, ParamRule rule, float lo, float hi, double def)
    {
        return {keyword, kParamScalar, member, rule, lo, hi, def, {}};
    }
    static constexpr Row Switch(const char* keyword, int Set::*member, int def)
    {
        return Scalar(keyword, member, ParamRule::kSwitch, 0.0f, 1.0f, def);
    }
    static constexpr Row Text(const char* keyword, std::string Set::*member)
    {
        return {keyword, kParamString, member, ParamRule::kNone, 0.0f, 0.0f, 0.0, {}};
    }
};

// Checked at compile time: ids below envelopeCount are envelopes or lists without a member, every
// other id is a scalar with a numeric member and a rule, or a text with a text member.
template <class Set, std::size_t N>
constexpr bool IsCompleteParamTable(const ParamDescriptor<Set> (&rows)[N], int envelopeCount)
{
    for (std::size_t id = 0; id < N; ++id) {
        const ParamDescriptor<Set>& row = rows[id];
        if (!row.keyword || !row.keyword[0])
            return false;
        const bool isText = std::holds_alternative<std::string Set::*>(row.member);
        const bool isNone = std::holds_alternative<std::monostate>(row.member);
        if (static_cast<int>(id) < envelopeCount) {
            if (!row.IsEnvelope() || !isNone)
                return false;
        } else if (row.type == kParamScalar) {
            if (isNone || isText || row.rule == ParamRule::kNone)
                return false;
        } else if (row.type != kParamString || !isText) {
            return false;
        }
    }
    return true;
}

// The keyword table of a descriptor table, bracketed by the stored markers, as ParamKeywords.h
// publishes it.
template <class Set, std::size_t N> struct ParamKeywordTable {
    const char* keywords[N + 2];
    char types[N];

    constexpr explicit ParamKeywordTable(const ParamDescriptor<Set> (&rows)[N]) : keywords(), types()
    {
        keywords[0] = kKeywordTableStart;
        for (std::size_t id = 0; id < N; ++id) {
            keywords[id + 1] = rows[id].keyword;
            types[id] = rows[id].type;
        }
        keywords[N + 1] = kKeywordTableEnd;
    }
};

// The largest power of two not above v, within [lo, hi] (both powers of two).
inline int LargestPowerOfTwoIn(float v, float lo, float hi)
{
    if (!(v > lo))
        return static_cast<int>(lo);
    if (v >= hi)
        return static_cast<int>(hi);
    int size = static_cast<int>(lo);
    while (size * 2 <= v)
        size *= 2;
    return size;
}

// Stores v into the scalar member of row by its rule.
template <class Set> void StoreParamScalar(Set& set, const ParamDescriptor<Set>& row, float v)
{
    double stored = v;
    switch (row.rule) {
    case ParamRule::kClamp:
        stored = LimitParamValue(v, row.minimum, row.maximum);
        break;
    case ParamRule::kSwitch:
        stored = SwitchParamValue(v);
        break;
    case ParamRule::kFrameRate: {
        const float rate = LimitParamValue(v, row.minimum, row.maximum);
        const int hop = static_cast<int>(44100.0f / rate + 0.5f);
        stored = 44100.0f / static_cast<float>(hop);
        break;
    }
    case ParamRule::kPowerOfTwo:
        stored = LargestPowerOfTwoIn(v, row.minimum, row.maximum);
        break;
    case ParamRule::kFlags:
    case ParamRule::kNone:
        break;
    }
    std::visit(
        [&](auto member) {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, float Set::*>)
                set.*member = static_cast<float>(stored);
            else if constexpr (std::is_same_v<Member, double Set::*>)
                set.*member = stored;
            else if constexpr (std::is_same_v<Member, uint32_t Set::*>)
                set.*member = TruncateToUInt32(stored);
            else if constexpr (std::is_same_v<Member, int Set::*> || std::is_same_v<Member, unsigned char Set::*> ||
                               std::is_same_v<Member, signed char Set::*>)
                set.*member = static_cast<std::remove_reference_t<decltype(set.*member)>>(TruncateToInt(stored));
        },
        row.member);
}

// The value of the scalar member of row; every member type fits a double exactly.
template <class Set> double ReadParamScalar(const Set& set, const ParamDescriptor<Set>& row)
{
    return std::visit(
        [&](auto member) -> double {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, std::monostate> || std::is_same_v<Member, std::string Set::*>)
                return 0.0;
            else
                return static_cast<double>(set.*member);
        },
        row.member);
}

// The text member of row, null for other parameters.
template <class Set> std::string* ParamTextMember(Set& set, const ParamDescriptor<Set>& row)
{
    auto* const member = std::get_if<std::string Set::*>(&row.member);
    return member ? &(set.**member) : nullptr;
}

// The text of parameter id, null for other ids. For Set and const Set.
template <class Set, class Row, std::size_t N> auto* FindParamText(Set& set, const Row (&rows)[N], unsigned id)
{
    using Text = std::conditional_t<std::is_const_v<Set>, const std::string, std::string>;
    Text* text = nullptr;
    if (id < N) {
        if (auto* const member = std::get_if<std::string std::remove_const_t<Set>::*>(&rows[id].member))
            text = &(set.**member);
    }
    return text;
}

// Scalars to their defaults and texts emptied. The default is stored as it stands, outside the
// rule where the table says so.
template <class Set, std::size_t N> void ResetParamScalarsAndTexts(Set& set, const ParamDescriptor<Set> (&rows)[N])
{
    for (const ParamDescriptor<Set>& row : rows) {
        if (std::string* text = ParamTextMember(set, row)) {
            text->clear();
            continue;
        }
        std::visit(
            [&](auto member) {
                using Member = decltype(member);
                if constexpr (!std::is_same_v<Member, std::monostate> && !std::is_same_v<Member, std::string Set::*>)
                    set.*member = static_cast<std::remove_reference_t<decltype(set.*member)>>(row.defaultValue);
            },
            row.member);
    }
}

// Scalars and texts of one set into another.
template <class Set, std::size_t N>
void CopyParamScalarsAndTexts(const Set& from, Set& to, const ParamDescriptor<Set> (&rows)[N])
{
    for (const ParamDescriptor<Set>& row : rows) {
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>)
                    to.*member = from.*member;
            },
            row.member);
    }
}

// Configures an envelope parameter and adds the break points of its defaults.
inline void ConfigureParamEnvelope(CEnvelope& envelope, const ParamEnvelopeConfig& c)
{
    if (c.storage == CEnvelope::kStorageNone)
        return;
    envelope.Configure(c.storage, c.valueKind, c.interpolation, c.minimum, c.maximum, c.defaultValue, c.count,
                       /*uniformSpacing=*/0, /*floorGuard=*/0);
    if (c.curve.count == 0)
        return;
    for (int i = 0; i < c.curve.count; ++i) {
        if (c.IsSamples())
            envelope.AddPoint(i, c.curve.values[i]);
        else
            envelope.AddPoint(c.curve.values[2 * i], c.curve.values[2 * i + 1]);
    }
    if (c.curve.untouched)
        envelope.SetUntouched(1);
}

// The envelope abscissa of a time given to the setter (setting) or the getter of a parameter:
// sample arrays and parameters whose axis is not a time take it as given, the others by the
// time mode (1: x = 0; 2 with a duration: time / duration, except that a setter keeps the
// whole-envelope time; otherwise the time itself).
inline double ParamAbscissa(const CEnvelope& envelope, ParamAxis axis, signed char timeMode, double duration,
                            double time, bool setting)
{
    const bool timeAxis = axis == ParamAxis::kTime || (setting && axis == ParamAxis::kOtherWhenRead);
    if (envelope.IsSampleArray() || !timeAxis)
        return time;
    if (timeMode == 1)
        return 0.0;
    if (timeMode == 2 && duration > 0.0 && !(setting && time == CEnvelope::kWholeEnvelope))
        return time / duration;
    return time;
}

// SetParameter of a set over its table: envelope ids add the point (time, value), scalar ids
// store the value by their rule. 0 when taken; 1 for texts, unknown ids and NaN (nothing stored).
template <class Set, std::size_t N>
int SetTableParameter(Set& set, const ParamDescriptor<Set> (&rows)[N], CEnvelope* envelopes, unsigned id, float value,
                      double time)
{
    if (id >= N)
        return 1;
    const ParamDescriptor<Set>& row = rows[id];
    if (row.IsEnvelope()) {
        if (std::isnan(value) || std::isnan(time))
            return 1;
        CEnvelope& envelope = envelopes[id];
        return envelope.AddPoint(ParamAbscissa(envelope, row.envelope.axis, set.TimeMode, set.Duration, time, true),
                                 value);
    }
    if (row.type != kParamScalar)
        return 1;
    StoreParamScalar(set, row, value);
    return 0;
}

// GetValue of a set over its table: envelope ids evaluate at the time, scalar ids give the stored
// value; texts and unknown ids give 1.0.
template <class Set, std::size_t N>
double GetTableValue(const Set& set, const ParamDescriptor<Set> (&rows)[N], const CEnvelope* envelopes, unsigned id,
                     double time)
{
    if (id >= N)
        return 1.0;
    const ParamDescriptor<Set>& row = rows[id];
    if (row.IsEnvelope()) {
        const CEnvelope& envelope = envelopes[id];
        return envelope.GetValue(ParamAbscissa(envelope, row.envelope.axis, set.TimeMode, set.Duration, time, false));
    }
    if (row.type != kParamScalar)
        return 1.0;
    return ReadParamScalar(set, row);
}

// 0 and envelopes[id] for id < count; 1 and null otherwise. For CEnvelope and const CEnvelope.
template <class Envelope> int GetParamEnvelope(Envelope* envelopes, int count, unsigned id, Envelope** out)
{
    const bool valid = id < static_cast<unsigned>(count);
    if (out)
        *out = valid ? &envelopes[id] : nullptr;
    return valid ? 0 : 1;
}

// The untouched flag; an unconfigured envelope ignores every point set on it and stays untouched.
inline int IsParamEnvelopeUntouched(const CEnvelope& envelope)
{
    return envelope.GetStorageKind() == CEnvelope::kStorageNone ? 1 : envelope.IsUntouched();
}

// 1 for no text parameter, 2 for an empty text (out untouched), else 0 and a copy.
inline int GetParamText(const std::string* text, std::string* out)
{
    if (!text)
        return 1;
    if (text->empty())
        return 2;
    if (out)
        *out = *text;
    return 0;
}
