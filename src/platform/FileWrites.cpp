/*
 * Performs file writes so that each counted operation first passes Count, which numbers it, logs
 * it and decides whether it goes ahead, fails or ends the process. Streams opened while watched
 * are built on a Cookie whose callbacks lead back to WriteAt and Close, so buffered output meets
 * the same check. PutInPlace, ReplaceFile and WriteWholeFile are composed from the counted calls.
 * Logging and fault settings are process-wide, and the containers among them are guarded by
 * logMutex.
 */
#include "platform/FileWrites.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

std::atomic<long long> calls{0};
std::atomic<int> faultKind{static_cast<int>(Fault::None)};
std::atomic<long long> faultCall{0};
std::atomic<bool> watched{false}; // a fault is set or calls are logged
// Guards callLog, openPaths, streamFds and faultLine. It is not recursive, so nothing that calls
// PathOf or Count may hold it.
std::mutex logMutex;
std::vector<std::string>* callLog = nullptr;
std::map<int, std::string> openPaths; // while watched, for the log
std::map<std::FILE*, int> streamFds;  // the descriptors behind the streams of this seam

std::string PathOf(int fd);

enum class Step { Go, Fail, HalfWrite };

std::string faultLine; // a call given by its log line instead of its number (under logMutex)

// Counts the call and logs it (`line` is made only while watched); ends the process or tells the caller to
// fail the call when it is the faulted one.
template <typename Line> Step Count(const Line& line, bool write = false)
{
    // fetch_add returns the old value, so the first call after ResetCalls is number 1. A faultCall
    // of 0 therefore matches no call, which SetFaultOn uses to select by line alone.
    const long long n = calls.fetch_add(1) + 1;
    if (!watched.load(std::memory_order_relaxed))
        return Step::Go;
    // The line is built before logMutex is taken because the callers' lambdas may run PathOf,
    // which locks it too.
    const std::string text = line();
    bool hit = n == faultCall.load();
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (callLog)
            callLog->push_back(text);
        if (!faultLine.empty() && text == faultLine) {
            hit = true;
            // Clearing the line makes the fault strike once; a later call with the same text goes
            // through.
            faultLine.clear();
        }
    }
    if (!hit)
        return Step::Go;
    switch (static_cast<Fault>(faultKind.load())) {
    case Fault::None:
        return Step::Go;
    case Fault::Fail:
        return Step::Fail;
    case Fault::Exit:
        ::_exit(0);
    case Fault::HalfWriteExit:
        // Only a call that passed write=true can be cut in half; for the others this fault ends
        // the process before they act.
        if (!write)
            ::_exit(0);
        return Step::HalfWrite;
    }
    return Step::Go;
}

std::string PathOf(int fd)
{
    std::lock_guard<std::mutex> lock(logMutex);
    const auto found = openPaths.find(fd);
    // A descriptor opened while nothing was watched has no entry and is logged by its number, as
    // in "write 7".
    return found == openPaths.end() ? std::to_string(fd) : found->second;
}

// The file's bytes and what it takes to read them back (its size) on the disk; its times may follow later.
bool FlushData(int fd)
{
#ifdef __linux__
    return ::fdatasync(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

bool Failed()
{
    // Sets errno as a real device error would, so callers that inspect it see an injected failure
    // in the same way.
    errno = EIO;
    return false;
}

// A stream over a descriptor whose transfers go through the seam.
struct Cookie {
    int fd = -1;
    // The stream keeps its own offset because pread and pwrite leave the descriptor's offset
    // alone.
    long long position = 0;
};

ssize_t CookieRead(void* cookie, char* buffer, size_t size)
{
    auto* c = static_cast<Cookie*>(cookie);
    const ssize_t got = ::pread(c->fd, buffer, size, static_cast<off_t>(c->position));
    if (got > 0)
        c->position += got;
    return got;
}

ssize_t CookieWrite(void* cookie, const char* buffer, size_t size)
{
    auto* c = static_cast<Cookie*>(cookie);
    // Each buffer that stdio hands over is one counted write, so the number of calls depends on
    // buffering, not on the caller's fwrite calls.
    if (!WriteAt(c->fd, buffer, size, c->position))
        return -1;
    c->position += static_cast<long long>(size);
    return static_cast<ssize_t>(size);
}

int CookieSeek(void* cookie, off64_t* offset, int whence)
{
    auto* c = static_cast<Cookie*>(cookie);
    long long base = 0;
    if (whence == SEEK_CUR)
        base = c->position;
    else if (whence == SEEK_END) {
        struct stat status;
        if (::fstat(c->fd, &status) != 0)
            return -1;
        // With 100 bytes in the file, an offset of -10 from the end gives position 90; a result
        // below 0 is refused and the position kept.
        base = status.st_size;
    }
    if (base + *offset < 0)
        return -1;
    c->position = base + *offset;
    *offset = c->position;
    return 0;
}

int CookieClose(void* cookie)
{
    auto* c = static_cast<Cookie*>(cookie);
    {
        std::lock_guard<std::mutex> lock(logMutex);
        // The entry is found by descriptor, as the callback is not given the stream. It must go
        // before the close, after which the system may hand the same number to another file.
        std::erase_if(streamFds, [c](const auto& entry) { return entry.second == c->fd; });
    }
    const bool closed = Close(c->fd);
    delete c;
    return closed ? 0 : -1;
}

} // namespace

int OpenForWriting(const std::string& path, bool truncate, bool readToo)
{
    // A faulted open returns before the file is touched, so an existing file is not truncated or a
    // missing one created.
    if (Count([&] { return "open " + path; }) != Step::Go) {
        Failed();
        return -1;
    }
    const int flags = (readToo ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0 && watched.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(logMutex);
        openPaths[fd] = path;
    }
    return fd;
}

bool WriteAt(int fd, const void* bytes, size_t n, long long at)
{
    const char* from = static_cast<const char*>(bytes);
    // One WriteAt counts as one call, however many pwrite calls it takes to place all the bytes.
    const Step step = Count([&] { return "write " + PathOf(fd); }, /*write=*/true);
    if (step == Step::Fail)
        return Failed();
    if (step == Step::HalfWrite) {
        // Rounds down: 7 bytes leave 3 in the file. Exit status 1 tells that even this half could
        // not be written, 0 that the process ended as planned.
        const size_t half = n / 2;
        if (half > 0 && ::pwrite(fd, from, half, static_cast<off_t>(at)) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    while (n > 0) {
        const ssize_t written = ::pwrite(fd, from, n, static_cast<off_t>(at));
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 is also a failure; going on would repeat the loop without progress.
        if (written <= 0)
            return false;
        from += written;
        n -= static_cast<size_t>(written);
        at += written;
    }
    return true;
}

bool ReadAt(int fd, void* bytes, size_t n, long long at)
{
    char* to = static_cast<char*>(bytes);
    while (n > 0) {
        const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        n -= static_cast<size_t>(got);
        at += got;
    }
    return true;
}

bool CopyAt(int in, long long from, int out, long long to, long long length)
{
    // Logged as a write but not marked as one for Count, so HalfWriteExit ends the process before
    // anything is copied.
    if (Count([&] { return "write " + PathOf(out); }) != Step::Go)
        return Failed();
#ifdef __linux__
    off_t inAt = static_cast<off_t>(from), outAt = static_cast<off_t>(to);
    while (length > 0) {
        const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, static_cast<size_t>(length), 0);
        // Stopping here is no failure: the loop below copies what remains. If the kernel copied 4
        // MB of 10, both offsets have advanced by 4 MB and length is 6 MB.
        if (n <= 0)
            break;
        length -= n;
    }
    from = inAt;
    to = outAt;
#endif
    // Holds at most 1 MiB, and is empty when the kernel has already copied everything.
    std::string block(static_cast<size_t>(std::min<long long>(length, 1 << 20)), '\0');
    while (length > 0) {
        const size_t n = static_cast<size_t>(std::min<long long>(length, static_cast<long long>(block.size())));
        if (!ReadAt(in, block.data(), n, from))
            return false;
        for (size_t put = 0; put < n;) {
            const ssize_t w = ::pwrite(out, block.data() + put, n - put, static_cast<off_t>(to + put));
            if (w <= 0)
                return false;
            put += static_cast<size_t>(w);
        }
        from += static_cast<long long>(n);
        to += static_cast<long long>(n);
        length -= static_cast<long long>(n);
    }
    return true;
}

bool Sync(int fd)
{
    if (Count([&] { return "fsync " + PathOf(fd); }) != Step::Go)
        return Failed();
    return FlushData(fd);
}

bool Close(int fd)
{
    if (fd < 0)
        return false;
    // The line is made before the entry is erased, since it needs the path. The entry goes before
    // the close, so that it cannot wipe out that of a new file given the same number.
    const Step step = Count([&] { return "close " + PathOf(fd); });
    if (watched.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(logMutex);
        openPaths.erase(fd);
    }
    const bool closed = ::close(fd) == 0;
    // The descriptor is really closed even when a failure is injected, so the caller must not
    // close it again.
    return step == Step::Go ? closed : Failed();
}

bool SyncFolder(const std::string& folder)
{
    if (Count([&] { return "fsyncdir " + folder; }) != Step::Go)
        return Failed();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool SyncFile(const std::string& path)
{
    // Counts as a single call with the same line as Sync; the open and close below are not
    // counted.
    if (Count([&] { return "fsync " + path; }) != Step::Go)
        return Failed();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = FlushData(fd);
    ::close(fd);
    return synced;
}

bool Rename(const std::string& from, const std::string& to)
{
    if (Count([&] { return "rename " + from + " " + to; }) != Step::Go)
        return Failed();
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool Remove(const std::string& path)
{
    struct stat status;
    // lstat looks at a link itself, so a dangling link is still removed. A missing path succeeds
    // without being counted or logged.
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT;
    if (Count([&] { return "remove " + path; }) != Step::Go)
        return Failed();
    return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

bool MakeFolder(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode);
    if (Count([&] { return "mkdir " + path; }) != Step::Go)
        return Failed();
    // Another process may create the path after the stat above; EEXIST then counts as success.
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::FILE* OpenStream(const std::string& path, const char* mode)
{
    const std::string_view m(mode ? mode : "");
    const bool append = m.find('a') != std::string_view::npos;
    const bool update = m.find('+') != std::string_view::npos;
    if (m.empty() || (m[0] != 'w' && m[0] != 'a'))
        return nullptr;
    // Unwatched, the stream is a plain fopen of which only the opening is counted. Set the log or
    // fault before opening a stream whose writes and close are to be seen.
    if (!watched.load(std::memory_order_relaxed)) {
        Count([&] { return "open " + path; });
        return std::fopen(path.c_str(), mode);
    }
    const int fd = OpenForWriting(path, /*truncate=*/!append, update);
    if (fd < 0)
        return nullptr;
    auto* cookie = new Cookie{fd, 0};
    // Appending is done by starting at the file's current end, which is why the stream itself can
    // be opened with a "w" mode below.
    if (append) {
        struct stat status;
        cookie->position = ::fstat(fd, &status) == 0 ? status.st_size : 0;
    }
    const cookie_io_functions_t functions{CookieRead, CookieWrite, CookieSeek, CookieClose};
    std::FILE* stream = ::fopencookie(cookie, update ? "w+" : "w", functions);
    if (!stream) {
        Close(fd);
        delete cookie;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(logMutex);
    streamFds[stream] = fd;
    return stream;
}

bool SyncStream(std::FILE* stream)
{
    // The stdio buffer must reach the file first, as fsync knows nothing of it; for a cookie
    // stream this may itself be a counted write.
    if (!stream || std::fflush(stream) != 0)
        return false;
    int fd = ::fileno(stream);
    // A cookie stream has no descriptor that fileno could report, so it is looked up in streamFds.
    if (fd < 0) {
        std::lock_guard<std::mutex> lock(logMutex);
        const auto found = streamFds.find(stream);
        fd = found == streamFds.end() ? -1 : found->second;
    }
    return fd >= 0 && Sync(fd);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "/a/b" gives "/a", while "/a" gives "/" rather than an empty name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool PutInPlace(const std::string& temporary, const std::string& path)
{
    // The data is flushed before the rename, so that after a crash the final name does not stand
    // for contents that never reached the disk.
    if (SyncFile(temporary) && Rename(temporary, path)) {
        SyncFolder(FolderOf(path)); // the rename is done; a failed flush of the folder does not undo it
        return true;
    }
    Remove(temporary);
    return false;
}

bool ReplaceFile(const std::string& path, const std::function<bool(const std::string& temporary)>& write,
                 const std::string& temporary)
{
    if (path.empty())
        return false;
    // Rename cannot cross file systems, so a caller's own temporary must lie on the same one as
    // path.
    const std::string fresh = temporary.empty() ? path + ".new" : temporary;
    // The callback must have closed the file, or at least flushed its buffers, because PutInPlace
    // reopens it by name to sync it.
    if (!write(fresh)) {
        Remove(fresh);
        return false;
    }
    return PutInPlace(fresh, path);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes)
{
    return ReplaceFile(path, [&](const std::string& temporary) {
        const int fd = OpenForWriting(temporary, /*truncate=*/true);
        if (fd < 0)
            return false;
        const bool written = bytes.empty() || WriteAt(fd, bytes.data(), bytes.size(), 0);
        // Close comes first so that the descriptor is released after a failed write too. Non-empty
        // bytes make six calls: open, write, close, fsync, rename, fsyncdir. Failing call 5 stops
        // the rename, and the temporary is removed as call 6.
        return Close(fd) && written;
    });
}

void ResetCalls()
{
    calls = 0;
}

long long CallCount()
{
    return calls.load();
}

void SetFault(Fault fault, long long call)
{
    faultKind = static_cast<int>(fault);
    faultCall = call;
    std::lock_guard<std::mutex> lock(logMutex);
    faultLine.clear();
    watched = fault != Fault::None || callLog != nullptr;
}

void SetFaultOn(Fault fault, const std::string& call)
{
    faultKind = static_cast<int>(fault);
    faultCall = 0;
    std::lock_guard<std::mutex> lock(logMutex);
    faultLine = call;
    watched = fault != Fault::None || callLog != nullptr;
}

void LogCalls(std::vector<std::string>* log)
{
    std::lock_guard<std::mutex> lock(logMutex);
    // The vector is not owned and must live until another log or null is set.
    callLog = log;
    watched = static_cast<Fault>(faultKind.load()) != Fault::None || callLog != nullptr;
}

} // namespace platform::files
