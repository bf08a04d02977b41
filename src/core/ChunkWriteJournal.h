// The in-memory changes a write into a replacement file makes (stream offsets, lengths and modified
// flags of the records written, placeholders swapped in for written children), kept so that they can be
// undone when the new file does not replace the old one, and the changes that wait until it has.
// Made on the stack by whoever writes the replacement file, and tied to its file context for a scope;
// every chunk it names outlives it.
#pragma once

#include <functional>
#include <vector>

class CChunk;
class CChunkFile;

class CChunkWriteJournal {
public:
    // The journal tied to the file context on this thread, or null (a write that replaces nothing).
    static CChunkWriteJournal* Of(const CChunkFile* file);

    // Ties a journal to a file context for the scope's life (scopes nest, one per file being written).
    class Scope {
    public:
        Scope(const CChunkFile* file, CChunkWriteJournal* journal);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Keeps the chunk's stream offset, length and modified flag as they are before the write changes them.
    void Record(CChunk* chunk);
    // Keeps the value of an offset a writer changes.
    void RecordInt(int* slot);
    void OnUndo(std::function<void()> undo);
    void OnCommit(std::function<void()> commit);

    // Takes over everything `other` recorded, after what this one holds (`other` is left empty).
    void Adopt(CChunkWriteJournal&& other);

    // The new file replaced the old one: the commit actions run in order, the undo list is dropped.
    void Commit();
    // The new file was discarded: everything recorded is restored, latest first.
    void Undo();

private:
    struct Entry {
        CChunk* chunk = nullptr;
        int* slot = nullptr;
        int offset = 0;
        int length = 0;
        int modified = 0;
        std::function<void()> undo;
    };
    std::vector<Entry> entries_;
    std::vector<std::function<void()>> commits_;
};
