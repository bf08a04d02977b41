// The performance model's note-track segments and pitch model of a score note: the segments of the note
// and model-note tracks, the transition style lengths and the frame-by-frame Cont. Pitch curve.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "score/ScoreNote.h"
#include "singing/PerformanceModel.h"

namespace {

constexpr int kSlots = CPerformanceModel::kUnitArraySize;
// The reset loops in both planners clear this many entries whatever the note needs, so a caller's
// segment buffer must have room for all of them, not just for the returned count.
constexpr int kSegments = CPerformanceModel::kSegmentCount;
// Single-precision constants of the length rules.
constexpr double k01f = 0.10000000149011612;
constexpr double k08f = 0.800000011920929;
constexpr double k015f = 0.15000000596046448;
constexpr double k002f = 0.019999999552965164;
constexpr double k004f = 0.03999999910593033;
constexpr double k005f = 0.05000000074505806;
constexpr double k035f = 0.3499999940395355;
constexpr float kTenThirds = 3.3333332538604736f;
constexpr float kTwentyThirds = 6.666666507720947f;
constexpr double kFourThirds = 1.3333333333333333;
constexpr double kTwoPi = 6.283185307179586;

double F1(double x)
{
    return x < k01f ? x * 0.1999999925494195 : x > k08f ? k015f : (x - k01f) * 0.18571429210049759 + k002f;
}
// Same shape as F1 but steeper at the start: 0.1 gives 0.04, and the cap of 0.15 is again reached
// at 0.8.
double F2(double x)
{
    return x < k01f ? x * 0.399999985098839 : x > k08f ? k015f : (x - k01f) * 0.15714286459343763 + k004f;
}
double F3(double x)
{
    // Rises from 0.02 at 0.1 to a lower cap of 0.1 at 0.8.
    return x < k01f ? x * 0.1999999925494195 : x > k08f ? k01f : (x - k01f) * 0.11428571535008293 + k002f;
}
double F4(double x)
{
    // The widest of the ramps: it keeps growing until 2.0, where the result is a full second.
    return x < k01f ? x * 0.1999999925494195 : x > 2.0 ? 1.0 : (x - k01f) * 0.5157894743240111 + k002f;
}
double F5(double n, double e)
{
    // The branch is chosen by n, but below 0.1 the result is scaled from e; only the ramp and the
    // cap depend on n alone.
    return n < k01f ? e * 0.399999985098839 : n > k08f ? k015f : (n - k01f) * 0.15714286459343763 + k004f;
}
double F6(double n)
{
    // Gives nothing below 0.05, so a very short n contributes no length; from there it rises to
    // 0.15 at 0.8.
    return n < k005f ? 0.0 : n > k08f ? k015f : (n - k005f) * 0.20000000496705364;
}

// Appends planned segments, never more than the buffer holds.
template <class Segment> struct SegmentList {
    // Borrowed from the caller, which keeps ownership; the list only writes through it.
    Segment* segments;
    int count = 0;
    Segment* Add(double duration, int kind, const char* name)
    {
        // A full list drops the segment and returns null, so a caller that fills further fields
        // must test the pointer first.
        if (count >= kSegments)
            return nullptr;
        Segment& segment = segments[count++];
        segment.duration = duration;
        segment.kind = kind;
        CopyTemplateName(segment.name, name);
        return &segment;
    }
};

} // namespace

// Splits the note and the gap after it into consecutive segments, using slot durations around slot
// b, with slots after b up to l as the tail. A nonzero carry says the start needs no attack of its
// own. The count is zeroed before the null checks, so a failed call leaves an empty plan.
int CPerformanceModel::PlanNoteSegments(PhonemeSlot* slots, NoteSegment* segments, int i, int b, int l, double carry,
                                        int* count, int firstNote, CScoreNote* note)
{
    *count = 0;
    if (!note || !slots || !segments)
        return 0;
    for (int k = 0; k < kSegments; ++k)
        segments[k] = NoteSegment{};
    const CScoreNote* next = note->GetNextNote();
    const double v = note->GetDuration() + GapToNext(note);
    const int s = GetSilenceUnit();
    const double p = framePeriod;
    // Half the available time, limited to 0.1 and never negative: 0.15 gives 0.075, and anything
    // above 0.2 gives 0.1. The next line varies it by a random factor centred on 1.
    const double h = v < 0.0 ? 0.0 : v > 0.20000000298023224 ? k01f : v * 0.5;
    const double g0 = (GaussianDeviate(GetRandomSeed(2)) * 0.26666666666666666 + 1.0) * h;
    // A fifth of the time, at most 0.05; the limit takes over at v = 0.25.
    const double c0 = std::min(v * 0.2, 0.05);
    // Chooses a boundary length from the unit's group: none for plosives, one frame for the five
    // listed groups, otherwise the caller's fallback. Plosives are tested first, so they win if a
    // unit is in several groups.
    const auto allowance = [&](int unit, double otherwise) {
        if (InGroup(unit, "VoicedPlosives") || InGroup(unit, "UnvoicedPlosives"))
            return 0.0;
        for (const char* group : {"VoicedAffricates", "Liquids", "Nasals", "UnvoicedFricatives", "VoicedFricatives"})
            if (InGroup(unit, group))
                return p;
        return otherwise;
    };
    // Neighbours of b can fall outside the array, for instance b - 1 when b is 0; those reads get
    // a default slot instead.
    const auto slotAt = [&](int k) { return k >= 0 && k < kSlots ? slots[k] : PhonemeSlot{}; };
    double fa = allowance(slots[0].fromUnit, c0);
    const double fr = allowance(slotAt(b - 1).fromUnit, 2.0 * p);
    const double fn = allowance(slotAt(b + 1).fromUnit, c0);
    const char* attackName = note->GetAttack() ? note->GetAttack()->GetName() : "normal";
    const char* releaseName = note->GetRelease() ? note->GetRelease()->GetName() : "normal";
    const char* transitionName = note->GetTransition() ? note->GetTransition()->GetName() : "normal";
    SegmentList<NoteSegment> list{segments};

    double g = carry;
    if (firstNote) {
        // On the first note the lead replaces the carry. With g = 0.12 and fa = 0.05 the lead
        // becomes an attack of 0.05 and a plain segment of 0.07. If the lead opens with silence,
        // it stays one plain segment.
        g = LeadBeforeOwnStart(slots, i);
        if (slots[0].fromUnit != s && g > 0.0) {
            fa = std::min(fa, g);
            list.Add(fa, eNoteAttack, attackName);
            if (fa < g)
                list.Add(g - fa, eNoteNone, "normal");
        } else {
            list.Add(g, eNoteNone, "normal");
        }
    }
    // The attack goes inside the note only if nothing came before it. Otherwise fa is zeroed,
    // because the later lengths subtract it and would lose time to an attack that was not placed
    // here.
    if (g == 0.0)
        list.Add(fa, eNoteAttack, attackName);
    else
        fa = 0.0;

    const bool rest = IsSilenceSlot(slots[b]);
    if (next && !rest) {
        // The plain part absorbs the attack and the transition, so the three lengths add up to v.
        list.Add(v - g0 - fa, eNoteNone, "normal");
        list.Add(g0, eNoteToNote, transitionName);
    } else {
        double tail = 0.0;
        for (int k = b + 1; k <= l; ++k)
            tail += slots[k].duration;
        const double n = slots[b].duration;
        // What remains of the time once slot b and the slots after it are taken out; this is the
        // part before slot b.
        const double o = v - n - tail;
        // A release is placed only if the slot before b ends in something other than silence. With
        // v = 1.0, n = 0.2, tail = 0.1, fr = 0.01 and fa = 0.05, o is 0.7 and the plain part 0.64;
        // with the attack, the release, n and the tail that gives 1.0 again.
        if (slotAt(b - 1).toUnit != s) {
            if (!next)
                list.Add(tail, eNoteNone, "normal");
            list.Add(o - fr - fa, eNoteNone, "normal");
            list.Add(fr, eNoteRelease, releaseName);
            list.Add(n, eNoteNone, "normal");
        } else {
            list.Add(n + o - fa, eNoteNone, "normal");
        }
        if (next && slotAt(b + 1).fromUnit != s) {
            // The onset after the rest cannot be longer than the tail it lies in: fn = 0.05 with a
            // tail of 0.03 gives 0.03 and no plain remainder.
            const double onset = std::min(fn, tail);
            list.Add(onset, eNoteAttack, attackName);
            if (onset < tail)
                list.Add(tail - onset, eNoteNone, "normal");
        } else if (next) {
            list.Add(tail, eNoteNone, "normal");
        }
    }
    *count = list.count;
    return 1;
}

// Fills a and b, the parts of the transition before the next note starts, and makes total their
// sum plus t, the part reaching into the next note. The arguments are also inputs: the portamento
// rule reads b and c before replacing them, and branches that don't set c leave the caller's
// value. A null note changes nothing.
double CPerformanceModel::GetTransitionStyleLengths(double* total, double* a, double* b, double* c, CScoreNote* note)
{
    if (!note)
        return *total;
    const double overhang = note->GetAttackOverhang();
    // Time already covered by an attack reaching into this note is not available to the
    // transition; negative overhangs are markers, not lengths, and count as zero.
    const double e = note->GetDuration() + GapToNext(note) - (overhang > 0.0 ? overhang : 0.0);
    const CScoreNote* next = note->GetNextNote();
    const double n = next ? GapToNext(next) + next->GetDuration() : 0.0;
    // A new deviate is drawn on each call, so lengths multiplied by it vary separately.
    const auto gamma = [&] { return GaussianDeviate(GetRandomSeed(2)) * 0.03333333333333333 + 1.0; };
    const CNoteTransition* transition = note->GetTransition();
    double t = 0.0;
    if (transition && transition->GetModelFlag()) {
        const char* name = transition->GetName() ? transition->GetName() : "";
        // The style name selects the rules. In the marcato and portamento branches t stays zero,
        // so these transitions end without reaching into the next note.
        if (std::strcmp(name, "marcato") == 0) {
            *a = F2(e) * gamma();
            *b = F1(e) * gamma();
            *c = *b < k002f ? 0.0 : *b > k015f ? k01f : (*b - k002f) * 0.7692307427790052;
        } else if (std::strcmp(name, "portamento") == 0 || std::strcmp(name, "portamento3") == 0) {
            *a = F3(e) + GaussianDeviate(GetRandomSeed(2)) * *b / 30.0 + *c;
            *b = F4(e) * gamma();
            *c = *b < k002f ? *b : *b > k035f ? k015f : (*b - k002f) * 0.3939394199377472 + k002f;
        } else if (std::strcmp(name, "glissando") == 0) {
            *a = F2(e) * gamma();
            // Not varied here, because b on the next line takes whatever a and t leave; the total
            // therefore equals e.
            t = F5(n, e);
            *b = e - *a - t;
        } else if (std::strcmp(name, "legato") == 0) {
            *a = F2(e) * gamma();
            // Scales the transition's duration value so that 128 means 0.8 seconds; 64 gives 0.4.
            const double q = 0.8 * transition->GetDuration() / 128.0;
            // Grows from 0.02 at e = 0.1 to q at e = 1.0. With q = 0.4 and e = 0.55 it gives 0.21.
            const double rule = e < k01f  ? e * 0.1999999925494195
                                : e > 1.0 ? q
                                          : (q - k002f) * (e - k01f) * 1.1111111129507607 + k002f;
            *b = gamma() * rule;
            t = F5(n, e) * gamma();
        } else {
            *a = F2(e) * gamma();
            *b = F3(e) * gamma();
            // F6 is zero for a next note below 0.05, and n is zero without one, so nothing then
            // spills over.
            t = F6(n) * gamma();
        }
    } else {
        double ratio = 0.0;
        const double length = GetTransitionTemplateLength(transition ? transition->GetName() : "normal", &ratio);
        // If the lookup yields no length or ratio, 0.7 is used as the ratio. A length of 0.2 at
        // that ratio gives a = b = 0.07 and t = 0.06.
        if (length == 0.0 || ratio == 0.0)
            ratio = 0.7;
        *a = *b = length * ratio * 0.5;
        t = length * (1.0 - ratio);
    }
    *total = *a + *b + t;
    return *total;
}

// Plans the pitch segments and passes state between notes through the attack overhang, so notes
// must be planned in score order. Zero means no attack was placed yet, a positive value is the
// time an earlier segment already covers in the note, and -1 means the start is handled without
// overlap. Returns 0 for null arguments, a lead that starts before time zero, or negative segments
// that could not be repaired.
int CPerformanceModel::PlanPitchModelSegments(PhonemeSlot* slots, PitchModelSegment* segments, int i, int b, int l,
                                              int* count, int firstNote, CScoreNote* note)
{
    *count = 0;
    if (!note || !slots || !segments)
        return 0;
    for (int k = 0; k < kSegments; ++k)
        segments[k] = PitchModelSegment{};
    CScoreNote* next = note->GetNextNote();
    const double p = framePeriod;
    const double v = note->GetDuration();
    const double gap = GapToNext(note);
    // Slots from i up to but excluding b.
    double l0 = 0.0;
    for (int k = i; k < b; ++k)
        l0 += slots[k].duration;
    // Time left after slot b; following a rest, this is where the next note's attack can begin.
    const double w = (v + gap) - slots[b].duration - l0;
    const double nd = next ? next->GetDuration() : 0.0;
    const bool rest = next && IsSilenceSlot(slots[b]);
    const bool joined = next && !rest;
    const CNoteAttack* attackRecord = note->GetAttack();
    const CNoteRelease* releaseRecord = note->GetRelease();
    const CNoteTransition* transition = note->GetTransition();
    const double overhang = note->GetAttackOverhang();
    // The exact comparison with zero matters: both a positive overhang and the -1 marker mean the
    // start has been dealt with.
    const bool attack = overhang == 0.0 && attackRecord && attackRecord->GetModelFlag() == 0;
    const bool release = !joined && releaseRecord && releaseRecord->GetModelFlag() == 0;
    const bool nextAttack = rest && w > 0.0;

    // Starting values for the call below; the portamento rule uses the ones for bLength and c.
    double total = 0.1, a = 0.05, bLength = 0.05, c = 0.0;
    GetTransitionStyleLengths(&total, &a, &bLength, &c, note);

    const float pitch = NoteToCents(note->GetNoteNumber());
    const auto voiced = [&](int unit) { return IsVoicedUnit(unit) != 0; };
    // The unvoiced start of the slots from `from` (silence or unvoiced from units, up to last).
    const auto unvoicedStart = [&](int from, float at) {
        double sum = 0.0;
        // Stops at the first voiced from unit, at an unset one (-1) or at the range limits.
        for (int k = from; k >= 0 && k <= l && k < kSlots && slots[k].fromUnit != -1 && !voiced(slots[k].fromUnit);
             ++k) {
            const double onset = GetArticulationOnset(slots[k].fromUnit, slots[k].toUnit, at);
            sum += onset;
            // A slot going to a voiced unit counts only up to its onset; one that stays unvoiced
            // counts in full. With length 0.1 and onset 0.04 these are 0.04 and 0.1.
            if (!voiced(slots[k].toUnit))
                sum += GetArticulationLength(slots[k].fromUnit, slots[k].toUnit, at) - onset;
        }
        return sum;
    };
    const char* attackName = attackRecord ? attackRecord->GetName() : "normal";
    const char* releaseName = releaseRecord ? releaseRecord->GetName() : "normal";
    const double ta = GetAttackTemplateLength(attackName) + unvoicedStart(firstNote ? 0 : i, pitch);
    double tr = GetReleaseTemplateLength(releaseName);
    // Walks back from the end of the note, over slots whose to unit is unvoiced, and lengthens the
    // release by them. A slot coming from a voiced unit adds only the part after its onset.
    for (int k = IsSilenceSlot(slots[b]) ? b - 1 : b; k >= i && k >= 0 && !voiced(slots[k].toUnit); --k) {
        const double onset = GetArticulationOnset(slots[k].fromUnit, slots[k].toUnit, pitch);
        if (!voiced(slots[k].fromUnit))
            tr += onset;
        tr += GetArticulationLength(slots[k].fromUnit, slots[k].toUnit, pitch) - onset;
    }
    const CNoteAttack* nextAttackRecord = next ? next->GetAttack() : nullptr;
    // After a silent slot b the next note's sound begins at b + 1; otherwise slot b itself leads
    // into it.
    const double tn = next ? GetAttackTemplateLength(nextAttackRecord ? nextAttackRecord->GetName() : "normal") +
                                 unvoicedStart(IsSilenceSlot(slots[b]) ? b + 1 : b, NoteToCents(next->GetNoteNumber()))
                           : 0.0;

    const double m = attackRecord ? attackRecord->GetDuration() : 0.0;
    const double r = releaseRecord ? releaseRecord->GetDuration() : 0.0;
    const double o = nextAttackRecord ? nextAttackRecord->GetDuration() : 0.0;
    // A positive value moves the length from the template towards the whole note: ta = 0.1, v =
    // 0.5 and m = 0.25 give 0.2. A zero or negative one shrinks it, to half at m = -1.
    double attackLength = m > 0.0 ? ta + m * (v - ta) : ta * (m * 0.5 + 1.0);
    // The shrinking side reaches zero at r = -1, so one frame is kept as the minimum.
    double releaseLength = r > 0.0 ? tr + r * (v - tr) : std::max((r + 1.0) * tr, p);
    double nextAttackLength = nextAttack ? (o > 0.0 ? tn + o * (nd - tn) : tn * (o * 0.5 + 1.0)) : 0.0;
    attackLength = std::min(attackLength, v);
    nextAttackLength = std::min(nextAttackLength, nd);
    const double ownOverhang = overhang > 0.0 ? overhang : 0.0;
    if (ownOverhang + releaseLength > v)
        releaseLength = v - ownOverhang;
    // Attack and release together never take more than the note.
    if (attackLength + releaseLength > v && attackLength + releaseLength > 0.0) {
        // Both shrink by the same factor: two lengths of 0.2 in a note of 0.3 become 0.15 each.
        const double scale = v / (attackLength + releaseLength);
        attackLength *= scale;
        releaseLength *= scale;
    }

    SegmentList<PitchModelSegment> list{segments};
    // The parameters are set only when the segment fitted and a record exists; otherwise they keep
    // their defaults.
    const auto addBoundary = [&](double duration, int kind, const char* name, const CNoteBoundaryRecord* record) {
        if (PitchModelSegment* segment = list.Add(duration, kind, name); segment && record) {
            segment->parameter1 = record->GetDepth();
            segment->parameter2 = record->GetDuration();
        }
    };
    // Needed because an attack that fits in the lead leaves the overhang at zero, which would
    // otherwise trigger a second attack below.
    bool placed = false;
    if (firstNote) {
        const double lead = LeadBeforeOwnStart(slots, i);
        const double begin = note->GetBeginTime();
        // A lead limited to the begin may pass it by a rounding error.
        if (begin - lead < -kLeadRounding)
            return 0;
        // The first note's plan starts at time zero, not at the note, and RenderPitchModel relies
        // on this for its starting time.
        list.Add(std::max(begin - lead, 0.0), eNoteNone, "normal");
        if (attack) {
            addBoundary(attackLength, eNoteAttack, attackName, attackRecord);
            // An attack of 0.15 with a lead of 0.1 continues 0.05 into the note, and that is
            // recorded as the overhang.
            if (attackLength > lead)
                note->SetAttackOverhang(attackLength - lead);
            else
                list.Add(lead - attackLength, eNoteNone, "normal");
            placed = true;
        } else {
            list.Add(lead, eNoteNone, "normal");
        }
    }
    // Time at the start of the note that is already covered; every plain length below subtracts
    // it.
    double f = std::max(note->GetAttackOverhang(), 0.0);
    if (attack && !placed && note->GetAttackOverhang() == 0.0) {
        addBoundary(attackLength, eNoteAttack, attackName, attackRecord);
        f = attackLength;
    }

    if (joined && transition) {
        // For template transitions a duration value of 64 keeps the lengths, and 32 halves them.
        const double scale = transition->GetModelFlag() ? 1.0 : transition->GetDuration() * 0.015625;
        total *= scale;
        a *= scale;
        bLength *= scale;
        const double wide = (v + gap) - a;
        // Without enough room before the transition, the second part gives way until the plain
        // segment has no length.
        if (wide - bLength - f < 0.0) {
            const double old = bLength;
            bLength = wide - f;
            total += old - bLength;
        }
        list.Add(wide - bLength - f, eNoteNone, "normal");
        char name[20];
        CopyTemplateName(name, transition->GetName());
        if (nextAttackRecord && nextAttackRecord->GetName() && std::strcmp(nextAttackRecord->GetName(), "marcato") == 0)
            CopyTemplateName(name, "marcato");
        // RenderPitchModel compares the name with this suffix included, so the spelling must match
        // there. The bound leaves space for the terminator in the 20 characters.
        if (transition->GetModelFlag()) {
            const size_t used = std::strlen(name);
            std::strncat(name, " model", sizeof name - 1 - used);
        }
        if (PitchModelSegment* segment = list.Add(total, eNoteToNote, name)) {
            segment->firstLength = a;
            segment->secondLength = bLength;
            segment->thirdLength = c;
        }
        // The part past the next note's start becomes its overhang. With nothing left over, -1 is
        // stored rather than zero, so that the next note adds no attack on top of the transition.
        const double over = total - a - bLength;
        next->SetAttackOverhang(over > 0.0 ? over : -1.0);
    } else if (joined) {
        list.Add((v + gap) - f, eNoteNone, "normal");
    } else {
        if (release) {
            // The release has to fit between the covered start and slot b.
            releaseLength = std::min(releaseLength, l0 - f);
            list.Add(l0 - releaseLength - f, eNoteNone, "normal");
            addBoundary(releaseLength, eNoteRelease, releaseName, releaseRecord);
            list.Add(slots[b].duration, eNoteNone, "normal");
        } else {
            list.Add(slots[b].duration + l0 - f, eNoteNone, "normal");
        }
        if (nextAttack) {
            addBoundary(nextAttackLength, eNoteAttack, nextAttackRecord ? nextAttackRecord->GetName() : "normal",
                        nextAttackRecord);
            // With w = 0.1 and an attack of 0.16, the next note starts with 0.06 already covered;
            // a shorter attack is followed by a plain segment instead.
            if (nextAttackLength > w) {
                next->SetAttackOverhang(nextAttackLength - w);
            } else {
                list.Add(w - nextAttackLength, eNoteNone, "normal");
                next->SetAttackOverhang(-1.0);
            }
        } else {
            list.Add(w, eNoteNone, "normal");
        }
    }
    *count = list.count;

    // A negative segment takes its length from its nearest neighbours.
    bool leftOver = false;
    for (int j = 0; j < list.count; ++j) {
        if (!(segments[j].duration < 0.0))
            continue;
        double rest = -segments[j].duration;
        int u = 1, k = 1;
        // Looks up to ten places away, right side first, for a segment strictly longer than the
        // wanted part, so a donor never drops to zero. For -0.03 between 0.05 on the left and 0.02
        // on the right, the left one gives 0.03 and keeps 0.02. Smaller parts are tried only after
        // all ten distances.
        while (rest > 0.0 && u <= 20) {
            const double part = rest / u;
            for (const int n : {j + k, j - k}) {
                if (n >= 0 && n < list.count && segments[n].duration > part) {
                    segments[n].duration -= part;
                    segments[j].duration = 0.0;
                    rest -= part;
                    break;
                }
            }
            if (++k > 10) {
                k = 1;
                ++u;
            }
        }
        // An uncovered remainder is dropped and the result becomes 0, but the count and the
        // segments stay filled in.
        if (rest > 0.0) {
            leftOver = true;
            segments[j].duration = 0.0;
        }
    }
    return leftOver ? 0 : 1;
}

// Converts seconds to a frame by truncation and limits it to 16 frames around the time scale,
// which keeps the cast in range and the frame loops bounded. The negated test also sends NaN to
// -16.
int CPerformanceModel::FrameOf(double t) const
{
    const double last = timeScale_ / framePeriod + 16.0;
    const double f = t / framePeriod;
    if (!(f > -16.0))
        return -16;
    return static_cast<int>(std::trunc(std::min(f, last)));
}

// Control points are stored at a fraction of the time scale, whereas FrameValue reads by seconds.
// Frames before zero, which smoothing near the start can produce, are dropped here.
void CPerformanceModel::SetFramePoint(int type, int f, float value)
{
    if (f >= 0 && std::isfinite(value))
        controls_[static_cast<size_t>(type)].AddPoint(f * framePeriod / timeScale_, value);
}

float CPerformanceModel::FrameValue(int type, int f) const
{
    return ControlAt(type, f * framePeriod);
}

// Walks the planned segments in time and writes the curve's points. Plain, attack and release
// segments copy the existing pitch; transitions are drawn as a dip, a glide and an overshoot, then
// smoothed. It needs the overhang that planning left on this note.
int CPerformanceModel::RenderPitchModel(CScoreNote* note, double /*tailLength*/, int firstNote,
                                        const PitchModelSegment* segments, int count)
{
    if (!note)
        return 0;
    const double overhang = note->GetAttackOverhang();
    // A later note's own segments begin after the part an earlier segment covered, so its clock
    // starts there.
    double t0 = firstNote ? 0.0 : note->GetBeginTime() + (overhang > 0.0 ? overhang : 0.0);
    const float g = NoteCents(note);
    const float h = note->GetNextNote() ? NoteCents(note->GetNextNote()) : 0.0f;
    const double d = h - g;
    // Rises of 50 or less and all falls use the mirrored curve.
    const bool up = d > 50.0;
    const CNoteVibrato* vibrato = note->GetVibrato();
    const bool depthPoints = vibrato && vibrato->GetDepthEnvelope() && vibrato->GetDepthEnvelope()->GetPointCount() > 0;
    for (int k = 0; k < count && k < kSegments; ++k) {
        const PitchModelSegment& segment = segments[k];
        const double t = segment.duration;
        // Segments of no length are skipped (the model-note track holds none of them either).
        if (!(t > 0.0) || !std::isfinite(t))
            continue;
        const double j0 = t0;
        t0 += t;
        if (segment.kind == eNoteNone || segment.kind == eNoteAttack || segment.kind == eNoteRelease) {
            // Runs one frame past the segment's end, the same frame at which the next segment
            // starts.
            for (int f = FrameOf(j0) + 1, end = FrameOf(j0 + t) + 1; f <= end; ++f)
                SetFramePoint(eContPitch, f, FrameValue(ePitch, f));
            continue;
        }
        if (segment.kind != eNoteToNote)
            continue;

        const double a = segment.firstLength, b = segment.secondLength, c = segment.thirdLength;
        const float gamma1 = GaussianDeviate(GetRandomSeed(0));
        const float gamma2 = GaussianDeviate(GetRandomSeed(0));
        // A slope of a glide of no time or no interval: a flat line (no NaN, no infinite loop).
        const auto slope = [&](double over) {
            const float value = static_cast<float>(d / over);
            return std::isfinite(value) ? value : 0.0f;
        };
        // |amplitude / slope|, infinite for a flat glide.
        const auto span = [](double amplitude, float s) { return s != 0.0f ? std::fabs(amplitude / s) : HUGE_VAL; };
        double p = 0.0, o = 0.0, hStart = 0.0, gEnd = 0.0, t1 = 0.0, z = 0.0;
        float s = 0.0f, cycle = 0.0f, settle = 0.0f;
        // Each style sets the same values: the glide from hStart to gEnd, wave sizes p and o, the
        // overshoot's end t1 and the last time z. The factor 4/3 makes three quarters of a wave
        // plus the slope's climb fill the available time. With a = 0.1, p = 20 and a slope of
        // 2000, the climb takes 0.01, cycle is 0.12 and the wave ends at 0.09.
        if (std::strcmp(segment.name, "marcato model") == 0) {
            p = 10.0;
            o = up ? gamma1 * kTenThirds + 20.0 : gamma1 * kTwentyThirds + 200.0;
            s = slope(b - c);
            hStart = j0 + a;
            gEnd = hStart + (b - c);
            t1 = gEnd + span(o, s);
            cycle = static_cast<float>((a - span(10.0, s)) * kFourThirds);
            settle = static_cast<float>(std::max((t - a - (b - c) - span(o, s)) * kFourThirds, 0.0));
            z = j0 + t;
        } else if (std::strcmp(segment.name, "portamento model") == 0 ||
                   std::strcmp(segment.name, "portamento3 model") == 0) {
            p = gamma1 * kTenThirds + 20.0;
            o = gamma2 * kTenThirds + 20.0;
            s = slope(a - c);
            hStart = j0 + c;
            gEnd = j0 + a;
            t1 = gEnd + span(o, s);
            cycle = static_cast<float>((c - span(p, s)) * kFourThirds);
            settle = static_cast<float>((c - span(o, s)) * kFourThirds);
            z = j0 + c + a;
        } else {
            p = gamma1 * kTenThirds + 20.0;
            o = gamma2 * kTenThirds + 20.0;
            s = slope(b);
            hStart = j0 + a;
            gEnd = hStart + b;
            t1 = gEnd + span(o, s);
            cycle = static_cast<float>((a - span(p, s)) * kFourThirds);
            settle = static_cast<float>((t - a - b - span(o, s)) * kFourThirds);
            z = j0 + t;
        }
        const double iEnd = j0 + 0.75 * cycle;
        const int zFrame = FrameOf(z);
        // Frames from the cursor up to the frame of `until` (never past the segment's end) get value(x).
        int f = FrameOf(j0) + 1;
        // The cursor f is shared by all the calls, so they must come in time order; each continues
        // where the previous one stopped and no frame is written twice.
        const auto run = [&](double until, auto value) {
            for (const int end = std::min(FrameOf(until), zFrame); f <= end; ++f)
                SetFramePoint(eContPitch, f, static_cast<float>(value(f * framePeriod)));
        };
        // With vibrato depth points the transition is a plain ramp between two levels, without
        // waves or smoothing.
        if (depthPoints) {
            run(hStart, [&](double) { return g; });
            run(gEnd, [&](double x) { return (x - hStart) * s + g; });
            run(z, [&](double) { return h; });
            continue;
        }
        if (cycle >= 0.0f) {
            // For a rise this starts at g, dips to g - 2p and reaches g - p after three quarters
            // of the cycle, where the cosine is zero. The straight line that follows then arrives
            // at g exactly at hStart.
            run(iEnd, [&](double x) {
                const double wave = std::cos(kTwoPi * (x - j0) / cycle) * p;
                return up ? wave + (g - p) : g + p - wave;
            });
            run(hStart, [&](double x) { return (x - iEnd) * s + (up ? g - p : g + p); });
        }
        run(gEnd, [&](double x) { return (x - hStart) * s + g; });
        if (settle >= 0.0f) {
            // The glide continues past the target by o. The sine then starts from that level,
            // swings to twice o and comes back to h at three quarters of its period, which is z.
            run(t1, [&](double x) { return (x - gEnd) * s + h; });
            run(z, [&](double x) {
                const double wave = std::sin(kTwoPi * (x - t1) / settle) * o;
                return up ? wave + (h + o) : h - o - wave;
            });
        }
        // Four-neighbour smoothing over the transition and a little around it.
        const int first = FrameOf(j0) - 12, lastFrame = zFrame + 7;
        // Smoothing reads from this copy, so values already averaged do not feed into later
        // frames.
        std::vector<float> read(static_cast<size_t>(lastFrame - first + 1));
        for (int x = first; x <= lastFrame; ++x)
            read[static_cast<size_t>(x - first)] = FrameValue(eContPitch, x);
        const auto at = [&](int x) { return read[static_cast<size_t>(x - first)]; };
        // Two frames are left out at both ends so that all four neighbours exist in the copy. The
        // frame's own value takes no part: neighbours 0, 0, 100 and 100 give 50.
        for (int x = first + 2; x <= lastFrame - 2; ++x)
            SetFramePoint(eContPitch, x, (at(x - 2) + at(x - 1) + at(x + 1) + at(x + 2)) / 4.0f);
    }
    return 1;
}
