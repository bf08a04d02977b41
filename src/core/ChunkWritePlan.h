// What a write into a replacement file would put there, kept without writing it: the bytes written
// (literal extents) and the records copied from the old file (ranges of it). Applied to the old file, it
// writes only the bytes that differ when every record stays where it was, and a whole new file otherwise.
// Made by the writer that replaces a file; a plan-mode CChunkFile fills it.
//
// Both go through the save's journal (CChunkSaveJournal): the changed bytes as a patch of the file, the
// whole new file staged beside it. The patch files ("<file>.patch") of earlier saves are still finished or
// dropped when a file is opened (RecoverPatch).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CChunkSaveJournal;

class CChunkWritePlan {
public:
    // Keeps `n` bytes written at `at`; false when they would leave a gap or overwrite copied bytes.
    bool Write(long long at, const char* bytes, size_t n);
    // Keeps `length` bytes of the old file from `sourceAt`, placed at `at` (the planned end); false for
    // another place.
    bool Copy(long long at, long long sourceAt, long long length);
    long long Size() const;
    // The written bytes, one range per extent.
    using Range = std::pair<long long, std::string>;
    std::vector<Range> WrittenRanges() const;
    // Bytes held in memory.
    size_t LiteralBytes() const { return literalBytes_; }

    enum class Applied { Unchanged, Patched, Rewritten, Failed };
    // Stages the planned file at `path`, whose old content `old` holds (open for reading; copies come from
    // it), in the save's journal. Patched: only the changed bytes are to be written in place; Rewritten: a
    // whole new file is staged to replace it; Unchanged: nothing is to be written; Failed: nothing staged.
    Applied Stage(const std::string& path, std::FILE* old, CChunkSaveJournal& save) const;

    // Writes `ranges` (offset and bytes) into the existing file at `path` through the journal of the save
    // running on this thread, or else through a journal of its own at `journal`. 0, or 1 when the file
    // stays as it was, 2 when the change is committed but not yet in the file (the next open or save of the
    // tree finishes it).
    static int PatchInPlace(const std::string& path, const std::vector<Range>& ranges, const std::string& journal);

    // The patch file that earlier saves left beside `path`.
    static std::string PatchPath(const std::string& path);
    // Finishes or drops such a patch file: one written completely into the file, or not at all (the file then
    // holds a whole state, perhaps one saved after the patch was made), is removed; one that the file holds
    // in part (a write cut short) is finished and removed; an incomplete one or one made for a file of
    // another size is removed. 0, or 1 when a patch cannot be finished (the file is not to be read).
    static int RecoverPatch(const std::string& path);
    // The bytes of such a patch file, for tests and fuzzing seeds.
    static std::string FormatLegacyPatch(long long targetSize, const std::vector<Range>& ranges);

private:
    struct Extent {
        long long at = 0;
        long long length = 0;
        long long source = -1; // old file offset of a copied range; -1 for written bytes
        std::string bytes;     // the written bytes
    };
    std::vector<Extent> extents_;
    size_t literalBytes_ = 0;

    bool KeepsEveryRecordInPlace(long long oldSize) const;
    Applied Rewrite(const std::string& path, std::FILE* old, CChunkSaveJournal& save) const;
};
