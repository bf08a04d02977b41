// Expressive-performance rules over a working copy of a score's notes: each rule reads pitches,
// begins, durations (as milliseconds) and analysis marks and adds onset, duration or loudness
// deviations in proportion to k. The structural and punctuation analyses set the marks the rules read
// and write their reports into the current folder. A score built from the rules carries the
// deviations (CScore(rules, model)).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "score/GrowableArray.h"
#include "score/HarmonyMarker.h"
#include "score/PerformanceNote.h"

class CMidiFile;
class CScore;

// The melodic charge of a pitch class above a chord root (both taken modulo 12).
float GetMelodicCharge(int pitchClass, int root);
// a / b minus its integer part (truncated toward 0).
double FractionalPart(double a, double b);
// x in [-0.05, 0.05] or in [0.95, 1.05].
bool IsNearWhole(double x);

class CPerformanceRules {
public:
    static constexpr const char* kStructureReport = "structural_analysis.txt";
    static constexpr const char* kPunctuationReport = "punctuation_analysis.txt";

    // Empty: tempo 120, meter 0/0.
    CPerformanceRules();
    // The score's tempo (microseconds per quarter note; below 1000 taken as 500000) and meter, and a
    // copy of each of its notes in score order.
    explicit CPerformanceRules(const CScore& score);
    // The file's tempo and meter; no notes.
    explicit CPerformanceRules(const CMidiFile& file);
    CPerformanceRules(const CPerformanceRules&) = delete;
    CPerformanceRules& operator=(const CPerformanceRules&) = delete;
    virtual ~CPerformanceRules();

    // Beats per minute.
    double GetTempo() const { return tempo_; }
    void SetTempo(double tempo) { tempo_ = tempo; }
    int GetMeterNumerator() const { return meterNumerator_; }
    // 2, 4, 8, 16, ...
    int GetMeterDenominator() const { return meterDenominator_; }
    void SetMeter(int numerator, int denominator)
    {
        meterNumerator_ = numerator;
        meterDenominator_ = denominator;
    }
    const CGrowableArray<CPerformanceNote*>& GetNotes() const { return notes_; }
    int GetNoteCount() const { return notes_.GetCount(); }
    CPerformanceNote& Note(int i) const { return *notes_.begin()[i]; }

    // The harmony markers in time order (no operation of the system fills them).
    void AddHarmonyMarker(const CHarmonyMarker& marker) { markers_.Append(marker); }
    const CGrowableArray<CHarmonyMarker>& GetHarmonyMarkers() const { return markers_; }
    // The last marker at or before t; a default marker when none.
    CHarmonyMarker FindHarmonyAt(double t) const;
    // Its index; -1 when no marker lies at or before t.
    int FindHarmonyIndexAt(double t) const;

    // The source of the rhythm-pattern rule's 15-bit draws (platform::crand by default).
    void SetRandomSource(std::function<int()> draw) { draw_ = std::move(draw); }

    // Milliseconds of a beat and of a bar.
    double GetBeatLength() const;
    double GetBarLength() const;

    // Analysis marks.
    void SetMetricalLevels();
    void SetMelodicWeights();

    // The rules; each returns the note count.
    int ApplyPhraseArch(float k);
    int ApplyHighLoud(float k, int referenceNote);
    int ApplyDoubleDuration(float k);
    int ApplyDurationContrast(float k);
    int ApplyDurationContrastOnset(float k);
    int ApplyFasterUphill(float k);
    int ApplyLeapToneDuration(float k);
    int ApplyRepetitionArticulation(float k);
    int ApplyPunctuation(float k);
    int ApplyRhythmPatterns(float k);
    int ApplyPhraseMarkPauses(float k);
    int ApplyLeapArticulation(float k);
    int ApplyMelodicCharge(float k);
    int ApplyHarmonicCharge(float k);
    void SetAllLoudness(float loudness);

    // The duration-contrast amount of a duration in ms (before k).
    static double DurationContrast(double duration);

    // Metrical levels, structure, punctuation.
    void Analyse();
    // Bar marks, first-phrase pattern, pitch and duration matches; recurrences get phrase mark 20.
    // Writes "structural_analysis.txt".
    void AnalyseStructure();
    // Punctuation weights and marks; writes "punctuation_analysis.txt".
    void AnalysePunctuation();
    int IsFollowedByRest(int i) const;
    int IsAfterGap(int i) const;
    // P(j) - P(i); 0 when i <= 0, j <= 0 or either is not below the note count.
    int GetInterval(int i, int j) const;
    // "1", "1+", "2m", ... of the two notes' difference modulo 12.
    std::string GetIntervalName(int i, int j) const;
    // 0, 3, 4, 5, 9 or 10.
    double GetContourMark(int i) const;

private:
    void AppendCopy(const CScoreNote& source);
    int Pitch(int i) const { return Note(i).GetNote().GetNoteNumber(); }
    double Begin(int i) const { return Note(i).GetNote().GetBeginTime(); }
    double Duration(int i) const { return Note(i).GetNote().GetDuration(); }
    double Ioi(int i) const { return Note(i).GetInterOnsetInterval(); }
    int Draw() const;

    CGrowableArray<CPerformanceNote*> notes_;
    std::vector<std::unique_ptr<CPerformanceNote>> owned_;
    CGrowableArray<CHarmonyMarker> markers_;
    int meterNumerator_ = 0;
    int meterDenominator_ = 0;
    double tempo_ = 120.0;
    std::function<int()> draw_;
};
