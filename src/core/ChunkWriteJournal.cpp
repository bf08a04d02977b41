/*
 * Keeps two lists for a write: entries that restore old values, and actions held back until the
 * write has succeeded. Code holding only the file context finds its journal through a per-thread
 * stack of ties. Commit drops the first list and runs the second; Undo does the reverse.
 */
#include "core/ChunkWriteJournal.h"

#include <utility>

#include "core/Chunk.h"

namespace {

thread_local std::vector<std::pair<const CChunkFile*, CChunkWriteJournal*>> tied;

} // namespace

CChunkWriteJournal* CChunkWriteJournal::Of(const CChunkFile* file)
{
    // Searched from the back, so the innermost scope wins when a file is tied twice.
    for (auto entry = tied.rbegin(); entry != tied.rend(); ++entry)
        if (entry->first == file)
            return entry->second;
    return nullptr;
}

CChunkWriteJournal::Scope::Scope(const CChunkFile* file, CChunkWriteJournal* journal)
{
    tied.emplace_back(file, journal);
}

CChunkWriteJournal::Scope::~Scope()
{
    // Pops the last tie unchecked, so scopes must end in reverse order, on the thread that made
    // them.
    tied.pop_back();
}

void CChunkWriteJournal::Record(CChunk* chunk)
{
    Entry entry;
    entry.chunk = chunk;
    entry.offset = chunk->GetStreamOffset();
    entry.length = chunk->GetLength();
    entry.modified = chunk->IsModified();
    entries_.push_back(std::move(entry));
}

void CChunkWriteJournal::RecordInt(int* slot)
{
    Entry entry;
    entry.slot = slot;
    entry.offset = *slot;
    entries_.push_back(std::move(entry));
}

void CChunkWriteJournal::OnUndo(std::function<void()> undo)
{
    Entry entry;
    entry.undo = std::move(undo);
    entries_.push_back(std::move(entry));
}

void CChunkWriteJournal::OnCommit(std::function<void()> commit)
{
    commits_.push_back(std::move(commit));
}

void CChunkWriteJournal::Adopt(CChunkWriteJournal&& other)
{
    for (Entry& entry : other.entries_)
        entries_.push_back(std::move(entry));
    for (std::function<void()>& commit : other.commits_)
        commits_.push_back(std::move(commit));
    // Moved-from entries still hold their raw pointers; without this, undoing `other` would
    // restore them again.
    other.entries_.clear();
    other.commits_.clear();
}

void CChunkWriteJournal::Commit()
{
    entries_.clear();
    std::vector<std::function<void()>> commits;
    // Swapped out first, so an action that calls OnCommit does not grow the list being walked.
    commits.swap(commits_);
    for (std::function<void()>& commit : commits)
        commit();
}

void CChunkWriteJournal::Undo()
{
    commits_.clear();
    // If an offset is recorded at 100, then again at 200, going backwards sets 200, then 100.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (entry->chunk) {
            entry->chunk->SetStreamOffset(entry->offset);
            entry->chunk->SetLength(entry->length);
            entry->chunk->SetModified(entry->modified);
        } else if (entry->slot) {
            *entry->slot = entry->offset;
        } else if (entry->undo) {
            entry->undo();
        }
    }
    entries_.clear();
}
