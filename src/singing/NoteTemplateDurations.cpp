/*
 * Works out how long a note's attack, sustain, release and transitions last and lays them out as
 * timed events. Compute looks up a template length for each part the score asks for, scales it by
 * the score's duration value and leaves the sustain as the remainder, which can be negative. Its
 * lead-in is read from the CNotePhonemeStructure segments, so those must be computed first.
 * FitSustain and FitLegatoLeadIn rework the stored lengths when time runs short, and
 * BuildExpressionEvents exports them. ApplyTransitionStyle works apart from these on a list passed
 * in, setting the parameters of its transition event.
 */
#include "singing/NoteTemplateDurations.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/ChartDB.h"
#include "core/RandomGenerator.h"
#include "platform/Random.h"
#include "recognition/PhoneticDictionary.h"
#include "score/ExpressionEvent.h"
#include "score/ExpressionEventList.h"
#include "score/NoteAttack.h"
#include "score/NoteRelease.h"
#include "score/NoteTransition.h"
#include "score/ScoreNote.h"
#include "singerdb/SingerDB.h"
#include "singerdb/VoiceDB.h"
#include "singing/NoteEvent.h"
#include "singing/NotePhonemeStructure.h"
#include "singing/PerformedNote.h"
#include "singing/PhonemeDuration.h"

namespace {

constexpr unsigned char kAttackRequest = 4;
constexpr unsigned char kTransitionRequest = 5;
constexpr unsigned char kReleaseRequest = 6;

// The duration scale, each entry to 6 decimal places.
struct DurationTable {
    double values[128];
    DurationTable()
    {
        // Ten to the power k / 64 gives one decade per 64 steps: 0.1 at 0, 1.0 at 64 and about
        // 9.65 at 127. The value 64 therefore leaves a template length as recorded.
        for (int k = 0; k < 128; ++k)
            values[k] = std::round(0.1 * std::pow(10.0, k / 64.0) * 1e6) / 1e6;
    }
};

// Constant below 0.1 s and above 0.8 s, linear between.
struct Ramp {
    double low;
    double high;
    double slope;
    double operator()(double x) const
    {
        if (x < 0.10000000149011612)
            return low;
        if (x > 0.800000011920929)
            return high;
        return low + (x - 0.10000000149011612) * slope;
    }
};
// Each slope is (high - low) / 0.7, which makes the line meet both limits; a changed limit needs a
// new slope. For kR1 that is 0.13 / 0.7 = 0.1857, so an input of 0.45 gives 0.02 + 0.35 x 0.1857 =
// 0.085.
constexpr Ramp kR1{0.019999999552965164, 0.15000000596046448, 0.18571429210049759};
constexpr Ramp kR2{0.019999999552965164, 0.10000000149011612, 0.11428571535008293};
constexpr Ramp kR3{0.019999999552965164, 0.3499999940395355, 0.4714285565274105};
constexpr Ramp kR4{0.03999999910593033, 0.15000000596046448, 0.15714286459343763};

// Rises from 0 at 0.02 to 0.06 at 0.15 and is flat outside; 0.085 gives 0.065 x 0.4615 = 0.03.
double P1(double c)
{
    if (c < 0.019999999552965164)
        return 0.0;
    if (c > 0.15000000596046448)
        return 0.05999999865889549;
    return (c - 0.019999999552965164) * 0.46153842847375637;
}

// Rises from 0.02 at 0.02 to 0.15 at 0.35 and is flat outside; 0.185 gives 0.085.
double P2(double o)
{
    if (o < 0.019999999552965164)
        return 0.019999999552965164;
    if (o > 0.3499999940395355)
        return 0.15000000596046448;
    return 0.019999999552965164 + (o - 0.019999999552965164) * 0.3939394199377472;
}

float CentsOf(const CScoreNote* note)
{
    // Note number 69 is 0 cents and each semitone is 100, so 72 gives 300 and 60 gives -900.
    // TableIndex limits the number to 0..127 first.
    return static_cast<float>((CPhonemeDuration::TableIndex(note->GetNoteNumber()) - 69) * 100);
}

} // namespace

CNoteTemplateDurations::CNoteTemplateDurations(CNoteEvent* event, CNotePhonemeStructure* durations)
    : event_(event), durations_(durations)
{
}

CNoteTemplateDurations::~CNoteTemplateDurations() = default;

double CNoteTemplateDurations::DurationScale(double value)
{
    static const DurationTable table;
    return table.values[CPhonemeDuration::TableIndex(value)];
}

int CNoteTemplateDurations::GetChartStyle(const CChartDB* chart, int variant, std::string* out, int chartKind)
{
    // A missing chart counts as success with the style "normal"; TemplateLength treats a nonzero
    // result as failure.
    if (!chart) {
        *out = "normal";
        return 0;
    }
    return chart->GetName(chartKind, variant, out);
}

int CNoteTemplateDurations::GetChartStyle(int variant, std::string* out, int chartKind) const
{
    return GetChartStyle(event_ ? event_->GetChartDB() : nullptr, variant, out, chartKind);
}

// Returns 0 when the whole text fitted and 1 otherwise. Null or empty text leaves dst untouched,
// while text too long is cut to kStyleSize - 1 characters and still terminated.
int CNoteTemplateDurations::CopyStyleName(char (&dst)[kStyleSize], const char* src)
{
    if (!src || src[0] == '\0')
        return 1;
    const size_t length = std::strlen(src);
    const size_t kept = length < kStyleSize ? length : kStyleSize - 1;
    std::memcpy(dst, src, kept);
    dst[kept] = '\0';
    return length < kStyleSize ? 0 : 1;
}

const CPerformedNote* CNoteTemplateDurations::LastPerformed() const
{
    return event_ && event_->HasPerformedNotes() ? event_->GetPerformedNote(event_->GetLastPerformedIndex()) : nullptr;
}

// Goes from phoneme to unit, from variant to style name, and from both to a voice template whose
// length is returned. A step that finds nothing yields 0, which LookupTemplateLength takes as the
// signal to try its fallback. The call also records the style name in the member for its kind.
double CNoteTemplateDurations::TemplateLength(int templateKind, int variant, const char* phoneme, float pitchA,
                                              float pitchB, int useNormal)
{
    const CPhoneticDictionary* dictionary = event_ ? event_->GetDictionary() : nullptr;
    if (!dictionary || !phoneme)
        return 0.0;
    const auto unit = static_cast<signed char>(dictionary->FindUnit(phoneme));
    if (!dictionary->IsValidUnitIndex(unit))
        return 0.0;
    const int chartKind = templateKind == kAttackRequest    ? kAttackChart
                          : templateKind == kReleaseRequest ? kReleaseChart
                                                            : kTransitionChart;
    std::string style = "normal";
    // 0 takes the style from the chart and 1 keeps "normal"; other values are refused.
    if (useNormal == 0) {
        if (GetChartStyle(variant, &style, chartKind) != 0)
            return 0.0;
    } else if (useNormal != 1) {
        return 0.0;
    }
    const CVoiceDB* voice = event_->GetSingerDB() ? event_->GetSingerDB()->GetVoiceDB() : nullptr;
    if (!voice)
        return 0.0;
    CPhU* lower = nullptr;
    CPhU* upper = nullptr;
    float fraction = 0.0f, fraction2 = 0.0f;
    char(&field)[kStyleSize] = templateKind == kAttackRequest    ? attackStyle
                               : templateKind == kReleaseRequest ? releaseStyle
                                                                 : transitionStyle;
    // An attack is searched at the pitch it arrives at, a release at the pitch it leaves, and a
    // transition at both.
    if (templateKind == kAttackRequest)
        voice->FindNoteAttack(style.c_str(), unit, pitchB, &lower, &upper, &fraction, &fraction2);
    else if (templateKind == kReleaseRequest)
        voice->FindNoteRelease(style.c_str(), unit, pitchA, &lower, &upper, &fraction, &fraction2);
    else
        voice->FindNoteToNote(style.c_str(), unit, pitchA, pitchB, &lower, &upper, &fraction, &fraction2);
    // The style is recorded before the template is checked, so the member names the requested
    // style even when no template was found.
    CopyStyleName(field, style.c_str());
    if (!lower)
        return 0.0;
    // Takes the length of the nearer template without interpolation: from fraction 0.5 on it is
    // the upper one, if there is one.
    return CPhonemeDuration::RegionLength(upper && !(fraction < 0.5f) ? upper : lower, -1);
}

double CNoteTemplateDurations::GetAttackLength(int variant, const char* phoneme, float pitch, int useNormal)
{
    return TemplateLength(kAttackRequest, variant, phoneme, 0.0f, pitch, useNormal);
}

double CNoteTemplateDurations::GetReleaseLength(int variant, const char* phoneme, float pitch, int useNormal)
{
    return TemplateLength(kReleaseRequest, variant, phoneme, pitch, 0.0f, useNormal);
}

double CNoteTemplateDurations::GetTransitionLength(int variant, const char* phoneme, float pitchFrom, float pitchTo,
                                                   int useNormal)
{
    return TemplateLength(kTransitionRequest, variant, phoneme, pitchFrom, pitchTo, useNormal);
}

double CNoteTemplateDurations::LookupTemplateLength(TemplateRequest r)
{
    if (r.kind != kAttackRequest && r.kind != kReleaseRequest && r.kind != kTransitionRequest)
        return 0.0;
    // Only a length of exactly 0 triggers the second lookup, which may also replace the recorded
    // style. A negative length skips the fallback and becomes 0.
    double length = TemplateLength(r.kind, r.variant, r.name, r.pitchA, r.pitchB, 0);
    // The fallback vowel "a": attacks and releases in the "normal" style, note-to-note in the chart's.
    if (length == 0.0)
        length = TemplateLength(r.kind, r.variant, "a", r.pitchA, r.pitchB, r.kind == kTransitionRequest ? 0 : 1);
    return length < 0.0 ? 0.0 : length;
}

int CNoteTemplateDurations::Compute()
{
    if (!event_ || !durations_ || !event_->GetNote() || !event_->GetSyllable())
        return 1;
    const CScoreNote* note = event_->GetNote();
    const char* vowel = event_->GetSyllable()->GetVowel();
    const float pitch = event_->GetPitch();
    const CPerformedNote* last = LastPerformed();

    // Without a record the type keeps the value it had, and the duration value 64 below then gives
    // a scale of 1.0.
    if (const CNoteAttack* record = note->GetAttack())
        attackType = record->GetType();
    if (attackType != 0) {
        attack = LookupTemplateLength({kAttackRequest, attackType, vowel, 0.0f, pitch}) *
                 DurationScale(note->GetAttack() ? note->GetAttack()->GetDuration() : 64.0);
    } else {
        attack = 0.0;
        CopyStyleName(attackStyle, "normal");
    }

    if (const CNoteRelease* record = note->GetRelease())
        releaseType = record->GetType();
    if (releaseType != 0) {
        release = LookupTemplateLength({kReleaseRequest, releaseType, vowel, pitch, 0.0f}) *
                  DurationScale(note->GetRelease() ? note->GetRelease()->GetDuration() : 64.0);
    } else {
        release = 0.0;
        CopyStyleName(releaseStyle, "normal");
    }
    // The release lies inside the note, so it is capped at the note's duration.
    if (release > event_->GetDuration())
        release = event_->GetDuration();

    transition = 0.0;
    if (last) {
        if (last->GetTransitionType() != 0) {
            transitionType = last->GetTransitionType();
            // The incoming transition is described by the previous performed note, which supplies
            // its type, phoneme, starting pitch and duration value.
            transition =
                LookupTemplateLength({kTransitionRequest, transitionType, last->GetName(), last->GetPitch(), pitch}) *
                DurationScale(last->GetTransitionDuration());
        }
        // Overwrites the style that the lookup above may have recorded.
        CopyStyleName(transitionStyle, "normal");
    }

    const CNoteTransition* outgoing = note->GetTransition();
    nextTransition = 0.0;
    // The outgoing transition needs a following note, since that note's number supplies the target
    // pitch; without one the length stays 0.
    if (note->GetNextNote() && outgoing && outgoing->GetType() != 0)
        nextTransition = LookupTemplateLength(
                             {kTransitionRequest, outgoing->GetType(), vowel, pitch, CentsOf(note->GetNextNote())}) *
                         DurationScale(outgoing->GetDuration());

    const double span = event_->GetTailSpan();
    if (!event_->IsLegato()) {
        // The lead-in covers everything before the vowel: the silence, the previous release
        // position and, for a consonant, its articulation, stationary and the lead into the vowel.
        leadIn = durations_->GetSegment(CNotePhonemeStructure::kSilenceBefore).total +
                 (last ? last->GetReleasePosition() : 0.0);
        if (!event_->IsVowelOnly())
            leadIn += durations_->GetSegment(CNotePhonemeStructure::kConsonantStationary).total +
                      durations_->GetSegment(CNotePhonemeStructure::kSilenceToConsonant).total +
                      durations_->GetSegment(CNotePhonemeStructure::kConsonantToVowel).Lead();
        else
            leadIn += durations_->GetSegment(CNotePhonemeStructure::kSilenceToVowel).Lead();
        // The remainder may be negative: a span of 1.0 with attack 0.2, release 0.1 and lead-in
        // 0.3 leaves 0.4, while a span of 0.5 leaves -0.1.
        sustain = span - (attack + release + leadIn);
    } else {
        // A transition is centred on the boundary between the notes, so half of it comes out of
        // the previous note's sustain and half out of this note.
        legatoLeadIn = (last ? last->GetSustain() : 0.0) - transition / 2.0;
        sustain = span - (transition / 2.0 + release);
    }
    return 1;
}

// Scales the parts that lie inside the note until they fill its duration, keeping their ratio,
// then recomputes the sustain from the tail span. Transitions enter with half their length,
// because the other half belongs to the neighbouring note, and are doubled again when stored.
int CNoteTemplateDurations::FitSustain()
{
    if (!event_)
        return 1;
    const double d = event_->GetDuration();
    const double span = event_->GetTailSpan();
    const double h = nextTransition / 2.0;
    const double t = transition / 2.0;
    auto share = [](double whole, double own, double sum) { return sum > 0.0 ? whole * own / sum : own; };
    if (!event_->IsLegato()) {
        if (attack > 0.0 && release > 0.0 && nextTransition == 0.0) {
            // With duration 0.3, an attack of 0.4 and a release of 0.2 become 0.2 and 0.1.
            const double sum = attack + release;
            attack = share(d, attack, sum);
            release = share(d, release, sum);
            sustain = span - (leadIn + attack + release);
        } else if (attack > 0.0) {
            // With duration 0.2, an attack of 0.3 and a next transition of 0.2 give the sum 0.4;
            // the attack becomes 0.15 and the transition 2 x 0.05 = 0.1.
            const double sum = h + attack;
            attack = share(d, attack, sum);
            nextTransition = 2.0 * share(d, h, sum);
            sustain = span - (leadIn + attack);
        } else if (release > 0.0 && nextTransition == 0.0) {
            // With nothing else to share with, the release takes the whole duration.
            release = d;
            sustain = span - (leadIn + release);
        } else {
            sustain = span - leadIn;
        }
    } else {
        if (nextTransition > 0.0 && release == 0.0) {
            transition = 2.0 * share(d, t, t + h);
            sustain = span - transition / 2.0;
        } else {
            const double sum = t + release;
            release = share(d, release, sum);
            transition = 2.0 * share(d, t, sum);
            sustain = span - (transition / 2.0 + release);
        }
        const CPerformedNote* last = LastPerformed();
        // The incoming transition has just changed, so the part of the previous sustain before it
        // must be taken again.
        legatoLeadIn = (last ? last->GetSustain() : 0.0) - transition / 2.0;
    }
    // A shortfall of less than one frame period counts as rounding and becomes 0; a larger one
    // stays negative for the caller to see.
    if (sustain > -event_->GetFramePeriod() && sustain < 0.0)
        sustain = 0.0;
    return 1;
}

// Sets the transition so that its first half uses up the previous note's sustain, leaving no
// lead-in: a sustain of 0.15 gives a transition of 0.3. This note's sustain is then recomputed,
// since it pays for the other half.
int CNoteTemplateDurations::FitLegatoLeadIn()
{
    const CPerformedNote* last = LastPerformed();
    // LastPerformed also returns null for a null event, so this test covers the uses of event_
    // below.
    if (!last)
        return 0;
    transition = 2.0 * last->GetSustain();
    legatoLeadIn = 0.0;
    const double span = event_->GetTailSpan();
    sustain = nextTransition > 0.0 && release == 0.0 ? span - transition / 2.0 : span - (transition / 2.0 + release);
    if (legatoLeadIn > -event_->GetFramePeriod() && legatoLeadIn < 0.0)
        legatoLeadIn = 0.0;
    return 1;
}

// Chooses the timing parameters of the type 6 event from its style and the lengths of the notes
// around it, with some random variation. A list without such an event, or one of length 0, counts
// as done and returns 1; 0 means there is no previous note or the note is not legato.
int CNoteTemplateDurations::ApplyTransitionStyle(CExpressionEventList* list)
{
    CExpressionEvent* e = list ? list->FindByType(6) : nullptr;
    if (!e)
        return 1;
    const double t6 = e->GetDuration();
    if (t6 == 0.0)
        return 1;
    const CPerformedNote* last = LastPerformed();
    if (!last || !event_->IsLegato())
        return 0;
    const double lp = last->GetEnd() - last->GetBegin();
    const double lt = event_->GetEnd() - event_->GetBegin();
    // Each call draws a new seed, so the same notes can get slightly different parameters.
    long seed = -(platform::crand() * 100 / platform::kCRandMax);
    std::string style = e->GetNameText();
    CScoreNote* note = event_->GetNote();
    // A rising transition may not be marcato. The name is reset on the score note's transition
    // too, so this call can change the score, not just the event.
    if (event_->GetPitch() > last->GetPitch() && style == "marcato") {
        if (note && note->GetTransition())
            note->GetTransition()->SetName("normal");
        style = "normal";
    }
    // The scale of the random variation: a draw of 1.5 changes a value by 5 percent.
    constexpr double k = 0.03333333333333333;
    double a = 0.0, o = 0.0, p = 0.0;
    if (style == "marcato") {
        // The previous note's length sets the base value: at 0.45, before variation, c is 0.085
        // and p is 0.03. The value a gets a second draw of its own on top of the one in c.
        const double c = kR1(lp) * (1.0 + k * RandomGaussian(&seed));
        p = P1(c);
        a = c * (1.0 + k * RandomGaussian(&seed));
        o = c;
    } else if (style == "portamento" || style == "portamento3") {
        // Here the variation is added, in proportion to half the transition, instead of
        // multiplying the base value.
        a = kR2(lp) + k * RandomGaussian(&seed) * t6 / 2.0;
        const double c = kR3(lp);
        o = c * (1.0 + k * RandomGaussian(&seed));
        p = P2(o);
    } else if (style == "glissando") {
        const double d = kR4(lt);
        a = kR4(lp) * (1.0 + k * RandomGaussian(&seed));
        // Takes what the previous note has left after both edges: with both notes at 0.45, a and d
        // are 0.095 before variation and o is 0.26.
        o = lp - a - d;
    } else {
        const double c = kR2(lp) * (1.0 + k * RandomGaussian(&seed));
        a = kR4(lp) * (1.0 + k * RandomGaussian(&seed));
        RandomGaussian(&seed);
        o = c;
    }
    // Values that together exceed the transition are replaced by equal halves, so they fill it
    // exactly.
    if (o + a > t6)
        o = a = t6 / 2.0;
    e->SetParameter(4, a);
    e->SetParameter(5, o);
    e->SetParameter(3, p);
    e->SetName(style.c_str());
    return 1;
}

int CNoteTemplateDurations::AddExpressionEvent(int type, double duration, double begin, double end)
{
    // Uses the appender of CNotePhonemeStructure, but makes its own list with kind 1 instead of 2.
    return CNotePhonemeStructure::AppendExpressionEvent(&events_, /*listKind=*/1, type, duration, begin, end);
}

// Places the lengths in absolute time, leaving out parts of length 0 or less. The list is kept
// between calls, so a second call would append the events again.
bool CNoteTemplateDurations::BuildExpressionEvents()
{
    if (!event_)
        return false;
    const double b = event_->GetBegin();
    const double e = event_->GetEnd();
    if (event_->IsLegato()) {
        // With begin 2.0, a transition of 0.2 and a lead-in of 0.3, the type 8 event runs from 1.6
        // to 1.9 and the type 6 event from 1.9 to 2.1.
        const double from = b - transition / 2.0;
        AddExpressionEvent(8, legatoLeadIn, from - legatoLeadIn, from);
        AddExpressionEvent(6, transition, from, from + transition);
    } else {
        AddExpressionEvent(0, leadIn, b - leadIn, b);
        AddExpressionEvent(4, attack, b, b + attack);
    }
    if (!event_->IsConsonantStationary()) {
        // Counts back from the note's end: with end 3.0, a release of 0.2 and a sustain of 0.5,
        // the sustain runs from 2.3 to 2.8 and the release from there to 3.0.
        AddExpressionEvent(7, sustain, e - release - sustain, e - release);
        AddExpressionEvent(5, release, e - release, e);
    }
    return events_ != nullptr;
}
