/*
 * Moves bytes between memory and a chunk file while keeping a position of its own, so that code
 * reading and writing records need not deal with stdio. The typed primitives all end in Read or
 * Write, and Write picks one of three routes: the plan, the memory window or the stream. Failures
 * collect in a sticky error flag that Close turns into its result, so a caller can write a whole
 * tree and check once at the end. Sizes taken from a file are held against its size and the stack
 * of open records before memory is allocated for them.
 */
#include "core/ChunkFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#ifdef __linux__
#include <unistd.h>
#endif

#include "core/ChunkHeader.h"
#include "core/SkipChunk.h"
#include "platform/FileWrites.h"

// Values are stored as the machine holds them; the stored formats are little-endian.
static_assert(std::endian::native == std::endian::little, "chunk files need a little-endian machine");

namespace {

// With this size GetBytesLeft yields INT_MAX, unless an open record gives a nearer end.
constexpr long long kUnknownSize = LLONG_MAX;

long long sizeOf(std::FILE* file)
{
    // Measuring leaves the stream at its end; the constructor seeks back to its offset afterwards.
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return kUnknownSize;
    const long size = std::ftell(file);
    // Positions are 32-bit: bytes past 2 GiB are out of reach.
    return size < 0 ? kUnknownSize : std::min<long long>(size, INT_MAX);
}

// Copies up to `length` bytes from offset `from` of `in` to offset `to` of `out` inside the kernel where
// the system can, without moving the descriptors' offsets; the bytes copied (0: the caller copies them).
int copyInKernel(std::FILE* in, long long from, std::FILE* out, long long to, int length)
{
#ifdef __linux__
    off_t inAt = from, outAt = to;
    int copied = 0;
    // One call may copy fewer bytes than asked, so the loop goes on from the advanced offsets.
    while (copied < length) {
        const ssize_t n =
            copy_file_range(fileno(in), &inAt, fileno(out), &outAt, static_cast<size_t>(length - copied), 0);
        if (n <= 0) // the end of the source, or files the kernel does not copy between (EXDEV, ENOSYS, ...)
            break;
        copied += static_cast<int>(n);
    }
    return copied;
#else
    (void)in, (void)from, (void)out, (void)to, (void)length;
    return 0;
#endif
}

} // namespace

CChunkFile::CChunkFile(std::FILE* file, int offset) : position_(offset), file_(file), fileSize_(sizeOf(file))
{
    if (file_)
        std::fseek(file_, offset, SEEK_SET);
}

CChunkFile::~CChunkFile()
{
    // owned_ closes the file only after this body has run, so the window's bytes still reach an
    // open stream. After Close on an owned file, file_ is null and nothing remains to be done.
    if (window_ && file_) {
        Flush();
        std::fseek(file_, position_, SEEK_SET);
    }
}

std::unique_ptr<CChunkFile> CChunkFile::OpenFile(const std::string& path, const char* mode)
{
    const bool writes = mode && (mode[0] == 'w' || mode[0] == 'a');
    // Only modes starting with 'w' or 'a' take the platform's route; "rb" and also "r+b" go to
    // fopen.
    UniqueStdioFile file(writes ? platform::files::OpenStream(path, mode) : std::fopen(path.c_str(), mode));
    if (!file)
        return nullptr;
    auto context = std::make_unique<CChunkFile>(file.get(), 0);
    // The context was built on a borrowed pointer; until this move the local handle would close
    // the file if construction threw.
    context->owned_ = std::move(file);
    return context;
}

std::unique_ptr<CChunkFile> CChunkFile::OpenPlan()
{
    auto context = std::make_unique<CChunkFile>(nullptr, 0);
    context->plan_ = std::make_unique<CChunkWritePlan>();
    // Without a file the constructor left the size unknown. A plan starts empty, and its size
    // grows with each write or copy.
    context->fileSize_ = 0;
    return context;
}

CChunkFile::NewFile CChunkFile::WriteNewFile(const std::string& path,
                                             const std::function<bool(CChunkFile& file)>& write)
{
    bool opened = false;
    const bool written = platform::files::ReplaceFile(path, [&](const std::string& fresh) {
        std::unique_ptr<CChunkFile> file = OpenFile(fresh, "wb");
        if (!file)
            return false;
        // ReplaceFile reports a single bool, so this flag is what separates CannotOpen from
        // WriteFailed.
        opened = true;
        const bool complete = write(*file) && !file->HasError();
        // Close comes first in the expression so that it runs even after a failed write; an error
        // that shows only when buffers are emptied also makes the result false.
        return file->Close() == 0 && complete;
    });
    if (written)
        return NewFile::Written;
    return opened ? NewFile::WriteFailed : NewFile::CannotOpen;
}

int CChunkFile::Close()
{
    if (window_ && file_)
        Flush();
    // Taken after the flush, which may itself set the flag.
    int result = error_;
    if (owned_) {
        // A buffer that a seek failed to hand over is lost without a failed write: the stream's error
        // flag tells.
        if (std::ferror(owned_.get()))
            result = 1;
        // release() gives up ownership before fclose, so the deleter cannot close the stream a
        // second time. A borrowed file stays open.
        if (std::fclose(owned_.release()) != 0)
            result = 1;
        file_ = nullptr;
    }
    return result ? 1 : 0;
}

int CChunkFile::Seek(int offset)
{
    // The position moves even without a file, since a plan places its writes by it.
    position_ = offset;
    if (!file_)
        return 0;
    // No file access here: the next transfer that misses the window does the real seek.
    if (window_)
        return offset < 0 ? 1 : 0;
    return std::fseek(file_, offset, SEEK_SET) == 0 ? 0 : 1;
}

void CChunkFile::UseWindow(int bytes)
{
    if (!file_ || window_ || bytes <= 0)
        return;
    window_.reset(new char[static_cast<size_t>(bytes)]);
    windowCapacity_ = static_cast<size_t>(bytes);
    // The window starts empty at the current position, so the first read has to load it.
    windowStart_ = position_;
    windowFill_ = 0;
}

int CChunkFile::Flush()
{
    if (!windowDirty_)
        return 0;
    // Cleared before the attempt, so a refused block is not tried again by Close or the
    // destructor; error_ keeps the failure.
    windowDirty_ = false;
    // The seek is also what stdio requires between reading and writing on one stream.
    if (std::fseek(file_, windowStart_, SEEK_SET) != 0 ||
        std::fwrite(window_.get(), 1, windowFill_, file_) != windowFill_) {
        windowFill_ = 0;
        error_ = 1;
        return 1;
    }
    return 0;
}

size_t CChunkFile::ReadThroughWindow(char* buffer, size_t n)
{
    const long long at = position_;
    if (at < windowStart_ || at + static_cast<long long>(n) > windowStart_ + static_cast<long long>(windowFill_)) {
        // Pending bytes must reach the file before the window is reloaded or the file is read
        // directly, or the read would see old content.
        Flush();
        if (at < 0 || std::fseek(file_, at, SEEK_SET) != 0)
            return 0;
        if (n >= windowCapacity_ / 2) {
            // Large blocks go straight to the caller; the window still mirrors its part of the file.
            const size_t got = std::fread(buffer, 1, n, file_);
            position_ += static_cast<int>(got);
            return got;
        }
        windowStart_ = at;
        windowFill_ = std::fread(window_.get(), 1, windowCapacity_, file_);
    }
    const size_t offset = static_cast<size_t>(at - windowStart_);
    // Near the end of the file the window fills only partly: a read of 10 bytes at 95 in a 98-byte
    // file loads 3 and returns 3.
    const size_t got = std::min(n, windowFill_ - std::min(offset, windowFill_));
    std::memcpy(buffer, window_.get() + offset, got);
    position_ += static_cast<int>(got);
    return got;
}

size_t CChunkFile::WriteThroughWindow(const char* buffer, size_t n)
{
    // With capacity 100, start 0 and 90 bytes held, a 20-byte write at 90 would end at 110, so the
    // window is flushed and restarts at 90. A write beyond the held bytes restarts it too, because
    // the gap between was never loaded.
    const long long at = position_;
    // Bytes join the window when they continue or overwrite what it holds and fit its capacity.
    if (at < windowStart_ || at > windowStart_ + static_cast<long long>(windowFill_) ||
        at + static_cast<long long>(n) > windowStart_ + static_cast<long long>(windowCapacity_)) {
        Flush();
        if (at < 0)
            return 0;
        if (n >= windowCapacity_ / 2) {
            windowFill_ = 0; // the window may mirror bytes this write replaces
            if (std::fseek(file_, at, SEEK_SET) != 0)
                return 0;
            return std::fwrite(buffer, 1, n, file_);
        }
        windowStart_ = at;
        windowFill_ = 0;
    }
    const size_t offset = static_cast<size_t>(at - windowStart_);
    std::memcpy(window_.get() + offset, buffer, n);
    // Overwriting earlier bytes must not shorten the content: 8 bytes rewritten at the start of 90
    // leave 90.
    windowFill_ = std::max(windowFill_, offset + n);
    windowDirty_ = true;
    return n;
}

int CChunkFile::Read(void* buffer, int elementSize, int count)
{
    // A plan can only be written; reading from it counts as an error.
    if (plan_)
        error_ = 1;
    if (!file_ || count <= 0)
        return 0;
    const size_t wanted = static_cast<size_t>(elementSize) * static_cast<size_t>(count);
    // ReadThroughWindow advances position_ itself, whereas WriteThroughWindow leaves that to
    // Write.
    if (window_)
        return static_cast<int>(ReadThroughWindow(static_cast<char*>(buffer), wanted));
    const size_t bytes = std::fread(buffer, 1, wanted, file_);
    position_ += static_cast<int>(bytes);
    return static_cast<int>(bytes);
}

int CChunkFile::Write(const void* buffer, int elementSize, int count)
{
    if ((!file_ && !plan_) || count <= 0)
        return 0;
    const size_t wanted = static_cast<size_t>(elementSize) * static_cast<size_t>(count);
    // The plan accepts a block whole or not at all; the other routes may report a short count.
    const size_t bytes = plan_     ? (plan_->Write(position_, static_cast<const char*>(buffer), wanted) ? wanted : 0)
                         : window_ ? WriteThroughWindow(static_cast<const char*>(buffer), wanted)
                                   : std::fwrite(buffer, 1, wanted, file_);
    if (bytes != wanted)
        error_ = 1;
    position_ += static_cast<int>(bytes);
    if (fileSize_ != kUnknownSize)
        fileSize_ = std::max<long long>(fileSize_, position_);
    return static_cast<int>(bytes);
}

// clang-format off
int CChunkFile::ReadByte(void* value) { return Read(value, 1, 1); }
int CChunkFile::ReadInt(int* value) { return Read(value, 4, 1); }
int CChunkFile::ReadFloat(float* value) { return Read(value, 4, 1); }
int CChunkFile::ReadValue32(void* value) { return Read(value, 4, 1); }
int CChunkFile::ReadDouble(double* value) { return Read(value, 8, 1); }
int CChunkFile::ReadBuffer(void* buffer, int n) { return Read(buffer, 1, n); }
int CChunkFile::ReadBytes(void* buffer, int n) { return Read(buffer, 1, n); }
// Results count bytes, not elements: a full read of 3 shorts returns 6.
int CChunkFile::ReadShorts(short* values, int n) { return Read(values, 2, n); }
int CChunkFile::ReadInts(int* values, int n) { return Read(values, 4, n); }
int CChunkFile::ReadFloats(float* values, int n) { return Read(values, 4, n); }
int CChunkFile::ReadDoubles(double* values, int n) { return Read(values, 8, n); }
int CChunkFile::ReadRecords16(void* records, int n) { return Read(records, 16, n); }
int CChunkFile::WriteInt(const int* value) { return Write(value, 4, 1); }
int CChunkFile::WriteFloat(const float* value) { return Write(value, 4, 1); }
int CChunkFile::WriteValue32(const void* value) { return Write(value, 4, 1); }
int CChunkFile::WriteDouble(const double* value) { return Write(value, 8, 1); }
int CChunkFile::WriteBuffer(const void* buffer, int n) { return Write(buffer, 1, n); }
int CChunkFile::WriteShorts(const short* values, int n) { return Write(values, 2, n); }
int CChunkFile::WriteInts(const int* values, int n) { return Write(values, 4, n); }
int CChunkFile::WriteFloats(const float* values, int n) { return Write(values, 4, n); }
int CChunkFile::WriteDoubles(const double* values, int n) { return Write(values, 8, n); }
int CChunkFile::WriteRecords16(const void* records, int n) { return Write(records, 16, n); }
// clang-format on

int CChunkFile::WriteString(const char* text)
{
    // For null the length is 0, and Write returns before it touches the pointer. "abc" takes 7
    // bytes.
    const int length = text ? static_cast<int>(std::strlen(text)) : 0;
    int bytes = WriteInt(&length);
    bytes += WriteBuffer(text, length);
    return bytes;
}

int CChunkFile::ReadString(std::optional<std::string>* out)
{
    out->reset();
    int length = 0;
    int bytes = ReadInt(&length);
    // A rejected length leaves the position just after its 4 bytes; the characters are not
    // skipped.
    if (bytes < 4 || length < 1 || !CheckSize(length, 1))
        return bytes;
    std::string text(static_cast<size_t>(length), '\0');
    const int got = ReadBuffer(text.data(), length);
    bytes += got;
    text.resize(static_cast<size_t>(got));
    // A stored length of 5 holding "ab", a zero and two more bytes gives "ab", yet 9 bytes are
    // counted as read.
    text.resize(std::strlen(text.c_str())); // the stored text ends at its first zero byte
    *out = std::move(text);
    return bytes;
}

int CChunkFile::ReadString(std::string* out)
{
    std::optional<std::string> text;
    const int bytes = ReadString(&text);
    *out = text ? std::move(*text) : std::string();
    return bytes;
}

int CChunkFile::SkipChunk()
{
    CSkipChunk skip;
    return skip.Read(this);
}

int CChunkFile::CopyChunk(CChunkFile* source)
{
    if ((!file_ && !plan_) || !source || !source->IsOpen())
        return 0;
    const int start = source->GetPosition();
    CChunkHeader header;
    const int result = header.Read(source);
    // The header was read only for its length, which counts from the record's first byte, so
    // copying restarts there.
    source->Seek(start);
    if (result != 0)
        return result;
    // Checked before anything is copied: a record at 100 of length 50 in a 140-byte file is
    // refused. The sum is 64-bit so that a huge length cannot overflow.
    if (start + static_cast<long long>(header.GetLength()) > source->fileSize_) {
        source->SetError();
        return kChunkBadRecord;
    }
    int left = header.GetLength();
    if (plan_) {
        // The plan is given only offsets and a length; no bytes are read here, and both contexts
        // then step past the record.
        if (!plan_->Copy(position_, start, left)) {
            error_ = 1;
            return kChunkWriteFailed;
        }
        source->Seek(start + left);
        Seek(position_ + left);
        fileSize_ = std::max<long long>(fileSize_, position_);
        return 0;
    }
    // Plain files go from descriptor to descriptor inside the kernel (pending stdio output first); the
    // positions move on after the copied bytes and the seeks drop the streams' buffers. What is left, and
    // everything when a window stands in front of either file, goes through a buffer.
    if (!window_ && !source->window_ && left > 0 && std::fflush(file_) == 0 && std::fflush(source->file_) == 0) {
        const int copied = copyInKernel(source->file_, source->position_, file_, position_, left);
        // When the kernel copied nothing, both seeks return to where the files stood and the loop
        // below does all the work.
        source->Seek(source->position_ + copied);
        Seek(position_ + copied);
        if (fileSize_ != kUnknownSize)
            fileSize_ = std::max<long long>(fileSize_, position_);
        left -= copied;
    }
    char block[65536];
    while (left > 0) {
        // 200000 bytes go as three blocks of 65536 and a last one of 3392.
        const int n = std::min<int>(left, sizeof block);
        if (source->ReadBuffer(block, n) != n) {
            source->SetError();
            return kChunkBadRecord;
        }
        if (WriteBuffer(block, n) != n)
            return kChunkWriteFailed;
        left -= n;
    }
    return 0;
}

int CChunkFile::GetBytesLeft() const
{
    long long end = fileSize_;
    for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
        // The end is inclusive, so a record read to its last byte has 0 bytes left instead of
        // falling back to the enclosing one. In a 1000-byte file with [100, 200) open, position
        // 150 leaves 50, while position 500 leaves 500.
        if (record->first <= position_ && position_ <= record->second) {
            end = std::min(end, record->second);
            break;
        }
    }
    return static_cast<int>(std::clamp<long long>(end - position_, 0, INT_MAX));
}

bool CChunkFile::CheckSize(long long count, long long elementSize)
{
    // Dividing avoids overflow in count * elementSize. With 100 bytes left and 8-byte elements, 12
    // fit (100 / 12 = 8) and 13 do not (100 / 13 = 7).
    if (count >= 0 && elementSize >= 0 && (count == 0 || elementSize <= GetBytesLeft() / count))
        return true;
    error_ = 1;
    return false;
}

CChunkFile::RecordScope::RecordScope(CChunkFile& file, int start, int length) : file_(file)
{
    file_.records_.emplace_back(start, static_cast<long long>(start) + length);
}

CChunkFile::RecordScope::~RecordScope()
{
    // Removes the last entry, whichever it is, so scopes must end in the reverse order of their
    // creation.
    file_.records_.pop_back();
}

void CChunkFile::NoteDamagedFile(const std::string& path, bool missing)
{
    // Ignoring an empty path lets TakeDamageNote be called for a child that noted nothing.
    if (!damagedFile_.empty() || path.empty())
        return;
    damagedFile_ = path;
    damagedFileMissing_ = missing;
}
