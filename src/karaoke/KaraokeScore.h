// The reference melody as a fixed-capacity table of notes and rests (begin, duration, energy,
// frequency and a type text), filled by "Open Score..." from a MIDI file. Owned by the karaoke
// workspace. Every add writes at the index it is given, refused at or beyond the capacity.
#pragma once

#include <string>
#include <vector>

class CKaraokeScoreNote {
public:
    // Frame numbers on a grid of period T: rnd(begin / T), rnd(end / T), rnd(duration / T).
    int GetBeginFrame(double T) const;
    int GetEndFrame(double T) const;
    int GetDurationFrames(double T) const;
    bool IsSilence() const { return type == "Silence"; }
    bool IsLongSilence() const { return IsSilence() && duration > 0.2f; }
    bool IsNoteLongerThan(double d) const { return !IsSilence() && duration > d; }

    float begin = 0.0f;
    float duration = 0.0f;
    float energy = 0.0f;
    std::string type;
    float frequency = 0.0f;
};

class CKaraokeScore {
public:
    static constexpr int kDefaultCapacity = 2000;
    static constexpr int kRefused = 1;

    CKaraokeScore() : CKaraokeScore(kDefaultCapacity) {}
    explicit CKaraokeScore(int capacity);

    // The adds return 0, or kRefused for an index outside 0 .. capacity - 1 (nothing written).
    // A note: "not defined", frequency 440 * 2^(cents / 1200) (0 for the lowest float).
    int AddNote(int index, int cents, float energy, float begin, float duration);
    // A rest of length 0 at the end of entry index - 1.
    int AddSilence(int index);
    // "not defined" with the frequency given; begin only when it is not -1.
    int SetUndefinedNote(int index, float frequency, float energy, float begin, float duration);
    // The frequency of the note name (NoteNameToCents), the name as type text.
    int AddNoteByName(int index, const std::string& name, float energy, float begin, float duration);
    // A final rest, every rest stretched to the next entry's begin (the last to endTime), notes
    // without a begin placed after the previous entry.
    void CloseSilences(float endTime);
    // As CExpressionScore::FindNoteAtTime over the entries; -1 for an empty table.
    int FindNoteAtTime(double t, int* index, double* into, double* left) const;

    int GetCapacity() const { return nMaxNotes; }
    int GetNoteCount() const { return noteCount; }
    const CKaraokeScoreNote& Note(int i) const { return entries[static_cast<std::size_t>(i)]; }

    // Cents relative to 440 Hz of "G1" .. "B6" (sharps only), -10000 for "Silence"; any other name
    // shows "Converting a note that does not exist!!!" and gives 0.
    static int NoteNameToCents(const std::string& name);

private:
    // Counts one more entry (never beyond the capacity).
    void Added() { noteCount = noteCount < nMaxNotes ? noteCount + 1 : nMaxNotes; }

    int nMaxNotes = 0;
    int noteCount = 0;
    std::vector<CKaraokeScoreNote> entries;
};
