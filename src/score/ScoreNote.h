// A note of a score (kind 0): everything the singing synthesizer needs to sing one syllable on one
// pitch. A note owns its lyric, its thirteen voice-quality envelopes and its six records (attack,
// release, transition, vibrato, amplitude shaping, extra value); it never owns the notes its next
// and previous links point to. Times and durations are in the score's unit as the readers deliver it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/Envelope.h"
#include "score/AmplitudeShapingEnvelope.h"
#include "score/NoteAttack.h"
#include "score/NoteExtraValue.h"
#include "score/NoteRelease.h"
#include "score/NoteTransition.h"
#include "score/NoteVibrato.h"
#include "score/ScoreEvent.h"

class CPerformanceNote;

class CScoreNote : public CScoreEvent {
public:
    CScoreNote();
    CScoreNote(double begin, CScoreNote* next);
    explicit CScoreNote(CScoreNote* next);
    // Rebuilt from the note copy inside a performance note: values, links, the opening-of-vowels,
    // whisper, hoarseness and pitch envelopes and the record values note building reads; names and
    // model flags return to their defaults.
    explicit CScoreNote(const CPerformanceNote& performanceNote);
    CScoreNote(const CScoreNote&) = delete;
    CScoreNote& operator=(const CScoreNote&) = delete;
    ~CScoreNote() override;

    // The note behind a head of kind 0; null for any other event.
    static CScoreNote* FromEvent(CScoreEvent* event)
    {
        return event && event->GetKind() == kNote ? dynamic_cast<CScoreNote*>(event) : nullptr;
    }
    static const CScoreNote* FromEvent(const CScoreEvent* event)
    {
        return event && event->GetKind() == kNote ? dynamic_cast<const CScoreNote*>(event) : nullptr;
    }

    // MIDI key number; 0 marks a rest.
    unsigned char GetNoteNumber() const { return noteNumber_; }
    void SetNoteNumber(unsigned char number) { noteNumber_ = number; }
    double GetBeginTime() const { return GetTime(); }
    void SetBeginTime(double begin) { SetTime(begin); }
    double GetOnsetOffset() const { return onsetOffset_; }
    void SetOnsetOffset(double offset) { onsetOffset_ = offset; }
    double GetDuration() const { return duration_; }
    // Exactly 0 is stored as 1.
    void SetDuration(double duration) { duration_ = duration == 0.0 ? 1.0 : duration; }
    double GetLoudness() const { return loudness_; }
    void SetLoudness(double loudness) { loudness_ = loudness; }
    int GetLocation() const { return location_; }
    void SetLocation(int location) { location_ = location; }
    // Null when the note has no lyric.
    const char* GetLyrics() const { return lyric_ ? lyric_->c_str() : nullptr; }
    // Stores a copy of the text; null leaves the note without a lyric.
    void SetLyrics(const char* text);
    double GetCarryOver() const { return carryOver_; }
    void SetCarryOver(double value) { carryOver_ = value; }
    double GetAttackOverhang() const { return attackOverhang_; }
    void SetAttackOverhang(double value) { attackOverhang_ = value; }
    double GetConsonantLead() const { return consonantLead_; }
    void SetConsonantLead(double value) { consonantLead_ = value; }
    double GetConsonantAdvancement() const { return consonantAdvancement_; }
    void SetConsonantAdvancement(double value) { consonantAdvancement_ = value; }

    CScoreNote* GetNextNote() const { return next_; }
    void SetNextNote(CScoreNote* next) { next_ = next; }
    CScoreNote* GetPreviousNote() const { return previous_; }
    void SetPreviousNote(CScoreNote* previous) { previous_ = previous; }

    // Records: the setters take the new record over and delete the old one.
    CNoteAttack* GetAttack() const { return attack_.get(); }
    void SetAttack(std::unique_ptr<CNoteAttack> attack) { attack_ = std::move(attack); }
    CNoteRelease* GetRelease() const { return release_.get(); }
    void SetRelease(std::unique_ptr<CNoteRelease> release) { release_ = std::move(release); }
    CNoteTransition* GetTransition() const { return transition_.get(); }
    void SetTransition(std::unique_ptr<CNoteTransition> transition) { transition_ = std::move(transition); }
    CNoteVibrato* GetVibrato() const { return vibrato_.get(); }
    void SetVibrato(std::unique_ptr<CNoteVibrato> vibrato) { vibrato_ = std::move(vibrato); }
    CAmplitudeShapingEnvelope* GetAmplitudeShapingEnvelope() const { return amplitudeShaping_.get(); }
    void SetAmplitudeShapingEnvelope(std::unique_ptr<CAmplitudeShapingEnvelope> shaping)
    {
        amplitudeShaping_ = std::move(shaping);
    }
    CNoteExtraValue* GetExtraValue() const { return extraValue_.get(); }
    void SetExtraValue(std::unique_ptr<CNoteExtraValue> extra) { extraValue_ = std::move(extra); }

    // Envelopes: the getters hand out the member, the setters copy the given envelope into it.
    CEnvelope* GetPitchEnvelope() { return &pitch_; }
    void SetPitchEnvelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &pitch_); }
    CEnvelope* GetOpeningOfVowelsEnvelope() { return &openingOfVowels_; }
    void SetOpeningOfVowelsEnvelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &openingOfVowels_); }
    CEnvelope* GetWhisperEnvelope() { return &whisper_; }
    void SetWhisperEnvelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &whisper_); }
    CEnvelope* GetHoarsenessEnvelope() { return &hoarseness_; }
    void SetHoarsenessEnvelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &hoarseness_); }
    CEnvelope* GetBreathinessEnvelope() { return &breathiness_; }
    void SetBreathinessEnvelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &breathiness_); }
    CEnvelope* GetGenderChangeEnvelope() { return &genderChange_; }
    void SetGenderChangeEnvelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &genderChange_); }
    CEnvelope* GetNasalityEnvelope() { return &nasality_; }
    void SetNasalityEnvelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &nasality_); }
    CEnvelope* GetPostTimbreTranspositionEnvelope() { return &postTimbreTransposition_; }
    void SetPostTimbreTranspositionEnvelope(const CEnvelope* envelope)
    {
        CopyEnvelope(envelope, &postTimbreTransposition_);
    }
    CEnvelope* GetBreathiness2Envelope() { return &breathiness2_; }
    void SetBreathiness2Envelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &breathiness2_); }
    CEnvelope* GetHoarseness2Envelope() { return &hoarseness2_; }
    void SetHoarseness2Envelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &hoarseness2_); }
    CEnvelope* GetGenderChange2Envelope() { return &genderChange2_; }
    void SetGenderChange2Envelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &genderChange2_); }
    CEnvelope* GetImpersonatorEnvelope() { return &impersonator_; }
    void SetImpersonatorEnvelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &impersonator_); }
    CEnvelope* GetPhonationEnvelope() { return &phonation_; }
    void SetPhonationEnvelope(const CEnvelope* envelope) { CopyEnvelope(envelope, &phonation_); }

    // Next note's begin - (begin + duration); 0 without a next note.
    double GetGapToNext() const;

    // The values the phrase buffer keeps: time, kind, onset offset, note number, loudness, duration,
    // location, record types and durations, vibrato parameters, consonant advancement, extra-value
    // code and the lyric. No envelope, name, model flag or link. Returns 0.
    int CopyTo(CScoreNote* target) const;
    // Takes over what the performance rules carry (values, lyric, next link, the voice envelopes,
    // the record names and shapes, the amplitude shaping); carry-over and consonant lead become 0.
    void AssignFrom(const CScoreNote& source);
    // Values, lyric, next link, five envelopes, and copies of the five records but the extra value.
    void CopyShallowTo(CScoreNote* target) const;

private:
    static void CopyEnvelope(const CEnvelope* source, CEnvelope* member)
    {
        if (source)
            source->CopyTo(member);
    }
    void PresetOpeningOfVowels();
    // What every copy but CopyTo carries: note number, loudness, lyric, next link, location,
    // consonant advancement and the pitch, opening-of-vowels, whisper and hoarseness envelopes.
    void TakeSungValues(const CScoreNote& source);

    unsigned char noteNumber_ = 0;
    double onsetOffset_ = 0.0;
    double duration_ = 0.0;
    double loudness_ = 0.6;
    int location_ = 0;
    std::optional<std::string> lyric_;
    double carryOver_ = 0.0;
    double attackOverhang_ = 0.0;
    double consonantLead_ = 0.0;
    CEnvelope pitch_;
    CEnvelope openingOfVowels_;
    CEnvelope whisper_;
    CEnvelope hoarseness_;
    CEnvelope breathiness_;
    CEnvelope genderChange_;
    CEnvelope nasality_;
    CEnvelope postTimbreTransposition_;
    CEnvelope breathiness2_;
    CEnvelope hoarseness2_;
    CEnvelope genderChange2_;
    CEnvelope impersonator_;
    double consonantAdvancement_ = 0.0;
    CEnvelope phonation_;
    std::unique_ptr<CNoteVibrato> vibrato_;
    std::unique_ptr<CNoteAttack> attack_;
    std::unique_ptr<CNoteRelease> release_;
    std::unique_ptr<CAmplitudeShapingEnvelope> amplitudeShaping_;
    std::unique_ptr<CNoteTransition> transition_;
    std::unique_ptr<CNoteExtraValue> extraValue_;
    CScoreNote* next_ = nullptr;
    CScoreNote* previous_ = nullptr;
};
