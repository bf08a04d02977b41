#include "score/ScoreNoteBuffer.h"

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
    std::vector<std::unique_ptr<CScoreNote>> rebuilt;
    rebuilt.reserve(static_cast<size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) {
        rebuilt.push_back(std::make_unique<CScoreNote>());
        if (i != index)
            notes_[static_cast<size_t>(i < index ? i : i - 1)]->CopyTo(rebuilt.back().get());
    }
    notes_ = std::move(rebuilt);
    currentIndex_ = index;
    return 0;
}

void CScoreNoteBuffer::LinkNotes()
{
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        notes_[static_cast<size_t>(i)]->SetPreviousNote(i > 0 ? notes_[static_cast<size_t>(i - 1)].get() : nullptr);
        notes_[static_cast<size_t>(i)]->SetNextNote(i + 1 < count ? notes_[static_cast<size_t>(i + 1)].get() : nullptr);
    }
}
