// The write side of the file system as the system's savers use it: creating, writing, flushing to disk,
// renaming and removing files, and the one way a file replaces another (written completely beside it,
// flushed, renamed over it, the folder flushed). Every such call goes through here, so a test can count
// them, log them, and make call N fail (EIO) or end the process before it or halfway through a write.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

// A file opened for writing (O_WRONLY, or O_RDWR with `readToo`), created when missing; -1 on failure.
int OpenForWriting(const std::string& path, bool truncate, bool readToo = false);
// Writes all n bytes at `at` (pwrite until done); false on a failed or empty write.
bool WriteAt(int fd, const void* bytes, size_t n, long long at);
// Copies `length` bytes from `from` in `in` to `to` in `out` (inside the kernel where it can); false when
// they could not all be copied.
bool CopyAt(int in, long long from, int out, long long to, long long length);
// Reads all n bytes at `at` (pread until done; a read, not counted); false when the file ends first.
bool ReadAt(int fd, void* bytes, size_t n, long long at);
// fsync: the file's bytes are on the disk.
bool Sync(int fd);
bool Close(int fd);
// Flushes the folder, so that names created, renamed or removed in it are on the disk.
bool SyncFolder(const std::string& folder);
// Flushes a closed file (open, fsync, close).
bool SyncFile(const std::string& path);
bool Rename(const std::string& from, const std::string& to);
// Removes a file or an empty folder; true also when there was nothing to remove.
bool Remove(const std::string& path);
bool MakeFolder(const std::string& path);
// A stdio stream for writing ("w", "wb", "wb+", "a", ...) whose transfers go through this seam; the caller
// closes it with fclose. Null when it cannot be opened.
std::FILE* OpenStream(const std::string& path, const char* mode);
// Flushes a stream's buffer and its file to the disk; false on failure.
bool SyncStream(std::FILE* stream);

// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path);

// Puts the complete file `temporary` in place of `path`: flushes it to the disk, renames it over `path` and
// flushes the folder. On failure `temporary` is removed and `path` stays as it was.
bool PutInPlace(const std::string& temporary, const std::string& path);
// Writes `path` through a temporary file beside it (`temporary`, or path + ".new"): `write` fills the
// temporary file completely by any means and says whether it did; then PutInPlace. False (the old file
// kept, the temporary removed) when either fails.
bool ReplaceFile(const std::string& path, const std::function<bool(const std::string& temporary)>& write,
                 const std::string& temporary = {});
// ReplaceFile with these bytes.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// For tests of interrupted saves. Calls are counted from 1 after ResetCalls.
enum class Fault {
    None,
    Fail,          // call N fails with EIO (a write writes nothing)
    Exit,          // the process ends (_exit) just before call N
    HalfWriteExit, // call N, a write, writes half its bytes, then the process ends; other calls end as Exit
};
void ResetCalls();
long long CallCount();
void SetFault(Fault fault, long long call);
// The fault hits the first call whose log line (see LogCalls) is `call`, once.
void SetFaultOn(Fault fault, const std::string& call);
// Appends one line per call ("open PATH", "write PATH", "fsync PATH", "close PATH", "rename FROM TO",
// "remove PATH", "mkdir PATH", "fsyncdir PATH") to `log` while it is set; null stops.
void LogCalls(std::vector<std::string>* log);

} // namespace platform::files
