// The working record of one note of a MIDI-driven performance: its pitch, its times in the note's unit
// times 0.001, its parsed syllable and the performed notes up to it (copied, or shared with the builder). Note building makes and
// owns one per note; the dictionary, databases, score note and performer are borrowed.
#pragma once

#include <memory>
#include <vector>

#include "score/Syllable.h"

class CChartDB;
class CPerformedNote;
class CPerformer;
class CPhonemeDurationCache;
class CPhoneticDictionary;
class CScoreNote;
class CSingerDB;

class CNoteEvent {
public:
    CNoteEvent(CPhoneticDictionary* dictionary, CSingerDB* singerDB, int tag, CChartDB* chartDB, CScoreNote* note,
               CPerformer* performer, float framePeriod);
    CNoteEvent(const CNoteEvent&) = delete;
    CNoteEvent& operator=(const CNoteEvent&) = delete;
    virtual ~CNoteEvent();

    bool HasPerformedNotes() const { return shared_ ? !shared_->empty() : !performedNotes_.empty(); }
    // Replaces the performed notes by copies of source[0 .. last performed index]; the tail span becomes
    // end - the end of source[last]. A null source changes nothing. Returns 1.
    int SetPerformedNotes(CPerformedNote** source);
    // The same for a builder whose list holds exactly the notes up to the last performed index and stays
    // unchanged while the event is read: the event reads that list instead of copies of it, so a note costs
    // no copy of the earlier ones.
    void SharePerformedNotes(const std::vector<std::unique_ptr<CPerformedNote>>* list);

    float GetPitch() const { return pitch_; }
    bool IsVowelOnly() const { return vowelOnly_; }
    bool IsLegato() const { return legato_; }
    void SetLegato(bool legato) { legato_ = legato; }
    bool IsConsonantStationary() const { return consonantStationary_; }
    void SetConsonantStationary(bool on) { consonantStationary_ = on; }
    double GetFramePeriod() const { return framePeriod_; }
    double GetBegin() const { return begin_; }
    double GetDuration() const { return duration_; }
    double GetEnd() const { return end_; }
    double GetTailSpan() const { return tailSpan_; }
    int GetLastPerformedIndex() const { return lastPerformedIndex_; }
    void SetLastPerformedIndex(int index) { lastPerformedIndex_ = index; }
    const CSyllable* GetSyllable() const { return syllable_.get(); }
    CPerformedNote* GetPerformedNote(int i) const;
    CPerformer* GetPerformer() const { return performer_; }
    CScoreNote* GetNote() const { return note_; }
    CPhoneticDictionary* GetDictionary() const { return dictionary_; }
    CSingerDB* GetSingerDB() const { return singerDB_; }
    CChartDB* GetChartDB() const { return chartDB_; }
    int GetTag() const { return tag_; }
    // The builder's articulation records, loaded once per build; null: every lookup reads the database.
    CPhonemeDurationCache* GetDurationCache() const { return durationCache_; }
    void SetDurationCache(CPhonemeDurationCache* cache) { durationCache_ = cache; }

private:
    float pitch_ = 0.0f;
    bool vowelOnly_ = false;
    bool legato_ = false;
    bool consonantStationary_ = false;
    double framePeriod_;
    double begin_ = 0.0;
    double duration_ = 0.0;
    double end_ = 0.0;
    double tailSpan_ = 0.0;
    int lastPerformedIndex_ = 0;
    std::unique_ptr<CSyllable> syllable_;
    std::vector<std::unique_ptr<CPerformedNote>> performedNotes_;
    const std::vector<std::unique_ptr<CPerformedNote>>* shared_ = nullptr;
    CPerformer* performer_;
    CScoreNote* note_;
    CPhoneticDictionary* dictionary_;
    CSingerDB* singerDB_;
    CChartDB* chartDB_;
    int tag_;
    CPhonemeDurationCache* durationCache_ = nullptr;
};
