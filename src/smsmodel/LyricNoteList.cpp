/*
 * Stores the notes as a count followed by one chunk record per note; reading appends to the notes
 * already held, so a second read adds rather than replaces.
 */
#include "smsmodel/LyricNoteList.h"

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"

namespace {

// The smallest "SCNT" record: header, text length, begin, end and value.
constexpr int kMinNoteRecord = 8 + 4 + 8 + 8 + 4;

} // namespace

CLyricNoteList::CLyricNoteList() : CChunk(kTag)
{
}

CLyricNoteList::~CLyricNoteList() = default;

void CLyricNoteList::Append(std::unique_ptr<CLyricNote> note)
{
    if (note)
        notes_.push_back(std::move(note));
}

int CLyricNoteList::WriteBody(CChunkFile* file)
{
    if (file->IsOpen()) {
        const int count = GetCount();
        file->WriteInt(&count);
    }
    for (const std::unique_ptr<CLyricNote>& note : notes_)
        note->Write(file);
    return 0;
}

int CLyricNoteList::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 0;
    int count = 0;
    // The count is tested before it sizes the reserve: 3 notes take at least 3 x 32 = 96 bytes.
    if (file->ReadInt(&count) != 4 || !file->CheckSize(count, kMinNoteRecord)) {
        file->SetError();
        return 0;
    }
    notes_.reserve(notes_.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto note = std::make_unique<CLyricNote>();
        // Notes read before a failure stay in the list; the failed one is destroyed on return.
        if (ReadRecordOfTag(file, note.get()) != 0) {
            file->SetError();
            return 0;
        }
        notes_.push_back(std::move(note));
    }
    return 0;
}
