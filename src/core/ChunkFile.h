// The context of one chunk file being written or read: the stdio file, the running byte
// position, typed primitives that count the bytes they move, the settings by which the
// opener tells readers and writers deep in the tree how to treat the file, and the bounds
// (file size, enclosing records) against which every size read from the file is checked.
// Made on the stack by whoever opens the file; it does not own a caller's file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Chunk.h"

class CSmsFile;

struct StdioFileCloser {
    void operator()(std::FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using UniqueStdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

class CChunkFile {
public:
    // Uses `file` (not owned; null: every primitive does nothing) from byte `offset` on.
    CChunkFile(std::FILE* file, int offset);
    ~CChunkFile();
    CChunkFile(const CChunkFile&) = delete;
    CChunkFile& operator=(const CChunkFile&) = delete;

    // Opens `path` with the fopen `mode` in a context that owns the file and closes it
    // when destroyed; null when the file cannot be opened.
    static std::unique_ptr<CChunkFile> OpenFile(const std::string& path, const char* mode);
    // Closes an owned file: 0, or 1 when closing failed or a transfer was flagged.
    int Close();

    // Writes a new file at `path` through `write` (true when it wrote everything): first under the
    // name "<path>.new" beside it, which then replaces `path`, so a failed write leaves an old file as
    // it was and no partial file.
    enum class NewFile { Written, CannotOpen, WriteFailed };
    static NewFile WriteNewFile(const std::string& path, const std::function<bool(CChunkFile& file)>& write);

    std::FILE* GetFile() const { return file_; }
    int IsOpen() const { return file_ != nullptr; }
    int GetPosition() const { return position_; }
    // Position = offset, and an absolute seek when there is a file; 0 or the seek's failure.
    int Seek(int offset);

    // From here on the file moves through a window of `bytes` of memory: reads and writes are copies,
    // seeks cost nothing, and written bytes reach the file when the window moves on, at Flush, Close
    // and destruction (which also leaves the file at the context's position). Meanwhile the file must
    // not be used directly. For trees of many small records.
    void UseWindow(int bytes);
    // Hands the window's written bytes to the file: 0, or 1 (and the error flag) when it refused them.
    int Flush();

    // Typed primitives: one fread/fwrite each; return the bytes actually moved, which the
    // position advances by. A short write sets the error flag; a short read does not.
    int ReadByte(void* value);
    int ReadInt(int* value);
    int ReadFloat(float* value);
    int ReadValue32(void* value);
    int ReadDouble(double* value);
    int ReadBuffer(void* buffer, int n);
    int ReadBytes(void* buffer, int n);
    int ReadShorts(short* values, int n);
    int ReadInts(int* values, int n);
    int ReadFloats(float* values, int n);
    int ReadDoubles(double* values, int n);
    int ReadRecords16(void* records, int n);
    int WriteInt(const int* value);
    int WriteFloat(const float* value);
    int WriteValue32(const void* value);
    int WriteDouble(const double* value);
    int WriteBuffer(const void* buffer, int n);
    int WriteShorts(const short* values, int n);
    int WriteInts(const int* values, int n);
    int WriteFloats(const float* values, int n);
    int WriteDoubles(const double* values, int n);
    int WriteRecords16(const void* records, int n);

    // int32 length, then the characters without terminator; null is written as length 0.
    int WriteString(const char* text);
    int WriteString(const std::string& text) { return WriteString(text.c_str()); }
    // Length below 1 gives no string; a length beyond the bytes left gives no string
    // and sets the error flag. Returns the bytes read.
    int ReadString(std::optional<std::string>* out);
    // As above, with no string read as "".
    int ReadString(std::string* out);

    // Positions the file after the next record; 0, or kChunkBadRecord.
    int SkipChunk();
    // Copies the next record of `source` byte for byte; 0, kChunkBadRecord for a record
    // that does not fit its file, or kChunkWriteFailed.
    int CopyChunk(CChunkFile* source);

    // Bytes between the position and the end of the innermost record being read that
    // holds the position (the file's end when none does); never negative.
    int GetBytesLeft() const;
    // True when `count` elements of `elementSize` bytes fit the bytes left; else sets the
    // error flag. Readers call it before allocating for a count or length read from the file.
    bool CheckSize(long long count, long long elementSize);
    // Records being read, plus the enclosing ones of the files a folder-mode read came from.
    int GetDepth() const { return depthBase_ + static_cast<int>(records_.size()); }
    // Counts the records open in `outer` (the file of the array whose child files this
    // context reads) as enclosing this file's records.
    void InheritDepth(const CChunkFile& outer) { depthBase_ = outer.GetDepth() + 1; }
    // Sticky flag of a failed size check, a bad record or a short write.
    int HasError() const { return error_; }
    void SetError() { error_ = 1; }
    // The first file of a folder-mode tree that a read found missing or damaged (empty while none
    // was), so that the opener's message can name it. Later notes are ignored.
    void NoteDamagedFile(const std::string& path, bool missing);
    const std::string& GetDamagedFile() const { return damagedFile_; }
    bool IsDamagedFileMissing() const { return damagedFileMissing_; }
    // Takes over the note of the context that read a child file.
    void TakeDamageNote(const CChunkFile& child) { NoteDamagedFile(child.damagedFile_, child.damagedFileMissing_); }

    // Marks [start, start + length) as the record being read for the scope's life, so that
    // GetBytesLeft stops at its end. CChunk::Read opens one; readers that override Read
    // open one after ReadHeader.
    class RecordScope {
    public:
        RecordScope(CChunkFile& file, int start, int length);
        ~RecordScope();
        RecordScope(const RecordScope&) = delete;
        RecordScope& operator=(const RecordScope&) = delete;

    private:
        CChunkFile& file_;
    };

    // Settings (see who sets them with each reader and writer).
    int readFrames = 1;                  // regions read their frames at once
    int diskCache = 0;                   // frames stay in the open file
    uint32_t componentMask = 0x0FFFFFFF; // frame components written
    int oldFormat = 0;                   // 1 while reading a "FORM" container
    int containerTag = ChunkTag("SMS2"); // container being read ("FORM" recorded as "SMS ")
    int legacyLayout = 0;                // database saved in the earlier layout
    int trackCounter = 0;                // number of the next track written
    CSmsFile* ownerFile = nullptr;       // SMS file being read or written

private:
    int Read(void* buffer, int elementSize, int count);
    int Write(const void* buffer, int elementSize, int count);
    size_t ReadThroughWindow(char* buffer, size_t n);
    size_t WriteThroughWindow(const char* buffer, size_t n);

    int position_;
    std::FILE* file_;
    UniqueStdioFile owned_;
    long long fileSize_; // grows with writes past the end
    int error_ = 0;
    std::string damagedFile_;
    bool damagedFileMissing_ = false;
    int depthBase_ = 0;
    std::vector<std::pair<long long, long long>> records_; // [start, end) of the records being read
    std::unique_ptr<char[]> window_;                       // null: every primitive goes to the file
    size_t windowCapacity_ = 0;
    long long windowStart_ = 0; // file offset of the window's first byte
    size_t windowFill_ = 0;     // bytes from the start that hold the file's content, or bytes to write
    bool windowDirty_ = false;  // the window holds bytes not yet in the file
};
