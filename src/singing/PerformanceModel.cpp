/*
 * Collects a performance as tracks of timed events plus one envelope per control type, then
 * reports what holds at a given time and prints the result as text. Builders append units, note
 * items, vibrato items and control points; in mode 1 PerformEvent also passes score events to the
 * performer, which shares the envelopes by pointer. GetStateAtTime finds the events under t,
 * samples the envelopes at t and at the event borders, and fills one record. Envelope times are
 * divided by timeScale_ both on writing and on reading, so it must stay the same between the two.
 */
#include "singing/PerformanceModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "core/ChartDB.h"
#include "core/StringFormat.h"
#include "core/WholeFile.h"
#include "platform/MessageSink.h"
#include "platform/Random.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/PhoneticGroups.h"
#include "singerdb/SingerDB.h"
#include "singing/NoteItem.h"
#include "singing/PerformedNote.h"
#include "singing/PhonemeDuration.h"
#include "singing/Performer.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VibratoEvent.h"

namespace {

constexpr const char* kUnknown = "UNKNOWN";
constexpr const char* kNullNoteItemText = "L'Quiro 1ha trobat un Note Item NULL!!!!";
constexpr const char* kUnnamedUnit = "-1: Error!";

struct ControlName {
    const char* eventType;
    const char* display;
};
// Indexed directly by control type, so a row's position must equal its enum value; a new control
// needs its row at the same place.
constexpr ControlName kControlNames[CPerformanceModel::kControlCount] = {
    {"ePitch", "Pitch"},
    {"eDynamics", "Dynamics"},
    {"eOpening", "Opening"},
    {"eHoarseness", "Hoarseness"},
    {"eVibDepth", "VibDepth"},
    {"eVibRate", "VibRate"},
    {"eVibTremolo", "VibTremolo"},
    {"eContPitch", "Cont. Pitch"},
    {"eContDynamics", "Cont. Dynamics"},
    {"eProgramChange", kUnknown},
    {"eBankSelect", kUnknown},
    {kUnknown, "Phonation"},
    {kUnknown, "Breathiness"},
    {kUnknown, "GenderChange"},
    {kUnknown, "Nasality"},
    {kUnknown, kUnknown},
    {kUnknown, "PostTimbreTransposition"},
    {kUnknown, "GenderChange2"},
    {kUnknown, "Hoarseness2"},
    {kUnknown, "Breathiness2"},
    {kUnknown, kUnknown},
    {"eContDynamicChanges", "Crecendos and decrecendos"},
    {"eContLoudness", "Cont. Loudness"},
};

// The ranges of the MIDI-driven mode, in the order the constructor applies them.
struct MidiRange {
    int type;
    float minimum;
    float maximum;
    float defaultValue;
    signed char valueKind;
};
// 127/128 rounded to six places, the top of a 7-bit value scaled by 128.
constexpr float kTopSevenBit = 0.992188f;
constexpr MidiRange kMidiRanges[] = {
    {CPerformanceModel::eOpening, 0.0f, kTopSevenBit, 0.0f, CEnvelope::kFloatValues},
    {CPerformanceModel::eDynamics, 0.0f, kTopSevenBit, CPerformanceModel::kMidiDynamics, CEnvelope::kFloatValues},
    {CPerformanceModel::eContDynamics, 0.0f, kTopSevenBit, CPerformanceModel::kMidiDynamics, CEnvelope::kFloatValues},
    {CPerformanceModel::eContDynamicChanges, -1.0f, 1.0f, 0.0f, CEnvelope::kFloatValues},
    {CPerformanceModel::eContLoudness, 0.0f, kTopSevenBit, 0.6f, CEnvelope::kFloatValues},
    {CPerformanceModel::eVibRate, 0.2f, 2.96875f, 1.0f, CEnvelope::kFloatValues},
    {CPerformanceModel::eVibDepth, 0.0f, 4.9375f, 1.0f, CEnvelope::kFloatValues},
    {CPerformanceModel::eVibTremolo, 0.5f, 1.98438f, 1.0f, CEnvelope::kFloatValues},
    {CPerformanceModel::eProgramChange, 0.0f, 127.0f, 0.0f, CEnvelope::kIntegerValues},
    {CPerformanceModel::eBankSelect, 0.0f, 127.0f, 0.0f, CEnvelope::kIntegerValues},
};

// The share of the event that has passed: begin 2.0, duration 0.5 and t = 2.2 give 0.4. An event
// without duration gives 0 instead of dividing by zero. The result is not clamped, so it relies on
// t lying inside the event.
float Position(double t, const CTimedEvent& e)
{
    return e.GetDuration() > 0.0 ? static_cast<float>((t - e.GetBegin()) / e.GetDuration()) : 0.0f;
}

} // namespace

CPerformanceModel::CPerformanceModel()
{
    Construct(0);
}

CPerformanceModel::CPerformanceModel(unsigned char mode)
{
    Construct(mode);
}

CPerformanceModel::~CPerformanceModel()
{
    // The performer holds pointers to the envelopes, so it goes before they are cleared.
    performer_.reset();
    for (CEnvelope& envelope : controls_)
        envelope.Clear(/*keepStorage=*/0);
}

// Shared by both constructors. The cache and the envelopes are set up first, then the performer is
// created and given the envelope addresses, and the track modes follow.
void CPerformanceModel::Construct(unsigned char mode)
{
    mode_ = mode;
    durationCache_ = std::make_unique<CPhonemeDurationCache>();
    // Each control starts as a linear float envelope with limits so wide that they hardly restrict
    // it and a default of 0; outside mode 1 these settings stay.
    for (CEnvelope& envelope : controls_)
        envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                           -1000000.0f, 1000000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    performer_ = std::make_unique<CPerformer>(timeScale_, framePeriod);
    // The addresses are those of elements of controls_, so they remain valid while this object
    // stays in place. The second Configure below therefore reaches the performer without
    // registering the envelopes again.
    for (int type = 0; type < kControlCount; ++type)
        performer_->SetControl(type, &controls_[static_cast<size_t>(type)]);
    phonemeUnitTrack_.SetShiftMode(mode);
    noteTrack_.SetShiftMode(mode);
    vibratoTrack_.SetShiftMode(mode);
    // Only the controls listed in kMidiRanges get narrower limits and new defaults here; the
    // others keep the wide settings from above.
    if (mode == 1)
        for (const MidiRange& range : kMidiRanges)
            controls_[static_cast<size_t>(range.type)].Configure(
                CEnvelope::kStorageContiguousPoints, range.valueKind, CEnvelope::kLinear, range.minimum, range.maximum,
                range.defaultValue, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    SeedRandom(static_cast<unsigned>(std::time(nullptr)));
}

void CPerformanceModel::SeedRandom(unsigned seed)
{
    platform::csrand(seed);
    // Integer division truncates toward zero, so with crand between 0 and kCRandMax the cells run
    // from 0 down to -100, and -100 needs the maximum itself. A draw at half the maximum gives
    // about -50.
    for (int& cell : randomSeeds_)
        cell = (platform::crand() * -100) / platform::kCRandMax;
}

// Gives null for a type outside the table, which AddControlPoint relies on to ignore unknown
// controls.
CEnvelope* CPerformanceModel::GetControl(int type)
{
    return type >= 0 && type < kControlCount ? &controls_[static_cast<size_t>(type)] : nullptr;
}

// ---- Appending ----

void CPerformanceModel::AddPhonemeUnit(double duration, int fromUnit, int toUnit, float onsetPosition)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // durations.
    if (!(duration > 0.0))
        return;
    // A segment starting from -1 is dropped when there is no singer database or dictionary to ask,
    // and also when the database does have a silence unit. Only a confirmed lack of one lets it
    // through.
    if (fromUnit == -1) {
        // Without a silence unit in the database a segment from silence still takes its time, as a silent
        // unit (-1 to -1) the synthesizer renders as silence.
        if (!singerDB || !singerDB->GetDictionary() || GetSilenceUnit() != -1)
            return;
        toUnit = -1;
    } else if (toUnit == -1) {
        // A missing target means the sound is held, so the unit runs from itself to itself; the
        // dumps then print a single name.
        toUnit = fromUnit;
    }
    // A repeated diphthong is joined with the one before it, so that it stays one event: 0.10 s
    // followed by 0.05 s becomes a unit of 0.15 s. The old duration has to be read before the
    // event is removed, and the joined unit takes the onset position of the newer call. On an
    // empty track the cast gives null and nothing is joined.
    if (auto* last = dynamic_cast<CPhonemeUnitEvent*>(phonemeUnitTrack_.GetTail())) {
        if (last->GetFromUnit() == fromUnit && last->GetToUnit() == toUnit && InGroup(fromUnit, "Diphthongs")) {
            duration += last->GetDuration();
            phonemeUnitTrack_.RemoveAndClose(last);
        }
    }
    phonemeUnitTrack_.InsertBefore(new CPhonemeUnitEvent(fromUnit, toUnit, duration, onsetPosition), nullptr);
}

void CPerformanceModel::AddNoteItem(double duration, int kind, const char* name, int variant)
{
    if (!(duration > 0.0))
        return;
    // Outside mode 1 variants are not used and a note-to-note item becomes a plain one. It is
    // still appended with its full duration, so the items after it keep their times.
    if (mode_ != 1) {
        variant = 0;
        if (kind == eNoteToNote)
            kind = eNoteNone;
    }
    noteTrack_.InsertBefore(new CNoteItem(kind, duration, name, variant, 0.0f, 0.0f), nullptr);
}

void CPerformanceModel::AddModelNoteItem(double duration, int kind, const char* name, float valueA, float valueB)
{
    // Unlike AddNoteItem this keeps the kind in every mode; the variant is fixed at 0, and the two
    // values are stored for GetStateAtTime to hand out.
    if (duration > 0.0)
        modelNoteTrack_.InsertBefore(new CNoteItem(kind, duration, name, 0, valueA, valueB), nullptr);
}

void CPerformanceModel::AddVibratoItem(double duration, int kind, const char* name, int variant)
{
    if (duration > 0.0)
        vibratoTrack_.InsertBefore(new CVibratoEvent(kind, duration, name, variant), nullptr);
}

void CPerformanceModel::AddControlPoint(int type, double time, float value)
{
    // Times are stored divided by timeScale_, the inverse of nothing else but the same division in
    // ControlAt: with a scale of 2 a point at time 3 is kept at 1.5, and a query for time 3 also
    // looks at 1.5.
    if (CEnvelope* envelope = GetControl(type))
        envelope->AddPoint(time / timeScale_, value);
}

int CPerformanceModel::PerformEvent(CScoreEvent* event)
{
    // Outside mode 1 the event is ignored and success is reported, so a caller need not check the
    // mode.
    if (mode_ != 1)
        return 1;
    return performer_->HandleEvent(event) == 1 ? 1 : 0;
}

// ---- Queries ----

bool CPerformanceModel::InGroup(int unit, const char* group) const
{
    const CPhoneticGroups* groups = dictionary ? dictionary->GetGroups() : nullptr;
    // Without a dictionary or groups the answer is false, as it is for negative units.
    // AddPhonemeUnit then joins nothing and IsVoicedUnit finds no unvoiced group.
    return groups && unit >= 0 && groups->IsUnitInGroup(unit, group) == 1;
}

float CPerformanceModel::ControlAt(int type, double t) const
{
    // The index is not checked here, so type must be a valid control number; GetControl is the
    // variant for unchecked input.
    return controls_[static_cast<size_t>(type)].GetValue(t / timeScale_);
}

float CPerformanceModel::Dynamics(double t) const
{
    if (mode_ != 1)
        return ControlAt(eContDynamics, t);
    // The notes' loudness and the expression controller; Cont. Dynamics, 0.6 unless the expression
    // shaping of a command moved it, adds its change.
    const float sum =
        ControlAt(eContLoudness, t) + ControlAt(eContDynamicChanges, t) + ControlAt(eContDynamics, t) - kMidiDynamics;
    // With loudness 0.5, a change of 0.1 and Cont. Dynamics at 0.7, the sum is 0.5 + 0.1 + 0.7 -
    // 0.6 = 0.7. Each part is limited separately, so their sum can still leave 0..1 and is
    // clamped.
    return std::clamp(sum, 0.0f, 1.0f);
}

double CPerformanceModel::Quantise(double x) const
{
    // Adding a half before truncating rounds a non-negative time to the nearest frame: with a
    // period of 0.01, 0.037 becomes 3.7 + 0.5 = 4.2, then 4, then 0.04.
    return std::trunc(x / framePeriod + 0.5) * framePeriod;
}

void CPerformanceModel::GetStateAtTime(double t, PerformanceState* out)
{
    if (!out)
        return;
    auto* u = static_cast<CPhonemeUnitEvent*>(phonemeUnitTrack_.FindEventAt(t));
    out->unitEvent = u;
    if (u) {
        out->unitPosition = out->unitPositionCopy = Position(t, *u);
        out->fromUnit = u->GetFromUnit();
        out->toUnit = u->GetToUnit();
        out->onsetPosition = u->GetOnsetPosition();
        // The borders are moved onto the frame grid, so the values at the start and end of the
        // unit are read at times that frames can fall on, not between two of them.
        const double qb = Quantise(u->GetBegin());
        const double qe = Quantise(u->GetBegin() + u->GetDuration());
        out->unitFrom = u->GetFromUnit();
        out->unitTo = u->GetToUnit();
        out->unitBeginPitch = ControlAt(eContPitch, qb);
        out->unitEndPitch = ControlAt(eContPitch, qe);
        out->unitBeginDynamics = ControlAt(eContDynamics, qb);
        out->unitEndDynamics = ControlAt(eContDynamics, qe);
        out->unitBeginPhonation = ControlAt(ePhonation, qb);
        out->unitEndPhonation = ControlAt(ePhonation, qe);
        out->unitBeginOpening = ControlAt(eOpening, qb);
        out->unitEndOpening = ControlAt(eOpening, qe);
        out->unitBeginHoarseness = ControlAt(eHoarseness, qb);
        out->unitEndHoarseness = ControlAt(eHoarseness, qe);
    } else {
        // Without a unit only the event pointer and these two fields are set; the other unit
        // fields keep what the caller had in them.
        out->unitFrom = out->unitTo = -1;
    }

    // MIDI-driven note building (AddNoteEvent) fills the note track only: its items are then the notes.
    CEventTrack& notes = mode_ == 1 && modelNoteTrack_.GetCount() == 0 ? noteTrack_ : modelNoteTrack_;
    // The cast is unchecked, so both note tracks must hold nothing but CNoteItem events.
    auto* m = static_cast<CNoteItem*>(notes.FindEventAt(t));
    out->noteItem = m;
    if (m) {
        out->notePosition = Position(t, *m);
        const double qb = Quantise(m->GetBegin());
        const double qe = Quantise(m->GetBegin() + m->GetDuration());
        out->noteValueA = m->GetValueA();
        out->noteValueB = m->GetValueB();
        const auto* beginUnit = static_cast<CPhonemeUnitEvent*>(phonemeUnitTrack_.FindEventAt(qb));
        out->noteBeginUnit = beginUnit ? beginUnit->GetFromUnit() : -1;
        const auto* endUnit = static_cast<CPhonemeUnitEvent*>(phonemeUnitTrack_.FindEventAt(qe));
        // The end of a note is also where the next unit begins, so this normally names the
        // following sound. When no unit lies there, as can happen after the last one, the unit at
        // the beginning is used.
        out->noteEndUnit = endUnit ? endUnit->GetFromUnit() : out->noteBeginUnit;
        out->noteKind = m->GetTemplateKind();
        CopyTemplateName(out->noteTemplateName, m->GetTemplateName());
        // These numbers are the attack, release and transition chart kinds of
        // CNoteTemplateDurations. 0 stands for kinds without a chart entry and skips the lookup.
        const int chartKind = m->GetTemplateKind() == eNoteAttack    ? 6
                              : m->GetTemplateKind() == eNoteRelease ? 8
                              : m->GetTemplateKind() == eNoteToNote  ? 7
                                                                     : 0;
        if (chartDB && chartKind) {
            out->noteChartValueB = static_cast<signed char>(chartDB->GetValueB(chartKind, m->GetVariant()));
            out->noteChartValueA = static_cast<signed char>(chartDB->GetValueA(chartKind, m->GetVariant()));
        } else {
            out->noteChartValueB = out->noteChartValueA = 0;
        }
        out->noteBeginPitch = ControlAt(eContPitch, qb);
        out->noteEndPitch = ControlAt(eContPitch, qe);
        out->noteBeginDynamics = ControlAt(eContDynamics, qb);
        out->noteEndDynamics = ControlAt(eContDynamics, qe);
        out->noteBeginOpening = ControlAt(eOpening, qb);
        out->noteEndOpening = ControlAt(eOpening, qe);
    } else {
        // A frame of silence (such as the one closing the track after the last note) needs no note.
        const bool silent = u && u->GetFromUnit() == u->GetToUnit() &&
                            (u->GetFromUnit() < 0 || u->GetFromUnit() == GetSilenceUnit());
        // The message appears when sound is due but no note covers t, and also when there is no
        // unit at all. The fields below are then set to neutral values, so the state can still be
        // used.
        if (!silent)
            platform::messages().show(kNullNoteItemText, platform::Buttons::Ok);
        out->noteBeginUnit = out->noteEndUnit = -1;
        out->noteKind = 0;
        CopyTemplateName(out->noteTemplateName, nullptr);
        out->noteChartValueB = out->noteChartValueA = 0;
    }

    // The performer's pitch bend is added only to the value at t; the begin and end pitches above
    // come from the envelope alone.
    out->pitch = ControlAt(eContPitch, t) + performer_->GetOwnValue(CPerformer::kPitchBend, t);
    out->dynamics = Dynamics(t);
    out->opening = ControlAt(eOpening, t);
    out->vibDepth = ControlAt(eVibDepth, t);
    out->vibRate = ControlAt(eVibRate, t);
    out->vibTremolo = ControlAt(eVibTremolo, t);
    out->hoarseness = ControlAt(eHoarseness, t);
    out->hoarseness2 = ControlAt(eHoarseness2, t);
    out->breathiness = ControlAt(eBreathiness, t);
    out->breathiness2 = ControlAt(eBreathiness2, t);
    out->genderChange = ControlAt(eGenderChange, t);
    out->genderChange2 = ControlAt(eGenderChange2, t);
    out->nasality = ControlAt(eNasality, t);
    out->control15 = ControlAt(eControl15, t);
    out->postTimbreTransposition = ControlAt(ePostTimbreTransposition, t);
    out->phonation = ControlAt(ePhonation, t);

    auto* v = static_cast<CVibratoEvent*>(vibratoTrack_.FindEventAt(t));
    out->vibratoEvent = v;
    if (v) {
        out->vibratoPosition = Position(t, *v);
        out->vibratoKind = v->GetVibratoKind();
        CopyTemplateName(out->vibratoName, v->GetName());
        // Chart kind 9 is the vibrato chart; without a chart database both values are 0, the same
        // as without a vibrato event.
        if (chartDB) {
            out->vibratoChartValueB = static_cast<signed char>(chartDB->GetValueB(9, v->GetVariant()));
            out->vibratoChartValueA = static_cast<signed char>(chartDB->GetValueA(9, v->GetVariant()));
        } else {
            out->vibratoChartValueB = out->vibratoChartValueA = 0;
        }
    } else {
        out->vibratoKind = 0;
        CopyTemplateName(out->vibratoName, nullptr);
        out->vibratoChartValueB = out->vibratoChartValueA = 0;
    }
    // Envelopes return floats, so program and bank are cut to whole numbers toward zero: 5.9 gives
    // 5.
    out->program = static_cast<int>(std::trunc(ControlAt(eProgramChange, t)));
    out->bank = static_cast<int>(std::trunc(ControlAt(eBankSelect, t)));
}

int CPerformanceModel::GetSilenceUnit() const
{
    // The unit is looked up once and then kept. Since -1 also means not found, a failed lookup is
    // repeated on the next call, which lets a database set later be picked up.
    if (silenceUnit_ != -1)
        return silenceUnit_;
    if (!singerDB)
        return -1;
    const CPhoneticDictionary* names = singerDB->GetDictionary();
    if (!names)
        return -1;
    // Narrowing to signed char turns a result of 255 into -1, the value tested as no unit.
    int unit = static_cast<signed char>(names->FindUnit("Sil"));
    // For Japanese this second lookup replaces the first result, even when it finds nothing.
    if (singerDB->language == CSingerDB::kJapanese)
        unit = static_cast<signed char>(names->FindUnit("SILENCE"));
    silenceUnit_ = unit;
    return unit;
}

int CPerformanceModel::IsVoicedUnit(int unit) const
{
    // Voicing is decided by exclusion: what is neither the silence unit nor in one of the three
    // unvoiced groups counts as voiced, including units that no group knows.
    if (unit == GetSilenceUnit() || InGroup(unit, "UnvoicedPlosives") || InGroup(unit, "UnvoicedFricatives") ||
        InGroup(unit, "UnvoicedAffricates"))
        return 0;
    return 1;
}

// ---- Names ----

namespace {

struct KindName {
    int kind;
    const char* name;
};
constexpr KindName kNoteKindNames[] = {{CPerformanceModel::eNoteNone, "eNoteNone"},
                                       {CPerformanceModel::eNoteAttack, "eNoteAttack"},
                                       {CPerformanceModel::eNoteRelease, "eNoteRelease"},
                                       {CPerformanceModel::eNoteToNote, "eNoteToNote"},
                                       {CPerformanceModel::eStationary, "eStationary"}};
constexpr KindName kVibratoKindNames[] = {{CPerformanceModel::eVibratoNone, "eVibratoNone"},
                                          {CPerformanceModel::eVibratoStationary, "eVibratoStationary"},
                                          {CPerformanceModel::eVibratoAttack, "eVibratoAttack"},
                                          {CPerformanceModel::eVibratoBody, "eVibratoBody"},
                                          {CPerformanceModel::eVibratoRelease, "eVibratoRelease"}};

// Taking the array by reference lets the compiler supply its length. The search compares kinds, so
// these tables may be in any order, unlike kControlNames.
template <size_t N> const char* FindKindName(const KindName (&names)[N], int kind)
{
    for (const KindName& entry : names)
        if (entry.kind == kind)
            return entry.name;
    return kUnknown;
}

} // namespace

const char* CPerformanceModel::NoteKindName(const CNoteItem* item)
{
    return item ? FindKindName(kNoteKindNames, item->GetTemplateKind()) : kUnknown;
}

const char* CPerformanceModel::VibratoKindName(const CVibratoEvent* item)
{
    return item ? FindKindName(kVibratoKindNames, item->GetVibratoKind()) : kUnknown;
}

const char* CPerformanceModel::ControlTypeName(int type)
{
    return type >= 0 && type < kControlCount ? kControlNames[type].display : kUnknown;
}

const char* CPerformanceModel::EventTypeName(int type)
{
    return type >= 0 && type < kControlCount ? kControlNames[type].eventType : kUnknown;
}

// ---- Dumps ----

namespace {

const char* UnitName(const CPhoneticDictionary* dictionary, int unit)
{
    // A missing dictionary and a unit without a name both give the placeholder, so callers can
    // pass the result to strcmp and %s without a null check.
    const char* name = dictionary ? dictionary->GetUnitName(unit) : nullptr;
    return name ? name : kUnnamedUnit;
}

// The running on/off times of a dump section.
struct Running {
    double on = 0.0;
    double previous = 0.0;
    double total = 0.0;
    // Must run once per event before on or Off is used, because on moves forward by the duration
    // of the event before. Durations 0.5 and 0.25 give on 0 and off 0.5, then on 0.5 and off 0.75,
    // with a total of 0.75.
    void Step(double duration)
    {
        on += previous;
        previous = duration;
        total += duration;
    }
    double Off(double duration) const { return on + duration; }
};

// Walks the phoneme-unit track with the running times: line(unit, running, duration, from-name, to-name).
template <class Line> double ForEachUnit(const CEventTrack& track, const CPhoneticDictionary* dictionary, Line line)
{
    Running run;
    for (CTimedEvent* e = track.GetHead(); e; e = e->GetNext()) {
        // The cast is unchecked and relies on the track holding only phoneme units.
        const auto* u = static_cast<const CPhonemeUnitEvent*>(e);
        run.Step(u->GetDuration());
        line(*u, run, u->GetDuration(), UnitName(dictionary, u->GetFromUnit()), UnitName(dictionary, u->GetToUnit()));
    }
    return run.total;
}

} // namespace

int CPerformanceModel::DumpTracks()
{
    return DumpTracks("corvinscore.txt");
}

int CPerformanceModel::DumpTracks(const std::string& path)
{
    // The whole dump is gathered in memory and written in one go at the end; the return value
    // tells only whether that write succeeded.
    std::string text = std::string(kDumpFirstLine) + "\n";
    text += "bTime\t\t-\tNoteOn\t\t-\tNoteOff\t\tDuration\tFrom\t-\tToPhU\tOnsetPos\n";
    text += std::string(91, '=') + "\n";
    // Each line shows the begin time stored in the event next to the on time summed from
    // durations, so a track whose events do not follow one another directly shows up as a
    // difference between the two columns.
    const double total =
        ForEachUnit(phonemeUnitTrack_, dictionary,
                    [&](const CPhonemeUnitEvent& u, const Running& run, double d, const char* from, const char* to) {
                        // The names are compared, not the unit numbers, so two different units
                        // without names also print as one held unit.
                        if (std::strcmp(from, to) == 0)
                            text +=
                                FormatString("%f\t-\t%f\t-\t%f\t(%f)\t%s\n", u.GetBegin(), run.on, run.Off(d), d, from);
                        else
                            text += FormatString("%f\t-\t%f\t-\t%f\t(%f)\t%s\t-\t%s\t%f\n", u.GetBegin(), run.on,
                                                 run.Off(d), d, from, to, static_cast<double>(u.GetOnsetPosition()));
                    });
    text += FormatString("Total is %f \n", total) + "\n\n";

    const struct {
        const char* title;
        CEventTrack* track;
    } sections[] = {
        {"Note track\n", &noteTrack_}, {"Model Note track\n", &modelNoteTrack_}, {"Vibrato track\n", &vibratoTrack_}};
    for (const auto& section : sections) {
        text += section.title;
        text += "NoteOn\t\t-\tNoteOff\t\tDuration\tNoteType\n";
        text += std::string(83, '=') + "\n";
        Running items;
        for (CTimedEvent* e = section.track->GetHead(); e; e = e->GetNext()) {
            const double d = e->GetDuration();
            items.Step(d);
            const char* first = "";
            const char* second = "";
            // One loop serves note and vibrato tracks, so the event's real type picks the columns.
            // Notes print kind then template name, vibratos print name then kind.
            if (const auto* note = dynamic_cast<const CNoteItem*>(e)) {
                first = NoteKindName(note);
                second = note->GetTemplateName();
            } else if (const auto* vibrato = dynamic_cast<const CVibratoEvent*>(e)) {
                first = vibrato->GetName();
                second = VibratoKindName(vibrato);
            }
            text += FormatString("%f\t-\t%f\t(%f)\t%s\t%s\n", items.on, items.Off(d), d, first, second);
        }
        text += FormatString("Total is %f \n", items.total) + "\n\n";
    }

    for (int type = 0; type < kControlCount; ++type) {
        const CEnvelope& envelope = controls_[static_cast<size_t>(type)];
        text += FormatString("- Envelope: %s\n", ControlTypeName(type));
        // Integer envelopes still keep their points as floats; the cast is needed because %d
        // expects an int.
        const bool integer = envelope.GetValueKind() == CEnvelope::kIntegerValues;
        for (int i = 0; i < envelope.GetPointCount(); ++i) {
            // x is the stored time, already divided by timeScale_, and is printed times 1000: a
            // point at 0.25 appears as 250.
            const CEnvelope::Point& point = envelope.GetPoints()[i];
            if (integer)
                text += FormatString("%f\t-\t%d\n", point.x * 1000.0, static_cast<int>(point.y));
            else
                text += FormatString("%f\t-\t%f\n", point.x * 1000.0, static_cast<double>(point.y));
        }
        text += "\n\n";
    }
    return wholefile::Write(path.c_str(), text) ? 1 : 0;
}

int CPerformanceModel::DumpTrackSummary()
{
    // Unlike DumpTracks, which prints placeholders for the names, this dump is not written at all
    // without a dictionary.
    if (!dictionary)
        return 0;
    std::string text = "Phneme Units Track\n";
    text += "NoteOn\t-\tNoteOff\t(Duration)\tFromePhU\t-\tToPhU\n";
    const double total =
        ForEachUnit(phonemeUnitTrack_, dictionary,
                    [&](const CPhonemeUnitEvent&, const Running& run, double d, const char* from, const char* to) {
                        if (std::strcmp(from, to) == 0)
                            text += FormatString("%f\t-\t%f\t(%f)\t%s\n", run.on, run.Off(d), d, from);
                        else
                            text += FormatString("%f\t-\t%f\t(%f)\t%s\t-\t%s\n", run.on, run.Off(d), d, from, to);
                    });
    text += FormatString("//Total is %f \n", total) + "\n\n";

    const struct {
        const char* title;
        const char* header;
        CEventTrack* track;
    } sections[] = {{"Note Track\n", "NoteOn\t-\tNoteOff\t(Duration)\tNoteType\n", &noteTrack_},
                    {"Vibrato Track\n", "NoteOn\t-\tNoteOff\t(Duration)\tVibratoType\n", &vibratoTrack_}};
    for (const auto& section : sections) {
        text += section.title;
        text += section.header;
        Running items;
        for (CTimedEvent* e = section.track->GetHead(); e; e = e->GetNext()) {
            const double d = e->GetDuration();
            items.Step(d);
            // The track's address decides which cast is valid, so a further section with another
            // event type needs its own branch here.
            const char* name = section.track == &noteTrack_ ? NoteKindName(static_cast<const CNoteItem*>(e))
                                                            : VibratoKindName(static_cast<const CVibratoEvent*>(e));
            text += FormatString("%f\t-\t%f\t(%f)\t%s\n", items.on, items.Off(d), d, name);
        }
        text += FormatString("//Total is %f \n", items.total) + "\n\n";
    }
    return wholefile::Write("CorvinScore.txt", text) ? 1 : 0;
}
