// The performance model's phoneme structure of a score note: its slots from the two lyrics, the duration
// fitting in whole frames and the appends to the four tracks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/MessageSink.h"
#include "recognition/PhoneticDictionary.h"
#include "score/ScoreNote.h"
#include "singing/PerformanceModel.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VibratoEvent.h"

namespace {

// Splits a score note into phoneme slots, fits them to the time the score allows and appends the
// result to the phoneme, note, pitch model and vibrato tracks. CreateStructPhonemeTrack leads:
// BuildPhonemeSlots lays out the note's slots and the next note's onset, AdjustDurations gives
// them lengths, and the events are then appended. Notes must be handled in score order, since each
// leaves its consonant lead and carry-over on the next one, and a transition appended by one note
// may be replaced by the following note. In a transition slot, duration is only the part on one
// side of the note start, while templateLength is the whole.
constexpr int kSlots = CPerformanceModel::kUnitArraySize;
// Slack for comparing sums of frame lengths, which floating point rarely makes exactly equal.
constexpr double kTolerance = 1e-8;

void ShowError(const char* text)
{
    platform::messages().show(text, platform::Buttons::Ok);
}

} // namespace

// Cents relative to note number 69: 60 gives -900. Numbers above 127 count as 127, and a null note
// gives 0.
float CPerformanceModel::NoteCents(const CScoreNote* note)
{
    const int number = note ? std::min<int>(note->GetNoteNumber(), 127) : 69;
    return static_cast<float>((number - 69) * 100);
}

// Overlapping notes have a negative gap and are treated as touching, so callers can add the result
// without shortening a note.
double CPerformanceModel::GapToNext(const CScoreNote* note)
{
    const double gap = note ? note->GetGapToNext() : 0.0;
    return gap > 0.0 ? gap : 0.0;
}

// Time sung before the note's nominal start: the slots ahead of ownStart plus the early part of
// the transition into it. Slots of 60 and 40 followed by a transition of template 90 and duration
// 50 give 60 + 40 + 40 = 140.
double CPerformanceModel::LeadBeforeOwnStart(const PhonemeSlot* slots, int ownStart)
{
    double lead = 0.0;
    for (int j = 0; j < ownStart; ++j)
        lead += slots[j].duration;
    if (slots[ownStart].IsTransition())
        lead += slots[ownStart].templateLength - slots[ownStart].duration;
    return lead;
}

// Shortens the lead so that it fits between time zero and the note's begin. With the lead of 140
// above and begin 20, the excess of 120 empties the slots of 60 and 40, and the transition's
// template drops from 90 to 70. Its duration is never touched, so the note's body keeps the length
// already fitted.
void CPerformanceModel::LimitLeadToBegin(PhonemeSlot* slots, int ownStart, double begin)
{
    double excess = LeadBeforeOwnStart(slots, ownStart) - begin;
    // The earliest sound gives way first, then the onset of the transition into the note's vowel.
    for (int j = 0; j < ownStart && excess > 0.0; ++j) {
        const double cut = std::min(excess, slots[j].duration);
        slots[j].duration -= cut;
        slots[j].templateLength = std::max(slots[j].templateLength - cut, 0.0);
        excess -= cut;
    }
    PhonemeSlot& own = slots[ownStart];
    if (excess > 0.0 && own.IsTransition())
        own.templateLength = std::max(own.templateLength - excess, own.duration);
}

bool CPerformanceModel::IsSilenceSlot(const PhonemeSlot& slot)
{
    const int s = GetSilenceUnit();
    return slot.fromUnit == s && slot.toUnit == s;
}

// First unit of the next note's lyric, or -1 when there is no next note, dictionary or phoneme.
// For a unit in the diphthongs group the following unit number is returned.
int CPerformanceModel::NextFirstUnit(const CScoreNote* note) const
{
    const CScoreNote* next = note ? note->GetNextNote() : nullptr;
    if (!next || !dictionary)
        return -1;
    const std::string name = GetPhonemeName(next->GetLyrics(), 0);
    const int u = name.empty() ? -1 : static_cast<signed char>(dictionary->FindUnit(name.c_str()));
    return InGroup(u, "Diphthongs") ? u + 1 : u;
}

// Lays out the note's slots followed by the next note's onset. ownStart is the slot leading into
// the note's vowel, boundary the first slot past the note's own sound, and last the final slot
// this note appends, normally the transition into the next vowel. In units the note's phonemes
// fill positions 0 to c - 1, the next note's begin at c, and -1 ends the list. Returns 0 when the
// parse fails or the slots run out.
int CPerformanceModel::BuildPhonemeSlots(CScoreNote* note, PhonemeSlot* slots, int firstNote, int* ownStart, int* last,
                                         int* boundary)
{
    for (int k = 0; k < kSlots; ++k)
        slots[k] = PhonemeSlot{};
    *ownStart = *last = *boundary = 0;
    int units[kSlots];
    int v = 0, nv = 0, c = 0, diphthong = 0, diphthongPosition = 0, nextDiphthong = 0, nextDiphthongPosition = 0;
    if (!ParseNotePhonemes(note, units, &v, &nv, &c, &diphthong, &diphthongPosition, &nextDiphthong,
                           &nextDiphthongPosition))
        return 0;
    const CScoreNote* nextNote = note->GetNextNote();
    // The parse reports no count for the last note; its own phonemes are still its lyric's units.
    if (!nextNote)
        while (c < kSlots && units[c] != -1)
            ++c;
    // Positions outside the array read as -1, the same as the end of the list, so neighbours can
    // be looked up without a bounds test.
    const auto unitAt = [&](int p) { return p >= 0 && p < kSlots ? units[p] : -1; };
    if (diphthong && nextDiphthong && diphthongPosition + 2 < kSlots &&
        units[diphthongPosition] == units[diphthongPosition + 2]) {
        // When both notes hold the same diphthong, its repetition is taken out: units 5, 6, 5, 6
        // with c = 2 and nv = 2 become 5, 6 with c = 1 and nv = 1. The first note then holds the
        // vowel and the glide falls to the second. Reading two places ahead lets the ascending
        // loop work in place.
        for (int p = diphthongPosition + 1; p < kSlots; ++p)
            units[p] = unitAt(p + 2);
        --c;
        --nv;
    }
    const float pitch = NoteToCents(note->GetNoteNumber());
    const double p0 = framePeriod;
    const double gap = GapToNext(note);
    const int lastOwn = unitAt(c - 1);
    const int nextFirst = unitAt(c);
    // Two voiced phonemes without an articulation between them are joined too: a rest there would cut a
    // frame of silence into the line and sing the next onset at the next note's pitch.
    const bool voicedJoin = lastOwn != -1 && nextFirst != -1 && IsVoicedUnit(lastOwn) && IsVoicedUnit(nextFirst);
    // Notes are joined only when less than a frame lies between them and the sounds can connect:
    // through an articulation in the database, as two bare vowels, as the same phoneme on both
    // sides, or as two voiced phonemes. Otherwise a silence slot goes between them.
    const bool joined = nextNote && gap < p0 &&
                        ((GetArticulationLength(lastOwn, nextFirst, pitch) != 0.0) || (v == 0 && nv == 1 && c == 1) ||
                         (c != 0 && lastOwn == nextFirst && lastOwn != -1) || voicedJoin);
    const int s = GetSilenceUnit();

    int n = 0; // next free slot
    bool full = false;
    // A negative result means there was no room. The flag stays set, so the loops stop and the
    // function fails instead of returning a cut-off layout.
    const auto insert = [&](int index, int from, int to, double length) {
        const int end = InsertPhonemeSlot(slots, index, from, to, length);
        if (end < 0)
            full = true;
        else
            n = end;
    };
    // The articulation from unit position a into b when the database has one.
    const auto insertArticulation = [&](int index, int from, int to) {
        // Length 0 stands for an articulation the database does not have.
        const double length = GetArticulationLength(from, to, pitch);
        if (length != 0.0)
            insert(index, from, to, length);
        return length != 0.0;
    };
    // The held vowel enters with length 0, because it has no length of its own: AdjustDurations
    // later gives it the time the other slots leave over.
    const auto nucleus = [&](int p, int hasDiphthong) {
        insert(n, units[p], units[p], 0.0);
        if (unitAt(p + 1) != -1 && insertArticulation(n, units[p], units[p + 1]) && hasDiphthong && slots[n - 1].vowel)
            slots[n - 1].templateLength = 0.1;
    };

    if (firstNote)
        insertArticulation(0, s, units[0]);
    // A positive carry-over means the previous note already appended the transition into this
    // vowel. Silence stands in as its source until AdjustDurations reads the real unit from the
    // track.
    if (note->GetCarryOver() > 0.0 && IsNucleusUnit(units, 0, pitch))
        insertArticulation(n, s, units[0]);
    for (int p = 0; p < c && !full; ++p) {
        if (IsNucleusUnit(units, p, pitch))
            nucleus(p, diphthong);
        else if (unitAt(p + 1) != -1)
            insertArticulation(n, units[p], units[p + 1]);
        // The slot just added at this position is the transition from the last consonant into the
        // vowel, which is where the note itself starts.
        if (p == v - 1)
            *ownStart = std::max(n - 1, 0);
    }
    if (v == 0)
        *ownStart = 0;
    const auto isCrossArticulation = [&](int k) {
        return k >= 0 && slots[k].fromUnit == lastOwn && slots[k].toUnit == nextFirst && nextFirst != -1;
    };
    // The loop above also paired the note's last unit with the next note's first. If that slot
    // exists it is the boundary; otherwise the boundary is the next slot to be filled.
    if (joined) {
        *boundary = isCrossArticulation(n - 1) ? n - 1 : n;
    } else {
        // With a rest between the notes the direct articulation is replaced by three slots: last
        // unit to silence, silence, and silence to the next first unit. A stationary slot can
        // match the same pair when both units are equal, but it is the note's own sound and must
        // stay.
        if (isCrossArticulation(n - 1) && !slots[n - 1].stationary)
            slots[--n] = PhonemeSlot{};
        if (n > 0)
            insertArticulation(n, slots[n - 1].toUnit, s);
        *boundary = n;
        // The rest lasts at least one frame even when the score leaves no gap.
        insert(n, s, s, std::max(gap, p0));
        if (nextNote && !full)
            insertArticulation(n, s, nextFirst);
    }
    if (full)
        return 0;
    *last = *boundary;
    if (!nextNote)
        return 1;

    bool once = false;
    int back = 0;
    // Continues with the next note's phonemes, since consonants ahead of its vowel are sung before
    // its nominal start and so belong to this note's time.
    for (int p = c; p < kSlots && !full; ++p) {
        const bool follows = unitAt(p + 1) != -1;
        if (IsNucleusUnit(units, p, pitch)) {
            nucleus(p, nextDiphthong);
        } else if (follows) {
            if (!insertArticulation(n - back, units[p], units[p + 1])) {
                if (n != c || once) {
                    back = n > 0 ? 1 : 0;
                } else {
                    insert(n, s, s, p0);
                    c = n - 1;
                    once = true;
                }
            } else {
                back = 0;
            }
        }
        // Ends this note at the transition into the next note's vowel. If the next note begins
        // with its vowel, the end is the slot from silence into it after a real gap, or else the
        // boundary itself.
        if (nv != 0 && p == nv - 1) {
            const bool into = n > 0 && slots[n - 1].fromUnit == unitAt(nv - 1) && slots[n - 1].toUnit == unitAt(nv);
            *last = into ? n - 1 : n;
        } else if (nv == c) {
            *last = gap > p0 && GetArticulationLength(s, nextFirst, pitch) != 0.0 ? *boundary + 1 : *boundary;
        } else if (nv == 0 && c == 1) {
            *last = *boundary;
        }
        if (!follows)
            break;
    }
    // The clamp below keeps last at or after boundary, an order AdjustDurations insists on.
    if (full)
        return 0;
    *last = std::clamp(*last, *boundary, std::max(n - 1, *boundary));
    return 1;
}

// Fits slots i to l into the note's duration plus gap, where i is the note's start, b the boundary
// and l the last slot. Lengths start from the templates; any excess is removed in ever harsher
// steps, proportional cuts, then single frames, then whole slots, and spare time goes to the
// vowels. Returns 0 when no vowel or stationary slot exists or the sum cannot be met. Only on
// success does it touch the phoneme track.
int CPerformanceModel::AdjustDurations(PhonemeSlot* slots, double duration, double gap, int i, int b, int l,
                                       double carry, float pitch, CScoreNote* /*note*/)
{
    if (!slots || i < 0 || b < i || l < b || l >= kSlots)
        return 0;
    const double p = framePeriod;
    PhonemeSlot* s = slots;
    if (carry < 0.0)
        carry = 0.0;
    for (int j = 0; j <= l; ++j) {
        s[j].duration = s[j].templateLength;
        s[j].onsetPosition = -1.0f;
    }
    // Only the part of the opening transition after the note start counts here; the previous note
    // has used the rest.
    if (s[i].IsTransition())
        s[i].duration = carry;
    const bool lastTransition = s[l].IsTransition();
    // The onset and the length of a template may come from the two neighbours of the pitch: never more of
    // the transition than its template.
    if (lastTransition)
        s[l].duration = std::min(GetArticulationOnset(s[l].fromUnit, s[l].toUnit, pitch), s[l].templateLength);

    double tail = 0.0;
    // Silence longer than one frame is left out of the tail, since it can stretch or shrink to
    // fill whatever the consonants leave.
    for (int j = b; j <= l; ++j)
        if (!(IsSilenceSlot(s[j]) && s[j].templateLength > p + kTolerance))
            tail += s[j].duration;
    int f = l;
    double available = duration + gap;
    // If the tail fits in the gap, the boundary slot absorbs the remainder and only the slots
    // before it are fitted to the note's own duration. Duration 500, gap 100 and tail 60 give the
    // boundary 40 and leave 500 available. Otherwise the tail competes with the note for the
    // combined time.
    if (tail < gap) {
        s[b].duration = gap - tail;
        f = b - 1;
        available = duration;
    }
    const int fEnd = std::max(f, i);

    double played = 0.0;
    if (s[i].IsTransition() && carry > 0.0) {
        const auto* unit = static_cast<CPhonemeUnitEvent*>(GetPhonemeUnitTrack().GetTail());
        // Replaces the silence that stood in for the transition's source with the unit actually
        // sung.
        if (unit && s[i].fromUnit == GetSilenceUnit())
            s[i].fromUnit = unit->GetFromUnit();
        // Time of the transition that fell before this note. The carry is then cleared because the
        // slot's duration already holds it, and sum() would count it twice.
        played = unit ? unit->GetDuration() - carry : s[i].templateLength - carry;
        carry = 0.0;
    }

    // v1 is the first vowel slot and v2 a second one before the boundary; they receive the spare
    // time. A note without a vowel uses its first stationary slot, and one without either cannot
    // be stretched and fails.
    int v1 = -1, v2 = -1;
    for (int j = i; j <= l && v1 < 0; ++j)
        if (s[j].vowel)
            v1 = j;
    for (int j = v1 >= 0 ? v1 + 1 : 0; j <= b - 1 && v2 < 0; ++j)
        if (s[j].vowel)
            v2 = j;
    for (int j = i; j <= l && v1 < 0; ++j)
        if (s[j].stationary)
            v1 = j;
    if (v1 < 0)
        return 0;

    const auto voiced = [&](int unit) { return IsVoicedUnit(unit) != 0; };
    const auto isFricative = [&](int unit) {
        return InGroup(unit, "VoicedFricatives") || InGroup(unit, "UnvoicedFricatives");
    };
    const auto isPlosive = [&](int unit) {
        return InGroup(unit, "UnvoicedPlosives") || InGroup(unit, "VoicedPlosives");
    };
    const auto onsetOf = [&](int j) { return GetArticulationOnset(s[j].fromUnit, s[j].toUnit, pitch); };
    const auto fitOnset = [&](int j, double length) {
        return GetConsonantOnsetLength(s[j].fromUnit, s[j].toUnit, length, pitch);
    };
    const auto sum = [&] {
        double total = carry;
        for (int j = i; j <= f; ++j)
            total += s[j].duration;
        return total;
    };

    for (int j = i + 1; j <= f; ++j) {
        if (isFricative(s[j].fromUnit)) {
            const double onset = fitOnset(j, s[j].duration);
            // A fricative onset may take at most half of the available time, or else it is cut to
            // a quarter. With 200 available, a slot of 180 and an onset of 120, the slot becomes
            // 180 - 120 + 50 = 110 and the onset position 50 / 110.
            if (onset > available / 2.0) {
                s[j].duration = s[j].duration - onset + available * 0.25;
                s[j].onsetPosition = static_cast<float>(available * 0.25 / s[j].duration);
            }
        }
        s[j].duration = std::max(s[j].duration, 0.0);
    }

    double planned = sum();
    const int count = f - i + 1;
    // Proportional cuts work in whole frames and cannot hit the target exactly, so they stop
    // within count + 1 frames of it and leave the rest to the finer steps below.
    for (int pass = 0; planned - available > (count + 1) * p + kTolerance && pass < 20; ++pass) {
        double floor0 = 4.0 * p;
        // The floor is four frames, or the rounded even share if that is smaller: 60 available for
        // four slots at 5 per frame gives three frames, so 15 instead of 20.
        if (count > 1) {
            const double k = std::trunc(available / (count * p) + 0.5);
            if (k * p < floor0)
                floor0 = k * p;
        }
        if (floor0 < p - kTolerance && f + 1 < kSlots) {
            s[f + 1].duration = 0.0;
            s[f + 1].templateLength = 0.0;
        }
        double voicedSum = 0.0, unvoicedSum = 0.0;
        for (int j = i; j <= f; ++j)
            (voiced(s[j].fromUnit) || voiced(s[j].toUnit) ? voicedSum : unvoicedSum) += s[j].duration;
        const double total = voicedSum + unvoicedSum;
        double wv = 1.0, wu = 1.0;
        if (unvoicedSum > 0.0) {
            // Unvoiced sounds keep their length while they fill less than half of the available
            // time.
            if (available / 2.0 > unvoicedSum) {
                wu = 0.0;
            } else {
                const double u = unvoicedSum / total;
                const double vv = voicedSum / total;
                // Shifts more of the cut onto voiced slots without changing its total. With 60
                // voiced, 40 unvoiced and 80 available, wv is 1.25 and wu 0.625, and 75 + 25 is
                // still 100.
                if (vv > u) {
                    wv = ((vv - u) / 2.0 + u) / u;
                    wu = (total - wv * voicedSum) / unvoicedSum;
                }
            }
        }
        if (!(total > 0.0))
            break;
        for (int j = i; j <= f; ++j) {
            const bool transitionEnd = j == l && lastTransition;
            const double x = transitionEnd ? s[j].templateLength : s[j].duration;
            // The slot's share of the excess, rounded down to whole frames: an excess of 100 out
            // of 300 planned, with x = 70 and frames of 5, gives 23.3 and so 20.
            const double share = std::trunc((planned - available) * x / total / p) * p;
            const bool fromVoiced = voiced(s[j].fromUnit), toVoiced = voiced(s[j].toUnit);
            // From pass 11 on unvoiced slots are cut like voiced ones, so their protection cannot
            // block the fit.
            const bool unvoiced = !fromVoiced && !toVoiced && pass < 11;
            double floor = floor0;
            if (!unvoiced) {
                const double g = fromVoiced ? onsetOf(j)
                                 : toVoiced ? GetArticulationLength(s[j].fromUnit, s[j].toUnit, pitch) - onsetOf(j)
                                            : 0.0;
                // Voiced slots keep their onset or release plus two frames at first; from pass 2
                // the protected part shrinks to a half, a third and so on.
                const double w = pass < 2 ? 1.0 : 1.0 / pass;
                floor = std::max(floor0, g * w + 2.0 * p);
            }
            double cut = pass == 0 ? (unvoiced ? 0.0 : share * wv) : share * (unvoiced ? wu : wv);
            if (s[j].duration > 0.0 && s[j].duration - cut < floor)
                cut = std::max(s[j].duration - floor, 0.0);
            s[j].templateLength -= cut;
            // The last slot counts only up to the next vowel, so its template is cut and the
            // counted part is worked out anew.
            if (transitionEnd)
                s[j].duration = fitOnset(j, s[j].templateLength);
            else
                s[j].duration -= cut;
        }
        planned = sum();
    }

    // Plosive onsets, then plosive releases, lose one frame at a time while the onset still fits.
    const auto walk = [&](auto selects, auto position, float stopValue) {
        // Stays on a slot as long as another frame can go, then writes stopValue as its onset
        // position and moves on. With an onset of 20, a slot of 40 and frames of 5, the first walk
        // stops at 20, where the onset fills the slot and its position becomes 1.
        for (int j = i, steps = 0; j <= f && planned - available > kTolerance && steps < 10000; ++steps) {
            if (!selects(j) || !(s[j].duration - p > 0.0)) {
                ++j;
                continue;
            }
            const double value = position(j);
            if ((stopValue == 1.0f) ? value <= 1.0 : value >= 0.0) {
                s[j].duration = std::max(s[j].duration - p, 0.0);
                planned = sum();
            } else {
                s[j].onsetPosition = stopValue;
                ++j;
            }
        }
    };
    walk([&](int j) { return isPlosive(s[j].toUnit); }, [&](int j) { return onsetOf(j) / (s[j].duration - p); }, 1.0f);
    // Here the test holds as long as the onset is at least one frame, whatever the slot's length,
    // so such a slot shrinks to about a single frame. A slot with a shorter onset keeps its length
    // and gets position 0.
    walk(
        [&](int j) {
            return !InGroup(s[j].toUnit, "Vowels") && !InGroup(s[j].toUnit, "Diphthongs") && isPlosive(s[j].fromUnit);
        },
        [&](int j) { return (onsetOf(j) - p) / (s[j].duration - p); }, 0.0f);

    for (int pass = 0; pass < 15 && planned - available > kTolerance; ++pass) {
        // The excess in rounded frames plus one: 12 at 5 per frame gives 3. A frame taken too many
        // returns to the vowels as slack.
        int k = static_cast<int>(std::trunc((planned - available) / p + 0.5)) + 1;
        for (int sweep = 0, sweeps = k; sweep < sweeps && k > 0; ++sweep) {
            bool removed = false;
            for (int j = i; j <= f && k > 0; ++j) {
                const bool silence = IsSilenceSlot(s[j]);
                // Only slots of about three frames or more give one up, while silence may shrink
                // away entirely.
                if (s[j].duration > 3.0 * p - kTolerance || (silence && s[j].duration > p - kTolerance)) {
                    s[j].templateLength -= p;
                    if (j == l && lastTransition)
                        s[j].duration = fitOnset(j, s[j].templateLength);
                    else
                        s[j].duration -= p;
                    --k;
                    removed = true;
                }
            }
            if (!removed)
                break;
        }
        planned = sum();
    }

    // As a last resort whole slots are dropped from the front until the rest fits; running out of
    // slots is a failure.
    for (int j = i; planned - available > kTolerance; ++j) {
        if (j > f)
            return 0;
        if (s[j].duration > 0.0) {
            s[j].templateLength = 0.0;
            s[j].duration = 0.0;
            planned = sum();
        }
    }

    // Spare time goes to the vowels, 65 to 35 when there are two and the first does not start on
    // the unit the second ends on: 200 becomes 130 and 70. Otherwise the first takes it all.
    const double slack = available - planned;
    if (v2 >= 0 && s[v1].fromUnit != s[v2].toUnit) {
        s[v1].duration += 0.65 * slack;
        s[v2].duration += 0.35 * slack;
    } else {
        s[v1].duration += slack;
    }

    // A vowel too short to sing gives its time to its nearest neighbours that sing it on their side next
    // to it (a transition into it before, out of it after): a rest or another phoneme taking its time
    // would leave the note without its vowel.
    const auto dissolve = [&](int vowel, double threshold) {
        if (vowel < 0 || !(s[vowel].duration < threshold))
            return;
        const int unit = s[vowel].fromUnit;
        // Searches outwards, so the nearest slot that sings the vowel wins. If none does, the
        // short vowel keeps its time, and the sum is unchanged either way.
        for (int k = 1; k < 20; ++k) {
            const int left = vowel - k, right = vowel + k;
            const double time = s[vowel].duration;
            const bool leftSings = left >= i && s[left].duration > 0.0 && s[left].toUnit == unit;
            const bool rightSings =
                right <= f && right < kSlots && s[right].duration > 0.0 && s[right].fromUnit == unit;
            if (leftSings && right < f && rightSings) {
                s[left].duration += time / 2.0;
                s[right].duration += time / 2.0;
            } else if (leftSings) {
                s[left].duration += time;
            } else if (rightSings) {
                s[right].duration += time;
                // The last transition's duration is only its onset, so the whole template has to
                // be recomputed to match the longer onset.
                if (right == l && lastTransition)
                    s[right].templateLength =
                        FitOnsetToFrames(s[right].fromUnit, s[right].toUnit, s[right].duration, pitch);
            } else {
                continue;
            }
            s[vowel].duration = 0.0;
            return;
        }
    };
    dissolve(v1, 0.1);
    dissolve(v2, 0.05);

    double total = carry;
    for (int j = i; j <= fEnd; ++j)
        total += s[j].duration;
    // Checks that the steps above really met the target, since later notes would shift by any
    // difference.
    if (!(std::fabs(total - available) <= kTolerance))
        return 0;
    // The template's remainder becomes the next note's carry-over and must not be negative.
    if (lastTransition && s[l].templateLength < s[l].duration - 1e-12)
        return 0;

    CEventTrack& track = GetPhonemeUnitTrack();
    // The previous note appended this transition before this note's share was settled. It is
    // replaced by one event of the final length, with the note start marked as a fraction: 30
    // played and 20 here give length 50 and position 0.6.
    if (s[i].IsTransition() && played > 0.0 && track.GetTail()) {
        track.RemoveAndClose(track.GetTail());
        const double whole = played + s[i].duration;
        AddPhonemeUnit(whole, s[i].fromUnit, s[i].toUnit, static_cast<float>(played / whole));
    }
    return 1;
}

// Builds the phoneme events of one note and hands the caller what the control steps need:
// tailLength is the time the next note's onset takes, restFlag tells whether the boundary slot is
// silence, and segments feed the pitch model. Fitting comes before planning and appending, as both
// use the final durations. It also updates the note's duration and lead and the next note's lead
// and carry-over.
int CPerformanceModel::CreateStructPhonemeTrack(CScoreNote* note, double* tailLength, int* restFlag, int firstNote,
                                                PitchModelSegment* segments, int* segmentCount)
{
    *tailLength = 0.0;
    *restFlag = 0;
    *segmentCount = 0;
    if (!note || note->GetKind() == CScoreEvent::kControl || !dictionary)
        return 0;
    const double begin = note->GetBeginTime();
    // Times a score cannot sing (not finite, negative, beyond what the envelopes hold) and durations of
    // nothing do not fit.
    if (!std::isfinite(begin) || begin < 0.0 || begin > timeScale_ || !(note->GetDuration() > 0.0) ||
        !(note->GetDuration() < timeScale_)) {
        ShowError(kAdjustErrorText);
        return 0;
    }
    CScoreNote* next = note->GetNextNote();
    double gap = GapToNext(note);
    // A gap shorter than a frame cannot hold a rest, so the note itself is lengthened to close it.
    if (next && gap < framePeriod) {
        note->SetDuration(note->GetDuration() + gap);
        gap = 0.0;
    }
    const double duration = note->GetDuration();

    PhonemeSlot slots[kSlots];
    int i = 0, l = 0, b = 0;
    if (!BuildPhonemeSlots(note, slots, firstNote, &i, &l, &b)) {
        ShowError(kPhonemesErrorText);
        return 0;
    }
    const float pitch = NoteToCents(note->GetNoteNumber());
    double carry = note->GetCarryOver();
    // A first note has no predecessor to leave a carry-over, so the part of its transition after
    // the onset is taken from the database.
    if (firstNote && slots[i].IsTransition())
        carry = GetArticulationLength(slots[i].fromUnit, slots[i].toUnit, pitch) -
                GetArticulationOnset(slots[i].fromUnit, slots[i].toUnit, pitch);
    if (!AdjustDurations(slots, duration, gap, i, b, l, carry, pitch, note)) {
        ShowError(kAdjustErrorText);
        return 0;
    }
    if (firstNote)
        LimitLeadToBegin(slots, i, begin);
    NoteSegment noteSegments[kSegmentCount];
    int noteCount = 0;
    PlanNoteSegments(slots, noteSegments, i, b, l, carry, &noteCount, firstNote, note);
    PlanPitchModelSegments(slots, segments, i, b, l, segmentCount, firstNote, note);

    const int s = GetSilenceUnit();
    int k = i;
    // This transition is already in the track as the previous note's last unit.
    if (!firstNote && slots[k].IsTransition())
        ++k;
    if (firstNote) {
        double lead = LeadBeforeOwnStart(slots, i);
        // Snaps a lead that nearly equals the begin, so that rounding leaves no sliver of silence,
        // or a negative one, at the start.
        if (std::fabs(begin - lead) < kLeadRounding)
            lead = begin;
        note->SetConsonantLead(lead);
        // The phoneme and note tracks open with the same silence, which keeps them level up to the
        // first sound.
        AddPhonemeUnit(begin - lead, s, s, -1.0f);
        AddNoteItem(begin - lead, eNoteNone, nullptr, 0);
        for (int j = 0; j < i; ++j)
            AddPhonemeUnit(slots[j].duration, slots[j].fromUnit, slots[j].toUnit, slots[j].onsetPosition);
        // The transition is appended whole, with the note start as a fraction of it: template 90
        // and duration 50 give 40 / 90.
        const PhonemeSlot& own = slots[i];
        if (own.IsTransition() && own.templateLength > 0.0)
            AddPhonemeUnit(own.templateLength, own.fromUnit, own.toUnit,
                           static_cast<float>((own.templateLength - own.duration) / own.templateLength));
        else
            AddPhonemeUnit(own.duration, own.fromUnit, own.toUnit, own.onsetPosition);
        k = i + 1;
    }

    *restFlag = IsSilenceSlot(slots[b]) ? 1 : 0;
    double tail = slots[b].IsTransition()
                      ? slots[b].duration - GetArticulationOnset(slots[b].fromUnit, slots[b].toUnit, pitch)
                      : 0.0;
    for (int j = b + 1; j <= l; ++j)
        tail += slots[j].duration;
    *tailLength = tail;
    if (next) {
        // The tail is the next note's consonants sung ahead of its start, which is exactly its
        // lead.
        next->SetConsonantLead(tail);
        const int nextFirst = NextFirstUnit(note);
        // A carry-over of -1 marks a note continued from this one without transition time: the
        // slot builder tests for values above 0 and the fitting treats negatives as 0. If the last
        // slot is a transition, the real remainder overwrites it below.
        if (gap < 0.005 && slots[b].fromUnit == slots[b].toUnit && nextFirst == slots[b].fromUnit)
            next->SetCarryOver(-1.0);
        if (b != 0 && slots[b].fromUnit != s && next->GetCarryOver() == 0.0)
            next->SetCarryOver(-1.0);
    }

    // The last note has to end in at least one frame of silence, so a silent slot is added if the
    // layout does not end in one.
    if (!next) {
        if (!IsSilenceSlot(slots[l]) && l + 1 < kSlots) {
            slots[l + 1] = PhonemeSlot{};
            slots[l + 1].fromUnit = slots[l + 1].toUnit = s;
            slots[l + 1].onsetPosition = -1.0f;
            ++l;
        }
        if (slots[l].duration < framePeriod + kTolerance) {
            const double missing = framePeriod - slots[l].duration;
            // The nearest earlier slot long enough gives up the missing time; without one the track simply
            // ends one frame of silence later.
            for (int j = l - 1; j >= k; --j)
                if (slots[j].duration >= framePeriod + kTolerance) {
                    slots[j].duration -= missing;
                    break;
                }
            slots[l].duration = framePeriod;
        }
    }

    for (int j = k; j <= l; ++j) {
        const PhonemeSlot& slot = slots[j];
        // The transition into the next vowel is appended whole and the part past the note start
        // handed on: template 70 with duration 30 gives position 30 / 70 and a carry-over of 40.
        if (j == l && slot.IsTransition() && slot.templateLength > 0.0) {
            AddPhonemeUnit(slot.templateLength, slot.fromUnit, slot.toUnit,
                           static_cast<float>(slot.duration / slot.templateLength));
            if (next)
                next->SetCarryOver(slot.templateLength - slot.duration);
        } else {
            AddPhonemeUnit(slot.duration, slot.fromUnit, slot.toUnit, slot.onsetPosition);
        }
    }
    for (int j = 0; j < noteCount; ++j)
        AddNoteItem(noteSegments[j].duration, noteSegments[j].kind, noteSegments[j].name, 0);
    for (int j = 0; j < *segmentCount; ++j)
        AddModelNoteItem(segments[j].duration, segments[j].kind, segments[j].name, segments[j].parameter1,
                         segments[j].parameter2);

    CNoteVibrato* vibrato = note->GetVibrato();
    double d = vibrato ? vibrato->GetDelay() : 0.0;
    double e = 0.0;
    // In mode 1 delay and extent come from parameters scaled by 1/128, so 64 stands for half the
    // note.
    if (vibrato && mode_ == 1) {
        d = vibrato->GetSecondParameter() * 0.0078125;
        e = vibrato->GetFirstParameter() * 0.0078125;
    }
    if (firstNote)
        AddVibratoItem(begin, eVibratoNone, "no_vibrato", 0);
    if (!vibrato || vibrato->GetType() < 1) {
        AddVibratoItem(gap + duration, eVibratoNone, "no_vibrato", 0);
    } else {
        const double delay = d * duration;
        double extent = e * duration;
        // An extent of 0 means the vibrato lasts to the end of the note. Outside mode 1 this is
        // the usual case, as e stays 0.
        if (extent == 0.0)
            extent = std::max(duration - delay, 0.0);
        AddVibratoItem(delay, eVibratoNone, "no_vibrato", 0);
        double carried = 0.0;
        auto* lastItem = static_cast<CVibratoEvent*>(GetVibratoTrack().GetTail());
        // If the track already ends in the same vibrato, that item is removed and its length added
        // to the new one, so it continues unbroken. The length is read before the item is closed.
        if (lastItem && std::strcmp(lastItem->GetName(), vibrato->GetName()) == 0) {
            carried = lastItem->GetDuration();
            GetVibratoTrack().RemoveAndClose(lastItem);
        }
        AddVibratoItem(carried + extent, eVibratoBody, vibrato->GetName(), 0);
        // Fills the track to the next note: duration 1000 with delay 0.25 and extent 0.5 gives
        // 250, 500 and 250, then the gap.
        AddVibratoItem(std::max(duration - delay - extent, 0.0), eVibratoNone, "no_vibrato", 0);
        AddVibratoItem(gap, eVibratoNone, "no_vibrato", 0);
    }
    return 1;
}
