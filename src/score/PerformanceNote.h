// The performance rules' working copy of a score note, with the expressive deviations the rules add
// to its duration, onset and loudness and the analysis marks they read. Times are the note's own
// values (the rules read them as milliseconds). The rules own their performance notes.
#pragma once

#include "score/ScoreNote.h"

class CPerformanceNote {
public:
    // A default note with loudness 0.5.
    CPerformanceNote();
    // A copy of the source (values, lyric, next link, envelopes and record shapes, Assign-style);
    // phrase-mark level 10 x the source's location.
    explicit CPerformanceNote(const CScoreNote& source);
    CPerformanceNote(const CPerformanceNote&) = delete;
    CPerformanceNote& operator=(const CPerformanceNote&) = delete;
    virtual ~CPerformanceNote();

    CScoreNote& GetNote() { return note_; }
    const CScoreNote& GetNote() const { return note_; }

    int GetPitchClassWeight() const { return pitchClassWeight_; }
    void SetPitchClassWeight(int weight) { pitchClassWeight_ = weight; }
    double GetCappedDuration() const { return cappedDuration_; }
    void SetCappedDuration(double duration) { cappedDuration_ = duration; }
    int GetIntervalWeight() const { return intervalWeight_; }
    void SetIntervalWeight(int weight) { intervalWeight_ = weight; }
    double GetWeightedDuration() const { return weightedDuration_; }
    void SetWeightedDuration(double duration) { weightedDuration_ = duration; }
    // 30 bar line, 20 half bar, 10 beat, 0 other.
    int GetMetricalLevel() const { return metricalLevel_; }
    void SetMetricalLevel(int level) { metricalLevel_ = level; }
    int GetPhraseMark() const { return phraseMark_; }
    void SetPhraseMark(int mark) { phraseMark_ = mark; }
    int GetPunctuationMark() const { return punctuationMark_; }
    void SetPunctuationMark(int mark) { punctuationMark_ = mark; }
    double GetPunctuationWeight() const { return punctuationWeight_; }
    void SetPunctuationWeight(double weight) { punctuationWeight_ = weight; }

    void AddDurationDeviation(double d) { durationDeviation_ += d; }
    void AddOnsetDeviation(double d) { onsetDeviation_ += d; }
    void AddLoudnessDeviation(double d) { loudnessDeviation_ += d; }
    void AddPunctuationWeight(double d) { punctuationWeight_ += d; }
    // Extra time before the note that also lengthens it.
    void AddOnsetAndDurationDeviation(double d)
    {
        onsetDeviation_ += d;
        durationDeviation_ += d;
    }
    // The deviations; 0 when not a number.
    double GetDurationDeviation() const;
    double GetOnsetDeviation() const;
    double GetLoudnessDeviation() const;

    // Next note's begin - (begin + duration); 0 without a next note.
    double GetGapToNext() const { return note_.GetGapToNext(); }
    // Next note's begin - begin; the duration for the last note.
    double GetInterOnsetInterval() const;
    // Onset deviation + gap to the next note.
    double GetDeviatedGap() const;
    // Duration deviation + duration + deviated gap.
    double GetDeviatedSpan() const;

private:
    CScoreNote note_;
    int pitchClassWeight_ = 0;
    double cappedDuration_ = 0.0;
    int intervalWeight_ = 0;
    double weightedDuration_ = 0.0;
    double durationDeviation_ = 0.0;
    double onsetDeviation_ = 0.0;
    double loudnessDeviation_ = 0.0;
    int metricalLevel_ = 0;
    int phraseMark_ = 0;
    int punctuationMark_ = 0;
    double punctuationWeight_ = 0.0;
};
