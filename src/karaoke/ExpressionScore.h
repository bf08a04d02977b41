// The expression score of one karaoke performance: its notes in time order (times, pitch, energy,
// kind, source index, timing values and up to six expression regions each) and a per-frame curve.
// The karaoke workspace owns four. Here: the note lookup by time, the note count, the copy of note
// ranges and the version 2.0 user score file.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "karaoke/ExpressionRegion.h"

class CExpressionModel;

class CExpressionNote {
public:
    static constexpr int kMaxRegions = 6;

    double GetDuration() const { return duration; }
    bool IsSilence() const;
    bool IsLongSilence() const { return IsSilence() && duration > 0.1; }
    bool IsNoteLongerThan(double d) const { return !IsSilence() && duration > d; }
    // Appends a region (at most six); false when full.
    bool AddRegion(std::unique_ptr<CExpressionRegion> region);

    double begin = 0.0;
    double duration = 0.0;
    float pitch = 0.0f;
    float energy = -200.0f;
    std::string type; // "Silence" marks a rest
    int sourceIndex = -1;
    double timingOffset = 0.0, timingDeviation = 0.0, timingDeviationChange = 0.0;
    std::vector<std::string> texts;
    int regionCount = 0;
    std::array<std::unique_ptr<CExpressionRegion>, kMaxRegions> regions;
};

class CExpressionScore {
public:
    // The note holding t: index, time into it and time left in it; before the first note (or in a
    // gap) the following note with 0 into; after the last the last note with 0 left. 1, or -1 for
    // an empty score.
    int FindNoteAtTime(double t, int* index, double* into, double* left) const;
    // Resizes the note array keeping the notes (with their regions); a score that had no notes gets
    // notes whose source index is their position.
    void SetNoteCount(int n);
    int GetNoteCount() const { return static_cast<int>(notes.size()); }
    CExpressionNote& Note(int i) { return notes[static_cast<std::size_t>(i)]; }
    const CExpressionNote& Note(int i) const { return notes[static_cast<std::size_t>(i)]; }
    // The version 2.0 user score text file; region types and labels by their names in the model.
    // 0, or 1 after "Cannot open the file for writing!". The file is written completely beside the
    // chosen one before it replaces it.
    int WriteUserScoreV2(const std::string& path, const CExpressionModel* model) const;

    int curveLength = 0;
    std::vector<float> curve;
    int frameCount = 0;
    std::vector<CExpressionNote> notes;
};
