/*
 * Checks a score note's defaults, setters, owned records and control events, then what four copy
 * operations move from one note to another. NoteFixture fills notes with values that depend on a
 * variant number, Fields() holds one row per property with a letter for each operation, and
 * CheckOperation runs an operation and compares the result row by row. A row's letter decides
 * whether the expected value comes from the source, from an untouched twin of the target, or is
 * zero. The enumerators index the letters, so enum and table must keep one order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "score/PerformanceNote.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreNote.h"

namespace {

std::vector<std::pair<double, float>> Points(const CEnvelope& envelope)
{
    std::vector<std::pair<double, float>> points;
    for (int i = 0; i < envelope.GetPointCount(); ++i) {
        double x = 0.0;
        float y = 0.0f;
        envelope.GetPoint(i, &x, &y);
        points.emplace_back(x, y);
    }
    return points;
}

// Compares content, not identity: envelopes at different addresses are equal when storage kind and
// points match exactly, without tolerance. Value range and interpolation take no part in the
// comparison.
bool SameEnvelope(const CEnvelope* a, const CEnvelope* b)
{
    return a->GetStorageKind() == b->GetStorageKind() && Points(*a) == Points(*b);
}

TEST(ScoreNote, DefaultNoteHasEveryFieldDefault)
{
    CScoreNote note;
    EXPECT_EQ(note.GetKind(), CScoreEvent::kNote);
    EXPECT_EQ(note.GetBeginTime(), 0.0);
    EXPECT_EQ(note.GetNoteNumber(), 0);
    EXPECT_EQ(note.GetDuration(), 0.0);
    EXPECT_EQ(note.GetLoudness(), 0.6);
    EXPECT_EQ(note.GetOnsetOffset(), 0.0);
    EXPECT_EQ(note.GetLocation(), 0);
    EXPECT_EQ(note.GetLyrics(), nullptr);
    EXPECT_EQ(note.GetNextNote(), nullptr);
    EXPECT_EQ(note.GetPreviousNote(), nullptr);

    EXPECT_STREQ(note.GetAttack()->GetName(), "normal");
    EXPECT_EQ(note.GetAttack()->GetDepth(), 1.0f);
    EXPECT_EQ(note.GetAttack()->GetDuration(), 0.5f);
    EXPECT_EQ(note.GetAttack()->GetModelFlag(), 0);
    EXPECT_STREQ(note.GetRelease()->GetName(), "sharp");
    EXPECT_EQ(note.GetRelease()->GetDepth(), 0.0f);
    EXPECT_EQ(note.GetRelease()->GetDuration(), 0.5f);
    EXPECT_STREQ(note.GetTransition()->GetName(), "legato_long");
    EXPECT_EQ(note.GetTransition()->GetDuration(), 0.5f);
    EXPECT_EQ(note.GetTransition()->GetModelFlag(), 1);
    EXPECT_STREQ(note.GetVibrato()->GetName(), "normal");
    EXPECT_EQ(note.GetVibrato()->GetRateEnvelope()->GetStorageKind(), CEnvelope::kStorageNone);
    EXPECT_EQ(note.GetVibrato()->GetDepthEnvelope()->GetStorageKind(), CEnvelope::kStorageNone);
    EXPECT_EQ(note.GetExtraValue()->GetCode(), 0);
    EXPECT_EQ(note.GetAmplitudeShapingEnvelope()->GetEnvelope()->GetStorageKind(), CEnvelope::kStorageNone);
    EXPECT_EQ(note.GetPitchEnvelope()->GetStorageKind(), CEnvelope::kStorageNone);

    // Unlike the pitch envelope, the opening curve starts with points: it holds 0.5 up to 0.9999
    // and falls to 0 at 1.0.
    const std::vector<std::pair<double, float>> opening = {{0.0, 0.5f}, {0.9999, 0.5f}, {1.0, 0.0f}};
    EXPECT_EQ(Points(*note.GetOpeningOfVowelsEnvelope()), opening);
    EXPECT_FLOAT_EQ(note.GetOpeningOfVowelsEnvelope()->GetValue(0.5), 0.5f);
}

TEST(ScoreNote, ConstructorsSetBeginAndNext)
{
    CScoreNote next;
    CScoreNote timed(2.5, &next);
    EXPECT_EQ(timed.GetBeginTime(), 2.5);
    EXPECT_EQ(timed.GetNextNote(), &next);
    CScoreNote untimed(&next);
    EXPECT_EQ(untimed.GetBeginTime(), 0.0);
    EXPECT_EQ(untimed.GetNextNote(), &next);
    EXPECT_EQ(Points(*untimed.GetOpeningOfVowelsEnvelope()).size(), 3u);
}

// A fresh note reads 0, as the default test shows, but a duration set to 0 reads back as 1. The 1
// replaces exact zero and is no lower limit, since 0.25 comes back unchanged.
TEST(ScoreNote, ZeroDurationReadsBackAsOne)
{
    CScoreNote note;
    note.SetDuration(0.0);
    EXPECT_EQ(note.GetDuration(), 1.0);
    note.SetDuration(0.25);
    EXPECT_EQ(note.GetDuration(), 0.25);
}

TEST(ScoreNote, LyricIsAnOwnedCopy)
{
    CScoreNote note;
    std::string text = "la";
    note.SetLyrics(text.c_str());
    text[0] = 'x';
    EXPECT_STREQ(note.GetLyrics(), "la");
    // The argument is the note's own text, so a setter that released the old text before copying
    // would read freed memory.
    note.SetLyrics(note.GetLyrics()); // the same text again
    EXPECT_STREQ(note.GetLyrics(), "la");
    note.SetLyrics(nullptr);
    EXPECT_EQ(note.GetLyrics(), nullptr);
    // Null and the empty string stay apart: null removes the lyric, an empty text is stored and
    // read back as a non-null pointer.
    note.SetLyrics("");
    ASSERT_NE(note.GetLyrics(), nullptr);
    EXPECT_STREQ(note.GetLyrics(), "");
}

TEST(ScoreNote, GapToNext)
{
    CScoreNote first(1.0, nullptr);
    first.SetDuration(0.5);
    EXPECT_EQ(first.GetGapToNext(), 0.0);
    CScoreNote second(1.25, nullptr);
    first.SetNextNote(&second);
    EXPECT_EQ(first.GetGapToNext(), -0.25);
    second.SetBeginTime(2.0);
    EXPECT_EQ(first.GetGapToNext(), 0.5);
}

// A record that counts its destructions, to show that a note deletes the records it replaces.
int gDestroyedAttacks = 0;
// The note holds its record through the base type, so the count depends on a virtual destructor;
// override makes the compiler check that there is one.
struct CountedAttack : CNoteAttack {
    using CNoteAttack::CNoteAttack;
    ~CountedAttack() override { ++gDestroyedAttacks; }
};

TEST(ScoreNote, RecordSettersDeleteTheReplacedRecord)
{
    gDestroyedAttacks = 0;
    {
        CScoreNote note;
        // The record replaced here is the note's default one, which is no CountedAttack and does
        // not count. The count becomes 1 when the next record replaces this one, and 2 when the
        // note goes out of scope.
        note.SetAttack(std::make_unique<CountedAttack>("sad", 0.1f, 2.0f, 1));
        EXPECT_STREQ(note.GetAttack()->GetName(), "sad");
        EXPECT_EQ(note.GetAttack()->GetType(), 0);
        note.SetAttack(std::make_unique<CountedAttack>(5, 0.2f, 1.5f, 0));
        EXPECT_EQ(gDestroyedAttacks, 1);
        EXPECT_STREQ(note.GetAttack()->GetName(), "normal"); // the typed form keeps the default name
        EXPECT_EQ(note.GetAttack()->GetType(), 5);
    }
    EXPECT_EQ(gDestroyedAttacks, 2);
}

// Records can be built from a name, which leaves the type at 0, or from a type number, which keeps
// the default name.
TEST(ScoreNote, RecordFormsAndLongNames)
{
    CNoteRelease release("dsexy", 0.3f, 0.7f, 1);
    EXPECT_EQ(release.GetType(), 0);
    EXPECT_STREQ(release.GetName(), "dsexy");
    EXPECT_EQ(release.GetDepth(), 0.7f);
    EXPECT_EQ(release.GetModelFlag(), 1);
    CNoteTransition transition(4, 0.2f, 0);
    EXPECT_STREQ(transition.GetName(), "legato_long");
    EXPECT_EQ(transition.GetType(), 4);
    EXPECT_EQ(transition.GetModelFlag(), 0);
    CNoteVibrato vibrato("opera", 0.1f, 0.3f);
    EXPECT_EQ(vibrato.GetType(), 0);
    EXPECT_NE(vibrato.GetRateEnvelope(), nullptr);
    CNoteExtraValue extra(7, 1.5f);
    EXPECT_EQ(extra.GetCode(), 7);
    EXPECT_EQ(extra.GetValue(), 1.5f);

    // Constructor and SetName both cut a name to 79 characters, so 21 of these 100 letters are
    // dropped.
    const std::string longName(100, 'n');
    CNoteAttack attack(longName.c_str(), 0.0f, 1.0f, 0);
    EXPECT_EQ(std::string(attack.GetName()), std::string(79, 'n'));
    vibrato.SetName(longName.c_str());
    EXPECT_EQ(std::string(vibrato.GetName()).size(), 79u);
}

// The source curve changes after both records have taken it. A record that had kept the pointer
// would follow that change instead of still giving 7 at position 0.5.
TEST(ScoreNote, RecordEnvelopesAreCopies)
{
    CEnvelope curve;
    curve.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 10.0f, 1.0f,
                    1, 0, 0);
    curve.AddPoint(0.5, 7.0f);
    CNoteVibrato vibrato;
    vibrato.SetRateEnvelope(&curve);
    CAmplitudeShapingEnvelope shaping(curve);
    curve.AddPoint(0.5, 2.0f);
    EXPECT_FLOAT_EQ(vibrato.GetRateEnvelope()->GetValue(0.5), 7.0f);
    EXPECT_FLOAT_EQ(shaping.GetEnvelope()->GetValue(0.5), 7.0f);
    CNoteVibrato copy(vibrato);
    EXPECT_NE(copy.GetRateEnvelope(), vibrato.GetRateEnvelope());
    EXPECT_TRUE(SameEnvelope(copy.GetRateEnvelope(), vibrato.GetRateEnvelope()));
}

TEST(ScoreNote, ControlEventForms)
{
    CScoreControlEvent event(2.0, 3, 5);
    EXPECT_EQ(event.GetKind(), CScoreEvent::kControl);
    EXPECT_EQ(event.GetTime(), 2.0);
    EXPECT_EQ(event.GetCategory(), 3);
    EXPECT_EQ(event.GetParameter(), 5);
    EXPECT_EQ(event.GetValue(), 0);
    EXPECT_EQ(event.GetValueMsb(), 0);
    EXPECT_EQ(event.GetValueLsb(), 0);
    CScoreControlEvent bare;
    EXPECT_EQ(bare.GetKind(), CScoreEvent::kControl);
    EXPECT_EQ(bare.GetTime(), 0.0);
    EXPECT_EQ(CScoreControlEvent(4, 1).GetCategory(), 4);
    EXPECT_EQ(CScoreControlEvent(1.5).GetTime(), 1.5);

    CScoreEvent* head = &event;
    // FromEvent casts by kind: it returns the same object when the kind fits and null otherwise,
    // so it also serves as a type test on mixed lists.
    EXPECT_EQ(CScoreControlEvent::FromEvent(head), &event);
    EXPECT_EQ(CScoreNote::FromEvent(head), nullptr);
    const CScoreEvent plain;
    EXPECT_EQ(plain.GetKind(), 0);
    EXPECT_EQ(plain.GetTime(), 0.0);
}

// ---- What each copy operation carries --------------------------------------------------------------

// Every field of a note set to values that differ between the two variants (1: source, 2: target).
struct NoteFixture {
    // Link targets for the filled notes, which store bare pointers to them. The fixture therefore
    // has to outlive the notes; CheckOperation declares it first so that it is destroyed last.
    CScoreNote next;
    CScoreNote previous;

    // Values move with the variant so that a carried property can be told from a kept one:
    // duration is 1.5 for the source and 2.5 for the target. The source values must also differ
    // from the defaults, because a rebuilt note is compared with a default note.
    void Fill(CScoreNote& note, int variant)
    {
        const double v = variant;
        note.SetBeginTime(1.0 + v);
        note.SetNoteNumber(static_cast<unsigned char>(60 + variant));
        note.SetOnsetOffset(0.01 * v);
        note.SetDuration(0.5 + v);
        note.SetLoudness(0.1 * v);
        note.SetLocation(2 + variant);
        note.SetLyrics(variant == 1 ? "la" : "mi");
        note.SetCarryOver(0.2 * v);
        note.SetAttackOverhang(0.3 * v);
        note.SetConsonantLead(0.4 * v);
        note.SetConsonantAdvancement(0.05 * v);
        note.SetNextNote(&next);
        note.SetPreviousNote(&previous);
        int i = 0;
        // The running index gives the 13 curves of one note different values, 0.10 to 0.22 for
        // variant 1, so a copy that swaps two curves fails as well as one that omits a curve.
        for (CEnvelope* envelope : Envelopes(note))
            SetCurve(envelope, static_cast<float>(0.1 * v + 0.01 * i++));
        SetCurve(note.GetVibrato()->GetRateEnvelope(), static_cast<float>(0.7 * v));
        SetCurve(note.GetVibrato()->GetDepthEnvelope(), static_cast<float>(0.8 * v));
        SetCurve(note.GetAmplitudeShapingEnvelope()->GetEnvelope(), static_cast<float>(0.9 * v));
        CNoteAttack* attack = note.GetAttack();
        attack->SetType(2 + variant);
        attack->SetDepth(static_cast<float>(1.5 * v));
        attack->SetDuration(static_cast<float>(0.25 * v));
        attack->SetName(variant == 1 ? "dsharp" : "sad");
        attack->SetModelFlag(variant);
        CNoteRelease* release = note.GetRelease();
        release->SetType(3 + variant);
        release->SetDepth(static_cast<float>(0.3 * v));
        release->SetDuration(static_cast<float>(0.35 * v));
        release->SetName(variant == 1 ? "dsmooth long" : "blue");
        release->SetModelFlag(variant);
        CNoteVibrato* vibrato = note.GetVibrato();
        vibrato->SetType(4 + variant);
        vibrato->SetName(variant == 1 ? "wet" : "enka");
        vibrato->SetDelay(static_cast<float>(0.11 * v));
        vibrato->SetTremoloDepth(static_cast<float>(0.12 * v));
        vibrato->SetFirstParameter(10 + variant);
        vibrato->SetSecondParameter(20 + variant);
        CNoteTransition* transition = note.GetTransition();
        transition->SetType(5 + variant);
        transition->SetName(variant == 1 ? "marcato" : "cadenza");
        transition->SetDuration(static_cast<float>(0.13 * v));
        // The default flag is 1. With the variant alone the source would hold that same value, and
        // a rebuild that keeps the default would look like one that carries the flag; adding 1
        // gives 2 and 3.
        transition->SetModelFlag(variant + 1);
        note.GetExtraValue()->SetValue(static_cast<float>(1.5 * v));
        note.GetExtraValue()->SetCode(6 + variant);
    }

    // Lists the envelopes reached directly from the note; Fill sets those inside the vibrato and
    // amplitude shaping records itself. The position in the list determines the value a curve
    // gets.
    static std::vector<CEnvelope*> Envelopes(CScoreNote& n)
    {
        return {n.GetPitchEnvelope(),         n.GetOpeningOfVowelsEnvelope(),
                n.GetWhisperEnvelope(),       n.GetHoarsenessEnvelope(),
                n.GetBreathinessEnvelope(),   n.GetGenderChangeEnvelope(),
                n.GetNasalityEnvelope(),      n.GetPostTimbreTranspositionEnvelope(),
                n.GetBreathiness2Envelope(),  n.GetHoarseness2Envelope(),
                n.GetGenderChange2Envelope(), n.GetImpersonatorEnvelope(),
                n.GetPhonationEnvelope()};
    }

    // One point is enough, because SameEnvelope compares points. Configure comes first, since an
    // envelope may still be without storage, as pitch is in a fresh note.
    static void SetCurve(CEnvelope* envelope, float value)
    {
        envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f,
                            10.0f, 0.0f, 1, 0, 0);
        envelope->AddPoint(0.5, value);
    }
};

using Note = CScoreNote;
struct Field {
    const char* name;
    // For CopyTo, AssignFrom, the rebuild from a performance note and CopyShallowTo: 'c' carried from
    // the source, 'k' kept as the target had it, '0' set to 0.
    const char* carried;
    std::function<bool(Note&, Note&)> same;
    // Empty for curves and texts, so the letter 0 may be used just in rows made by Value: calling
    // an empty std::function throws.
    std::function<bool(Note&)> zero;
};

// The zero is built in the getter's own return type, so one expression gives 0.0 for a time, 0 for
// a flag and null for a link.
template <class Get> Field Value(const char* name, const char* carried, Get get)
{
    return {name, carried, [get](Note& a, Note& b) { return get(a) == get(b); },
            [get](Note& a) { return get(a) == decltype(get(a))(0); }};
}

template <class Get> Field Curve(const char* name, const char* carried, Get get)
{
    return {name, carried, [get](Note& a, Note& b) { return SameEnvelope(get(a), get(b)); }, nullptr};
}

// Compares characters, so neither text may be null. For the lyric this rests on Fill setting it in
// the source and on all four operations carrying it.
template <class Get> Field Text(const char* name, const char* carried, Get get)
{
    return {name, carried, [get](Note& a, Note& b) { return std::string(get(a)) == get(b); }, nullptr};
}

// Built once, on the first call. Time is ccck: three operations take the source's 2.0, while
// CopyShallowTo leaves the target's 3.0. Carry-over is k00k: AssignFrom and the rebuild clear it,
// the other two keep it. A new row needs four letters, each c, k or 0.
const std::vector<Field>& Fields()
{
    static const std::vector<Field> fields = {
        Value("time", "ccck", [](Note& n) { return n.GetBeginTime(); }),
        Value("note number", "cccc", [](Note& n) { return n.GetNoteNumber(); }),
        Value("onset offset", "ckck", [](Note& n) { return n.GetOnsetOffset(); }),
        Value("duration", "cccc", [](Note& n) { return n.GetDuration(); }),
        Value("loudness", "cccc", [](Note& n) { return n.GetLoudness(); }),
        Value("location", "cccc", [](Note& n) { return n.GetLocation(); }),
        Text("lyric", "cccc", [](Note& n) { return n.GetLyrics(); }),
        Value("carry-over", "k00k", [](Note& n) { return n.GetCarryOver(); }),
        Value("attack overhang", "kk0k", [](Note& n) { return n.GetAttackOverhang(); }),
        Value("consonant lead", "k00k", [](Note& n) { return n.GetConsonantLead(); }),
        Value("consonant advancement", "cccc", [](Note& n) { return n.GetConsonantAdvancement(); }),
        Value("next note", "kccc", [](Note& n) { return n.GetNextNote(); }),
        Value("previous note", "kkck", [](Note& n) { return n.GetPreviousNote(); }),
        Curve("pitch", "kccc", [](Note& n) { return n.GetPitchEnvelope(); }),
        Curve("opening of vowels", "kccc", [](Note& n) { return n.GetOpeningOfVowelsEnvelope(); }),
        Curve("whisper", "kccc", [](Note& n) { return n.GetWhisperEnvelope(); }),
        Curve("hoarseness", "kccc", [](Note& n) { return n.GetHoarsenessEnvelope(); }),
        Curve("breathiness", "kckk", [](Note& n) { return n.GetBreathinessEnvelope(); }),
        Curve("gender change", "kckk", [](Note& n) { return n.GetGenderChangeEnvelope(); }),
        Curve("nasality", "kckk", [](Note& n) { return n.GetNasalityEnvelope(); }),
        Curve("post-timbre transposition", "kkkk", [](Note& n) { return n.GetPostTimbreTranspositionEnvelope(); }),
        Curve("breathiness 2", "kkkk", [](Note& n) { return n.GetBreathiness2Envelope(); }),
        Curve("hoarseness 2", "kkkk", [](Note& n) { return n.GetHoarseness2Envelope(); }),
        Curve("gender change 2", "kkkk", [](Note& n) { return n.GetGenderChange2Envelope(); }),
        Curve("impersonator", "kkkk", [](Note& n) { return n.GetImpersonatorEnvelope(); }),
        Curve("phonation", "kckc", [](Note& n) { return n.GetPhonationEnvelope(); }),
        Value("attack type", "ckcc", [](Note& n) { return n.GetAttack()->GetType(); }),
        Value("attack depth", "cccc", [](Note& n) { return n.GetAttack()->GetDepth(); }),
        Value("attack duration", "cccc", [](Note& n) { return n.GetAttack()->GetDuration(); }),
        Text("attack name", "kckc", [](Note& n) { return n.GetAttack()->GetName(); }),
        Value("attack model flag", "kckc", [](Note& n) { return n.GetAttack()->GetModelFlag(); }),
        Value("release type", "ckcc", [](Note& n) { return n.GetRelease()->GetType(); }),
        Value("release depth", "cccc", [](Note& n) { return n.GetRelease()->GetDepth(); }),
        Value("release duration", "cccc", [](Note& n) { return n.GetRelease()->GetDuration(); }),
        Text("release name", "kckc", [](Note& n) { return n.GetRelease()->GetName(); }),
        Value("release model flag", "kckc", [](Note& n) { return n.GetRelease()->GetModelFlag(); }),
        Value("vibrato type", "cccc", [](Note& n) { return n.GetVibrato()->GetType(); }),
        Text("vibrato name", "kkkc", [](Note& n) { return n.GetVibrato()->GetName(); }),
        Value("vibrato delay", "kccc", [](Note& n) { return n.GetVibrato()->GetDelay(); }),
        Value("tremolo depth", "kccc", [](Note& n) { return n.GetVibrato()->GetTremoloDepth(); }),
        Value("vibrato parameter 1", "ckkc", [](Note& n) { return n.GetVibrato()->GetFirstParameter(); }),
        Value("vibrato parameter 2", "ckkc", [](Note& n) { return n.GetVibrato()->GetSecondParameter(); }),
        Curve("vibrato rate", "kccc", [](Note& n) { return n.GetVibrato()->GetRateEnvelope(); }),
        Curve("vibrato depth", "kccc", [](Note& n) { return n.GetVibrato()->GetDepthEnvelope(); }),
        Value("transition type", "ckcc", [](Note& n) { return n.GetTransition()->GetType(); }),
        Text("transition name", "kckc", [](Note& n) { return n.GetTransition()->GetName(); }),
        Value("transition duration", "cccc", [](Note& n) { return n.GetTransition()->GetDuration(); }),
        Value("transition model flag", "kkkc", [](Note& n) { return n.GetTransition()->GetModelFlag(); }),
        Curve("amplitude shaping", "kckc", [](Note& n) { return n.GetAmplitudeShapingEnvelope()->GetEnvelope(); }),
        Value("extra value", "kkkk", [](Note& n) { return n.GetExtraValue()->GetValue(); }),
        Value("extra-value code", "ckkk", [](Note& n) { return n.GetExtraValue()->GetCode(); }),
    };
    return fields;
}

// The values 0 to 3 index the letters in Field::carried, so reordering the enumerators means
// reordering every row.
enum Operation { kCopyTo, kAssignFrom, kRebuild, kCopyShallowTo };

// Target and untouched receive the same variant 2 values and the operation changes the target
// alone, so a kept property still has to match untouched afterwards.
void CheckOperation(Operation operation)
{
    NoteFixture fixture;
    CScoreNote source;
    CPerformanceNote performanceNote;
    CScoreNote target;
    CScoreNote untouched; // what the target holds when a field is not carried
    std::unique_ptr<CScoreNote> rebuilt;
    CScoreNote* result = &target;
    switch (operation) {
    case kCopyTo:
    case kAssignFrom:
    case kCopyShallowTo:
        fixture.Fill(source, 1);
        fixture.Fill(target, 2);
        fixture.Fill(untouched, 2);
        if (operation == kCopyTo)
            EXPECT_EQ(source.CopyTo(&target), 0);
        else if (operation == kAssignFrom)
            target.AssignFrom(source);
        else
            source.CopyShallowTo(&target);
        break;
    case kRebuild:
        // The constructor reads the note inside the performance note, so the plain source is
        // filled alike to serve as the expectation. Nothing fills untouched here: for a rebuild, k
        // means the default value, such as transition flag 1.
        fixture.Fill(performanceNote.GetNote(), 1);
        fixture.Fill(source, 1);
        rebuilt = std::make_unique<CScoreNote>(performanceNote);
        result = rebuilt.get();
        break;
    }
    for (const Field& field : Fields()) {
        SCOPED_TRACE(field.name);
        switch (field.carried[operation]) {
        case 'c':
            EXPECT_TRUE(field.same(*result, source));
            break;
        case 'k':
            EXPECT_TRUE(field.same(*result, untouched));
            break;
        case '0':
            EXPECT_TRUE(field.zero(*result));
            break;
        }
    }
}

// Both links and every curve stay as the target had them; plain values, the lyric and parts of the
// records move.
TEST(ScoreNoteCopies, CopyToCarriesThePhraseBufferValues)
{
    CheckOperation(kCopyTo);
}

// Attack and release bring their name, depth, duration and model flag but not their type: the
// target's attack stays at type 4 although the source has 3.
TEST(ScoreNoteCopies, AssignFromCarriesWhatThePerformanceRulesKeep)
{
    CheckOperation(kAssignFrom);
}

// Here attack and release bring their type, while name and model flag stay at the defaults.
TEST(ScoreNoteCopies, RebuildFromPerformanceNote)
{
    CheckOperation(kRebuild);
}

TEST(ScoreNoteCopies, CopyShallowToCarriesRecordsAsCopies)
{
    CheckOperation(kCopyShallowTo);
    // The table compares record contents and cannot tell a shared record from a copied one, so the
    // addresses are checked separately.
    CScoreNote source;
    CScoreNote target;
    source.CopyShallowTo(&target);
    EXPECT_NE(source.GetAttack(), target.GetAttack()); // each note deletes only its own records
}

TEST(ScoreNoteCopies, CopiedLyricIsIndependent)
{
    CScoreNote source;
    source.SetLyrics("ka");
    CScoreNote target;
    source.CopyTo(&target);
    source.SetLyrics("ki");
    EXPECT_STREQ(target.GetLyrics(), "ka");
    CScoreNote empty;
    // Copying from a note without a lyric has to clear the target's lyric; otherwise the earlier
    // ka would remain.
    empty.CopyTo(&target);
    EXPECT_EQ(target.GetLyrics(), nullptr);
    // This source itself reads 0, so the substitution known from SetDuration takes effect on the
    // way through CopyTo.
    CScoreNote zero;
    zero.CopyTo(&target);
    EXPECT_EQ(target.GetDuration(), 1.0); // a zero duration arrives as 1
}

} // namespace
