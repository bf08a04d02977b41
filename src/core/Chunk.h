// Base of every persistent object: a named tree node with a four-character tag that
// writes and reads itself as one length-prefixed record through a CChunkFile.
// A chunk is owned by whoever made it, or by the CChunkArray it was added to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CChunkFile;

// The in-memory form of a four-character tag: the first character in the low byte.
constexpr int ChunkTag(const char (&text)[5])
{
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
                            static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
                            static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
                            static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24);
}

// Results of chunk reads and writes besides 0 (success).
constexpr int kChunkWriteFailed = 1; // a file could not be created or written, or a placeholder has no source
constexpr int kChunkBadRecord = 4;   // a record's length, or a size inside it, does not fit the bytes left
constexpr int kChunkMissingFile = 8; // a folder-mode tree lacks a file or folder that its other files imply

// Records nested deeper than this are refused as bad records (stored trees are about a dozen deep).
constexpr int kMaxChunkDepth = 256;

class CChunk {
public:
    explicit CChunk(int tag);
    virtual ~CChunk();
    CChunk(const CChunk&) = delete;
    CChunk& operator=(const CChunk&) = delete;

    // Writes header, body, then patches the header's length; 0, or kChunkWriteFailed
    // when the file reported a failed write.
    virtual int Write(CChunkFile* file);
    // Reads header and body and continues at record start + length, whatever the body
    // read; 0, or kChunkBadRecord when the record or a size inside it does not fit.
    virtual int Read(CChunkFile* file);
    // Called after a record has been read.
    virtual void OnLoaded() {}
    // Base: clears the modified flag and returns 0.
    virtual int SaveFile(int legacyFlag);
    virtual int IsDeleted() { return deleted_; }
    virtual int NeedsSave() { return modified_ || deleted_; }
    virtual void SetParent(CChunk* parent) { parent_ = parent; }
    // The class's own body; the base writes and reads nothing and returns 0.
    virtual int WriteBody(CChunkFile* file) { return 0; }
    virtual int ReadBody(CChunkFile* file) { return 0; }

    // Store the file's position as the stream offset, then move tag and length.
    int WriteHeader(CChunkFile* file);
    // Also checks the length read: at least 8 and within the bytes left, and the record
    // not nested deeper than kMaxChunkDepth; else kChunkBadRecord (and the file's error flag is set).
    int ReadHeader(CChunkFile* file);

    // The chunk's folder path ending in "/" (see the .cpp for the three cases).
    std::string GetPath() const;
    // File-name form of a name: every byte outside a..z as "%<signed decimal code>%".
    static std::string EscapeName(std::string_view name);
    static std::string UnescapeName(std::string_view escaped);

    int GetTag() const { return tag_; }
    int GetLength() const { return length_; }
    int GetStreamOffset() const { return streamOffset_; }
    void SetStreamOffset(int offset) { streamOffset_ = offset; }
    // Null when the chunk has no name.
    const char* GetName() const { return hasName_ ? name_.c_str() : nullptr; }
    // Null leaves the chunk without a name; "" is an empty name.
    void SetName(const char* name);
    CChunk* GetParent() const { return parent_; }
    int GetDeletedFlag() const { return deleted_; }
    void SetDeletedFlag(int deleted) { deleted_ = deleted; }
    int IsModified() const { return modified_; }
    void SetModified(int modified) { modified_ = modified; }
    int IsFolderMode() const { return folderMode_; }
    CChunkFile* GetSourceFile() const { return sourceFile_; }
    void SetSourceFile(CChunkFile* source) { sourceFile_ = source; }

protected:
    // Ends a write begun at `start`: length = current position - start, header rewritten.
    void PatchHeader(CChunkFile* file, int start);

    int tag_;
    int length_ = 0;
    int streamOffset_ = -1;
    CChunk* parent_ = nullptr;
    int deleted_ = 0;
    int modified_ = 0;
    int folderMode_ = 0;
    CChunkFile* sourceFile_ = nullptr; // previous version of this record while its parent writes it

private:
    // The write journal puts back the length a discarded write gave the record.
    friend class CChunkWriteJournal;
    void SetLength(int length) { length_ = length; }

    std::string name_ = "default";
    bool hasName_ = true;
};
