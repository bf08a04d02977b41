/*
 * Gives fuzz targets a silent, non-blocking process, temporary files to work on and checks that
 * crash when data changes on its way through a file. Setup swaps the interactive parts for quiet
 * ones, and fuzz bytes then reach the code under test as one input file or as a folder tree
 * unpacked from a single buffer. The round-trip checks all end in CheckFileRoundTrip, which
 * writes, reads back, writes again and compares the bytes. Paths live in function-local static
 * maps, so each role keeps one path for the life of the process and is removed at exit.
 */
#include "FuzzSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>
#include <memory>
#include <unistd.h>

#include "core/ChunkFile.h"
#include "core/CoreChunks.h"
#include "core/KeyValueFile.h"
#include "core/WholeFile.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "score/ScoreLog.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/audiofile/AudioFile.h"

namespace fuzzsupport {
namespace {

class QuietMessages : public platform::MessageSink {
public:
    // Answers at once, so a message raised by the code under test can't stall a run waiting for a
    // user.
    int show(const std::string&, platform::Buttons, platform::Icon) override { return platform::kAnswerOk; }
};


// The process id in the name keeps fuzzers running side by side from overwriting each other's
// files.
std::string ProcessFile(const std::string& role, const std::string& extension)
{
    return (std::filesystem::temp_directory_path() /
            ("lumeros-fuzz-" + std::to_string(::getpid()) + "-" + role + extension))
        .string();
}

} // namespace

void Setup()
{
    // The initializer of a local static runs once, so calling Setup for every input costs next to
    // nothing after the first.
    static const bool done = [] {
        // Static because the setters are given their addresses, which must stay valid after this
        // lambda returns.
        static QuietMessages messages;
        static platform::SilentProgressSink progress;
        platform::setMessageSink(&messages);
        platform::setProgressSink(&progress);
        afSetErrorHandler(nullptr);
        scorelog::SetSink([](scorelog::Stream, const std::string&) {});
        // Anything that reads standard input now gets end of file instead of blocking.
        std::freopen("/dev/null", "r", stdin);
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        RegisterSingerDBChunks();
        return true;
    }();
    (void)done;
}

// This process's file of a role and extension, made once and removed at exit.
const std::string& ProcessFileOf(const std::string& role, const std::string& extension)
{
    static std::map<std::string, std::string> paths;
    // Declared after the map, so it is destroyed before it and can still walk the paths.
    static const struct Cleanup {
        ~Cleanup()
        {
            for (const auto& [key, path] : paths)
                std::remove(path.c_str());
        }
    } cleanup;
    // Map nodes don't move when others are added, so a returned reference stays valid while a
    // caller asks for further files.
    auto [entry, added] = paths.try_emplace(role + extension);
    if (added)
        entry->second = ProcessFile(role, extension);
    return entry->second;
}

// Each call with the same extension overwrites the same file, so the path stands for the latest
// input only.
const std::string& InputFile(const std::uint8_t* data, std::size_t size, const std::string& extension)
{
    const std::string& path = ProcessFileOf("input", extension);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        // An empty input may come with a null pointer, which must not reach fwrite.
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

const std::string& ScratchFile(const std::string& extension)
{
    return ProcessFileOf("scratch", extension);
}

namespace {

// The bytes written to path; empty when they could not be written.
std::string Written(const FileStep& write, const std::string& path)
{
    // Without this, a writer that reports success but creates nothing would be credited with the
    // bytes of an earlier run.
    std::remove(path.c_str());
    if (write(path) != 0)
        return std::string();
    std::string bytes;
    wholefile::Read(path.c_str(), &bytes);
    return bytes;
}

// The step through a chunk file opened on the path.
FileStep ThroughChunkFile(const ChunkFileStep& step, const char* mode)
{
    return [&step, mode](const std::string& path) {
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, mode);
        if (!file || step(file.get()) != 0)
            return 1;
        // A write counts only if the file reports no error and also closes cleanly; a file opened
        // for reading is simply released.
        if (mode[0] == 'w' && (file->HasError() || file->Close() != 0))
            return 1;
        return 0;
    };
}

} // namespace

void CheckFileRoundTrip(const FileStep& write, const FileStep& readBack, const FileStep& writeAgain,
                        const std::string& extension)
{
    const std::string& firstPath = ScratchFile(".first" + extension);
    const std::string first = Written(write, firstPath);
    // An object that can't be written is no failure, as there is nothing to compare.
    if (first.empty())
        return;
    if (readBack(firstPath) != 0)
        std::abort(); // a written file its reader refuses
    if (Written(writeAgain, ScratchFile(".second" + extension)) != first)
        std::abort(); // a field came back other than it was written
}

void CheckRoundTrip(const ChunkFileStep& write, const ChunkFileStep& readBack, const ChunkFileStep& writeAgain)
{
    CheckFileRoundTrip(ThroughChunkFile(write, "wb"), ThroughChunkFile(readBack, "rb"),
                       ThroughChunkFile(writeAgain, "wb"));
}

// The two objects must be distinct. If fresh were object itself, a field the reader skips would
// still hold its old value and the second write would match.
void CheckRecordRoundTrip(CChunk& object, CChunk& fresh)
{
    CheckRoundTrip([&object](CChunkFile* file) { return object.Write(file); },
                   [&fresh](CChunkFile* file) { return fresh.Read(file); },
                   [&fresh](CChunkFile* file) { return fresh.Write(file); });
}

const std::string& ScratchFolder(const std::string& role)
{
    static std::map<std::string, std::string> folders;
    static const struct Cleanup {
        ~Cleanup()
        {
            std::error_code error;
            for (const auto& [key, path] : folders)
                std::filesystem::remove_all(path, error);
        }
    } cleanup;
    auto [entry, added] = folders.try_emplace(role);
    // The folder is created on the first call only, so later calls find whatever earlier ones left
    // in it.
    if (added) {
        entry->second = ProcessFile(role, "");
        std::error_code error;
        std::filesystem::create_directories(entry->second, error);
    }
    return entry->second;
}

namespace {

// A relative path of letters, digits and "._%-" segments (none of them "." or "..") below a folder.
bool IsPlainRelativePath(std::string_view path)
{
    if (path.empty() || path.size() > 200)
        return false;
    size_t begin = 0;
    while (begin <= path.size()) {
        // With no further slash, find gives npos and min turns it into the end of the path. For
        // "a/b" the segments are 0 to 1 and 2 to 3, then begin is 4 and the loop ends. A leading,
        // doubled or trailing slash yields an empty segment and is refused, which also rules out
        // absolute paths.
        const size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view segment = path.substr(begin, end - begin);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        for (const char c : segment)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '%' && c != '-')
                return false;
        begin = end + 1;
    }
    return true;
}

} // namespace

// Each record is the relative name, a zero byte, a four-byte length and the contents: a file "a"
// holding "hi" gives a, 0, 2, 0, 0, 0, h, i. Only empty folders get their own record, marked by a
// trailing slash, since the others are implied by their files.
std::string PackFolder(const std::string& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file() || (entry.is_directory() && std::filesystem::is_empty(entry.path(), error)))
            files.push_back(entry.path());
    // Directory iteration has no fixed order; sorting makes equal trees pack to equal bytes.
    std::sort(files.begin(), files.end());
    std::string packed;
    for (const std::filesystem::path& file : files) {
        std::string bytes;
        if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
            char block[4096];
            for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;)
                bytes.append(block, n);
            std::fclose(in);
        }
        packed += std::filesystem::relative(file, folder).generic_string();
        if (std::filesystem::is_directory(file, error))
            packed += '/';
        packed += '\0';
        const auto length = static_cast<std::uint32_t>(bytes.size());
        // Lowest byte first, whatever the machine: a length of 300 is stored as 2C 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            packed += static_cast<char>((length >> shift) & 0xFF);
        packed += bytes;
    }
    return packed;
}

// Reads the layout PackFolder writes, but accepts arbitrary bytes: it empties the folder, takes at
// most 64 records and stops at a record whose name or length is cut short.
void UnpackFolder(const std::uint8_t* data, std::size_t size, const std::string& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    for (int records = 0; records < 64 && at < input.size(); ++records) {
        const size_t zero = input.find('\0', at);
        if (zero == std::string_view::npos || input.size() - zero - 1 < 4)
            return;
        const std::string_view name = input.substr(at, zero - at);
        std::uint32_t length = 0;
        for (int k = 0; k < 4; ++k)
            length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(input[zero + 1 + k])) << (8 * k);
        const size_t begin = zero + 5;
        // A length beyond the input is cut to what is left, so 1000 with 20 bytes remaining takes
        // 20.
        const std::string_view bytes = input.substr(begin, std::min<size_t>(length, input.size() - begin));
        // Moves on before the name is checked, so a refused record is skipped and the next still
        // starts in the right place.
        at = begin + bytes.size();
        const bool isFolder = !name.empty() && name.back() == '/';
        if (!IsPlainRelativePath(isFolder ? name.substr(0, name.size() - 1) : name))
            continue;
        const std::filesystem::path path = std::filesystem::path(folder) / std::string(name);
        if (isFolder) {
            std::filesystem::create_directories(path, error);
            continue;
        }
        std::filesystem::create_directories(path.parent_path(), error);
        if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
}

// Hands over pointers to this object's own fields, so it must stay alive and in place while the
// file uses them.
void KeyValueFields::Register(CKeyValueFile& file)
{
    file.AddString("Name", &name, "");
    file.AddInt("SamplingRate", &rate, 44100);
    file.AddString("Language", &language, "English");
    file.AddFloat("Gain", &gain, 1.0f);
    file.AddBool("Enabled", &enabled, 0);
}

void ExerciseTrack(const CSmsTrack& track)
{
    const double duration = track.GetDuration();
    // Covers times before the start, at it, inside, just short of the end, at the end and past it.
    // Results are ignored, as the calls only have to survive; a zero duration makes some of these
    // times coincide.
    for (const double t : {-1.0, 0.0, 0.013, duration * 0.5, duration - 0.001, duration, duration + 1.0}) {
        int index = -1;
        track.GetRegionIndexAtTime(t, &index);
        CSmsFrame out;
        const unsigned denormalize = 0x3F;
        track.GetFrameAtTime(t, &out, CSmsFrame::kComponentBits, &denormalize, 128, 44100, 1.0f, nullptr, 1);
        std::unique_ptr<SmsFrameClassification> record;
        track.GetClassificationAtTime(t, &record);
        int first = -1;
        track.CountRegionsInRange(t, t + 0.05, &first);
    }
    CSmsTrack copy;
    track.CopyTimeRange(&copy, 1, -1, -1);
    CSmsTrack part;
    track.CopyTimeRange(&part, 1, 0.0, duration * 0.25);
    track.CopyRegionLayoutTo(&part);
}

// Maps a byte to a factor on a logarithmic scale, 32 steps to a doubling: 128 gives 1, 160 gives
// 2, 0 gives 1/16 and 255 about 15.7.
float FactorOf(std::uint8_t byte)
{
    return static_cast<float>(std::exp2((byte - 128) / 32.0));
}

CSmsTrack* FirstTrack(const CSmsFile& file)
{
    for (int g = 0; g < file.GetGenericCount(); ++g) {
        const CSmsGeneric* generic = file.GetGeneric(g);
        // Empty slots are passed over, so the result is null only when no generic yields a track.
        for (int t = 0; t < generic->GetHeldTrackCount(); ++t)
            if (CSmsTrack* track = generic->GetTrack(t))
                return track;
    }
    return nullptr;
}

} // namespace fuzzsupport
