/*
 * Looks up notes and regions by time and edits the note sequence by copying ranges, joining
 * scores, closing gaps and inserting silences. The note lookup walks from the front and stops at
 * the first hit, so the notes have to be in time order. BuildTimingCurve and InsertSilenceAt both
 * work on the index it returns. BuildTimingCurve fills the curve that SmoothTimingCurve then
 * filters in place, so they run in that order. Regions carry times on the score's own axis, which
 * is why ExtractRange and Append shift them with their note.
 */
#include "karaoke/ExpressionScore.h"

#include <algorithm>

int CExpressionScore::FindNoteAtTime(double t, int* index, double* into, double* left) const
{
    const int n = GetNoteCount();
    // Only the index is set for an empty score; into and left keep the caller's values.
    if (n == 0) {
        *index = -1;
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const CExpressionNote& note = Note(i);
        if (note.begin > t) {
            *index = i;
            *into = 0.0;
            *left = note.duration;
            return 1;
        }
        // The end is inclusive, so a time on the boundary of two touching notes belongs to the
        // earlier one.
        if (t <= note.begin + note.duration) {
            *index = i;
            *into = t - note.begin;
            *left = note.duration - *into;
            return 1;
        }
    }
    *index = n - 1;
    *into = Note(n - 1).duration;
    *left = 0.0;
    return 1;
}

int CExpressionScore::FindNoteRegionAtTime(double t, int* note, int* type, int* region, double* into,
                                           double* left) const
{
    if (*note < 0 || *note >= GetNoteCount())
        return -1;
    const CExpressionNote& current = Note(*note);
    for (int r = 0; r < current.regionCount; ++r) {
        const CExpressionRegion& candidate = *current.Region(r);
        if (candidate.begin <= t && t <= candidate.end) {
            *type = candidate.typeIndex;
            *region = r;
            *into = t - candidate.begin;
            *left = candidate.end - t;
            return 1;
        }
    }
    if (*note + 1 < GetNoteCount() && Note(*note + 1).regionCount > 0) {
        const CExpressionRegion& next = *Note(*note + 1).Region(0);
        // A hit here still returns -1, so the caller tells it from a miss by the changed *note.
        // Calling again with the advanced note finds this region and returns 1.
        if (next.begin <= t && t <= next.end) {
            *type = next.typeIndex;
            *region = 0;
            *into = t - next.begin;
            *left = next.end - t;
            ++*note;
        }
    }
    return -1;
}

int CExpressionScore::FindNoteBySourceIndex(int index) const
{
    for (int i = 0; i < GetNoteCount(); ++i)
        if (Note(i).sourceIndex == index)
            return i;
    return -1;
}

void CExpressionScore::SetNoteCount(int n)
{
    if (n < 0 || n == GetNoteCount())
        return;
    // Has to be read before the resize, after which the new notes would hide that the score was
    // empty.
    const bool had = !notes.empty();
    notes.resize(static_cast<std::size_t>(n));
    if (!had)
        for (int i = 0; i < n; ++i)
            notes[static_cast<std::size_t>(i)].sourceIndex = i;
}

void CExpressionScore::CopyNotesTo(CExpressionNote* destination, bool withRegions, int first, int last) const
{
    if (first < 0)
        first = 0;
    // In an empty score this makes last -1, below first, and the loop does nothing. The
    // destination needs room for last - first + 1 notes.
    if (last < 0 || last >= GetNoteCount())
        last = GetNoteCount() - 1;
    for (int i = first; i <= last; ++i)
        destination[i - first].CopyFrom(Note(i), withRegions);
}

void CExpressionScore::ExtractRange(CExpressionScore* out, bool withRegions, int first, int last) const
{
    if (first < 0)
        first = 0;
    if (last < 0 || last >= GetNoteCount())
        last = GetNoteCount() - 1;
    // The result is built apart and moved out at the end, so out may be this score itself. An
    // inverted range yields an empty score.
    CExpressionScore extract;
    if (last >= first) {
        extract.SetNoteCount(last - first + 1);
        CopyNotesTo(extract.notes.data(), withRegions, first, last);
        // Notes beginning at 2.0 and 2.5 come out at 0 and 0.5.
        const double shift = Note(first).begin;
        for (CExpressionNote& note : extract.notes) {
            note.begin -= shift;
            for (int r = 0; r < note.regionCount; ++r) {
                note.Region(r)->begin -= shift;
                note.Region(r)->end -= shift;
            }
        }
    }
    *out = std::move(extract);
}

void CExpressionScore::Append(const CExpressionScore& other)
{
    // Taken before the resize, since back() would afterwards be one of the new, still blank notes.
    const double shift = notes.empty() ? 0.0 : notes.back().begin + notes.back().duration;
    const int base = GetNoteCount();
    notes.resize(static_cast<std::size_t>(base + other.GetNoteCount()));
    for (int i = 0; i < other.GetNoteCount(); ++i) {
        CExpressionNote& note = Note(base + i);
        note.CopyFrom(other.Note(i), /*withRegions=*/true);
        note.begin += shift;
        for (int r = 0; r < note.regionCount; ++r) {
            note.Region(r)->begin += shift;
            note.Region(r)->end += shift;
        }
    }
}

void CExpressionScore::CloseGaps(double T)
{
    for (int i = 0; i + 1 < GetNoteCount(); ++i) {
        CExpressionNote& earlier = Note(i);
        CExpressionNote& later = Note(i + 1);
        // Half the gap, negative for an overlap. A note ending at 1.0 and the next beginning at
        // 1.2 give h = 0.1 and meet at 1.1. The later note keeps its duration, so its end moves
        // too and the next pass measures from there.
        const double h = (later.begin - (earlier.begin + earlier.duration)) / 2;
        earlier.SetDurationOnGrid(earlier.duration + h, T);
        later.SetBeginOnGrid(later.begin - h, T);
        // End and begin were rounded separately and can land on different frames; the begin of the
        // later note then decides the duration.
        if (earlier.begin + earlier.duration != later.begin)
            earlier.duration = later.begin - earlier.begin;
    }
}

void CExpressionScore::BuildTimingCurve(double T, int n)
{
    curveLength = std::max(n, 0);
    curve.assign(static_cast<std::size_t>(curveLength), 0.0f);
    // Without notes the lookup would give index -1, so the curve stays zero.
    for (int i = 0; i < curveLength && !notes.empty(); ++i) {
        int index = 0;
        double into = 0.0, left = 0.0;
        FindNoteAtTime(i * T, &index, &into, &left);
        curve[static_cast<std::size_t>(i)] = static_cast<float>(Note(index).timingDeviation);
    }
}

void CExpressionScore::SmoothTimingCurve(int n)
{
    curveLength = std::max(n, 0);
    curve.resize(static_cast<std::size_t>(curveLength), 0.0f);
    // Each value builds on its already smoothed neighbour, so the order is forward and value 0
    // stays as it is. The values 0, 1, 1 become 0, 0.1, 0.19.
    for (int i = 1; i < curveLength; ++i)
        curve[static_cast<std::size_t>(i)] =
            curve[static_cast<std::size_t>(i - 1)] +
            0.1f * (curve[static_cast<std::size_t>(i)] - curve[static_cast<std::size_t>(i - 1)]);
}

int CExpressionScore::InsertSilenceAt(double t)
{
    int index = 0;
    double into = 0.0, left = 0.0;
    if (FindNoteAtTime(t, &index, &into, &left) < 0)
        return 1;
    CExpressionNote silence;
    silence.begin = t;
    silence.duration = left;
    silence.type = "Silence";
    silence.energy = -200.0f;
    silence.pitch = 0.0f;
    silence.sourceIndex = -1;
    // A note from 1.0 to 2.0 cut at 1.3 keeps a duration of 0.3, and the silence from 1.3 gets the
    // remaining 0.7.
    Note(index).duration = into;
    notes.insert(notes.begin() + index + 1, std::move(silence));
    return 0;
}
