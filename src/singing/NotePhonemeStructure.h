// The phoneme durations of one MIDI-driven note: ten segments (silence before the note, the articulations
// into and out of its vowel, the vowel and consonant stationaries, the rest of the previous vowel), computed
// from the note's timing and the voice database, with the corrections that repair a negative or too short
// stationary or silence. Note building makes one per note; the note event is borrowed, the expression
// events of the export are owned.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "singing/PhonemeDuration.h"

class CExpressionEventList;
class CNoteEvent;
class CPerformedNote;

class CNotePhonemeStructure {
public:
    static constexpr int kSegmentCount = 10;
    // Segment indices (V the note's vowel, C its consonant, S silence, P the previous note's vowel).
    enum Segment {
        kSilenceBefore = 0,
        kSilenceToVowel = 1,
        kSilenceToConsonant = 2,
        kVowelStationary = 3,
        kPreviousToVowel = 4,
        kVowelToSilence = 5,
        kPreviousToConsonant = 6,
        kConsonantStationary = 7,
        kConsonantToVowel = 8,
        kPreviousVowel = 9,
    };

    // silenceName is the dictionary name of the singer's silence unit.
    explicit CNotePhonemeStructure(CNoteEvent* event, const char* silenceName = "SILENCE");
    CNotePhonemeStructure(const CNotePhonemeStructure&) = delete;
    CNotePhonemeStructure& operator=(const CNotePhonemeStructure&) = delete;
    virtual ~CNotePhonemeStructure();

    // The articulation from one name to another at the pitch, a fresh record when a name is unknown.
    int FillSegment(CPhonemeDuration* segment, const char* from, const char* to, float pitch);
    static int CopySegments(const CNotePhonemeStructure& source, CNotePhonemeStructure* target);
    int Compute();
    // Corrections: 1 done, 0 refused (nothing changed).
    int FitVowelStationary();
    int EnsureVowelStationary();
    int FitSilenceBefore();
    int FitPreviousVowel();
    int EnsurePreviousVowel();
    // Re-fits the rescaled incoming articulation to its template's proportions on this working copy; true
    // when a segment changed.
    bool Adjust(const CNotePhonemeStructure& reference);
    // The segments as expression events (kind 2); true when the list exists.
    bool BuildExpressionEvents();
    int AddExpressionEvent(int type, double duration, double begin, double end);
    // Appends an event named by its type ("low" attack and release, "marcato" transition, else "normal") to
    // the list, made with listKind on first use; 0 for a duration of 0 or less.
    static int AppendExpressionEvent(std::unique_ptr<CExpressionEventList>* list, int listKind, int type,
                                     double duration, double begin, double end);

    CPhonemeDuration& GetSegment(int i) { return segments_[static_cast<size_t>(i < 0 ? 0 : i > 9 ? 9 : i)]; }
    const CPhonemeDuration& GetSegment(int i) const
    {
        return segments_[static_cast<size_t>(i < 0 ? 0 : i > 9 ? 9 : i)];
    }
    CExpressionEventList* GetExpressionEvents() const { return events_.get(); }
    CNoteEvent* GetNoteEvent() const { return event_; }

    // The consonant advancement scale: 0.5 at 0, 1.0 at 64, 10.0 at 127 (index clamped to 0..127).
    static double ConsonantAdvancementScale(double value);

private:
    bool HasConsonant() const;
    // The last performed note of the event, or null.
    const CPerformedNote* LastPerformed() const;
    // The incoming articulation into the vowel (segment 1, 4 or 8).
    int IncomingSegment() const;
    // Begin minus the end and release position of the last performed note.
    double SilenceSpace() const;
    // Shares length c among the consonant side (segment before, consonant stationary, C->V lead) and
    // returns what is left for the segment before them.
    double ShareConsonantSide(double c, int before);

    std::array<CPhonemeDuration, kSegmentCount> segments_;
    std::unique_ptr<CExpressionEventList> events_;
    CNoteEvent* event_;
    std::string silenceName_;
};
