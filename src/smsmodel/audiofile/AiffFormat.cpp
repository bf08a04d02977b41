// AIFF and AIFF-C: big-endian chunks inside a FORM. A new file's header (FVER, COMM,
// AESD, MARK, INST, misc chunks) is written at creation, "SSND" on the first write.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/AudioFileError.h"
#include "smsmodel/audiofile/ChunkWalk.h"
#include "smsmodel/audiofile/ExtendedFloat.h"
#include "smsmodel/audiofile/FrameTransfer.h"
#include "smsmodel/audiofile/SoundFileFormats.h"
#include "smsmodel/audiofile/StreamIo.h"

namespace {

constexpr std::size_t kMetadataLimit = 1 << 20; // bytes read of a MARK or INST chunk at most

struct MiscChunkId {
    int type;
    const char* id;
};
// The table serves both directions: the reader matches a chunk's id against it, and MiscChunkIdOf
// turns a stored type back into the id to write.
constexpr MiscChunkId kMiscChunkIds[] = {{kMiscCopyright, "(c) "},  {kMiscAuthor, "AUTH"},      {kMiscName, "NAME"},
                                         {kMiscAnnotation, "ANNO"}, {kMiscApplication, "APPL"}, {kMiscMidi, "MIDI"}};

// Null for a type outside the table; WriteAiffHeader then leaves that chunk out of the file.
const char* MiscChunkIdOf(int type)
{
    for (const MiscChunkId& misc : kMiscChunkIds) {
        if (misc.type == type)
            return misc.id;
    }
    return nullptr;
}

// Collects header bytes in memory, so that a chunk's size can be filled in by Patch32 after its
// contents are known and the whole header goes out in one write.
class ByteWriter {
public:
    void Id(const char* id) { bytes_.insert(bytes_.end(), id, id + 4); }
    // Only the low 8 bits are kept. BE16 and BE32 rely on this when they pass unmasked values:
    // BE16(0x1234) appends 0x12, then 0x34.
    void U8(unsigned v) { bytes_.push_back(static_cast<unsigned char>(v)); }
    void BE16(unsigned v)
    {
        U8(v >> 8);
        U8(v);
    }
    void BE32(std::uint32_t v)
    {
        BE16(v >> 16);
        BE16(v & 0xFFFF);
    }
    // A counted string padded to an even number of bytes.
    void CountedString(const std::string& text)
    {
        // The count is a single byte, so longer text is cut at 255 characters. The count byte
        // takes part in the padding, which is why an even length gets the extra zero: "not
        // compressed" has 14 characters and takes 1 + 14 + 1 = 16 bytes.
        const std::size_t length = std::min<std::size_t>(text.size(), 255);
        U8(static_cast<unsigned>(length));
        bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
        if (length % 2 == 0)
            U8(0);
    }
    void Extended(double value)
    {
        unsigned char ext[10];
        DoubleToExtended(value, ext);
        bytes_.insert(bytes_.end(), ext, ext + 10);
    }
    void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    // The four bytes at `at` must have been appended already; nothing is grown here.
    void Patch32(std::size_t at, std::uint32_t v) { PutBE32(bytes_.data() + at, v); }
    std::size_t size() const { return bytes_.size(); }
    const unsigned char* data() const { return bytes_.data(); }

private:
    std::vector<unsigned char> bytes_;
};

// Appends the six bytes of one INST loop. A missing loop becomes 0xFFFF in each field, which
// ParseInst reads back as -1.
void WriteLoop(ByteWriter& out, const AudioLoop* loop)
{
    out.BE16(loop ? static_cast<std::uint16_t>(loop->mode) : 0xFFFF);
    out.BE16(loop ? static_cast<std::uint16_t>(loop->startMarker) : 0xFFFF);
    out.BE16(loop ? static_cast<std::uint16_t>(loop->endMarker) : 0xFFFF);
}

// What the walk found besides the handle's fields.
struct AiffScan {
    bool commRead = false;
    bool commDamaged = false;
    bool compressed = false;
    // Held here rather than in the handle, because the final frame count also depends on how much
    // sound data is found.
    std::uint32_t commFrames = 0;
    bool ssndRead = false;
    bool ssndDamaged = false;
    int ssndFrames = 0;
};

// Takes the fixed 18 bytes (channels, frames, width, 10-byte rate) and, for AIFF-C, the
// compression type behind them. Too short a chunk or values out of range mark it damaged, which
// makes ReadAiffHeader refuse the file.
void ParseComm(const std::vector<unsigned char>& comm, bool aifc, AudioFileHandle& handle, AiffScan& scan)
{
    if (comm.size() < 18) {
        scan.commDamaged = true;
        return;
    }
    handle.channels = GetBE16(comm.data());
    scan.commFrames = GetBE32(comm.data() + 2);
    handle.sampleWidth = GetBE16(comm.data() + 6);
    handle.sampleRate = ExtendedToDouble(comm.data() + 8);
    // "sowt" is uncompressed little-endian data; "NONE" and "twos" keep the big-endian order that
    // afOpenFile set beforehand. A chunk too short to hold a type is treated like those two.
    if (aifc && comm.size() >= 22) {
        const auto* type = reinterpret_cast<const char*>(comm.data() + 18);
        if (std::memcmp(type, "sowt", 4) == 0)
            handle.fileByteOrder = kByteOrderLittle;
        else if (std::memcmp(type, "NONE", 4) != 0 && std::memcmp(type, "twos", 4) != 0)
            scan.compressed = true;
    }
    scan.commDamaged =
        handle.channels < 1 || handle.sampleWidth < 1 || handle.sampleWidth > 32 || !IsValidRate(handle.sampleRate);
}

void ParseInst(const std::vector<unsigned char>& inst, AudioFileHandle& handle)
{
    // A short chunk leaves the handle's instrument and loops as they were.
    if (inst.size() < 20)
        return;
    AudioInstrument instrument;
    // The casts go through signed types so that negative settings survive: a byte of 0xFF gives
    // -1, not 255.
    instrument.baseNote = static_cast<std::int8_t>(inst[0]);
    instrument.detune = static_cast<std::int8_t>(inst[1]);
    instrument.lowNote = static_cast<std::int8_t>(inst[2]);
    instrument.highNote = static_cast<std::int8_t>(inst[3]);
    instrument.lowVelocity = static_cast<std::int8_t>(inst[4]);
    instrument.highVelocity = static_cast<std::int8_t>(inst[5]);
    instrument.gain = static_cast<std::int16_t>(GetBE16(inst.data() + 6));
    handle.instruments = {instrument};
    handle.loops.clear();
    // The two loops sit at bytes 8 to 13 and 14 to 19 and get the ids 1 and 2, the same ids
    // WriteAiffHeader looks up when it writes them.
    for (int i = 0; i < 2; ++i) {
        const unsigned char* p = inst.data() + 8 + 6 * i;
        AudioLoop loop;
        loop.id = i + 1;
        loop.mode = static_cast<std::int16_t>(GetBE16(p));
        loop.startMarker = static_cast<std::int16_t>(GetBE16(p + 2));
        loop.endMarker = static_cast<std::int16_t>(GetBE16(p + 4));
        handle.loops.push_back(loop);
    }
}

// Markers up to the end of the chunk's data; a marker cut off there is dropped.
void ParseMark(const std::vector<unsigned char>& mark, AudioFileHandle& handle)
{
    handle.markers.clear();
    if (mark.size() < 2)
        return;
    const unsigned count = GetBE16(mark.data());
    std::size_t at = 2;
    // Seven bytes are the fixed part of a marker: id (2), position (4) and name length (1). The
    // count in the file is not relied on alone, since the chunk may end earlier.
    for (unsigned i = 0; i < count && at + 7 <= mark.size(); ++i) {
        const std::size_t length = mark[at + 6];
        // The bounds test below leaves out the pad byte, so a last marker whose padding is absent
        // is still kept. A 4-character name starting its marker at 2 puts the next one at 2 + 7 +
        // 4 + 1 = 14.
        const std::size_t end = at + 7 + length + (length % 2 == 0 ? 1 : 0);
        if (at + 7 + length > mark.size())
            break;
        AudioMarker marker;
        marker.id = static_cast<std::int16_t>(GetBE16(mark.data() + at));
        marker.position = static_cast<std::int32_t>(GetBE32(mark.data() + at + 2));
        marker.name.assign(reinterpret_cast<const char*>(mark.data() + at + 7), length);
        handle.markers.push_back(std::move(marker));
        at = end;
    }
}

void AddMiscChunk(const FileChunk& chunk, int type, AudioFileHandle& handle)
{
    AudioMiscChunk misc;
    // Indices count from 1 in the order the chunks are found.
    misc.index = static_cast<int>(handle.miscChunks.size()) + 1;
    misc.type = type;
    // The file's size is unsigned 32-bit and the field an int, so larger values are held at
    // INT_MAX instead of turning negative.
    misc.size = static_cast<int>(std::min<std::uint32_t>(chunk.size, INT_MAX));
    misc.offset = static_cast<int>(std::min<std::int64_t>(chunk.dataStart, INT_MAX));
    handle.miscChunks.push_back(misc);
}

// The sound data of an "SSND" chunk: an offset and a block size, then the frames.
void ParseSsnd(std::FILE* stream, const FileChunk& chunk, AudioFileHandle& handle, AiffScan& scan)
{
    const std::vector<unsigned char> head = ReadChunkData(stream, chunk, 8);
    const std::uint32_t offset = head.size() == 8 ? GetBE32(head.data()) : 0;
    // The test for a size below 8 must come before the subtraction, which could otherwise wrap
    // around and let a large offset pass.
    if (head.size() < 8 || chunk.size < 8 || offset > chunk.size - 8) {
        scan.ssndDamaged = true;
        return;
    }
    const std::int64_t dataStart = chunk.dataStart + 8 + offset;
    // The declared size is limited by what is available, so a chunk that claims more than that
    // does not extend the data region.
    const std::int64_t bytes = std::min<std::int64_t>(chunk.size - 8 - offset, chunk.available - 8 - offset);
    if (!SetDataRegion(handle, dataStart, bytes, chunk.endsFile, scan.ssndFrames)) {
        scan.ssndDamaged = true;
        return;
    }
    scan.ssndRead = true;
    // SyncAiff rewrites the chunk size at this position. The extra counts the bytes inside the
    // chunk that are not frames: the two 4-byte fields plus the offset gap.
    handle.dataSizePos = chunk.start + 4;
    handle.dataSizeExtra = 8 + std::int64_t{offset};
}

} // namespace

// Walks the chunks, then judges the findings in a fixed order: COMM first, then compression, then
// the sound data. The first failure is the one reported. A file without SSND is accepted and has 0
// frames.
bool ReadAiffHeader(AudioFileHandle& handle, std::int64_t fileLength)
{
    std::FILE* stream = handle.stream.get();
    unsigned char form[12];
    if (!SeekStream(stream, 0) || ReadBytes(stream, form, 12) != 12 || std::memcmp(form, "FORM", 4) != 0 ||
        (std::memcmp(form + 8, "AIFF", 4) != 0 && std::memcmp(form + 8, "AIFC", 4) != 0)) {
        ReportAudioFileError(kAfErrChunkHeader);
        return false;
    }
    const bool aifc = std::memcmp(form + 8, "AIFC", 4) == 0;
    const std::uint32_t formSize = GetBE32(form + 4);
    AiffScan scan;
    // The sound data must follow the COMM chunk's layout, so SSND is placed after the walk.
    FileChunk ssnd{};
    bool ssndSeen = false;
    // The size counts the 4-byte form type, so a value up to 4 leaves no room for chunks; the COMM
    // check below then refuses the file.
    if (formSize > 4) {
        WalkChunks(stream, 12, 8 + std::int64_t{formSize}, fileLength, true, [&](const FileChunk& chunk) {
            // Only SSND may run past the end of the file, since ParseSsnd cuts its data down;
            // other chunks are not parsed in that case.
            if (chunk.overrunsFile && !chunk.Is("SSND"))
                return false;
            if (chunk.Is("COMM")) {
                // The first COMM and the first SSND count and later ones are ignored, whereas a
                // later INST or MARK replaces an earlier one that it can read.
                if (!scan.commRead) {
                    scan.commRead = true;
                    handle.commFramesPos = chunk.dataStart + 2;
                    ParseComm(ReadChunkData(stream, chunk, 64), aifc, handle, scan);
                }
            } else if (chunk.Is("SSND")) {
                if (!ssndSeen) {
                    ssndSeen = true;
                    ssnd = chunk;
                }
            } else if (chunk.Is("INST")) {
                ParseInst(ReadChunkData(stream, chunk, 20), handle);
            } else if (chunk.Is("MARK")) {
                ParseMark(ReadChunkData(stream, chunk, kMetadataLimit), handle);
            } else if (chunk.Is("AESD")) {
                const std::vector<unsigned char> aes = ReadChunkData(stream, chunk, 24);
                // The AES data is taken whole or not at all; a shorter chunk leaves the flag
                // unset.
                if (aes.size() == 24) {
                    handle.aesFlag = 1;
                    std::copy(aes.begin(), aes.end(), handle.aesData.begin());
                }
            } else {
                for (const MiscChunkId& misc : kMiscChunkIds) {
                    if (chunk.Is(misc.id))
                        AddMiscChunk(chunk, misc.type, handle);
                }
            }
            return !scan.commDamaged;
        });
    }
    if (!scan.commRead || scan.commDamaged) {
        ReportAudioFileError(kAfErrCommChunk);
        return false;
    }
    if (scan.compressed) {
        ReportAudioFileError(kAfErrCompression);
        return false;
    }
    if (ssndSeen)
        ParseSsnd(stream, ssnd, handle, scan);
    if (scan.ssndDamaged) {
        ReportAudioFileError(kAfErrSsndChunk);
        return false;
    }
    // The frame count comes from COMM, but never more than the sound data holds.
    handle.frameCount = scan.ssndRead ? static_cast<int>(std::min<std::int64_t>(scan.commFrames, scan.ssndFrames)) : 0;
    return true;
}

// Builds all chunks ahead of the sound data and writes them at position 0. Besides the bytes, it
// records the positions later steps need: the COMM frame count, the misc chunks' contents and the
// end of the header.
bool WriteAiffHeader(AudioFileHandle& handle)
{
    const bool aifc = handle.fileFormat == kAudioFormatAifc;
    ByteWriter out;
    out.Id("FORM");
    out.BE32(0);
    out.Id(aifc ? "AIFC" : "AIFF");
    if (aifc) {
        out.Id("FVER");
        out.BE32(4);
        out.BE32(kAifcVersion);
    }
    out.Id("COMM");
    // 18 is 2 + 4 + 2 + 10; AIFF-C adds the 4-byte type and the 16 bytes of the padded name,
    // giving 38.
    out.BE32(aifc ? 38 : 18);
    out.BE16(static_cast<unsigned>(handle.channels));
    // In a plain AIFF this is 22: 12 bytes of FORM, 8 of chunk header and 2 of channels. The
    // reader arrives at the same place through dataStart + 2.
    handle.commFramesPos = static_cast<std::int64_t>(out.size());
    out.BE32(static_cast<std::uint32_t>(handle.frameCount));
    out.BE16(static_cast<unsigned>(handle.sampleWidth));
    out.Extended(handle.sampleRate);
    if (aifc) {
        out.Id("NONE");
        out.CountedString("not compressed");
    }
    if (handle.aesFlag) {
        out.Id("AESD");
        out.BE32(24);
        for (unsigned char byte : handle.aesData)
            out.U8(byte);
    }
    out.Id("MARK");
    const std::size_t markSize = out.size();
    out.BE32(0);
    out.BE16(static_cast<unsigned>(handle.markers.size()));
    for (const AudioMarker& marker : handle.markers) {
        out.BE16(static_cast<std::uint16_t>(marker.id));
        out.BE32(static_cast<std::uint32_t>(marker.position));
        out.CountedString(marker.name);
    }
    // The 4 subtracted are the size field itself. With no markers the size is 2; a single marker
    // named "A" makes it 2 + 2 + 4 + 2 = 10.
    out.Patch32(markSize, static_cast<std::uint32_t>(out.size() - markSize - 4));

    out.Id("INST");
    out.BE32(20);
    // The order must match bytes 0 to 5 as ParseInst reads them. With the gain and two loops the
    // chunk comes to 6 + 2 + 12 = 20 bytes.
    const long instParams[] = {kInstBaseNote, kInstDetune,      kInstLowNote,
                               kInstHighNote, kInstLowVelocity, kInstHighVelocity};
    for (long parameter : instParams)
        out.U8(static_cast<unsigned>(afGetInstParamLong(&handle, kAudioInstrumentId, static_cast<int>(parameter))));
    out.BE16(static_cast<std::uint16_t>(afGetInstParamLong(&handle, kAudioInstrumentId, kInstGain)));
    WriteLoop(out, handle.FindLoop(1));
    WriteLoop(out, handle.FindLoop(2));

    // Only zeroed room is reserved here, and its place is noted in misc.offset. The room is
    // rounded up to an even length while the size field keeps the true one: size 5 reserves 6
    // bytes.
    for (AudioMiscChunk& misc : handle.miscChunks) {
        const char* id = MiscChunkIdOf(misc.type);
        if (!id)
            continue;
        out.Id(id);
        out.BE32(static_cast<std::uint32_t>(std::max(misc.size, 0)));
        misc.offset = static_cast<int>(out.size());
        out.Zeros(static_cast<std::size_t>((std::max(misc.size, 0) + 1) & ~1));
    }
    handle.headerEnd = static_cast<std::int64_t>(out.size());
    return PatchBytes(handle, 0, out.data(), static_cast<int>(out.size()));
}

int WriteAiffFrames(AudioFileHandle& handle, const void* buffer, int count)
{
    // An offset of 0 means that no sound data has been placed yet. The 16 bytes written are the
    // id, the size and the zero offset and block size; if that fails, the function returns before
    // the data is placed and no frames are written.
    if (handle.dataOffset == 0) {
        ByteWriter ssnd;
        ssnd.Id("SSND");
        ssnd.BE32(0);
        ssnd.BE32(0);
        ssnd.BE32(0);
        if (!PatchBytes(handle, handle.headerEnd, ssnd.data(), static_cast<int>(ssnd.size())))
            return 0;
        PlaceNewData(handle, handle.headerEnd + 16);
        handle.dataSizePos = handle.headerEnd + 4;
        handle.dataSizeExtra = 8;
    }
    return WriteFramesAt(handle, buffer, count);
}

int SyncAiff(AudioFileHandle& handle)
{
    if (handle.dataOffset != 0) {
        // The size covers the frames plus the non-frame bytes of the chunk: 1000 frames of 4 bytes
        // with an extra of 8 give 4008. Without placed data there is nothing to patch, and only
        // the flush runs.
        const std::int64_t dataSize = std::int64_t{handle.frameCount} * FileFrameBytes(handle) + handle.dataSizeExtra;
        if (!PatchContainerSize(handle, true) ||
            !PatchField32(handle, handle.dataSizePos, static_cast<std::uint32_t>(dataSize), true) ||
            !PatchField32(handle, handle.commFramesPos, static_cast<std::uint32_t>(handle.frameCount), true))
            return -1;
    }
    return FlushStream(handle);
}
