/*
 * Holds a planned file as a list of extents, each either literal bytes or a range of the old file,
 * and turns that plan into a change for the save journal. Write and Copy add at the end, so the
 * extents stay contiguous from offset 0, which Size and the search in Write rely on. Stage
 * compares the plan with the old file and stages the differing spans, or goes to Rewrite for a
 * whole new file. PatchInPlace sends ranges through the journal without a plan, and RecoverPatch
 * settles a patch file lying beside its target.
 */
#include "core/ChunkWritePlan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ChunkSaveJournal.h"
#include "core/WholeFile.h"
#include "platform/FileWrites.h"

namespace files = platform::files;

namespace {

constexpr char kPatchMagic[4] = {'L', 'P', 'C', 'H'};
constexpr char kPatchEnd[4] = {'L', 'E', 'N', 'D'};
constexpr int32_t kPatchVersion = 1;

// 64-bit FNV-1a, with the multiplication wrapping modulo 2^64. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended into the high bits where char is signed.
uint64_t Fnv1a(const char* bytes, size_t n)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

template <typename T> void Put(std::string* out, T value)
{
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The subtraction is unsigned, so *at must not be past the end of in. ParsePatch keeps to this by
// advancing only over bytes it has checked.
template <typename T> bool Take(const std::string& in, size_t* at, T* value)
{
    if (in.size() - *at < sizeof *value)
        return false;
    std::memcpy(value, in.data() + *at, sizeof *value);
    *at += sizeof *value;
    return true;
}

long long SizeOf(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// The patch file: magic, version, the size of the file it belongs to, the ranges (offset, length,
// bytes), a hash of everything before it and an end mark.
std::string FormatPatch(long long targetSize, const std::vector<CChunkWritePlan::Range>& ranges)
{
    std::string out(kPatchMagic, sizeof kPatchMagic);
    Put(&out, kPatchVersion);
    Put(&out, static_cast<int64_t>(targetSize));
    Put(&out, static_cast<int32_t>(ranges.size()));
    for (const auto& [offset, bytes] : ranges) {
        Put(&out, static_cast<int64_t>(offset));
        Put(&out, static_cast<int32_t>(bytes.size()));
        out += bytes;
    }
    // The hash is computed before Put appends it, so it covers the bytes up to the last range and
    // not itself.
    Put(&out, Fnv1a(out.data(), out.size()));
    out.append(kPatchEnd, sizeof kPatchEnd);
    return out;
}

// The ranges of a complete patch whose ranges lie inside a file of its recorded size; false otherwise.
bool ParsePatch(const std::string& in, long long* targetSize, std::vector<CChunkWritePlan::Range>* ranges)
{
    constexpr size_t kTrailer = sizeof(uint64_t) + sizeof kPatchEnd;
    if (in.size() < sizeof kPatchMagic + kTrailer || std::memcmp(in.data(), kPatchMagic, sizeof kPatchMagic) != 0 ||
        std::memcmp(in.data() + in.size() - sizeof kPatchEnd, kPatchEnd, sizeof kPatchEnd) != 0)
        return false;
    // The size test above keeps this subtraction from wrapping. A patch without ranges has a body
    // of 4 + 4 + 8 + 4 = 20 bytes and a trailer of 12.
    const size_t body = in.size() - kTrailer;
    uint64_t hash = 0;
    std::memcpy(&hash, in.data() + body, sizeof hash);
    if (hash != Fnv1a(in.data(), body))
        return false;
    const std::string content = in.substr(0, body);
    size_t at = sizeof kPatchMagic;
    int32_t version = 0, count = 0;
    int64_t size = 0;
    if (!Take(content, &at, &version) || version != kPatchVersion || !Take(content, &at, &size) || size < 0 ||
        !Take(content, &at, &count) || count < 0)
        return false;
    ranges->clear();
    for (int32_t k = 0; k < count; ++k) {
        int64_t offset = 0;
        int32_t length = 0;
        // The length is checked against the bytes left before substr uses it. Comparing offset
        // with size - length avoids the sum offset + length, which could overflow for a large
        // offset.
        if (!Take(content, &at, &offset) || !Take(content, &at, &length) || offset < 0 || length < 0 ||
            static_cast<size_t>(length) > content.size() - at || offset > size - length)
            return false;
        ranges->emplace_back(offset, content.substr(at, static_cast<size_t>(length)));
        at += static_cast<size_t>(length);
    }
    *targetSize = size;
    return at == content.size();
}

} // namespace

// A write may straddle the planned end: with 10 bytes planned, 6 bytes at 7 overwrite 3 and append
// 3.
bool CChunkWritePlan::Write(long long at, const char* bytes, size_t n)
{
    long long end = Size();
    if (at > end || at < 0)
        return false;
    // Overwrites first: they may only touch written bytes.
    while (n > 0 && at < end) {
        // The extent holding `at` is the one before the first that starts after it. There is such
        // an extent, because the first starts at 0 and at < end means the list is not empty.
        auto extent = std::upper_bound(extents_.begin(), extents_.end(), at,
                                       [](long long position, const Extent& e) { return position < e.at; }) -
                      1;
        if (extent->source >= 0)
            return false;
        const size_t offset = static_cast<size_t>(at - extent->at);
        const size_t piece = std::min(n, static_cast<size_t>(extent->length) - offset);
        std::memcpy(extent->bytes.data() + offset, bytes, piece);
        at += static_cast<long long>(piece);
        bytes += piece;
        n -= piece;
    }
    if (n == 0)
        return true;
    // Successive appends grow one literal extent. A new one is needed only at the start or after a
    // copied range, and `end` is still its offset because overwrites do not change the size.
    if (extents_.empty() || extents_.back().source >= 0)
        extents_.push_back(Extent{end, 0, -1, {}});
    Extent& last = extents_.back();
    last.bytes.append(bytes, n);
    last.length += static_cast<long long>(n);
    literalBytes_ += n;
    return true;
}

bool CChunkWritePlan::Copy(long long at, long long sourceAt, long long length)
{
    if (at != Size() || sourceAt < 0 || length < 0)
        return false;
    if (length == 0)
        return true;
    // Copies that continue each other in the old file become one extent: 20 bytes from 100
    // followed by 30 from 120 are kept as 50 from 100.
    if (!extents_.empty() && extents_.back().source >= 0 &&
        extents_.back().source + extents_.back().length == sourceAt) {
        extents_.back().length += length;
        return true;
    }
    extents_.push_back(Extent{at, length, sourceAt, {}});
    return true;
}

std::vector<CChunkWritePlan::Range> CChunkWritePlan::WrittenRanges() const
{
    std::vector<Range> ranges;
    for (const Extent& e : extents_)
        if (e.source < 0)
            ranges.emplace_back(e.at, e.bytes);
    return ranges;
}

long long CChunkWritePlan::Size() const
{
    return extents_.empty() ? 0 : extents_.back().at + extents_.back().length;
}

// With equal sizes and copied ranges at their old offsets, only literal extents can differ from
// the old file. A size of -1 from a failed fstat never equals Size(), so Stage then goes to
// Rewrite.
bool CChunkWritePlan::KeepsEveryRecordInPlace(long long oldSize) const
{
    if (Size() != oldSize)
        return false;
    return std::all_of(extents_.begin(), extents_.end(),
                       [](const Extent& e) { return e.source < 0 || e.source == e.at; });
}

CChunkWritePlan::Applied CChunkWritePlan::Stage(const std::string& path, std::FILE* old, CChunkSaveJournal& save) const
{
    const int in = old ? ::fileno(old) : -1;
    if (in < 0)
        return Applied::Failed;
    const long long size = SizeOf(in);
    if (!KeepsEveryRecordInPlace(size))
        return Rewrite(path, old, save);
    // Only the written bytes can differ: from the first to the last differing byte of each extent.
    std::vector<CChunkSaveJournal::Change> changes;
    std::string stored;
    for (const Extent& e : extents_) {
        if (e.source >= 0)
            continue;
        stored.resize(e.bytes.size());
        if (!files::ReadAt(in, stored.data(), stored.size(), e.at))
            return Applied::Failed;
        const auto [first, unused] = std::mismatch(e.bytes.begin(), e.bytes.end(), stored.begin());
        if (first == e.bytes.end())
            continue;
        size_t last = e.bytes.size();
        // The loop needs no lower bound, since it stops at the latest at the first differing byte.
        // Planned "abXYe" over stored "abcde" gives from 2 and last 4, so the change replaces "cd"
        // by "XY" at e.at + 2.
        while (e.bytes[last - 1] == stored[last - 1])
            --last;
        const size_t from = static_cast<size_t>(first - e.bytes.begin());
        changes.push_back(
            {e.at + static_cast<long long>(from), stored.substr(from, last - from), e.bytes.substr(from, last - from)});
    }
    if (changes.empty())
        return Applied::Unchanged;
    return save.StagePatch(path, size, std::move(changes)) ? Applied::Patched : Applied::Failed;
}

CChunkWritePlan::Applied CChunkWritePlan::Rewrite(const std::string& path, std::FILE* old,
                                                  CChunkSaveJournal& save) const
{
    const int in = ::fileno(old);
    const bool staged = save.StageNewFile(path, [&](const std::string& fresh) {
        const int out = files::OpenForWriting(fresh, /*truncate=*/true);
        if (out < 0)
            return false;
        bool written = true;
        for (const Extent& e : extents_) {
            written = e.source < 0 ? files::WriteAt(out, e.bytes.data(), e.bytes.size(), e.at)
                                   : files::CopyAt(in, e.source, out, e.at, e.length);
            if (!written)
                break;
        }
        // Close comes first in the expression so that the descriptor is released after a failed
        // write too, and an error on closing also fails the staging.
        return files::Close(out) && written;
    });
    return staged ? Applied::Rewritten : Applied::Failed;
}

std::string CChunkWritePlan::PatchPath(const std::string& path)
{
    return path + ".patch";
}

std::string CChunkWritePlan::FormatLegacyPatch(long long targetSize, const std::vector<Range>& ranges)
{
    return FormatPatch(targetSize, ranges);
}

int CChunkWritePlan::PatchInPlace(const std::string& path, const std::vector<Range>& ranges, const std::string& journal)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return 1;
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 1;
    std::vector<CChunkSaveJournal::Change> changes;
    bool read = true;
    for (const auto& [offset, bytes] : ranges) {
        std::string old(bytes.size(), '\0');
        // A Change carries the old bytes beside the new ones. After one failed read the rest are
        // skipped, and the function returns only once the descriptor is closed.
        read = read && offset >= 0 && files::ReadAt(in, old.data(), old.size(), offset);
        changes.push_back({offset, std::move(old), bytes});
    }
    ::close(in);
    if (!read)
        return 1;
    // Inside a running save the change is only staged here; committing it is left to that save.
    if (CChunkSaveJournal* running = CChunkSaveJournal::Current())
        return running->StagePatch(path, status.st_size, std::move(changes)) ? 0 : 1;
    if (CChunkSaveJournal::Recover(journal) != 0)
        return 1;
    CChunkSaveJournal save(journal);
    if (!save.StagePatch(path, status.st_size, std::move(changes))) {
        save.Abandon();
        return 1;
    }
    switch (save.Commit()) {
    case CChunkSaveJournal::kSaved:
        return 0;
    case CChunkSaveJournal::kNotSaved:
        return 1;
    case CChunkSaveJournal::kSavedNotFinished:
        return 2;
    }
    return 1;
}

int CChunkWritePlan::RecoverPatch(const std::string& path)
{
    const std::string patch = PatchPath(path);
    struct stat status;
    // lstat does not follow a link, so only a regular file of that name counts as a patch.
    if (::lstat(patch.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    std::string bytes;
    long long size = 0;
    std::vector<Range> ranges;
    if (!wholefile::Read(patch.c_str(), &bytes) || !ParsePatch(bytes, &size, &ranges) ||
        ::stat(path.c_str(), &status) != 0 || status.st_size != size) {
        files::Remove(patch);
        return 0;
    }
    // How far the patch reached: its ranges were written in order, each from its first byte (which differs
    // from the byte it replaced).
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 1;
    // Counts the leading ranges already in the file. If range 0 matches and range 1 does not, the
    // patch had started and is resumed at range 1. If range 0 differs from its first byte on,
    // nothing had been written and the patch is just removed.
    size_t reached = 0;
    bool started = false;
    std::string stored;
    for (const auto& [offset, replacement] : ranges) {
        stored.resize(replacement.size());
        if (!files::ReadAt(in, stored.data(), stored.size(), offset))
            break;
        if (stored != replacement) {
            started = reached > 0 || (!stored.empty() && stored[0] == replacement[0]);
            break;
        }
        ++reached;
    }
    ::close(in);
    if (reached < ranges.size() && started) {
        const int out = files::OpenForWriting(path, /*truncate=*/false);
        bool written = out >= 0;
        for (size_t k = reached; written && k < ranges.size(); ++k)
            written = files::WriteAt(out, ranges[k].second.data(), ranges[k].second.size(), ranges[k].first);
        // The data is synced before the patch is removed, and a failure returns with the patch
        // still there, so a later call can try again.
        written = written && files::Sync(out);
        if (out < 0 || !files::Close(out) || !written)
            return 1;
    }
    files::Remove(patch);
    return 0;
}
