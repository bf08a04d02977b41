// An SMS file (".sms"), the "SMS2" chunk: the generics of one or more analysed sounds plus the
// header block, an index of every track and of every frame's file position and time that lets
// readers fetch frames directly and the disk-cache mode leave frames in the file until needed.
// The file object owns its generics; GetTrack(generic, track) is how most code reaches a track.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/Chunk.h"

class CChunkFile;
class CCodebook;
class CSmsGeneric;
class CSmsTrack;

// Names one generic for Save to write alone.
struct SelectorRecord {
    char tag[4] = {'G', 'E', 'N', ' '};
    int unused = 0;
    int32_t index = 0;
};

class CSmsFile : public CChunk {
public:
    static constexpr int kTag = ChunkTag("SMS2");
    // Results besides 0.
    static constexpr int kBadIndex = 1;
    static constexpr int kNullTrack = 1;  // SaveTrack
    static constexpr int kCannotOpen = 3; // the file cannot be opened, created or completely written
    static constexpr int kBadFile = 4;    // not an SMS file, or a record or count that does not fit
    static constexpr int kBadLayout = 5;  // a generic to write does not hold the tracks its layout names

    CSmsFile();
    ~CSmsFile() override;

    // The registered factory of "SMS2".
    static std::unique_ptr<CChunk> CreateObject();

    // Writes the whole file (one generic with a valid selector) to a new file that then replaces
    // `path`; with diskCache the frames become stubs of it and *file receives the open FILE*,
    // which the caller closes once the tracks are gone (without `file` the frames stay in memory).
    // Sinusoid frequencies are left out unless withFrequencies. option has no effect. 3 when the file
    // cannot be created or completely written, 5 when a generic to write has the wrong track count.
    int Save(const char* path, int diskCache, std::FILE** file, int option, const SelectorRecord* selector,
             int withFrequencies, unsigned componentMask);
    // Reads a file and appends its generics. With diskCache the frames stay in the file, *file
    // receives it and the caller keeps it open as long as the tracks live (without `file` the frames
    // are read into memory). 3 when the file cannot be
    // opened; 4 when it is not an SMS file or is damaged, the object then unchanged.
    int Load(const char* path, int diskCache, std::FILE** file);
    // Writes one track (borrowed) as a file of one generic with layout code 1. 1 for a null track,
    // else Save's result.
    int SaveTrack(const char* path, CSmsTrack* track, unsigned componentMask, int diskCache, std::FILE** file);

    // Keeps the object's own tag whatever record it reads.
    int Read(CChunkFile* file) override;
    int WriteBody(CChunkFile* file) override;
    // "SMS2", "SMS " and "FORM" records; any other tag is reported and fails the read.
    int ReadBody(CChunkFile* file) override;

    // -1 = the last generic (and its last track); null when missing.
    CSmsTrack* GetTrack(int genericIndex, int trackIndex) const;
    CSmsGeneric* GetGeneric(int index) const;
    CSmsGeneric* GetLastGeneric() const { return GetGeneric(-1); }
    int GetGenericCount() const { return static_cast<int>(generics_.size()); }
    // A new empty generic inserted at index (as InsertGeneric); null on failure.
    CSmsGeneric* AddNewGeneric(int index);
    // index -1 or the count appends; 1 outside [0, count]. The file takes the generic over.
    int InsertGeneric(int index, std::unique_ptr<CSmsGeneric> generic);
    int AppendGeneric(std::unique_ptr<CSmsGeneric> generic);
    // Destroys the old generic. 1 for a bad index.
    int ReplaceGeneric(int index, std::unique_ptr<CSmsGeneric> generic);
    // The generic goes to *taken when given, else it is destroyed. 1 for a bad index.
    int RemoveGeneric(int index, std::unique_ptr<CSmsGeneric>* taken = nullptr);
    int RemoveAllGenerics();

    // Over the selected generic, or all when none is selected.
    int GetHeaderBlockSize() const;
    int GetTotalTrackCount() const;
    // Every track's codebook indices; nothing for null. Returns 0.
    int ComputeVQIndices(const CCodebook* codebooks);
    int GetSelectedGeneric() const { return selected_; }

    // The header block of the last save or load, with its cursor. Puts append at the cursor, gets read
    // from it; each returns 0, or 1 (moving nothing) when the bytes would pass the block's end.
    bool HasHeaderBlock() const { return !header_.empty(); }
    int GetHeaderBlockLength() const { return static_cast<int>(header_.size()); }
    int GetHeaderBytesLeft() const { return static_cast<int>(header_.size()) - cursor_; }
    void SetHeaderCursor(int position) { cursor_ = position; }
    int PutHeaderBytes(const void* bytes, int n);
    int PutHeaderTag(const char* fourBytes) { return PutHeaderBytes(fourBytes, 4); }
    int PutHeaderInt(int value) { return PutHeaderBytes(&value, 4); }
    int PutHeaderDouble(const double* value) { return PutHeaderBytes(value, 8); }
    int GetHeaderBytes(void* bytes, int n);
    int GetHeaderTag(char* fourBytes) { return GetHeaderBytes(fourBytes, 4); }
    int GetHeaderInt(int* value) { return GetHeaderBytes(value, 4); }
    int GetHeaderDouble(double* value) { return GetHeaderBytes(value, 8); }

private:
    // The generics Save writes: the selected one, or all.
    std::vector<CSmsGeneric*> WrittenGenerics() const;

    std::vector<std::unique_ptr<CSmsGeneric>> generics_;
    int selected_ = -1;
    std::vector<unsigned char> header_;
    int cursor_ = 0;
};
