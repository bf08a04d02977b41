#include "core/ChunkFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "core/ChunkHeader.h"
#include "core/SkipChunk.h"

// Values are stored as the machine holds them; the stored formats are little-endian.
static_assert(std::endian::native == std::endian::little, "chunk files need a little-endian machine");

namespace {

constexpr long long kUnknownSize = LLONG_MAX;

long long sizeOf(std::FILE* file)
{
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return kUnknownSize;
    const long size = std::ftell(file);
    // Positions are 32-bit: bytes past 2 GiB are out of reach.
    return size < 0 ? kUnknownSize : std::min<long long>(size, INT_MAX);
}

} // namespace

CChunkFile::CChunkFile(std::FILE* file, int offset) : position_(offset), file_(file), fileSize_(sizeOf(file))
{
    if (file_)
        std::fseek(file_, offset, SEEK_SET);
}

CChunkFile::~CChunkFile() = default;

std::unique_ptr<CChunkFile> CChunkFile::OpenFile(const std::string& path, const char* mode)
{
    UniqueStdioFile file(std::fopen(path.c_str(), mode));
    if (!file)
        return nullptr;
    auto context = std::make_unique<CChunkFile>(file.get(), 0);
    context->owned_ = std::move(file);
    return context;
}

int CChunkFile::Close()
{
    int result = error_;
    if (owned_) {
        if (std::fclose(owned_.release()) != 0)
            result = 1;
        file_ = nullptr;
    }
    return result ? 1 : 0;
}

int CChunkFile::Seek(int offset)
{
    position_ = offset;
    if (!file_)
        return 0;
    return std::fseek(file_, offset, SEEK_SET) == 0 ? 0 : 1;
}

int CChunkFile::Read(void* buffer, int elementSize, int count)
{
    if (!file_ || count <= 0)
        return 0;
    const size_t bytes = std::fread(buffer, 1, static_cast<size_t>(elementSize) * static_cast<size_t>(count), file_);
    position_ += static_cast<int>(bytes);
    return static_cast<int>(bytes);
}

int CChunkFile::Write(const void* buffer, int elementSize, int count)
{
    if (!file_ || count <= 0)
        return 0;
    const size_t wanted = static_cast<size_t>(elementSize) * static_cast<size_t>(count);
    const size_t bytes = std::fwrite(buffer, 1, wanted, file_);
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
    if (bytes < 4 || length < 1 || !CheckSize(length, 1))
        return bytes;
    std::string text(static_cast<size_t>(length), '\0');
    const int got = ReadBuffer(text.data(), length);
    bytes += got;
    text.resize(static_cast<size_t>(got));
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
    if (!file_ || !source || !source->IsOpen())
        return 0;
    const int start = source->GetPosition();
    CChunkHeader header;
    const int result = header.Read(source);
    source->Seek(start);
    if (result != 0)
        return result;
    char block[65536];
    for (int left = header.GetLength(); left > 0;) {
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
        if (record->first <= position_ && position_ <= record->second) {
            end = std::min(end, record->second);
            break;
        }
    }
    return static_cast<int>(std::clamp<long long>(end - position_, 0, INT_MAX));
}

bool CChunkFile::CheckSize(long long count, long long elementSize)
{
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
    file_.records_.pop_back();
}
