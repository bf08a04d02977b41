/*
 * Keeps a melody as a table of notes and rests whose size is fixed at construction, and finds the
 * entry for a given time. The adds write at the caller's index and raise noteCount by one per
 * successful call, so indices have to be filled in order from 0 for the count to match.
 * CloseSilences then goes over the filled part to settle rest lengths and open begins, and
 * FindNoteAtTime reads the result. Pitch comes in as cents, Hz or a note name and is stored in Hz.
 */
#include "karaoke/KaraokeScore.h"

#include <cfloat>
#include <cmath>

#include "platform/MessageSink.h"

namespace {

int Round(double x)
{
    return static_cast<int>(x + 0.5);
}

float CentsFrequency(double cents)
{
    return cents == -FLT_MAX ? 0.0f : static_cast<float>(440.0 * std::pow(2.0, cents / 1200.0));
}

} // namespace

int CKaraokeScoreNote::GetBeginFrame(double T) const
{
    return Round(begin / T);
}

// The sum is rounded once, so the end can differ from begin frames plus duration frames: with
// begin and duration both 0.4 T those are 0 and 0, but the end is frame 1.
int CKaraokeScoreNote::GetEndFrame(double T) const
{
    return Round((static_cast<double>(begin) + duration) / T);
}

int CKaraokeScoreNote::GetDurationFrames(double T) const
{
    return Round(duration / T);
}

// A capacity of zero or less gives an empty table that refuses every add.
CKaraokeScore::CKaraokeScore(int capacity)
    : nMaxNotes(capacity > 0 ? capacity : 0), entries(static_cast<std::size_t>(nMaxNotes))
{
}

int CKaraokeScore::AddNote(int index, int cents, float energy, float begin, float duration)
{
    if (index < 0 || index >= nMaxNotes)
        return kRefused;
    CKaraokeScoreNote& note = entries[static_cast<std::size_t>(index)];
    note.type = "not defined";
    note.frequency = CentsFrequency(cents);
    note.energy = energy;
    note.begin = begin;
    note.duration = duration;
    Added();
    return 0;
}

int CKaraokeScore::AddSilence(int index)
{
    if (index < 0 || index >= nMaxNotes)
        return kRefused;
    CKaraokeScoreNote& note = entries[static_cast<std::size_t>(index)];
    note.type = "Silence";
    note.frequency = 0.0f;
    note.energy = -200.0f;
    note.duration = 0.0f;
    // Reads the previous entry, which must already hold its begin and duration.
    note.begin = index > 0 ? entries[static_cast<std::size_t>(index - 1)].begin +
                                 entries[static_cast<std::size_t>(index - 1)].duration
                           : 0.0f;
    Added();
    return 0;
}

int CKaraokeScore::SetUndefinedNote(int index, float frequency, float energy, float begin, float duration)
{
    if (index < 0 || index >= nMaxNotes)
        return kRefused;
    CKaraokeScoreNote& note = entries[static_cast<std::size_t>(index)];
    note.type = "not defined";
    note.frequency = frequency;
    note.energy = energy;
    if (begin != -1.0f)
        note.begin = begin;
    note.duration = duration;
    Added();
    return 0;
}

int CKaraokeScore::AddNoteByName(int index, const std::string& name, float energy, float begin, float duration)
{
    if (index < 0 || index >= nMaxNotes)
        return kRefused;
    CKaraokeScoreNote& note = entries[static_cast<std::size_t>(index)];
    note.type = name;
    // An unknown name gives 0 cents, so the note is still added, at 440 Hz.
    note.frequency = CentsFrequency(NoteNameToCents(name));
    note.energy = energy;
    note.begin = begin;
    note.duration = duration;
    Added();
    return 0;
}

void CKaraokeScore::CloseSilences(float endTime)
{
    AddSilence(noteCount);
    // Runs forward so that a note with begin -1 follows an entry already placed. A rest at 2.0
    // before an entry at 3.5 gets the duration 1.5.
    for (int i = 0; i < noteCount; ++i) {
        CKaraokeScoreNote& note = entries[static_cast<std::size_t>(i)];
        if (note.IsSilence()) {
            const float next = i + 1 < noteCount ? entries[static_cast<std::size_t>(i + 1)].begin : endTime;
            note.duration = next - note.begin;
        } else if (note.begin == -1.0f) {
            note.begin = i > 0 ? entries[static_cast<std::size_t>(i - 1)].begin +
                                     entries[static_cast<std::size_t>(i - 1)].duration
                               : 0.0f;
        }
    }
}

int CKaraokeScore::FindNoteAtTime(double t, int* index, double* into, double* left) const
{
    if (noteCount == 0) {
        *index = -1;
        return -1;
    }
    for (int i = 0; i < noteCount; ++i) {
        const CKaraokeScoreNote& note = entries[static_cast<std::size_t>(i)];
        // With entries in time order, t lies in a gap or before the first entry: the coming entry
        // is reported with its whole duration left.
        if (note.begin > t) {
            *index = i;
            *into = 0.0;
            *left = note.duration;
            return 1;
        }
        // The end is included, so at a shared boundary the earlier entry wins.
        if (t <= static_cast<double>(note.begin) + note.duration) {
            *index = i;
            *into = t - note.begin;
            *left = note.duration - *into;
            return 1;
        }
    }
    *index = noteCount - 1;
    *into = entries[static_cast<std::size_t>(noteCount - 1)].duration;
    *left = 0.0;
    return 1;
}

int CKaraokeScore::NoteNameToCents(const std::string& name)
{
    if (name == "Silence")
        return -10000;
    static const char* const kLetters[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
    // "G1" .. "B6": the octave digit counts from A.
    for (int octave = 1; octave <= 6; ++octave)
        for (int k = 0; k < 12; ++k) {
            const int cents = k * 100 + 1200 * (octave - 4);
            // "G1" is 1000 - 3600 = -2600 and "B6" is 200 + 2400 = 2600; "F#1" and "C6" fall
            // outside.
            if (cents < -2600 || cents > 2600)
                continue;
            if (name == std::string(kLetters[k]) + static_cast<char>('0' + octave))
                return cents;
        }
    platform::messages().show("Converting a note that does not exist!!!");
    return 0;
}
