// One save of a tree of chunk files (a folder-mode array and every file below it), all or nothing. While
// the tree is written nothing of it changes on disk: a file that keeps its layout gets a patch (its changed
// bytes, with the bytes they replace), any other file is written completely beside it ("<file>.new") and
// flushed, and removals wait. Then one journal file ("<root folder>.journal", beside the root's ".dat")
// names all of it and is flushed; complete with its checksum, it is the save's commit mark. Then the files
// are patched, renamed and removed, flushed, and the journal is removed.
//
// An open or a save that finds a journal finishes it (Recover): a complete one is carried out, where every
// file it touches still holds its old or its new bytes (a file neither old nor new is not the journal's:
// the tree is then refused, naming it); an incomplete one is dropped, as the save it began had not touched
// the tree.
//
// Made on the stack by the save of the tree's top array, it is the current journal of its thread for its
// life; the saves of the arrays below join it. The in-memory changes of the writes (CChunkWriteJournal)
// are kept until the end and undone when nothing was saved.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/ChunkWriteJournal.h"

class CChunk;

class CChunkSaveJournal {
public:
    // Bytes of a file changed in place: `bytes` at `at`, where the file held `old`.
    struct Change {
        long long at = 0;
        std::string old;
        std::string bytes;
    };

    // The journal file of the tree that `chunk` belongs to: its root's folder + ".journal".
    static std::string PathFor(const CChunk* chunk);
    // The journal of the save running on this thread, or null.
    static CChunkSaveJournal* Current();
    // Finishes or drops the journal an interrupted save left at `path` (see above). 0 when none is left, or
    // 1 when a complete one cannot be finished: `failedFile` then names the file that stops it (the journal
    // itself when it is not one this system writes) and the journal stays.
    static int Recover(const std::string& path, std::string* failedFile = nullptr);
    // A journal's checksum (also of staged files).
    static unsigned long long Hash(const char* bytes, size_t n, unsigned long long seed = 0);

    explicit CChunkSaveJournal(std::string path);
    // Abandons a save neither committed nor abandoned.
    ~CChunkSaveJournal();
    CChunkSaveJournal(const CChunkSaveJournal&) = delete;
    CChunkSaveJournal& operator=(const CChunkSaveJournal&) = delete;

    // Writes "<path>.new" completely through `write` (which fills the file it is given and says whether it
    // did) and flushes it; the rename waits for the commit. False (nothing kept) on failure, after which the
    // save commits nothing. The same holds for StagePatch and StageRemove.
    bool StageNewFile(const std::string& path, const std::function<bool(const std::string& staged)>& write);
    bool StageNewFile(const std::string& path, const std::string& bytes);
    // The changes go into `path` (now `size` bytes long) at the commit. False for a file outside the tree.
    bool StagePatch(const std::string& path, long long size, std::vector<Change> changes);
    // Removes a file (or a folder with everything in it) at the commit.
    bool StageRemove(const std::string& path, bool folderTree = false);
    // A file or folder the save removes (a file written after it is new).
    bool RemovesPath(const std::string& path) const;
    // The in-memory changes of the save, committed or undone with it.
    CChunkWriteJournal& Memory() { return memory_; }

    // Result of Commit.
    enum Outcome {
        kSaved = 0,
        kNotSaved = 1,         // nothing on disk changed; the in-memory changes are undone
        kSavedNotFinished = 2, // committed, but a file could not be updated: the next save or open finishes it
    };
    Outcome Commit();
    // Drops the staged files; the in-memory changes are undone.
    void Abandon();

    // One step of the journal, in the order of the save.
    enum Kind : int { kPatch = 1, kNewFile = 2, kRemoveFile = 3, kRemoveTree = 4 };
    struct Entry {
        Kind kind = kPatch;
        std::string path;            // relative to the journal's folder
        long long size = 0;          // a patched file's size; a new file's size
        unsigned long long hash = 0; // a new file's checksum
        std::vector<Change> changes; // a patch's changes
    };

private:
    std::string path_;
    std::string folder_;
    std::string tree_; // the root's folder name, relative to the journal's folder
    std::vector<Entry> entries_;
    std::set<std::string> stagedFolders_;
    std::set<std::string> removed_;
    CChunkWriteJournal memory_;
    bool broken_ = false;
    bool finished_ = false;
    CChunkSaveJournal* outer_ = nullptr;

    bool Relative(const std::string& path, std::string* relative) const;
    void DropStaged();
    void EndScope();
};
