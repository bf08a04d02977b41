/*
 * Grows a list of notes and keeps their neighbour links right without walking the whole list.
 * HandOut remembers which notes may have been changed, InsertCopyAt rebuilds those and marks the
 * slots around them, and LinkNotes later sets the links of the marked range.
 */
#include "score/ScoreNoteBuffer.h"

#include <algorithm>

CScoreNoteBuffer::~CScoreNoteBuffer() = default;

int CScoreNoteBuffer::AppendCopy()
{
    InsertCopyAt(GetCount());
    return 0;
}

int CScoreNoteBuffer::InsertCopyAt(int index)
{
    const int count = GetCount();
    if (index < 0 || index > count)
        return -1;
    // A note that was not handed out is already a default note that received its values through CopyTo
    // (which carries exactly the values it copies), so re-creating it would give the same note.
    for (int i : handedOut_) {
        // Rebuilding comes before the insertion because handedOut_ holds indexes from before the
        // shift. The old note is destroyed here, so a pointer from HandOut ends with the next
        // growth, and both neighbours need new links.
        auto rebuilt = std::make_unique<CScoreNote>();
        notes_[static_cast<size_t>(i)]->CopyTo(rebuilt.get());
        notes_[static_cast<size_t>(i)] = std::move(rebuilt);
        MarkLinks(i - 1, i + 1);
    }
    handedOut_.clear();
    notes_.insert(notes_.begin() + index, std::make_unique<CScoreNote>());
    // The marked range moves with its notes: inserting at 1 turns 1..2 into 2..3, and adding 0..2
    // below gives 0..3.
    if (linkHi_ >= index)
        linkHi_ += 1;
    if (linkLo_ >= index)
        linkLo_ += 1;
    MarkLinks(index - 1, index + 1);
    currentIndex_ = index;
    return 0;
}

CScoreNote* CScoreNoteBuffer::HandOut(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    if (std::find(handedOut_.begin(), handedOut_.end(), index) == handedOut_.end())
        handedOut_.push_back(index);
    return notes_[static_cast<size_t>(index)].get();
}

void CScoreNoteBuffer::MarkLinks(int lo, int hi)
{
    lo = std::max(lo, 0);
    hi = std::min(hi, GetCount() - 1);
    if (lo > hi)
        return;
    // Two marks merge into one covering range, so 0..1 and 5..6 give 0..6.
    if (linkLo_ > linkHi_) {
        linkLo_ = lo;
        linkHi_ = hi;
    } else {
        linkLo_ = std::min(linkLo_, lo);
        linkHi_ = std::max(linkHi_, hi);
    }
}

void CScoreNoteBuffer::LinkNotes()
{
    const int count = GetCount();
    for (int i = linkLo_; i <= std::min(linkHi_, count - 1); ++i) {
        CScoreNote* note = notes_[static_cast<size_t>(i)].get();
        note->SetPreviousNote(i > 0 ? notes_[static_cast<size_t>(i - 1)].get() : nullptr);
        note->SetNextNote(i + 1 < count ? notes_[static_cast<size_t>(i + 1)].get() : nullptr);
    }
    linkLo_ = 0;
    linkHi_ = -1;
}
