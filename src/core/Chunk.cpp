/*
 * Moves a chunk to and from a file as a tag, a length and a body, and derives its folder path and
 * file name. The length is unknown until the body is out, so writing puts a provisional header
 * first and returns to patch it. Reading checks the header before the body runs, then uses the
 * length to find the record's end.
 */
#include "core/Chunk.h"

#include <charconv>

#include "core/ChunkFile.h"
#include "core/ChunkWriteJournal.h"
#include "core/FileUtils.h"

CChunk::CChunk(int tag) : tag_(tag)
{
}

CChunk::~CChunk() = default;

void CChunk::SetName(const char* name)
{
    hasName_ = name != nullptr;
    name_ = name ? name : "";
}

int CChunk::SaveFile(int legacyFlag)
{
    modified_ = 0;
    return 0;
}

int CChunk::WriteHeader(CChunkFile* file)
{
    // The journal has to see the chunk before its offset changes here, or undoing a discarded
    // write could not bring the old one back.
    if (CChunkWriteJournal* journal = CChunkWriteJournal::Of(file))
        journal->Record(this);
    streamOffset_ = file->GetPosition();
    file->WriteInt(&tag_);
    file->WriteInt(&length_);
    return 0;
}

int CChunk::ReadHeader(CChunkFile* file)
{
    streamOffset_ = file->GetPosition();
    if (!file->IsOpen())
        return 0;
    // Taken before the tag is read, because the stored length also counts the 8 header bytes: a
    // 12-byte body gives a length of 20.
    const int left = file->GetBytesLeft();
    int tag = 0;
    int length = 0;
    if (file->ReadInt(&tag) + file->ReadInt(&length) != 8) {
        file->SetError();
        return kChunkBadRecord;
    }
    tag_ = tag;
    length_ = length;
    if (length < 8 || length > left || file->GetDepth() >= kMaxChunkDepth) {
        file->SetError();
        return kChunkBadRecord;
    }
    return 0;
}

void CChunk::PatchHeader(CChunkFile* file, int start)
{
    // The end is saved first so that writing can go on behind the record after the jump back. With
    // start 100 and end 120 the length becomes 20.
    const int end = file->GetPosition();
    file->Seek(start);
    length_ = end - start;
    WriteHeader(file);
    file->Seek(end);
}

int CChunk::Write(CChunkFile* file)
{
    length_ = 0;
    const int start = file->GetPosition();
    WriteHeader(file);
    WriteBody(file);
    PatchHeader(file, start);
    return file->HasError() ? kChunkWriteFailed : 0;
}

int CChunk::Read(CChunkFile* file)
{
    if (const int result = ReadHeader(file))
        return result;
    const int start = streamOffset_;
    // With no open file the header step read nothing and kept tag and length, so there is no
    // record to bound or skip.
    if (!file->IsOpen()) {
        ReadBody(file);
        OnLoaded();
        return 0;
    }
    {
        CChunkFile::RecordScope record(*file, start, length_);
        ReadBody(file);
    }
    file->Seek(start + length_);
    if (file->HasError())
        return kChunkBadRecord;
    OnLoaded();
    return 0;
}

// A root's name is its folder; a child read from inside a file lives in the file that
// holds its parent; any other child has a folder of its own under its parent's.
std::string CChunk::GetPath() const
{
    if (!parent_) {
        std::string path = NormalizeSeparators(GetName() ? GetName() : "");
        if (path.empty() || path.back() != '/')
            path += '/';
        return path;
    }
    std::string path = parent_->GetPath();
    // Offset 0, a record at the start of its own file, and -1, one not yet stored, both fall
    // through to a folder of their own.
    if (streamOffset_ > 0) {
        if (!path.empty())
            path.pop_back();
        return path;
    }
    if (GetName())
        path += EscapeName(GetName());
    path += '/';
    return path;
}

std::string CChunk::EscapeName(std::string_view name)
{
    std::string escaped;
    escaped.reserve(name.size());
    for (const char c : name) {
        if (c >= 'a' && c <= 'z') {
            escaped += c;
        } else {
            escaped += '%';
            // Going through signed char gives the same text on every host: byte 0xE9 becomes
            // "%-23%", and "A" becomes "%65%".
            escaped += std::to_string(static_cast<int>(static_cast<signed char>(c)));
            escaped += '%';
        }
    }
    return escaped;
}

// "%<code>%" becomes the byte of that code (-128..255, not 0); any other "%" stays as it is.
std::string CChunk::UnescapeName(std::string_view escaped)
{
    std::string name;
    name.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%') {
            const size_t close = escaped.find('%', i + 1);
            if (close != std::string_view::npos && close > i + 1) {
                int code = 0;
                const char* first = escaped.data() + i + 1;
                const char* last = escaped.data() + close;
                const auto [end, error] = std::from_chars(first, last, code);
                if (error == std::errc() && end == last && code >= -128 && code <= 255 && code != 0) {
                    name += static_cast<char>(code);
                    i = close;
                    continue;
                }
            }
        }
        // Only this one character is copied after a failed match, so the closing "%" may still
        // open a code: "%x%65%" becomes "%xA".
        name += escaped[i];
    }
    return name;
}
