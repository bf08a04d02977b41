// What a write into a replacement file would put there, kept without writing it: the bytes written
// (literal extents) and the records copied from the old file (ranges of it). Applied to the old file, it
// writes only the bytes that differ when every record stays where it was, and a whole new file otherwise.
// Made by the writer that replaces a file; a plan-mode CChunkFile fills it.
//
// Bytes written in place go through a patch file ("<file>.patch") written completely first, then into
// the file, after which the patch file is removed; a save interrupted in between leaves a complete patch
// that RecoverPatch applies when the file is next opened (an incomplete one is dropped: the file was not
// yet touched).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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
    // Puts the planned file at `path`, whose old content `old` holds (open for reading; copies come from
    // it). Patched: only changed bytes were written in place; Rewritten: a whole new file replaced it;
    // Failed: the old file stays as it was (or, when writing in place failed after the patch file was
    // complete, is repaired by RecoverPatch on the next open).
    Applied Apply(const std::string& path, std::FILE* old) const;

    // The patch file of `path`.
    static std::string PatchPath(const std::string& path);
    // Writes `ranges` (offset and bytes) into the existing file at `path` through its patch file. 0, or 1
    // when the file stays as it was, 2 when it may be partly written (its patch file is then kept).
    static int PatchInPlace(const std::string& path, const std::vector<Range>& ranges);
    // Finishes a patch an interrupted save left beside `path`: a complete one is written into the file and
    // removed, an incomplete or foreign one removed. 0, or 1 when a complete patch cannot be applied (the
    // file may then be partly patched and is not to be read).
    static int RecoverPatch(const std::string& path);
    // For tests of an interrupted save: PatchInPlace stops once the patch file is complete (returns 2).
    static void StopAfterPatchFileForTesting(bool stop);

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
    Applied Rewrite(const std::string& path, std::FILE* old) const;
};
