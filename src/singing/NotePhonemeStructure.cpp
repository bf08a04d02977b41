/*
 * Splits the time around one sung note into segment lengths and turns them into timed expression
 * events. Compute loads the articulations through the duration cache or the database, then takes
 * the vowel stationary and the gap before the note as whatever the articulations leave over, which
 * can come out negative. The Fit and Ensure methods repair such results in the stored segments, so
 * they rely on Compute having run. Adjust and BuildExpressionEvents load the incoming articulation
 * afresh to compare with or restore its template proportions. Legato decides which segments count:
 * those from the previous vowel, or those from silence.
 */
#include "singing/NotePhonemeStructure.h"

#include <cmath>

#include "score/ExpressionEvent.h"
#include "score/ExpressionEventList.h"
#include "score/ScoreNote.h"
#include "singing/NoteEvent.h"
#include "singing/PerformedNote.h"

namespace {

// The consonant advancement scale, each entry to 7 decimal places.
struct AdvancementTable {
    double values[128];
    AdvancementTable()
    {
        for (int k = 0; k < 128; ++k) {
            // The scale restarts after 64: entry 64 is 1.0, entry 65 is 10 / 63 = 0.1587302 and
            // entry 127 is 10.0. Compute uses the lower half to shrink the consonant articulations
            // and the upper half as the multiplier for a consonant stationary.
            const double x = k <= 64 ? 0.5 + k / 128.0 : (k - 64) * 10.0 / 63.0;
            values[k] = std::round(x * 1e7) / 1e7;
        }
    }
};

// A length within one frame period below 0 is stored as 0.
void ZeroNearNegative(double* length, double tol)
{
    // Both bounds are strict: with a tolerance of 0.01, -0.004 becomes 0 but -0.01 stays, so a
    // real shortfall remains visible to the caller.
    if (*length > -tol && *length < 0.0)
        *length = 0.0;
}

// Each of a list of lengths becomes length x own / sum; nothing when the sum is not positive.
double ShareOf(double c, double own, double sum)
{
    // A sum of 0 or less returns own unchanged, which avoids a division by zero. Otherwise the
    // shares add up to c: lengths 0.1 and 0.3 fitted into 0.2 become 0.05 and 0.15.
    return sum > 0.0 ? c * own / sum : own;
}

} // namespace

CNotePhonemeStructure::CNotePhonemeStructure(CNoteEvent* event, const char* silenceName)
    : event_(event), silenceName_(silenceName ? silenceName : "SILENCE")
{
}

CNotePhonemeStructure::~CNotePhonemeStructure() = default;

double CNotePhonemeStructure::ConsonantAdvancementScale(double value)
{
    // The table is built on the first call and shared by all instances afterwards.
    static const AdvancementTable table;
    return table.values[CPhonemeDuration::TableIndex(value)];
}

int CNotePhonemeStructure::FillSegment(CPhonemeDuration* segment, const char* from, const char* to, float pitch)
{
    // The temporary record carries the dictionary and singer database that loading needs, because
    // the segments themselves are default-made without them. A null event passes null for both and
    // goes straight to the database branch.
    CPhonemeDuration loaded(event_ ? event_->GetDictionary() : nullptr, event_ ? event_->GetSingerDB() : nullptr);
    if (CPhonemeDurationCache* cache = event_ ? event_->GetDurationCache() : nullptr)
        cache->Load(&loaded, from, to, pitch);
    else
        loaded.LoadFromDatabase(from, to, pitch);
    loaded.CopyTo(segment);
    return 1;
}

int CNotePhonemeStructure::CopySegments(const CNotePhonemeStructure& source, CNotePhonemeStructure* target)
{
    // Copies the ten segments but not the event, the silence name or the expression events. A null
    // target is ignored and still returns 1.
    if (target)
        for (int i = 0; i < kSegmentCount; ++i)
            source.GetSegment(i).CopyTo(&target->GetSegment(i));
    return 1;
}

bool CNotePhonemeStructure::HasConsonant() const
{
    return event_ && !event_->IsVowelOnly();
}

const CPerformedNote* CNotePhonemeStructure::LastPerformed() const
{
    return event_ && event_->HasPerformedNotes() ? event_->GetPerformedNote(event_->GetLastPerformedIndex()) : nullptr;
}

int CNotePhonemeStructure::IncomingSegment() const
{
    // Needs a non-null event: HasConsonant tolerates null, the legato test below does not, so the
    // callers check event_ first. A consonant wins over legato, because the vowel is then entered
    // from the consonant in both cases.
    if (HasConsonant())
        return kConsonantToVowel;
    return event_->IsLegato() ? kPreviousToVowel : kSilenceToVowel;
}

double CNotePhonemeStructure::SilenceSpace() const
{
    // Without a performed note the space is counted from time 0. A note beginning at 2.0 after one
    // that ends at 1.5 with release position 0.1 has 0.4 of space; overlapping notes give a
    // negative value.
    const CPerformedNote* last = LastPerformed();
    return event_->GetBegin() - (last ? last->GetEnd() + last->GetReleasePosition() : 0.0);
}

// Starts from the whole space before the note and the whole note duration, then subtracts what
// each articulation takes on its side of the note's begin. Nothing is clamped here, so a negative
// remainder shows that the articulations did not fit. Without an event or syllable the segments
// stay as they were.
int CNotePhonemeStructure::Compute()
{
    if (!event_ || !event_->GetSyllable())
        return 1;
    const float pitch = event_->GetPitch();
    const char* vowel = event_->GetSyllable()->GetVowel();
    const char* consonant = event_->GetSyllable()->GetConsonant();
    const char* silence = silenceName_.c_str();
    const bool consonantFirst = HasConsonant();
    const bool legato = event_->IsLegato();
    const CPerformedNote* last = LastPerformed();
    auto& s = segments_;

    FillSegment(&s[kVowelToSilence], vowel, silence, pitch);
    const char* before = legato ? (last ? last->GetName() : "") : silence;
    // Fills just the articulations that match this note; the segments of the other cases keep
    // their earlier contents, so readers must choose by legato and consonant in the same way.
    if (consonantFirst) {
        FillSegment(&s[legato ? kPreviousToConsonant : kSilenceToConsonant], before, consonant, pitch);
        FillSegment(&s[kConsonantToVowel], consonant, vowel, pitch);
    } else {
        FillSegment(&s[legato ? kPreviousToVowel : kSilenceToVowel], before, vowel, pitch);
    }

    // A missing score note counts as advancement 0, which means scale 0.5 for the consonant
    // articulations.
    const double advancement = event_->GetNote() ? event_->GetNote()->GetConsonantAdvancement() : 0.0;
    const double m = ConsonantAdvancementScale(advancement);
    CPhonemeDuration& gap = s[legato ? kPreviousVowel : kSilenceBefore];
    gap.total = legato ? (last ? last->GetVowelPart() : 0.0) : SilenceSpace();
    s[kVowelStationary].total = event_->GetDuration();
    if (!consonantFirst) {
        CPhonemeDuration& in = s[legato ? kPreviousToVowel : kSilenceToVowel];
        // Not legato the silence gives way to the template's silence side; legato the previous vowel to the
        // articulation's lead.
        gap.total -= legato ? in.Lead() : in.firstPart;
        s[kVowelStationary].total -= s[kVowelToSilence].firstPart + (legato ? in.Tail() : in.secondPart);
        return 1;
    }
    CPhonemeDuration& toConsonant = s[legato ? kPreviousToConsonant : kSilenceToConsonant];
    CPhonemeDuration& toVowel = s[kConsonantToVowel];
    // Up to index 64 both consonant articulations shrink by m, which leaves more of the gap. Above
    // it they keep their length and a consonant stationary is inserted: at index 127, a tail of
    // 0.02 plus a lead of 0.03 gives 10 x 0.05 = 0.5.
    if (CPhonemeDuration::TableIndex(advancement) <= 64) {
        toVowel.Scale(m);
        toConsonant.Scale(m);
        gap.total -= toConsonant.total + toVowel.Lead();
    } else {
        s[kConsonantStationary].total = m * (toConsonant.Tail() + toVowel.Lead());
        // The flag is kept on the note event, where ShareConsonantSide and the event export of
        // both this class and CNoteTemplateDurations read it.
        event_->SetConsonantStationary(true);
        gap.total -= toConsonant.total + s[kConsonantStationary].total + toVowel.Lead();
    }
    // The lead of the consonant-to-vowel articulation was charged to the gap above, so the note's
    // own duration pays for its tail alone.
    s[kVowelStationary].total -= s[kVowelToSilence].firstPart + toVowel.Tail();
    return 1;
}

// Squeezes the two articulations inside the note until they fill its duration, keeping their
// ratio. With duration 0.2, an incoming part of 0.3 and an outgoing part of 0.1 become 0.15 and
// 0.05, and the stationary falls to 0.
int CNotePhonemeStructure::FitVowelStationary()
{
    if (!event_)
        return 0;
    const double d = event_->GetDuration();
    const int incoming = IncomingSegment();
    CPhonemeDuration& in = segments_[static_cast<size_t>(incoming)];
    CPhonemeDuration& out = segments_[kVowelToSilence];
    segments_[kVowelStationary].total = d;
    double a = 0.0;
    if (incoming == kSilenceToVowel || in.HasBothParts()) {
        const double sum = in.secondPart + out.firstPart;
        in.secondPart = ShareOf(d, in.secondPart, sum);
        out.firstPart = ShareOf(d, out.firstPart, sum);
        // Rebalance gets the number of the field just written: 2 for the second part, 1 for the
        // first, 0 for the total. It must follow the write, and the sum below reads the parts back
        // after it.
        in.Rebalance(2);
        out.Rebalance(1);
        a = out.firstPart + in.secondPart;
    } else {
        // Without both parts, half the total stands for the portion inside the note, so the fitted
        // share is doubled again when it is stored.
        const double half = in.total / 2.0;
        const double sum = half + out.firstPart;
        in.total = 2.0 * ShareOf(d, half, sum);
        out.firstPart = ShareOf(d, out.firstPart, sum);
        in.Rebalance(0);
        out.Rebalance(1);
        a = in.total / 2.0 + out.firstPart;
    }
    segments_[kVowelStationary].total = d - a;
    ZeroNearNegative(&segments_[kVowelStationary].total, event_->GetFramePeriod());
    return 1;
}

// Takes a stationary of two frame periods from the outgoing articulation, or from the incoming one
// if the first is too short; a frame period of 0.005 asks for 0.01. The stationary is set to that
// length, not raised by it, so the lengths still add up when it stood at 0 before, the state
// FitVowelStationary aims for.
int CNotePhonemeStructure::EnsureVowelStationary()
{
    if (!event_)
        return 0;
    const double a = 2.0 * event_->GetFramePeriod();
    CPhonemeDuration& out = segments_[kVowelToSilence];
    CPhonemeDuration& in = segments_[static_cast<size_t>(IncomingSegment())];
    if (a <= out.firstPart) {
        // The part and the total drop by the same amount, which leaves the other part of the
        // articulation untouched.
        out.firstPart -= a;
        out.total -= a;
    } else if (a <= in.secondPart) {
        in.secondPart -= a;
        in.total -= a;
    } else {
        return 0;
    }
    segments_[kVowelStationary].total = a;
    return 1;
}

// Fits everything from the gap to the note's begin into c in proportion. With c = 0.3, an
// articulation of 0.2, a stationary of 0.1 and a lead of 0.1 become 0.15, 0.075 and 0.075. The
// event must not be null; both callers check it.
double CNotePhonemeStructure::ShareConsonantSide(double c, int before)
{
    CPhonemeDuration& toConsonant = segments_[static_cast<size_t>(before)];
    CPhonemeDuration& stationary = segments_[kConsonantStationary];
    CPhonemeDuration& toVowel = segments_[kConsonantToVowel];
    const bool withStationary = event_->IsConsonantStationary();
    // Decided once, before any length changes, so that the share is written back in the same form
    // it was read: as the first part, or as half of the total.
    const bool firstUsed = toVowel.HasBothParts();
    const double side = firstUsed ? toVowel.firstPart : toVowel.total / 2.0;
    const double sum = toConsonant.total + (withStationary ? stationary.total : 0.0) + side;
    toConsonant.total = ShareOf(c, toConsonant.total, sum);
    toConsonant.Rebalance(0);
    if (withStationary) {
        stationary.total = ShareOf(c, stationary.total, sum);
        stationary.Rebalance(0);
    }
    const double share = ShareOf(c, side, sum);
    if (firstUsed) {
        toVowel.firstPart = share;
        toVowel.Rebalance(1);
    } else {
        toVowel.total = 2.0 * share;
        toVowel.Rebalance(0);
    }
    return c - (toConsonant.total + stationary.total + share);
}

int CNotePhonemeStructure::FitSilenceBefore()
{
    if (!event_)
        return 0;
    CPhonemeDuration& silence = segments_[kSilenceBefore];
    // A legato note has no silence to fit, so it gets just the rounding of a tiny negative value
    // below.
    if (!event_->IsLegato()) {
        const double c = SilenceSpace();
        if (HasConsonant()) {
            silence.total = ShareConsonantSide(c, kSilenceToConsonant);
        } else {
            CPhonemeDuration& in = segments_[kSilenceToVowel];
            // Offers the whole space to the articulation's silence side; the silence keeps
            // whatever Rebalance leaves unused.
            in.firstPart = c;
            in.Rebalance(1);
            silence.total = c - in.firstPart;
        }
    }
    ZeroNearNegative(&silence.total, event_->GetFramePeriod());
    return 1;
}

// The legato counterpart of FitSilenceBefore: the space to fill is the vowel part of the last
// performed note. It refuses when there is no such note, and a note that is not legato gets just
// the rounding step.
int CNotePhonemeStructure::FitPreviousVowel()
{
    if (!event_ || !LastPerformed())
        return 0;
    CPhonemeDuration& remainder = segments_[kPreviousVowel];
    if (event_->IsLegato()) {
        const double b = LastPerformed()->GetVowelPart();
        remainder.total = b;
        if (HasConsonant()) {
            remainder.total = ShareConsonantSide(b, kPreviousToConsonant);
        } else {
            CPhonemeDuration& in = segments_[kPreviousToVowel];
            const bool firstUsed = in.HasBothParts();
            if (firstUsed) {
                in.firstPart = b;
                in.Rebalance(1);
            } else {
                in.total = 2.0 * b;
            }
            remainder.total = b - (firstUsed ? in.firstPart : in.total / 2.0);
        }
    }
    ZeroNearNegative(&remainder.total, event_->GetFramePeriod());
    return 1;
}

// Reserves two frame periods of the previous vowel by shortening the articulation that leaves it.
// A note that is not legato returns 1 unchanged, and 0 means the first part was shorter than the
// amount needed.
int CNotePhonemeStructure::EnsurePreviousVowel()
{
    if (!event_)
        return 0;
    if (!event_->IsLegato())
        return 1;
    const double a = 2.0 * event_->GetFramePeriod();
    CPhonemeDuration& in = segments_[HasConsonant() ? kPreviousToConsonant : kPreviousToVowel];
    if (in.firstPart < a)
        return 0;
    in.firstPart -= a;
    in.total -= a;
    segments_[kPreviousVowel].total = a;
    return 1;
}

bool CNotePhonemeStructure::Adjust(const CNotePhonemeStructure& /*reference*/)
{
    if (!event_ || !event_->GetSyllable())
        return false;
    const bool legato = event_->IsLegato();
    const int incoming = IncomingSegment();
    CPhonemeDuration& a = segments_[static_cast<size_t>(incoming)];
    // Markers of exactly 1.0 on both sides end the call early, with no template loaded.
    if (a.firstMarker == 1.0 && a.secondMarker == 1.0)
        return false;
    // Picks the segment that absorbs the change on the incoming side: the previous vowel, the
    // silence or the consonant stationary. The change on the other side goes to the vowel
    // stationary.
    const int before = incoming == kPreviousToVowel  ? kPreviousVowel
                       : incoming == kSilenceToVowel ? kSilenceBefore
                                                     : kConsonantStationary;
    const char* vowel = event_->GetSyllable()->GetVowel();
    const char* from = incoming == kConsonantToVowel  ? event_->GetSyllable()->GetConsonant()
                       : incoming == kPreviousToVowel ? (LastPerformed() ? LastPerformed()->GetName() : "")
                                                      : silenceName_.c_str();
    CPhonemeDuration natural;
    FillSegment(&natural, from, vowel, event_->GetPitch());
    double deltas[2] = {0.0, 0.0};
    a.GetRefitDeltas(natural, deltas);

    bool changed = false;
    CPhonemeDuration& gap = segments_[legato ? kPreviousVowel : kSilenceBefore];
    if (deltas[0] != 0.0) {
        CPhonemeDuration& b = segments_[static_cast<size_t>(before)];
        b.total += deltas[0];
        // A consonant stationary pushed below 0 borrows from the articulation before it, and what
        // that returns is charged to the gap.
        if (before == kConsonantStationary && b.total < 0.0)
            gap.total += b.BorrowFromSecondPart(&segments_[legato ? kPreviousToConsonant : kSilenceToConsonant]);
        // Refusal can come after lengths have already moved, so the caller must drop this working
        // copy when the result is false.
        if (gap.total < 0.0)
            return false;
        changed = true;
    }
    if (deltas[1] != 0.0) {
        CPhonemeDuration& stationary = segments_[kVowelStationary];
        stationary.total += deltas[1];
        if (stationary.total < 0.0 && stationary.BorrowFromFirstPart(&segments_[kVowelToSilence]) < 0.0)
            return false;
        changed = true;
    }
    return changed;
}

int CNotePhonemeStructure::AppendExpressionEvent(std::unique_ptr<CExpressionEventList>* list, int listKind, int type,
                                                 double duration, double begin, double end)
{
    // Written as a negated comparison so that NaN is refused as well. Because the list is made
    // after this test, a null list means that no event had a positive length.
    if (!(duration > 0.0))
        return 0;
    if (!*list)
        *list = std::make_unique<CExpressionEventList>(listKind);
    (*list)->Append();
    CExpressionEvent* e = (*list)->GetCurrent();
    if (!e)
        return 0;
    e->SetType(static_cast<unsigned char>(type));
    e->SetDuration(duration);
    e->SetBegin(begin);
    e->SetEnd(end);
    e->SetName(type == 4 || type == 5 ? "low" : type == 6 ? "marcato" : "normal");
    return 1;
}

int CNotePhonemeStructure::AddExpressionEvent(int type, double duration, double begin, double end)
{
    return AppendExpressionEvent(&events_, /*listKind=*/2, type, duration, begin, end);
}

// Places the segments in absolute time around the note's begin and end. The list is not reset
// here, so a second call would append the events again.
bool CNotePhonemeStructure::BuildExpressionEvents()
{
    if (!event_ || !event_->GetSyllable())
        return false;
    const double b = event_->GetBegin();
    const double e = event_->GetEnd();
    const float pitch = event_->GetPitch();
    const char* vowel = event_->GetSyllable()->GetVowel();
    const int incoming = IncomingSegment();
    const char* from = incoming == kConsonantToVowel  ? event_->GetSyllable()->GetConsonant()
                       : incoming == kPreviousToVowel ? (LastPerformed() ? LastPerformed()->GetName() : "")
                                                      : silenceName_.c_str();
    // The articulations into and out of the vowel at their template's proportions.
    CPhonemeDuration in;
    FillSegment(&in, from, vowel, pitch);
    // When RefitInPlace reports 0, the stored segment is copied as it stands, so the times below
    // read from one record either way.
    if (!segments_[static_cast<size_t>(incoming)].RefitInPlace(&in))
        segments_[static_cast<size_t>(incoming)].CopyTo(&in);
    CPhonemeDuration out;
    FillSegment(&out, vowel, silenceName_.c_str(), pitch);
    if (!segments_[kVowelToSilence].RefitInPlace(&out))
        segments_[kVowelToSilence].CopyTo(&out);

    if (event_->IsLegato()) {
        // The transition straddles the note's begin. With begin 1.0, parts of 0.04 and 0.06 and a
        // remainder of 0.2, the type 8 event runs from 0.76 to 0.96 and the type 6 event from 0.96
        // to 1.06.
        AddExpressionEvent(8, segments_[kPreviousVowel].total, b - in.firstPart - segments_[kPreviousVowel].total,
                           b - in.firstPart);
        AddExpressionEvent(6, in.total, b - in.firstPart, b + in.secondPart);
    } else {
        // Silence, consonant and the vowel's lead become one type 0 event that ends at the note's
        // begin: 0.3 + 0.08 + 0.02 gives a length of 0.4.
        double before = segments_[kSilenceBefore].total + in.firstPart;
        if (HasConsonant())
            before += segments_[kSilenceToConsonant].total + segments_[kConsonantStationary].total;
        AddExpressionEvent(0, before, b - before, b);
        AddExpressionEvent(4, in.secondPart, b, b + in.secondPart);
    }
    if (!event_->IsConsonantStationary()) {
        // Counts back from the note's end: with end 2.0, an outgoing part of 0.1 and a stationary
        // of 0.5, the events run from 1.4 to 1.9 and from 1.9 to 2.0.
        const double stationary = segments_[kVowelStationary].total;
        AddExpressionEvent(7, stationary, e - out.firstPart - stationary, e - out.firstPart);
        AddExpressionEvent(5, out.firstPart, e - out.firstPart, e);
    }
    return events_ != nullptr;
}
