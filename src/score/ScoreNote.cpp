/*
 * Builds score notes and copies them in four ways that differ in what survives. The file-local
 * helpers move values between records that both notes already have, so a missing record on either
 * side is passed over in silence. TakeSungValues carries the part shared by the performance-note
 * constructor, AssignFrom and CopyShallowTo, while CopyTo picks its own values and leaves
 * envelopes and links alone. A new field of the note therefore has to be considered for these
 * copies one by one.
 */
#include "score/ScoreNote.h"

#include "score/PerformanceNote.h"

namespace {

// Depth and duration factor of an attack or release.
void CopyBoundaryShape(const CNoteBoundaryRecord* from, CNoteBoundaryRecord* to)
{
    if (!from || !to)
        return;
    to->SetDepth(from->GetDepth());
    to->SetDuration(from->GetDuration());
}

// Type number, depth and duration factor of an attack or release.
void CopyBoundaryValues(const CNoteBoundaryRecord* from, CNoteBoundaryRecord* to)
{
    CopyBoundaryShape(from, to);
    if (from && to)
        to->SetType(from->GetType());
}

void CopyTransitionValues(const CNoteTransition* from, CNoteTransition* to)
{
    if (!from || !to)
        return;
    to->SetType(from->GetType());
    to->SetDuration(from->GetDuration());
}

// What the performance rules carry of a vibrato: tremolo depth, both envelopes, delay and type.
void CopyVibratoShape(const CNoteVibrato* from, CNoteVibrato* to)
{
    if (!from || !to)
        return;
    to->SetTremoloDepth(from->GetTremoloDepth());
    to->SetRateEnvelope(from->GetRateEnvelope());
    to->SetDepthEnvelope(from->GetDepthEnvelope());
    to->SetDelay(from->GetDelay());
    to->SetType(from->GetType());
}

// A null record gives a null copy, so the receiver loses its own record as well; the value helpers
// above would leave it in place.
template <class Record> std::unique_ptr<Record> CopyRecord(const std::unique_ptr<Record>& record)
{
    return record ? std::make_unique<Record>(*record) : nullptr;
}

} // namespace

// The six records exist from the start, because the copy helpers skip a null record and would
// otherwise have nothing to write into.
CScoreNote::CScoreNote()
    : CScoreEvent(kNote, 0.0), vibrato_(std::make_unique<CNoteVibrato>()), attack_(std::make_unique<CNoteAttack>()),
      release_(std::make_unique<CNoteRelease>()), amplitudeShaping_(std::make_unique<CAmplitudeShapingEnvelope>()),
      transition_(std::make_unique<CNoteTransition>()), extraValue_(std::make_unique<CNoteExtraValue>())
{
    PresetOpeningOfVowels();
}

// Stores the link in one direction: the previous link of the next note is not touched.
CScoreNote::CScoreNote(double begin, CScoreNote* next) : CScoreNote()
{
    SetTime(begin);
    next_ = next;
}

CScoreNote::CScoreNote(CScoreNote* next) : CScoreNote(0.0, next)
{
}

// Delegating first supplies fresh records, so what is not copied below keeps its default. The
// duration goes straight into the field, so a source duration of 0 stays 0, where SetDuration
// would make it 1.
CScoreNote::CScoreNote(const CPerformanceNote& performanceNote) : CScoreNote()
{
    const CScoreNote& source = performanceNote.GetNote();
    SetTime(source.GetTime());
    TakeSungValues(source);
    duration_ = source.duration_;
    previous_ = source.previous_;
    onsetOffset_ = source.onsetOffset_;
    CopyVibratoShape(source.vibrato_.get(), vibrato_.get());
    CopyTransitionValues(source.transition_.get(), transition_.get());
    CopyBoundaryValues(source.release_.get(), release_.get());
    CopyBoundaryValues(source.attack_.get(), attack_.get());
}

CScoreNote::~CScoreNote() = default;

void CScoreNote::PresetOpeningOfVowels()
{
    openingOfVowels_.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                               /*rangeMin=*/0.0f, /*rangeMax=*/1.0f, /*defaultValue=*/0.0f, /*count=*/1,
                               /*uniformSpacing=*/0, /*floorGuard=*/0);
    // Two points of equal height make a flat 0.5 from 0 to 0.9999. A later TakeSungValues
    // overwrites the preset with the envelope of its source.
    openingOfVowels_.AddPoint(0.0, 0.5f);
    openingOfVowels_.AddPoint(0.9999, 0.5f);
}

// The next link is copied as it stands, so the copy points at the neighbour of the source, not at
// a copy of that neighbour. Copies that are to form a chain of their own need their links set
// again afterwards.
void CScoreNote::TakeSungValues(const CScoreNote& source)
{
    noteNumber_ = source.noteNumber_;
    loudness_ = source.loudness_;
    lyric_ = source.lyric_;
    next_ = source.next_;
    location_ = source.location_;
    consonantAdvancement_ = source.consonantAdvancement_;
    source.pitch_.CopyTo(&pitch_);
    source.openingOfVowels_.CopyTo(&openingOfVowels_);
    source.whisper_.CopyTo(&whisper_);
    source.hoarseness_.CopyTo(&hoarseness_);
}

void CScoreNote::SetLyrics(const char* text)
{
    // A missing lyric and an empty one stay distinct: null resets the field, while "" is stored
    // and comes back from GetLyrics as a non-null pointer.
    if (text)
        lyric_ = std::string(text);
    else
        lyric_.reset();
}

double CScoreNote::GetGapToNext() const
{
    // With begin 2, duration 1.5 and the next note at 4 the gap is 0.5; with the next note at 3 it
    // is -0.5, so a negative result means an overlap.
    return next_ ? next_->GetTime() - (GetTime() + duration_) : 0.0;
}

int CScoreNote::CopyTo(CScoreNote* target) const
{
    if (!target || target == this)
        return 0;
    target->SetTime(GetTime());
    target->SetKind(GetKind());
    target->onsetOffset_ = onsetOffset_;
    target->noteNumber_ = noteNumber_;
    target->loudness_ = loudness_;
    // The setter turns a source duration of 0 into 1, unlike AssignFrom, which keeps the 0.
    target->SetDuration(duration_);
    target->location_ = location_;
    CopyBoundaryValues(attack_.get(), target->attack_.get());
    CopyBoundaryValues(release_.get(), target->release_.get());
    // Takes the two numbered parameters instead of calling CopyVibratoShape, so no vibrato
    // envelope is copied here.
    if (vibrato_ && target->vibrato_) {
        target->vibrato_->SetType(vibrato_->GetType());
        target->vibrato_->SetFirstParameter(vibrato_->GetFirstParameter());
        target->vibrato_->SetSecondParameter(vibrato_->GetSecondParameter());
    }
    CopyTransitionValues(transition_.get(), target->transition_.get());
    target->consonantAdvancement_ = consonantAdvancement_;
    if (extraValue_ && target->extraValue_)
        target->extraValue_->SetCode(extraValue_->GetCode());
    target->SetLyrics(GetLyrics());
    return 0;
}

// Onset offset, previous link, attack overhang and extra value of this note stay as they were. For
// attack, release and transition the name is handed over and SetType is not called.
void CScoreNote::AssignFrom(const CScoreNote& source)
{
    if (&source == this)
        return;
    SetTime(source.GetTime());
    TakeSungValues(source);
    duration_ = source.duration_;
    carryOver_ = 0.0;
    consonantLead_ = 0.0;
    source.breathiness_.CopyTo(&breathiness_);
    source.genderChange_.CopyTo(&genderChange_);
    source.nasality_.CopyTo(&nasality_);
    source.phonation_.CopyTo(&phonation_);
    CopyVibratoShape(source.vibrato_.get(), vibrato_.get());
    if (source.transition_ && transition_) {
        transition_->SetDuration(source.transition_->GetDuration());
        transition_->SetName(source.transition_->GetName());
    }
    if (source.release_ && release_) {
        CopyBoundaryShape(source.release_.get(), release_.get());
        release_->SetName(source.release_->GetName());
        release_->SetModelFlag(source.release_->GetModelFlag());
    }
    if (source.attack_ && attack_) {
        CopyBoundaryShape(source.attack_.get(), attack_.get());
        attack_->SetName(source.attack_->GetName());
        attack_->SetModelFlag(source.attack_->GetModelFlag());
    }
    // The amplitude shaping is created when this note lacks it; the other records are skipped in
    // that case.
    if (source.amplitudeShaping_) {
        if (!amplitudeShaping_)
            amplitudeShaping_ = std::make_unique<CAmplitudeShapingEnvelope>();
        amplitudeShaping_->SetEnvelope(source.amplitudeShaping_->GetEnvelope());
    }
}

// The target keeps its own time, onset offset, previous link and extra value. Phonation is the
// fifth envelope, added to the four of TakeSungValues.
void CScoreNote::CopyShallowTo(CScoreNote* target) const
{
    if (!target || target == this)
        return;
    target->TakeSungValues(*this);
    target->SetDuration(duration_);
    phonation_.CopyTo(&target->phonation_);
    // The records are copied rather than shared, so each note deletes only its own.
    target->amplitudeShaping_ = CopyRecord(amplitudeShaping_);
    target->vibrato_ = CopyRecord(vibrato_);
    target->transition_ = CopyRecord(transition_);
    target->release_ = CopyRecord(release_);
    target->attack_ = CopyRecord(attack_);
}
