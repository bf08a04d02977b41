// The expression score of one karaoke performance: its notes in time order (times, pitch, energy,
// kind, source index, timing values and up to six expression regions each) and a per-frame curve.
// The karaoke workspace owns four. Holds the note lookups, the editing operations of the pitch
// window, and the user score files (".seg", two text formats) and the frame-pitch text.
#pragma once

#include <string>
#include <vector>

#include "karaoke/ExpressionNote.h"

class CExpressionModel;
class CSmsTrack;

class CExpressionScore {
public:
    CExpressionScore() = default;
    CExpressionScore(CExpressionScore&&) noexcept = default;
    CExpressionScore& operator=(CExpressionScore&&) noexcept = default;

    // The note holding t: index, time into it and time left in it; before the first note (or in a
    // gap) the following note with 0 into; after the last the last note with 0 left. 1, or -1 for
    // an empty score.
    int FindNoteAtTime(double t, int* index, double* into, double* left) const;
    // A region of note *note holding t (1); else, when the next note's first region holds t, that one
    // with *note advanced (-1); else -1 with the outputs untouched.
    int FindNoteRegionAtTime(double t, int* note, int* type, int* region, double* into, double* left) const;
    // Position of the first note with that source index, -1 when none.
    int FindNoteBySourceIndex(int index) const;
    // Resizes the note array keeping the notes (with their regions); a score that had no notes gets
    // notes whose source index is their position; later new notes have source index -1.
    void SetNoteCount(int n);
    int GetNoteCount() const { return static_cast<int>(notes.size()); }
    CExpressionNote& Note(int i) { return notes[static_cast<std::size_t>(i)]; }
    const CExpressionNote& Note(int i) const { return notes[static_cast<std::size_t>(i)]; }
    // Notes first .. last (-1: 0 and the last) onto destination[0 ..], regions copied only with withRegions.
    void CopyNotesTo(CExpressionNote* destination, bool withRegions, int first, int last) const;
    // A new score of notes first .. last, moved to start at 0; no curve.
    void ExtractRange(CExpressionScore* out, bool withRegions, int first, int last) const;
    // The other score's notes (with their regions) after the end of this score's last note.
    void Append(const CExpressionScore& other);
    // Each boundary between consecutive notes moved to the middle of their gap (or overlap), on the grid.
    void CloseGaps(double T);
    // Replaces every note's regions, walking from the last note back: a silence gets one silence
    // region on the grid of period T; a note after a silence (or the first note) attack and sustain,
    // a note after a note a transition over the last third of the note before and sustain, each a
    // third of the note; a release over the last third only when a silence follows.
    void BuildExpressionRegions(double T);
    // Curve value i = timing deviation of the note at i T; smoothing: one-pole, factor 0.1.
    void BuildTimingCurve(double T, int n);
    void SmoothTimingCurve(int n);
    // Cuts the note holding t at t, a "Silence" note taking the rest. 0, 1 for an empty score.
    int InsertSilenceAt(double t);
    // The pitch window's edits; 0 when done, 1 after a message when refused (nothing changes).
    int DeleteNote(int r, double T);
    int SplitTransition(int r, double T);
    // Commands of the pitch window that change nothing.
    int InsertSustain(int, double) { return 0; }
    int DeleteSustain(int, double) { return 0; }
    int InsertVibrato(int, double) { return 0; }
    int DeleteVibrato(int, double) { return 0; }

    // The user score files. Readers: 0 after reading; 1 when the file cannot be opened (silently) or
    // is damaged (after a message naming the file and line); on 1 the score is unchanged. model
    // (null: the taxonomy alone) names the region types and labels.
    int ReadUserScore(const std::string& path, const CExpressionModel* model);
    int ReadUserScoreV2(const std::string& path, const CExpressionModel* model);
    // Writers: 0, or 1 after "Cannot open the file for writing!". The file is written completely
    // beside the chosen one before it replaces it.
    int WriteUserScore(const std::string& path, const CExpressionModel* model) const;
    int WriteUserScoreV2(const std::string& path, const CExpressionModel* model) const;
    // "Frame: %d - Pitch: %f" for the frames of the track's first region (at most duration / T).
    int SaveFramePitches(const std::string& path, const CSmsTrack* track) const;

    // The texts of the two formats (what the writers put in the file).
    std::string FormatUserScore(const CExpressionModel* model) const;
    std::string FormatUserScoreV2(const CExpressionModel* model) const;
    // The readers over the text of a file; path names the file in messages.
    int ParseUserScore(const std::string& text, const std::string& path, const CExpressionModel* model);
    int ParseUserScoreV2(const std::string& text, const std::string& path, const CExpressionModel* model);

    int curveLength = 0;
    std::vector<float> curve;
    int frameCount = 0; // frames of the analysis the score belongs to
    std::vector<CExpressionNote> notes;
};
