/*
 * Copies a score's notes and lets a set of rules add deviations to their duration, onset and
 * loudness. The Apply methods add to running sums held by the copies, leave the written values as
 * they are, and return the note count, not the number of notes changed. The rhythm rule reads the
 * levels set by SetMetricalLevels, which must run first, and the harmony lookups need markers in
 * time order. The phrase arch and punctuation rules also read the sums built up so far, so their
 * place in the sequence affects the result.
 */
#include "score/PerformanceRules.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/Random.h"
#include "score/MidiFile.h"
#include "score/Score.h"

namespace {

// Below this a tempo value is no microseconds-per-quarter figure (the readers store 1.0).
constexpr double kTempoFloor = 1000.0;
constexpr double kDefaultTempo = 500000.0;

constexpr float kMelodicCharge[12] = {0.0f, 6.5f, 2.0f, 4.5f, 4.0f, 2.5f, 6.0f, 1.0f, 5.5f, 3.0f, 3.5f, 5.0f};
// Indexed by semitones above the harmony root. It differs from kIntervalWeight only at 1, 3 and 8
// semitones, where the sign is positive.
constexpr int kRunIntervalWeight[12] = {0, 7, 3, 4, 4, 2, 10, 1, 6, 4, -4, 9};
constexpr int kIntervalWeight[12] = {0, -7, 3, -4, 4, 2, 10, 1, -6, 4, -4, 9};
constexpr int kPitchClassWeight[12] = {0, 5, 4, 16, -14, -2, -10, 2, 14, -16, 18, -12};

// A stored tempo of 1.0 falls back to 500000 and gives 120; 400000 gives 150.
double BeatsPerMinute(double microsecondsPerQuarter)
{
    return 60000000.0 / (microsecondsPerQuarter >= kTempoFloor ? microsecondsPerQuarter : kDefaultTempo);
}

// The code is a power of two, so 3 means 8. The range check keeps the shift defined; other codes
// give 4.
int DenominatorFromCode(int code)
{
    return code >= 0 && code <= 16 ? 1 << code : 4;
}

// Adding 12 before the last remainder keeps the result in 0 to 11 when the difference is negative:
// pitch 0 over root 11 gives -11, then 1.
int PitchClassAbove(int pitch, int root)
{
    return ((pitch - root % 12) % 12 + 12) % 12;
}

// a / b within [lo, hi].
bool RatioWithin(double a, double b, double lo, double hi)
{
    const double r = a / b;
    return r >= lo && r <= hi;
}

} // namespace

// Pitch class 0 over root 7 gives -7, wrapped to 5, so the charge is 2.5. Negative arguments can
// still leave the index outside the table after the wrap, and those return 0.
float GetMelodicCharge(int pitchClass, int root)
{
    int index = pitchClass % 12 - root % 12;
    if (index < 0)
        index += 12;
    return index >= 0 && index < 12 ? kMelodicCharge[index] : 0.0f;
}

// Truncation is toward zero, so the fraction keeps the sign of the quotient: -250 over 1000 gives
// -0.25.
double FractionalPart(double a, double b)
{
    const double x = a / b;
    return x - std::trunc(x);
}

// Fractions just under 1 count too, because a note slightly ahead of a beat has a fraction such as
// 0.97. The tolerance is 5 percent of the unit divided by, so 100 ms for a 2000 ms bar.
bool IsNearWhole(double x)
{
    return (x >= -0.05 && x <= 0.05) || (x >= 0.95 && x <= 1.05);
}

CPerformanceRules::CPerformanceRules()
{
    platform::csrand(static_cast<unsigned>(std::time(nullptr)));
}

// Linking waits for a second pass because each link needs the following copy to exist. The last
// copy gets null, which makes its inter-onset interval fall back to its duration.
CPerformanceRules::CPerformanceRules(const CScore& score) : CPerformanceRules()
{
    tempo_ = BeatsPerMinute(score.GetTempo());
    meterNumerator_ = score.GetMeterNumerator();
    meterDenominator_ = DenominatorFromCode(score.GetMeterDenominatorCode());
    for (CScoreEvent* event : score.GetEventArray())
        if (const CScoreNote* note = CScoreNote::FromEvent(event))
            AppendCopy(*note);
    // The copies link to each other, so nothing reads the source score once it is gone.
    const int n = notes_.GetCount();
    for (int i = 0; i < n; ++i)
        Note(i).GetNote().SetNextNote(i + 1 < n ? &Note(i + 1).GetNote() : nullptr);
}

// Takes only tempo and meter from the file; no notes are added here.
CPerformanceRules::CPerformanceRules(const CMidiFile& file) : CPerformanceRules()
{
    tempo_ = BeatsPerMinute(file.GetTempo());
    meterNumerator_ = file.GetMeterNumerator();
    meterDenominator_ = DenominatorFromCode(file.GetMeterDenominatorCode());
}

CPerformanceRules::~CPerformanceRules() = default;

// The notes live on the heap, so the raw pointers in notes_ and the links between copies stay
// valid when owned_ grows.
void CPerformanceRules::AppendCopy(const CScoreNote& source)
{
    owned_.push_back(std::make_unique<CPerformanceNote>(source));
    notes_.Append(owned_.back().get());
}

// A set draw_ replaces the platform generator, which makes the choices in ApplyRhythmPatterns
// repeatable.
int CPerformanceRules::Draw() const
{
    return draw_ ? draw_() : platform::crand();
}

CHarmonyMarker CPerformanceRules::FindHarmonyAt(double t) const
{
    const int i = FindHarmonyIndexAt(t);
    return i >= 0 ? *markers_.ElementAt(i) : CHarmonyMarker();
}

// The scan does not stop early: it keeps the last marker in list order that starts at or before t.
// With markers at 0, 1000 and 2000, t = 1500 gives index 1; a time ahead of them all gives -1.
int CPerformanceRules::FindHarmonyIndexAt(double t) const
{
    int found = -1;
    for (int i = 0; i < markers_.GetCount(); ++i)
        if (markers_.begin()[i].GetTime() <= t)
            found = i;
    return found;
}

// Tempo counts quarter notes, so the meter's denominator rescales it: at 120, a denominator of 4
// gives 500 ms and 8 gives 250 ms. The fallbacks keep the result above zero for the divisions in
// SetMetricalLevels.
double CPerformanceRules::GetBeatLength() const
{
    const double tempo = tempo_ > 0.0 ? tempo_ : 120.0;
    const int denominator = meterDenominator_ > 0 ? meterDenominator_ : 4;
    return 60000.0 / tempo * 4.0 / denominator;
}

double CPerformanceRules::GetBarLength() const
{
    return GetBeatLength() * (meterNumerator_ > 0 ? meterNumerator_ : 4);
}

void CPerformanceRules::SetMetricalLevels()
{
    const double beat = GetBeatLength();
    const double bar = GetBarLength();
    // In other meters half stays equal to the bar, so level 20 is out of reach there.
    double half = bar;
    if (meterNumerator_ == 4)
        half = 2.0 * beat;
    else if (meterNumerator_ == 6 || meterNumerator_ == 9 || meterNumerator_ == 12)
        half = 3.0 * beat;
    for (int i = 0; i < GetNoteCount(); ++i) {
        const double b = Begin(i);
        int level = 0;
        // The strongest level is tested first, since a bar line is also a beat. In 4/4 at 120 a
        // note at 1010 ms misses the 2000 ms bar, is within 5 percent of the 1000 ms half bar and
        // gets 20.
        if (IsNearWhole(FractionalPart(b, bar)))
            level = 30;
        else if (IsNearWhole(FractionalPart(b, half)))
            level = 20;
        else if (IsNearWhole(FractionalPart(b, beat)))
            level = 10;
        Note(i).SetMetricalLevel(level);
    }
}

void CPerformanceRules::SetMelodicWeights()
{
    const int n = GetNoteCount();
    for (int i = 0; i < n; ++i) {
        const int m = FindHarmonyIndexAt(Begin(i));
        if (m < 0)
            continue; // no harmony known at this note
        const int pc = PitchClassAbove(Pitch(i), markers_.begin()[m].GetRoot());
        // True for a note reached and left by rising semitone steps.
        const bool run = i >= 2 && i + 1 < n && Pitch(i) - Pitch(i - 1) == 1 && Pitch(i + 1) - Pitch(i) == 1;
        const int intervalWeight = run ? kRunIntervalWeight[pc] : kIntervalWeight[pc];
        const int pitchClassWeight = kPitchClassWeight[pc];
        CPerformanceNote& note = Note(i);
        note.SetIntervalWeight(intervalWeight);
        note.SetPitchClassWeight(pitchClassWeight);
        // A 500 ms note 7 semitones above the root has weights 1 and 2, so it gets a capped
        // duration of 120 and a weighted one of about 332.8.
        if (Duration(i) < 400.0) {
            note.SetCappedDuration(Duration(i));
            note.SetWeightedDuration(400.0);
        } else {
            note.SetCappedDuration(120.0);
            note.SetWeightedDuration(std::abs(intervalWeight - pitchClassWeight) * 1000.0 * 0.2127659574468085 + 120.0);
        }
    }
}

// Each phrase runs from a to the next note with a phrase mark. Notes gain time by the square of
// their distance from the phrase middle, then the gain is spread back over the phrase. Notes after
// the last mark stay unchanged.
int CPerformanceRules::ApplyPhraseArch(float k)
{
    const int n = GetNoteCount();
    double s = 0.0;
    int a = 0;
    for (int e = 0; e < n; ++e) {
        if (Note(e).GetPhraseMark() == 0)
            continue;
        const double g = Begin(a);
        const double total = Begin(e) + Duration(e) - g;
        const double h = total / 2.0;
        const double middle = g + h;
        const double f = Note(e).GetPhraseMark() == 20 ? 1.3 : 1.0;
        if (h > 0.0) {
            for (int j = a; j < e; ++j) {
                const double b = Begin(j);
                const double x = b < middle ? (1.0 - (b - g) / h) : (b - middle) / h;
                Note(j).AddDurationDeviation(b < middle ? Duration(j) * k * x * x * 0.1 : Duration(j) * k * x * x * f);
                s += Note(j).GetDurationDeviation();
            }
            const double x = (Begin(e) - middle) / h;
            Note(e).AddDurationDeviation(k * x * x * Duration(e) * f * 0.2);
            // The sum s also holds what the previous phrase had left over after its correction.
            const double added = s + Note(e).GetDurationDeviation();
            const double stretched = total + added;
            // Each note gives back a share in proportion to its stretched interval. For four
            // adjoining 500 ms notes with mark 10 and k = 1, the gains are 50, 12.5, 0 and 25;
            // removing 87.5 / 2087.5 of each interval leaves about 26.9, -9.0, -21.0 and 3.0, so
            // the phrase keeps its length.
            if (stretched != 0.0)
                for (int j = a; j <= e; ++j)
                    Note(j).AddDurationDeviation(-((Note(j).GetDurationDeviation() + Ioi(j)) * added / stretched));
        }
        s = 0.0;
        for (int j = a; j <= e; ++j)
            s += Note(j).GetDurationDeviation();
        a = e + 1;
    }
    return n;
}

// Adds 0.025 per semitone above the reference: an octave up gives 0.3 at k = 1, and lower notes
// get quieter.
int CPerformanceRules::ApplyHighLoud(float k, int referenceNote)
{
    for (int i = 0; i < GetNoteCount(); ++i)
        Note(i).AddLoudnessDeviation(k * (Pitch(i) - referenceNote) * 0.024999999999999998);
    return GetNoteCount();
}

// Softens an exact 2:1 pair without changing its total: 500 and 250 ms become 470 and 280 at k =
// 1. The third note must be longer than the short one.
int CPerformanceRules::ApplyDoubleDuration(float k)
{
    const int n = GetNoteCount();
    for (int i = 1; i <= n - 2; ++i)
        if (Duration(i - 1) == 2.0 * Duration(i) && Duration(i) < 1500.0 && Duration(i) < Duration(i + 1)) {
            Note(i).AddDurationDeviation(k * Duration(i) * 0.12);
            Note(i - 1).AddDurationDeviation(-(k * Duration(i) * 0.12));
        }
    return n;
}

// From 30 ms the result falls to -16.5 at 200, then rises to -10.5 at 400 and 0 at 600. The pieces
// meet at those points, so a changed slope needs its neighbour's constant changed too. 300 ms
// gives -13.5.
double CPerformanceRules::DurationContrast(double d)
{
    if (d > 30.0 && d < 200.0)
        return (d - 30.0) * -0.09705882352941177;
    if (d <= 30.0 || (d >= 200.0 && d < 400.0))
        return (d - 200.0) * 0.03 - 16.5;
    if (d >= 400.0 && d < 600.0)
        return (d - 400.0) * 0.0525 - 10.5;
    return 0.0;
}

int CPerformanceRules::ApplyDurationContrast(float k)
{
    for (int i = 0; i < GetNoteCount(); ++i)
        Note(i).AddDurationDeviation(k * DurationContrast(Duration(i)));
    return GetNoteCount();
}

// The sign is opposite to ApplyDurationContrast, so with the same k the two cancel in
// GetDeviatedSpan: the note gets shorter but the next one does not move.
int CPerformanceRules::ApplyDurationContrastOnset(float k)
{
    for (int i = 0; i < GetNoteCount(); ++i)
        Note(i).AddOnsetDeviation(-k * DurationContrast(Duration(i)));
    return GetNoteCount();
}

int CPerformanceRules::ApplyFasterUphill(float k)
{
    const int n = GetNoteCount();
    for (int i = 1; i <= n - 2; ++i)
        if (Pitch(i - 1) < Pitch(i) && Pitch(i) < Pitch(i + 1))
            Note(i).AddDurationDeviation(-2.0 * k);
    return n;
}

// Looks for a leap of 3 or more semitones into note i with smaller steps on both sides, hence the
// start at 2. At k = 1 a leap of 4 moves 8.4 from the first note to the second going up; going
// down, the first gains 4.8 and the second loses 8.4.
int CPerformanceRules::ApplyLeapToneDuration(float k)
{
    const int n = GetNoteCount();
    for (int i = 2; i <= n - 2; ++i) {
        const int a = Pitch(i - 2), b = Pitch(i - 1), c = Pitch(i), d = Pitch(i + 1);
        if (std::abs(b - a) >= 3 || std::abs(d - c) >= 3)
            continue;
        if (c - b > 2) {
            const double l = std::sqrt(static_cast<double>(c - b)) * k;
            Note(i - 1).AddDurationDeviation(-4.2 * l);
            Note(i).AddDurationDeviation(4.2 * l);
        } else if (b - c > 2) {
            const double l = k * std::sqrt(static_cast<double>(b - c));
            Note(i - 1).AddDurationDeviation(2.4 * l);
            Note(i).AddDurationDeviation(-4.2 * l);
        }
    }
    return n;
}

// Ensures a gap of at least 35 * k before a repeated pitch. GetDeviatedGap adds a note's onset
// deviation to the gap after it, so the deviation goes on the earlier note: a gap of 10 gets 25
// more at k = 1.
int CPerformanceRules::ApplyRepetitionArticulation(float k)
{
    const int n = GetNoteCount();
    const float limit = 35.0f * k;
    for (int i = 0; i <= n - 2; ++i) {
        if (Pitch(i) != Pitch(i + 1))
            continue;
        const double gap = Begin(i + 1) - Begin(i) - Duration(i);
        if (gap < limit)
            Note(i).AddOnsetDeviation(limit - gap);
    }
    return n;
}

int CPerformanceRules::ApplyPunctuation(float k)
{
    for (int i = 0; i < GetNoteCount(); ++i) {
        CPerformanceNote& note = Note(i);
        if (note.GetPunctuationMark() != 1)
            continue;
        const double ioi = Ioi(i);
        if (ioi < 160.0)
            note.AddOnsetDeviation(20.0 * k);
        else if (ioi == 160.0 || ioi >= 640.0)
            note.AddOnsetDeviation(60.0 * k);
        else
            note.AddOnsetDeviation(k * (ioi + 80.0) * 0.08333333333333333);
        // Reads the whole onset sum, so onset time added by earlier rules also lengthens the note.
        note.AddDurationDeviation(0.45 * note.GetOnsetDeviation());
    }
    return GetNoteCount();
}

// Scans left to right and applies the first pattern that fits at note i. A match moves i past the
// notes it used, so the order of the tests decides which pattern wins. The index checks against
// last must come before the interval reads.
int CPerformanceRules::ApplyRhythmPatterns(float k)
{
    const int n = GetNoteCount();
    const int last = n - 1;
    const double beat = GetBeatLength();
    auto near = [this](int x, int y) { return RatioWithin(Ioi(x), Ioi(y), 0.98, 1.02); };
    auto roughly = [this](int x, int y) { return RatioWithin(Ioi(x), Ioi(y), 0.95, 1.05); };
    auto dur = [this](int x, double d) { Note(x).AddDurationDeviation(d); };
    int i = 0;
    while (i < last) {
        const int a = i, b = i + 1, c = i + 2, d = i + 3, e = i + 4;
        // Intervals of 750, 250 and 1000 become 500, 250 and 1250. Note c then opens the next
        // search.
        if (c <= last && Ioi(a) == 3.0 * Ioi(b) && Ioi(c) == Ioi(a) + Ioi(b)) {
            const double x = Ioi(b);
            dur(a, -x);
            dur(c, x);
            i += 2;
            continue;
        }
        // Four equal notes from a bar line, then one at least twice as long. With 250 four times
        // and 500, b gains 83.3 while c and d lose 41.7 each.
        if (e <= last && beat >= Ioi(a) && Note(a).GetMetricalLevel() == 30 && near(a, b) && near(b, c) && near(c, d) &&
            2.0 * Ioi(a) <= Ioi(e)) {
            dur(b, Ioi(e) / 6.0);
            dur(c, -Ioi(a) / 6.0);
            dur(d, -Ioi(a) / 6.0);
            i += 4;
            continue;
        }
        // Drawn even when the pattern cannot fit, so the number of draws depends on which tests
        // were reached; moving a draw changes the later choices.
        const int r1 = Draw();
        // Turns 250, 500, 250 into 250, 375, 375. It precedes the stricter test below, which takes
        // the same shape when the draw is low and gives 375, 250, 375.
        if (r1 > 8191 && d <= last && roughly(b, d) && RatioWithin(Ioi(c), Ioi(b), 1.95, 2.05)) {
            dur(c, -Ioi(b) / 2.0);
            dur(d, Ioi(b) / 2.0);
            i += 3;
            continue;
        }
        if (d <= last && near(b, d) && RatioWithin(Ioi(c), Ioi(b), 1.98, 2.02)) {
            const double x = Ioi(b);
            dur(b, x / 2.0);
            dur(c, -x);
            dur(d, x / 2.0);
            i += 3;
            continue;
        }
        if (2.0 * beat <= Ioi(a) && Note(a).GetMetricalLevel() == 30 && near(a, b)) {
            const double x = Ioi(a) / 8.0;
            dur(a, -x);
            dur(b, x);
            i += 2;
            continue;
        }
        const int r2 = Draw();
        const int levelB = Note(b).GetMetricalLevel();
        // Needs b on a weaker beat; the bar-line case is left to the next draw.
        if (r2 > 8191 && i > 2 && beat < Ioi(b) && levelB > 0 && levelB < 30) {
            Note(a).AddOnsetAndDurationDeviation(beat / 2.0);
            dur(b, -beat / 2.0);
            i += 2;
            continue;
        }
        const int r3 = Draw();
        // Brings a bar-line note in half a beat early and lengthens it by the same amount.
        if (r3 >= 8192 && i >= 3 && beat < Ioi(b) && levelB == 30) {
            dur(a, -beat / 2.0);
            dur(b, beat / 2.0);
            i += 2;
            continue;
        }
        // Swing for a short pair whose second note is off the beat: 250 and 250 become 305 and 195
        // at k = 1. This is the one pattern scaled by k, and i moves on by one only, so b can
        // start the next match.
        if (beat > Ioi(b) && near(a, b) && levelB == 0) {
            const double x = Ioi(b) * k * 0.22;
            dur(a, x);
            dur(b, -x);
        }
        i += 1;
    }
    return n;
}

int CPerformanceRules::ApplyPhraseMarkPauses(float k)
{
    for (int i = 0; i < GetNoteCount(); ++i) {
        CPerformanceNote& note = Note(i);
        if (note.GetPhraseMark() == 20) {
            note.AddDurationDeviation(40.0 * k);
            note.AddOnsetDeviation(80.0 * k);
        } else if (note.GetPhraseMark() == 10) {
            note.AddOnsetDeviation(40.0 * k);
        }
    }
    return GetNoteCount();
}

// Opens a gap before a rising leap, which counts as at most 9 semitones. A 300 ms note before a
// leap of 4 gets 0.4 * 8 * 4 = 12.8 at k = 1.
int CPerformanceRules::ApplyLeapArticulation(float k)
{
    const int n = GetNoteCount();
    for (int i = 1; i <= n - 2; ++i) {
        const int step = std::min(Pitch(i + 1) - Pitch(i), 9);
        if (step >= 3 && Duration(i) > 100.0 && Duration(i + 1) > 100.0)
            Note(i).AddOnsetDeviation(k * ((Duration(i) - 100.0) * 0.0005 + 0.3) * 8.0 * step);
    }
    return n;
}

// A note one semitone above the root has charge 6.5, so at k = 1 it gains 1.3 in loudness and
// about 4.3 in duration. Notes ahead of the first marker are skipped.
int CPerformanceRules::ApplyMelodicCharge(float k)
{
    for (int i = 0; i < GetNoteCount(); ++i) {
        const int m = FindHarmonyIndexAt(Begin(i));
        if (m < 0)
            continue;
        const double c = GetMelodicCharge(Pitch(i) % 12, markers_.begin()[m].GetRoot()) * k;
        Note(i).AddLoudnessDeviation(c * 0.2);
        Note(i).AddDurationDeviation(2.0 * c * 0.3333333333333333);
    }
    return GetNoteCount();
}

int CPerformanceRules::ApplyHarmonicCharge(float k)
{
    const int n = GetNoteCount();
    int previous = -1;
    // A negative charge has no root: it counts as 0.
    auto root = [](float charge) { return std::sqrt(std::max(0.0, static_cast<double>(charge))); };
    for (int i = 0; i < n; ++i) {
        const int m = FindHarmonyIndexAt(Begin(i));
        const bool first = i == 0 || m > previous;
        // Updated before the skip below, so a note without a usable marker still counts as seen.
        previous = m;
        if (m < 0 || m + 1 >= markers_.GetCount())
            continue; // the charge needs a marker on each side of the note
        const CHarmonyMarker& now = markers_.begin()[m];
        const CHarmonyMarker& next = markers_.begin()[m + 1];
        const double levelNow = k * root(now.GetCharge()) * 1.5;
        const double levelNext = k * root(next.GetCharge()) * 1.5;
        double t0 = now.GetTime();
        const double t1 = next.GetTime();
        // A rise is confined to the last 1900 ms before the next marker; a fall spreads over the
        // whole span between markers.
        if (levelNext > levelNow && t1 - t0 > 1900.0)
            t0 = t1 - 1900.0;
        const double b = Begin(i);
        // With k = 1, charges 1 and 4 and markers at 0 and 4000, the level goes from 1.5 to 3.0
        // between 2100 and 4000, so a note at 3050 gets 2.25. The t1 != t0 test avoids dividing by
        // zero.
        const double level = t0 <= b && t1 != t0 ? levelNow + (b - t0) * (levelNext - levelNow) / (t1 - t0) : levelNow;
        CPerformanceNote& note = Note(i);
        note.AddLoudnessDeviation(level);
        // Notes also stretch while the level rises: 2.25 lengthens a 500 ms note by about 10.
        if (levelNext > levelNow)
            note.AddDurationDeviation(std::sqrt(std::max(0.0, level * 0.018 + 1.0)) * Duration(i) - Duration(i));
        note.AddDurationDeviation(k * root(now.GetCharge()) * 2.0);
        // The first note under a marker gets 10 times the root in total, the others 2 times.
        if (first)
            note.AddDurationDeviation(k * root(now.GetCharge()) * 8.0);
    }
    return n;
}

// Replaces the base loudness of the copies; loudness deviations already added are kept.
void CPerformanceRules::SetAllLoudness(float loudness)
{
    for (int i = 0; i < GetNoteCount(); ++i)
        Note(i).GetNote().SetLoudness(loudness);
}
