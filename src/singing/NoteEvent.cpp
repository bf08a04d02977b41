/*
 * Holds one note's pitch in cents from note 69 (note 60 gives -900), its times, and access to the
 * performed notes. SetLastPerformedIndex must come before either call that supplies those notes,
 * because both check against that index.
 */
#include "singing/NoteEvent.h"

#include <algorithm>

#include "score/ScoreNote.h"
#include "singing/PerformedNote.h"

CNoteEvent::CNoteEvent(CPhoneticDictionary* dictionary, CSingerDB* singerDB, int tag, CChartDB* chartDB,
                       CScoreNote* note, CPerformer* performer, float framePeriod)
    : framePeriod_(framePeriod), syllable_(std::make_unique<CSyllable>(dictionary)), performer_(performer), note_(note),
      dictionary_(dictionary), singerDB_(singerDB), chartDB_(chartDB), tag_(tag)
{
    // Without a note, pitch and times stay 0 and the syllable stays unparsed.
    if (!note)
        return;
    // The note number comes from a file: the pitch table covers 0..127.
    pitch_ = static_cast<float>((std::min<int>(note->GetNoteNumber(), 127) - 69) * 100);
    syllable_->Parse(note->GetLyrics());
    vowelOnly_ = syllable_->HasConsonant() == 0;
    // Score times read as milliseconds, as the MIDI-driven path has always done.
    begin_ = (note->GetBeginTime() + note->GetOnsetOffset()) * 0.001;
    duration_ = note->GetDuration() * 0.001;
    end_ = begin_ + duration_;
    // Until performed notes arrive, the span counts from time 0.
    tailSpan_ = end_;
}

CNoteEvent::~CNoteEvent() = default;

CPerformedNote* CNoteEvent::GetPerformedNote(int i) const
{
    // A shared list takes precedence over the event's own copies.
    const auto& list = shared_ ? *shared_ : performedNotes_;
    return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<size_t>(i)].get() : nullptr;
}

void CNoteEvent::SharePerformedNotes(const std::vector<std::unique_ptr<CPerformedNote>>* list)
{
    // The sizes must match exactly: a last index of 2 needs three notes, otherwise the event keeps
    // what it has.
    if (!list || list->empty() || lastPerformedIndex_ != static_cast<int>(list->size()) - 1)
        return;
    performedNotes_.clear();
    // Borrowed, so the builder's list must outlive its use here.
    shared_ = list;
    const CPerformedNote* last = list->back().get();
    tailSpan_ = end_ - (last ? last->GetEnd() : 0.0);
}

int CNoteEvent::SetPerformedNotes(CPerformedNote** source)
{
    if (!source || lastPerformedIndex_ < 0)
        return 1;
    // Dropped so that look-ups read the new copies.
    shared_ = nullptr;
    performedNotes_.clear();
    for (int i = 0; i <= lastPerformedIndex_; ++i) {
        auto copy = std::make_unique<CPerformedNote>();
        // A null entry still gets a default note, which keeps the indices aligned with the source.
        if (source[i])
            source[i]->CopyTo(copy.get());
        performedNotes_.push_back(std::move(copy));
    }
    const CPerformedNote* last = source[lastPerformedIndex_];
    tailSpan_ = end_ - (last ? last->GetEnd() : 0.0);
    return 1;
}
