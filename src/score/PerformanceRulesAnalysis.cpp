// The structural and punctuation analyses of CPerformanceRules and their reports.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/TextOut.h"
#include "score/PerformanceRules.h"
#include "score/ScoreLog.h"

namespace {

// Both analyses open their report with this header, also when the score is too short to be
// analysed.
constexpr const char* kReportHeader = "___________________ - STRUCTURAL ANALYSIS - ___________________\n";
// Indexed by the 0 to 11 semitones that GetIntervalName reduces a pitch difference to.
constexpr const char* kIntervalNames[12] = {"1", "1+", "2m", "3m", "3M", "4J", "4+", "5J", "5+", "6M", "7m", "7M"};

// A report written anew, in place of the old one once it is complete (the old one stays when the new one
// cannot be written); a report that cannot be written is noted on the log.
class Report {
public:
    // Keeps the pointer and not a copy of the text, so name has to outlive the report; both
    // callers pass a class constant.
    explicit Report(const char* name) : name_(name) { opened_ = out.replace(name); }
    ~Report()
    {
        // close() stands first in the test so that it runs even when opening failed; either
        // failure gives one log line.
        if (!out.close() || !opened_)
            scorelog::Printf(scorelog::Stream::Out, "Cannot create the report file %s\n", name_);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    platform::TextOut out;

private:
    const char* name_;
    bool opened_ = false;
};

// A step of 0 is not small, so GetContourMark tests for a repeated pitch separately.
bool SmallUp(int x)
{
    return x == 1 || x == 2;
}

bool SmallDown(int x)
{
    return x == -1 || x == -2;
}

// Searches values from position `from` for v.
bool Contains(const std::vector<int>& values, std::size_t from, int v)
{
    // The start is clamped to the size because advancing an iterator past end() is undefined
    // behaviour.
    return std::find(values.begin() + static_cast<std::ptrdiff_t>(std::min(from, values.size())), values.end(), v) !=
           values.end();
}

} // namespace

// The order matters: AnalyseStructure reads the metrical levels and ends its pattern at a
// punctuation mark, and AnalysePunctuation rewrites those marks. Swapping the last two calls would
// change the pattern.
void CPerformanceRules::Analyse()
{
    SetMetricalLevels();
    AnalyseStructure();
    AnalysePunctuation();
}

int CPerformanceRules::IsFollowedByRest(int i) const
{
    if (i < 0 || i + 1 >= GetNoteCount())
        return 0;
    // The silence has to last at least a beat: with a beat of 500 ms, a note at 0 lasting 400 is
    // followed by a rest only if the next begins at 900 or later.
    return Begin(i + 1) >= Begin(i) + Duration(i) + GetBeatLength() ? 1 : 0;
}

int CPerformanceRules::IsAfterGap(int i) const
{
    if (i < 1 || i >= GetNoteCount())
        return 0;
    // Unlike IsFollowedByRest, this accepts a silence of any length above 0.
    return Begin(i) > Begin(i - 1) + Duration(i - 1) ? 1 : 0;
}

int CPerformanceRules::GetInterval(int i, int j) const
{
    const int n = GetNoteCount();
    if (i <= 0 || j <= 0 || i >= n || j >= n)
        return 0;
    return Pitch(j) - Pitch(i);
}

std::string CPerformanceRules::GetIntervalName(int i, int j) const
{
    const int n = GetNoteCount();
    if (i < 0 || j < 0 || i >= n || j >= n)
        return kIntervalNames[0];
    // In C++ the remainder of a negative number is negative, hence the added 12: a fall of 14
    // semitones gives -2, then 10, so "7m".
    return kIntervalNames[((Pitch(j) - Pitch(i)) % 12 + 12) % 12];
}

// Judges the interval b from note i to the next one by the intervals before it (a) and after it
// (c). Each mark above 0 needs b to be at least 3 semitones up or down. The tests overlap and the
// first match wins, so their order is part of the result.
double CPerformanceRules::GetContourMark(int i) const
{
    if (!(i > 0 && i < GetNoteCount() - 2))
        return 0.0;
    const int a = GetInterval(i - 1, i);
    const int b = GetInterval(i, i + 1);
    const int c = GetInterval(i + 1, i + 2);
    if (b == 0)
        return 0.0;
    const bool rise = b >= 3;
    const bool fall = b < -2;
    const bool near = std::abs(a) < 1.5 * std::abs(b) && std::abs(c) < 1.5 * std::abs(b);
    // A leap against the direction of both neighbours, each under 1.5 times its size: a = 2, b =
    // -4, c = 1 gives a limit of 6 and the mark 10.
    if ((a > 0 && fall && c > 0 && near) || (a < 0 && rise && c < 0 && near))
        return 10.0;
    if ((SmallUp(a) && fall && SmallDown(c)) || (SmallDown(a) && rise && SmallUp(c)))
        return 9.0;
    if ((a >= 0 && fall && (SmallUp(c) || c == 0)) || (a == 0 && rise && (SmallDown(c) || c == 0)) ||
        (a < 0 && rise && (SmallDown(c) || c == 0)))
        return 9.0;
    // Reached with a = 0, b = -4, c = 5: the tests above want a nonzero a or a small c, so the
    // mark is 5.
    if (((SmallUp(a) || a == 0) && fall && c >= 0) || ((SmallDown(a) || a == 0) && rise && c <= 0))
        return 5.0;
    if (a > 0 && rise) {
        if (SmallUp(c) || SmallDown(c))
            return 5.0;
        if (c == 0)
            return 4.0;
    }
    // For example a = 0, b = 4, c = 2, where the line goes on in the direction of the leap.
    if (((a == 0 || SmallUp(a)) && rise && (c == 0 || SmallUp(c))) ||
        ((a == 0 || SmallDown(a)) && fall && (c == 0 || SmallDown(c))))
        return 3.0;
    return 0.0;
}

void CPerformanceRules::AnalyseStructure()
{
    Report report(kStructureReport);
    platform::TextOut& out = report.out;
    out.write(kReportHeader);
    out.write("\n\n======= STRUCTURAL ANALYSIS =======\n");
    const int n = GetNoteCount();
    if (n < 2)
        return; // no second note to compare with

    const double bar = GetBarLength();
    // The place within the bar as a fraction: with a bar of 2000 ms, a begin of 1500 gives 0.75
    // and one of 2000 gives 0.
    auto position = [this, bar](int i) { return FractionalPart(Begin(i), bar); };
    std::vector<int> barMarks;
    barMarks.reserve(static_cast<std::size_t>(2 * n));
    if (Note(0).GetMetricalLevel() == 30 || position(0) <= 0.5)
        barMarks.push_back(0);
    // The last element of both arrays stays 0, as no note follows; the matching below stops before
    // it.
    std::vector<int> intervals(static_cast<std::size_t>(n), 0);
    std::vector<double> ratios(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i + 1 < n; ++i) {
        intervals[static_cast<std::size_t>(i)] = Pitch(i + 1) - Pitch(i);
        ratios[static_cast<std::size_t>(i)] = Duration(i) != 0.0 ? Duration(i + 1) / Duration(i) : 0.0;
    }
    for (int e = 1; e <= n - 2; ++e) {
        const double f = position(e);
        const double fp = position(e - 1);
        const bool onBar = Note(e).GetMetricalLevel() == 30;
        // A smaller fraction than the previous note's means a bar line was crossed, as from 0.75
        // to 0. A note after a rest is marked too, unless the note before it began exactly on the
        // bar and outlasted it.
        if (onBar || (f < fp && Note(e - 1).GetMetricalLevel() != 30) ||
            (IsFollowedByRest(e - 1) && !(f > fp && fp == 0.0 && Duration(e - 1) > bar)))
            barMarks.push_back(e);
        // A note longer than its bar is entered a second time, so an entry's index in barMarks
        // counts bars rather than notes. The reserve of 2 * n covers this.
        if ((f == 0.0 || onBar) && Duration(e) > bar)
            barMarks.push_back(e);
    }
    const double lastPosition = position(n - 1);
    if (lastPosition == 0.0 || Note(n - 1).GetMetricalLevel() == 30)
        barMarks.push_back(n - 1);
    if (lastPosition == 0.0 && Duration(n - 1) > bar)
        barMarks.push_back(n - 1);

    std::vector<int> notesPattern;
    std::vector<double> durationsPattern;
    // The pattern takes the steps from the first note up to the first one that leads to a
    // punctuated note: a mark on note 4 gives four entries, 0 to 3. Without a mark it spans the
    // whole score.
    for (int i = 0; i < n - 1; ++i) {
        notesPattern.push_back(intervals[static_cast<std::size_t>(i)]);
        durationsPattern.push_back(ratios[static_cast<std::size_t>(i)]);
        if (Note(i + 1).GetPunctuationMark() == 1)
            break;
    }
    // Cuts the pattern at the third bar mark: marks 0, 4, 8 leave at most 8 entries. Note 0 is
    // entered at most once, so barMarks[2] is at least 1 and the pattern never becomes empty.
    if (barMarks.size() > 2 && barMarks[2] < static_cast<int>(notesPattern.size())) {
        notesPattern.resize(static_cast<std::size_t>(barMarks[2]));
        durationsPattern.resize(static_cast<std::size_t>(barMarks[2]));
    }
    const int length = static_cast<int>(notesPattern.size());

    out.printf("\n- Bar Marks: %d\n", static_cast<int>(barMarks.size()));
    out.write("- Notes Starting at Bar Mark: ");
    for (int mark : barMarks)
        out.printf("%d ", mark);
    out.write("\n- NOTES PATTERN: \n");
    for (int v : notesPattern)
        out.printf("%d ", v);
    out.write("\n- DURATIONS PATTERN: \n");
    for (double v : durationsPattern)
        out.printf("%f ", v);

    // One matching walk: from `start`, compare the run of values at each s with the pattern.
    auto match = [&](int start, auto differs, const char* label) {
        std::vector<int> found;
        int s = start;
        while (s < n) {
            // The note after a rest counts as a match without any comparison, and the walk goes on
            // behind it. It exists, because IsFollowedByRest gives 0 for the last note.
            if (IsFollowedByRest(s)) {
                found.push_back(s + 1);
                s += 2;
                continue;
            }
            if (length > 0 && s + length < n) {
                int j = 0;
                while (j < length && !differs(s + j, j))
                    ++j;
                if (j == length) {
                    found.push_back(s);
                } else {
                    // j + 1 includes the element that differed: with length 10, a first difference
                    // at j = 8 gives 0.9 and a hit, one at j = 7 gives 0.8 and none.
                    const double ratio = static_cast<double>(j + 1) / length;
                    if (ratio >= 0.9) {
                        found.push_back(s);
                        out.printf("Hits %s: %.4f Nota:%d Stop:%d Size(Pattern):%d\n", label, ratio, s, s + j + 1,
                                   length);
                    }
                }
            }
            ++s;
        }
        return found;
    };
    const std::vector<int> pitchMatches = match(
        length,
        [&](int at, int j) {
            // Intervals may differ by up to 2 semitones and still agree.
            return std::abs(intervals[static_cast<std::size_t>(at)] - notesPattern[static_cast<std::size_t>(j)]) > 2;
        },
        "NOTES");
    out.write("\n- PITCH matching: \n\t");
    for (int v : pitchMatches)
        out.printf("%d ", v);
    out.write("\n");
    const std::vector<int> durationMatches = match(
        std::max(length - 1, 0),
        [&](int at, int j) {
            return std::abs(ratios[static_cast<std::size_t>(at)] - durationsPattern[static_cast<std::size_t>(j)]) >
                   0.15;
        },
        "DURATION");
    out.write("\n- DURATION matching: \n\t");
    for (int v : durationMatches)
        out.printf("%d ", v);
    out.write("\n");

    // Collects the starts found by both walks. Both lists ascend, so the larger of the two values
    // at j can only lie at j or later in the other list. Each shared start is added once, at the
    // smaller of its two positions.
    std::vector<int> common;
    for (std::size_t j = 0; j < pitchMatches.size() && j < durationMatches.size(); ++j) {
        const int p = pitchMatches[j];
        const int d = durationMatches[j];
        if (p == d)
            common.push_back(p);
        else if (p < d) {
            if (Contains(pitchMatches, j, d))
                common.push_back(d);
        } else if (Contains(durationMatches, j, p)) {
            common.push_back(p);
        }
    }
    for (int i : common)
        if (i >= 0 && i < n)
            Note(i).SetPhraseMark(20);
}

void CPerformanceRules::AnalysePunctuation()
{
    Report report(kPunctuationReport);
    platform::TextOut& out = report.out;
    out.write(kReportHeader);
    const int n = GetNoteCount();
    if (n < 2)
        return; // the limit divides by n - 1

    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += Duration(i);
    // Used below as the shortest inter-onset interval that keeps a weight: four notes of 500 ms
    // give 0.6 * 2000 / 3 = 400.
    const double limit = 0.6 * sum / (n - 1);
    double top = 0.0;
    auto weight = [this](int i) { return Note(i).GetPunctuationWeight(); };
    auto setWeight = [this](int i, double w) { Note(i).SetPunctuationWeight(w); };
    for (int e = 0; e < n; ++e) {
        CPerformanceNote& note = Note(e);
        // Each note is cleared only at its own turn, because the turn of the next note may still
        // add to its weight or take it away.
        note.SetPunctuationWeight(0.0);
        note.SetPunctuationMark(0);
        if (IsFollowedByRest(e))
            note.AddPunctuationWeight(10.0);
        const double c = GetContourMark(e);
        if (c > 0.0 && e >= 3 && e + 2 <= n - 1) {
            // With a leap of 4, a contour mark of 10 and a span of 2000 ms: 0.3 * 10 * 1.2 * 1.667
            // = 6. The last factor falls as the five intervals get longer and reaches 0 at 7000
            // ms.
            const double s = std::abs(GetInterval(e, e + 1));
            const double span = Ioi(e - 2) + Ioi(e - 1) + Ioi(e) + Ioi(e + 1) + Ioi(e + 2);
            note.AddPunctuationWeight((s * 0.175 - 0.4) * c * 1.2 *
                                      (1.3333333333333333 - span * 0.0003333333333333333 + 1.0));
        }
        if (e > 1 && e + 2 <= n - 1) {
            const double d = Duration(e);
            // Rewards a note that none of its two neighbours on either side outlasts: 1000 ms
            // between two of 500 gives (0.5 * 2.7 - 0.57) * 13.65, about 10.65.
            if (Duration(e - 2) <= d && Duration(e - 1) <= d && Duration(e + 1) < d && Duration(e + 2) <= d)
                note.AddPunctuationWeight((d / (d + Duration(e - 1) + Duration(e + 1)) * 2.7 - 0.57) * 13.65);
        }
        if ((e == 0 || IsAfterGap(e)) && e < n - 1 && Duration(e + 1) < Duration(e))
            note.AddPunctuationWeight(5.0);
        // Keeps a mark from leaving a single note before a rest or the end. The weight stays 0,
        // since the next note's turn adds nothing back when that note is last or followed by a
        // rest.
        if (e + 1 == n - 1 || (!IsFollowedByRest(e) && IsFollowedByRest(e + 1)))
            setWeight(e, 0.0);
        if (Ioi(e) < limit)
            setWeight(e, 0.0);
        // A long note before a shorter one gets its weight here, one turn late, because the note
        // after the short one decides the amount. This comes after the long note's own resets, so
        // it can gain weight again.
        if (e > 1 && e < n - 1 && Duration(e - 1) > Duration(e) && !IsFollowedByRest(e - 2) &&
            !IsFollowedByRest(e - 1) && !IsFollowedByRest(e)) {
            if (Duration(e + 1) == Duration(e)) {
                // Long, short, short: a ratio of 2 adds 1.5, and from 4 on the addition stays at
                // 4.5.
                const double r = Ioi(e - 1) / Ioi(e);
                Note(e - 1).AddPunctuationWeight(r < 1.0 ? 0.0 : (r <= 4.0 ? (r - 1.0) * 1.5 : 4.5));
                top = std::max(top, weight(e - 1));
            } else if (Duration(e + 1) > Duration(e)) {
                Note(e - 1).AddPunctuationWeight(6.0);
                top = std::max(top, weight(e - 1));
            }
        }
        // Of two neighbours of equal duration only the heavier keeps its weight; on a tie the
        // later one does.
        if (e > 0 && Duration(e) == Duration(e - 1)) {
            if (weight(e - 1) > weight(e))
                setWeight(e, 0.0);
            else if (weight(e - 1) != 0.0)
                setWeight(e - 1, 0.0);
        }
        top = std::max(top, weight(e));
    }
    for (int i = 0; i < n; ++i) {
        // The threshold is relative, so it needs the finished top and a second pass: with a top of
        // 12, a weight of 5 is dropped and one of 6 stays. If top is 0, no note is marked.
        if (weight(i) < top * 0.5)
            setWeight(i, 0.0);
        if (weight(i) > 0.0) {
            Note(i).SetPunctuationMark(1);
            out.printf("\tNoteEvent(%d) Marca de PCL amb pes %.2f\n", i, weight(i));
        }
    }
}
