/*
 * Stores one frame as a single record and loads it back. Save writes a copy whose time is zeroed;
 * Load checks the raw header bytes first, then decodes the record into a trial frame and, if that
 * works, a second time into the caller's frame.
 */
#include "smsmodel/FrameFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/ChunkFile.h"
#include "core/WholeFile.h"
#include "smsmodel/SmsFrame.h"

namespace framefile {

namespace {

// Four tag bytes and a four-byte length, lowest byte first.
constexpr int kHeaderSize = 8;

// Reads the first record of the file at path into frame.
int ReadInto(const std::string& path, CSmsFrame* frame)
{
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    if (!file || !file->IsOpen())
        return kCannotOpen;
    const int read = frame->Read(file.get());
    file->Close();
    return read == 0 ? kOk : kBadRecord;
}

} // namespace

int Save(const CSmsFrame& frame, const std::string& path)
{
    if (path.empty())
        return kCannotOpen;
    // The caller's frame is const and keeps its time, so the zero goes into a copy.
    CSmsFrame copy;
    if (frame.CopyTo(&copy, 0xFFFFFFFFu, /*copyTime=*/0) != 0)
        return kCannotOpen;
    copy.SetTime(0.0);
    const auto written = CChunkFile::WriteNewFile(path, [&copy](CChunkFile& file) { return copy.Write(&file) == 0; });
    return written == CChunkFile::NewFile::Written ? kOk : kCannotOpen;
}

int Load(const std::string& path, CSmsFrame* frame)
{
    std::string bytes;
    if (!frame || !wholefile::Read(path.c_str(), &bytes))
        return kCannotOpen;
    // The size test comes first, so that the tag and length bytes exist when they are read.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "FRM ", 4) != 0)
        return kNotAFrame;
    std::uint32_t length = 0;
    // The cast to unsigned char stops bytes above 127 from extending their sign. Bytes 44, 1, 0, 0
    // give 44 + 256 = 300.
    for (int i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 + i])) << (8 * i);
    // The length includes the header; bytes after the record are accepted.
    if (length < kHeaderSize || length > bytes.size())
        return kNotAFrame;
    CSmsFrame trial;
    if (const int result = ReadInto(path, &trial))
        return result;
    // The same bytes read the same way: now into the frame itself, which keeps its time.
    const double time = frame->GetTime();
    const int result = ReadInto(path, frame);
    // Reading the record brings in its stored time, so the frame's own is put back whatever the
    // result.
    frame->SetTime(time);
    return result;
}

std::string Message(int result)
{
    switch (result) {
    case kOk:
        return {};
    case kCannotOpen:
        return "The frame file cannot be opened!";
    case kNotAFrame:
        return "The file does not hold a frame!";
    default:
        return "The frame in the file is damaged!";
    }
}

} // namespace framefile
