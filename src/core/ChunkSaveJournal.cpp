#include "core/ChunkSaveJournal.h"

#include <cstdint>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Chunk.h"
#include "core/WholeFile.h"
#include "platform/FileWrites.h"

namespace files = platform::files;

namespace {

constexpr char kMagic[4] = {'L', 'S', 'V', 'J'};
constexpr char kEnd[4] = {'L', 'E', 'N', 'D'};
constexpr int32_t kVersion = 1;
constexpr const char* kJournalExtension = ".journal";

thread_local CChunkSaveJournal* current = nullptr;

using Entry = CChunkSaveJournal::Entry;

template <typename T> void Put(std::string* out, T value)
{
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string* out, const std::string& text)
{
    Put(out, static_cast<int32_t>(text.size()));
    *out += text;
}

struct Reader {
    const std::string& in;
    size_t at = 0;
    size_t end = 0;

    template <typename T> bool Take(T* value)
    {
        if (end - at < sizeof *value)
            return false;
        std::memcpy(value, in.data() + at, sizeof *value);
        at += sizeof *value;
        return true;
    }
    bool TakeBytes(size_t n, std::string* out)
    {
        if (end - at < n)
            return false;
        out->assign(in, at, n);
        at += n;
        return true;
    }
    bool TakeText(std::string* out)
    {
        int32_t n = 0;
        return Take(&n) && n >= 0 && TakeBytes(static_cast<size_t>(n), out);
    }
};

std::string Format(const std::vector<Entry>& entries)
{
    std::string out(kMagic, sizeof kMagic);
    Put(&out, kVersion);
    Put(&out, static_cast<int32_t>(entries.size()));
    for (const Entry& e : entries) {
        Put(&out, static_cast<int32_t>(e.kind));
        PutText(&out, e.path);
        if (e.kind == CChunkSaveJournal::kPatch) {
            Put(&out, static_cast<int64_t>(e.size));
            Put(&out, static_cast<int32_t>(e.changes.size()));
            for (const CChunkSaveJournal::Change& c : e.changes) {
                Put(&out, static_cast<int64_t>(c.at));
                Put(&out, static_cast<int32_t>(c.bytes.size()));
                out += c.old;
                out += c.bytes;
            }
        } else if (e.kind == CChunkSaveJournal::kNewFile) {
            Put(&out, static_cast<int64_t>(e.size));
            Put(&out, static_cast<uint64_t>(e.hash));
        }
    }
    Put(&out, static_cast<uint64_t>(CChunkSaveJournal::Hash(out.data(), out.size())));
    out.append(kEnd, sizeof kEnd);
    return out;
}

// A path inside the tree `tree` (a folder name beside the journal): the tree's ".dat" or a name below its
// folder, without empty, "." or ".." parts.
bool InsideTree(const std::string& path, const std::string& tree)
{
    if (path == tree + ".dat")
        return true;
    if (path.size() <= tree.size() + 1 || path.compare(0, tree.size() + 1, tree + "/") != 0)
        return false;
    size_t from = tree.size() + 1;
    while (from <= path.size()) {
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string_view part(path.data() + from, slash - from);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return false;
        from = slash + 1;
    }
    return true;
}

enum class Parsed { Incomplete, Foreign, Complete };

// The entries of a journal: Incomplete (cut short or torn: its save never began to change the tree),
// Foreign (complete but not one this system writes for the tree), or Complete.
Parsed Parse(const std::string& in, const std::string& tree, std::vector<Entry>* entries)
{
    constexpr size_t kTrailer = sizeof(uint64_t) + sizeof kEnd;
    if (in.size() < sizeof kMagic + kTrailer || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0 ||
        std::memcmp(in.data() + in.size() - sizeof kEnd, kEnd, sizeof kEnd) != 0)
        return Parsed::Incomplete;
    const size_t body = in.size() - kTrailer;
    uint64_t hash = 0;
    std::memcpy(&hash, in.data() + body, sizeof hash);
    if (hash != CChunkSaveJournal::Hash(in.data(), body))
        return Parsed::Incomplete;
    Reader r{in, sizeof kMagic, body};
    int32_t version = 0, count = 0;
    if (!r.Take(&version) || version != kVersion || !r.Take(&count) || count < 0)
        return Parsed::Foreign;
    entries->clear();
    for (int32_t k = 0; k < count; ++k) {
        Entry e;
        int32_t kind = 0;
        if (!r.Take(&kind) || !r.TakeText(&e.path) || !InsideTree(e.path, tree))
            return Parsed::Foreign;
        e.kind = static_cast<CChunkSaveJournal::Kind>(kind);
        if (kind == CChunkSaveJournal::kPatch) {
            int64_t size = 0;
            int32_t changes = 0;
            if (!r.Take(&size) || size < 0 || !r.Take(&changes) || changes < 0)
                return Parsed::Foreign;
            e.size = size;
            for (int32_t c = 0; c < changes; ++c) {
                CChunkSaveJournal::Change change;
                int64_t at = 0;
                int32_t length = 0;
                if (!r.Take(&at) || !r.Take(&length) || at < 0 || length < 0 || at > size - length ||
                    !r.TakeBytes(static_cast<size_t>(length), &change.old) ||
                    !r.TakeBytes(static_cast<size_t>(length), &change.bytes))
                    return Parsed::Foreign;
                change.at = at;
                e.changes.push_back(std::move(change));
            }
        } else if (kind == CChunkSaveJournal::kNewFile) {
            int64_t size = 0;
            uint64_t fileHash = 0;
            if (!r.Take(&size) || size < 0 || !r.Take(&fileHash))
                return Parsed::Foreign;
            e.size = size;
            e.hash = fileHash;
        } else if (kind != CChunkSaveJournal::kRemoveFile && kind != CChunkSaveJournal::kRemoveTree) {
            return Parsed::Foreign;
        }
        entries->push_back(std::move(e));
    }
    return r.at == body ? Parsed::Complete : Parsed::Foreign;
}

bool IsFile(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The size and checksum of a file: a staged file when it is written, and on recovery.
// The size and checksum of a regular file, read in blocks; false when it cannot be read.
bool Fingerprint(const std::string& path, long long* size, unsigned long long* hash)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    *size = read ? static_cast<long long>(status.st_size) : 0;
    *hash = 0;
    std::string block(1 << 16, '\0');
    for (long long at = 0; read && at < *size;) {
        const size_t n = static_cast<size_t>(std::min<long long>(*size - at, static_cast<long long>(block.size())));
        read = files::ReadAt(fd, block.data(), n, at);
        *hash = CChunkSaveJournal::Hash(block.data(), n, *hash);
        at += static_cast<long long>(n);
    }
    ::close(fd);
    return read;
}

// Whether a file is the one of this size and checksum: a staged file, or one renamed into place.
bool FileMatches(const std::string& path, long long size, unsigned long long hash)
{
    long long actualSize = 0;
    unsigned long long actualHash = 0;
    return Fingerprint(path, &actualSize, &actualHash) && actualSize == size && actualHash == hash;
}

// Writes the changes not yet in the file and flushes it. Every byte they touch must hold its old or its new
// value (a write cut short leaves some of each); a file of another size or with other bytes is not the one
// the patch was made for, and is left alone.
bool ApplyPatch(const std::string& path, const Entry& e)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != e.size)
        return false;
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::vector<const CChunkSaveJournal::Change*> pending;
    std::string stored;
    bool belongs = true;
    for (const CChunkSaveJournal::Change& c : e.changes) {
        stored.resize(c.bytes.size());
        if (!files::ReadAt(in, stored.data(), stored.size(), c.at)) {
            belongs = false;
            break;
        }
        if (stored == c.bytes)
            continue;
        for (size_t i = 0; i < stored.size() && belongs; ++i)
            belongs = stored[i] == c.old[i] || stored[i] == c.bytes[i];
        pending.push_back(&c);
    }
    ::close(in);
    if (!belongs)
        return false;
    if (pending.empty())
        return true;
    const int out = files::OpenForWriting(path, /*truncate=*/false);
    if (out < 0)
        return false;
    bool written = true;
    for (const CChunkSaveJournal::Change* c : pending)
        written = written && files::WriteAt(out, c->bytes.data(), c->bytes.size(), c->at);
    written = written && files::Sync(out);
    return files::Close(out) && written;
}

// Removes a folder and all it holds but the files in `keep` (files a later step of the same save puts
// there).
bool RemoveTree(const std::string& path, const std::set<std::string>& keep)
{
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error)))
        return keep.count(path) || files::Remove(path);
    bool removed = true;
    bool kept = false;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        names.push_back(entry.path().filename().string());
    if (error)
        return false;
    for (const std::string& name : names) {
        const std::string inside = path + "/" + name;
        if (keep.count(inside)) {
            kept = true;
            continue;
        }
        removed = RemoveTree(inside, keep) && removed;
    }
    return kept || (removed && files::Remove(path));
}

// Carries out the steps in order and flushes the folders they changed. When recovering, a new file may
// already be in place (its staged copy gone) and a patch may be in part or wholly written.
bool Apply(const std::string& folder, const std::vector<Entry>& entries, bool recovering, std::string* failed)
{
    std::set<std::string> staged;
    for (const Entry& e : entries)
        if (e.kind == CChunkSaveJournal::kNewFile)
            staged.insert(folder + "/" + e.path + ".new");
    std::set<std::string> changedFolders;
    for (const Entry& e : entries) {
        const std::string path = folder + "/" + e.path;
        bool done = true;
        switch (e.kind) {
        case CChunkSaveJournal::kPatch:
            done = ApplyPatch(path, e);
            break;
        case CChunkSaveJournal::kNewFile: {
            const std::string fresh = path + ".new";
            if (!recovering || (IsFile(fresh) && FileMatches(fresh, e.size, e.hash)))
                done = files::Rename(fresh, path);
            else
                done = FileMatches(path, e.size, e.hash); // renamed before the save was cut short
            changedFolders.insert(files::FolderOf(path));
            break;
        }
        case CChunkSaveJournal::kRemoveFile:
            done = files::Remove(path);
            changedFolders.insert(files::FolderOf(path));
            break;
        case CChunkSaveJournal::kRemoveTree:
            done = RemoveTree(path, staged);
            changedFolders.insert(files::FolderOf(path));
            break;
        }
        if (!done) {
            if (failed)
                *failed = path;
            return false;
        }
    }
    for (const std::string& changed : changedFolders)
        if (!files::SyncFolder(changed)) {
            if (failed)
                *failed = changed + "/";
            return false;
        }
    return true;
}

// The tree a journal belongs to: its file name without ".journal".
std::string TreeOf(const std::string& journal)
{
    const size_t slash = journal.find_last_of('/');
    std::string name = slash == std::string::npos ? journal : journal.substr(slash + 1);
    const size_t extension = std::strlen(kJournalExtension);
    if (name.size() > extension && name.compare(name.size() - extension, extension, kJournalExtension) == 0)
        name.resize(name.size() - extension);
    return name;
}

} // namespace

unsigned long long CChunkSaveJournal::Hash(const char* bytes, size_t n, unsigned long long seed)
{
    // Eight bytes a step, mixed by a multiply and a shift; the length of each piece counts too.
    uint64_t h = seed ^ (0x9E3779B97F4A7C15ull * (n + 1));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t tail = 0;
    if (n > i)
        std::memcpy(&tail, bytes + i, n - i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

std::string CChunkSaveJournal::PathFor(const CChunk* chunk)
{
    const CChunk* root = chunk;
    while (root && root->GetParent())
        root = root->GetParent();
    std::string folder = root ? root->GetPath() : std::string();
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + kJournalExtension;
}

CChunkSaveJournal* CChunkSaveJournal::Current()
{
    return current;
}

int CChunkSaveJournal::Recover(const std::string& path, std::string* failedFile)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    std::string bytes;
    std::vector<Entry> entries;
    const Parsed parsed =
        wholefile::Read(path.c_str(), &bytes) ? Parse(bytes, TreeOf(path), &entries) : Parsed::Foreign;
    if (parsed == Parsed::Incomplete) {
        files::Remove(path);
        return 0;
    }
    std::string failed = path;
    if (parsed == Parsed::Foreign || !Apply(files::FolderOf(path), entries, /*recovering=*/true, &failed)) {
        if (failedFile)
            *failedFile = failed;
        return 1;
    }
    files::Remove(path);
    return 0;
}

CChunkSaveJournal::CChunkSaveJournal(std::string path)
    : path_(std::move(path)), folder_(files::FolderOf(path_)), tree_(TreeOf(path_)), outer_(current)
{
    current = this;
}

CChunkSaveJournal::~CChunkSaveJournal()
{
    if (!finished_)
        Abandon();
}

void CChunkSaveJournal::EndScope()
{
    finished_ = true;
    if (current == this)
        current = outer_;
}

bool CChunkSaveJournal::Relative(const std::string& path, std::string* relative) const
{
    const std::string prefix = folder_ + "/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    *relative = path.substr(prefix.size());
    return InsideTree(*relative, tree_);
}

bool CChunkSaveJournal::StageNewFile(const std::string& path,
                                     const std::function<bool(const std::string& staged)>& write)
{
    Entry e;
    e.kind = kNewFile;
    if (!Relative(path, &e.path)) {
        broken_ = true;
        return false;
    }
    const std::string staged = path + ".new";
    bool written = write(staged) && files::SyncFile(staged);
    if (written) {
        // Its checksum tells a recovery whether the staged or the renamed file is this one.
        written = Fingerprint(staged, &e.size, &e.hash);
    }
    if (!written) {
        files::Remove(staged);
        broken_ = true; // whether or not the caller goes on, the save is not all there
        return false;
    }
    stagedFolders_.insert(files::FolderOf(path));
    removed_.erase(path);
    entries_.push_back(std::move(e));
    return true;
}

bool CChunkSaveJournal::StageNewFile(const std::string& path, const std::string& bytes)
{
    return StageNewFile(path, [&bytes](const std::string& staged) {
        const int fd = files::OpenForWriting(staged, /*truncate=*/true);
        if (fd < 0)
            return false;
        const bool written = bytes.empty() || files::WriteAt(fd, bytes.data(), bytes.size(), 0);
        return files::Close(fd) && written;
    });
}

bool CChunkSaveJournal::StagePatch(const std::string& path, long long size, std::vector<Change> changes)
{
    Entry e;
    e.kind = kPatch;
    if (!Relative(path, &e.path)) {
        broken_ = true;
        return false;
    }
    e.size = size;
    e.changes = std::move(changes);
    entries_.push_back(std::move(e));
    return true;
}

bool CChunkSaveJournal::StageRemove(const std::string& path, bool folderTree)
{
    Entry e;
    e.kind = folderTree ? kRemoveTree : kRemoveFile;
    if (!Relative(path, &e.path)) {
        broken_ = true;
        return false;
    }
    removed_.insert(path);
    entries_.push_back(std::move(e));
    return true;
}

bool CChunkSaveJournal::RemovesPath(const std::string& path) const
{
    for (const std::string& removed : removed_)
        if (path == removed || (path.size() > removed.size() && path.compare(0, removed.size(), removed) == 0 &&
                                path[removed.size()] == '/'))
            return true;
    return false;
}

void CChunkSaveJournal::DropStaged()
{
    for (const Entry& e : entries_)
        if (e.kind == kNewFile)
            files::Remove(folder_ + "/" + e.path + ".new");
}

void CChunkSaveJournal::Abandon()
{
    EndScope();
    DropStaged();
    entries_.clear();
    memory_.Undo();
}

CChunkSaveJournal::Outcome CChunkSaveJournal::Commit()
{
    EndScope();
    if (broken_) {
        DropStaged();
        memory_.Undo();
        return kNotSaved;
    }
    if (entries_.empty()) {
        memory_.Commit();
        return kSaved;
    }
    bool staged = true;
    for (const std::string& folder : stagedFolders_)
        staged = staged && files::SyncFolder(folder);
    const std::string journal = Format(entries_);
    const int fd = staged ? files::OpenForWriting(path_, /*truncate=*/true) : -1;
    const bool complete = fd >= 0 && files::WriteAt(fd, journal.data(), journal.size(), 0);
    // The folder first: on a journalling file system its flush takes the new file's bytes along, and the
    // file's own flush then has little left to do.
    bool flushed = complete && files::SyncFolder(folder_) && files::Sync(fd);
    flushed = fd >= 0 && files::Close(fd) && flushed;
    // A journal that may be complete but is not surely on the disk is taken back; one that cannot be taken
    // back counts as the commit.
    if (!flushed && (!complete || files::Remove(path_))) {
        if (fd >= 0 && !complete)
            files::Remove(path_);
        DropStaged();
        memory_.Undo();
        return kNotSaved;
    }
    memory_.Commit();
    if (!Apply(folder_, entries_, /*recovering=*/false, nullptr))
        return kSavedNotFinished;
    files::Remove(path_);
    return kSaved;
}
