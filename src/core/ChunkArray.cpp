#include "core/ChunkArray.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

#include "core/ChunkFile.h"
#include "core/ChunkRegistry.h"
#include "core/ChunkSaveJournal.h"
#include "core/ChunkWriteJournal.h"
#include "core/ChunkWritePlan.h"
#include "core/EmptyChunk.h"
#include "core/FileUtils.h"
#include "platform/FileWrites.h"
#include "platform/MessageSink.h"

namespace {

bool isPlaceholder(const CChunk* chunk)
{
    return dynamic_cast<const CEmptyChunk*>(chunk) != nullptr;
}

bool isRegularFile(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Plans bigger than this are written straight into the new file instead of through memory.
constexpr size_t kMaxPlannedBytes = size_t{64} << 20;

// Writes `chunk` into a plan against the old file `source` and stages it in the save's journal: only the
// bytes that changed (a patch) when every record keeps its place, else a whole new file. 0,
// kChunkWriteFailed (nothing staged), or -1 when the write does not fit a plan; the in-memory changes of a
// write that was not staged are undone, those of a staged one go to the journal.
int replaceByPlan(CChunk* chunk, const std::string& path, int legacyFlag, CChunkFile* source, CChunkSaveJournal& save)
{
    std::unique_ptr<CChunkFile> plan = CChunkFile::OpenPlan();
    CChunkWriteJournal journal;
    CChunkWriteJournal::Scope tie(plan.get(), &journal);
    plan->legacyLayout = legacyFlag;
    CChunkFile* previousSource = chunk->GetSourceFile();
    chunk->SetSourceFile(source);
    const int result = chunk->Write(plan.get());
    chunk->SetSourceFile(previousSource);
    if (plan->HasError() || plan->GetPlan()->LiteralBytes() > kMaxPlannedBytes) {
        journal.Undo();
        return -1;
    }
    if (result != 0 || plan->GetPlan()->Stage(path, source->GetFile(), save) == CChunkWritePlan::Applied::Failed) {
        journal.Undo();
        return kChunkWriteFailed;
    }
    save.Memory().Adopt(std::move(journal));
    return 0;
}

// Writes `chunk` into the save's journal as the new content of `path`: through a plan against the old file
// when there is one (see replaceByPlan), else completely into path + ".new", the old file (when there is
// one) serving as its source. On any failure nothing is staged and the in-memory changes of the write
// (stream offsets into the new file, placeholders, modified flags) are undone, so the tree goes on reading
// the old file. A patch file an earlier save left beside the file goes with the save.
int replaceFile(CChunk* chunk, const std::string& path, int legacyFlag, CChunkSaveJournal& save)
{
    const bool removed = save.RemovesPath(path);
    if (!removed && isRegularFile(CChunkWritePlan::PatchPath(path)))
        save.StageRemove(CChunkWritePlan::PatchPath(path));
    std::unique_ptr<CChunkFile> source = removed ? nullptr : CChunkFile::OpenFile(path, "rb");
    if (source) {
        const int planned = replaceByPlan(chunk, path, legacyFlag, source.get(), save);
        if (planned >= 0)
            return planned;
    }
    CChunkWriteJournal journal;
    const bool staged = save.StageNewFile(path, [&](const std::string& newPath) {
        std::unique_ptr<CChunkFile> out = CChunkFile::OpenFile(newPath, "wb");
        if (!out)
            return false;
        CChunkWriteJournal::Scope tie(out.get(), &journal);
        out->legacyLayout = legacyFlag;
        CChunkFile* previousSource = chunk->GetSourceFile();
        chunk->SetSourceFile(source.get());
        const int result = chunk->Write(out.get());
        chunk->SetSourceFile(previousSource);
        return out->Close() == 0 && result == 0;
    });
    if (!staged) {
        journal.Undo();
        return kChunkWriteFailed;
    }
    save.Memory().Adopt(std::move(journal));
    return 0;
}

// A child of a folder-mode array is the file E (its escaped name) or, in folder mode, the file E + ".dat"
// beside its folder E.
struct ChildFileName {
    std::string name;
    bool inFolderMode = false;
};

// The child that a folder entry names; none for a name the system never gives a child ("singer.inf",
// text files, ".new" copies, names whose escaping is not the system's, other extensions).
std::optional<ChildFileName> ChildOfFileName(const std::string& entry)
{
    const size_t dot = FindExtension(entry);
    const std::string stem = entry.substr(0, dot);
    const std::string extension = entry.substr(dot);
    if (stem.empty() || (!extension.empty() && extension != ".dat"))
        return std::nullopt;
    ChildFileName child{CChunk::UnescapeName(stem), !extension.empty()};
    if (CChunk::EscapeName(child.name) != stem)
        return std::nullopt;
    return child;
}

// Whether a folder holds a file or folder that a folder-mode read would take as a child. A folder without its
// ".dat" record that holds none (a save cut short before it put the record in place leaves its folder empty
// or with staged ".new" files) is no child and no damage.
bool HoldsDatabaseFiles(const std::string& folder)
{
    for (const std::string& entry : ListDirectory(folder + "/")) {
        if (!ChildOfFileName(entry))
            continue;
        const std::string path = folder + "/" + entry;
        if (!IsDirectory(path) || HoldsDatabaseFiles(path))
            return true;
    }
    return false;
}

} // namespace

CChunkArray::CChunkArray(int tag, int ownsChildren, int initialCapacity, int growStep)
    : CChunk(tag), growStep_(growStep), ownsChildren_(ownsChildren)
{
    if (initialCapacity > 0)
        children_.reserve(static_cast<size_t>(initialCapacity));
}

CChunkArray::~CChunkArray()
{
    if (ownsChildren_)
        for (CChunk* child : children_)
            delete child;
}

std::unique_ptr<CChunk> CChunkArray::CreateObject()
{
    return std::make_unique<CChunkArray>(ChunkTag("ARR "), 1, 0, 4);
}

int CChunkArray::AddChild(CChunk* child)
{
    if (!child)
        return -1;
    if (children_.size() == children_.capacity())
        children_.reserve(children_.size() + static_cast<size_t>(std::max(growStep_, 1)));
    children_.push_back(child);
    child->SetParent(this);
    return static_cast<int>(children_.size()) - 1;
}

int CChunkArray::RemoveChild(int index)
{
    if (index < 0 || index >= GetChildCount())
        return 2;
    children_.erase(children_.begin() + index);
    if (children_.capacity() - children_.size() > static_cast<size_t>(std::max(growStep_, 0)))
        children_.shrink_to_fit();
    return 0;
}

CChunk* CChunkArray::FindChild(const char* name) const
{
    if (!name)
        return nullptr;
    for (CChunk* child : children_)
        if (child->GetName() && std::string_view(child->GetName()) == name)
            return child;
    return nullptr;
}

int CChunkArray::IndexOfChild(const CChunk* child) const
{
    const auto found = std::find(children_.begin(), children_.end(), child);
    return found == children_.end() ? -1 : static_cast<int>(found - children_.begin());
}

CChunk* CChunkArray::GetChildAt(int index) const
{
    return index >= 0 && index < GetChildCount() ? children_[static_cast<size_t>(index)] : nullptr;
}

void CChunkArray::Reserve(int capacity)
{
    if (capacity > 0)
        children_.reserve(static_cast<size_t>(capacity));
}

int CChunkArray::IsDeleted()
{
    for (CChunk* child : children_)
        if (child->IsDeleted())
            return 1;
    return 0;
}

int CChunkArray::NeedsSave()
{
    if (modified_)
        return 1;
    for (CChunk* child : children_)
        if (child->NeedsSave())
            return 1;
    return 0;
}

std::string CChunkArray::GetFolder() const
{
    std::string path = GetPath();
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// The root of the tree names the base folder; without a name (or with only separators) every path
// below it would start at the file-system root.
bool CChunkArray::HasBaseFolder() const
{
    const CChunk* root = this;
    while (root->GetParent())
        root = root->GetParent();
    const std::string base = NormalizeSeparators(root->GetName() ? root->GetName() : "");
    return base.find_first_not_of('/') != std::string::npos;
}

int CChunkArray::SaveFile(int legacyFlag)
{
    if (!NeedsSave())
        return 0;
    if (!HasBaseFolder())
        return kChunkWriteFailed;
    if (CChunkSaveJournal* running = CChunkSaveJournal::Current())
        return WriteDatFile(legacyFlag, *running);
    // The save of the whole tree below: all or nothing, after what an interrupted save left is finished.
    const std::string journal = CChunkSaveJournal::PathFor(this);
    std::string blocked;
    if (CChunkSaveJournal::Recover(journal, &blocked) != 0) {
        platform::ShowFormattedMessage("An interrupted save cannot be finished: the file %s is damaged.",
                                       blocked.c_str());
        return 1;
    }
    CChunkSaveJournal save(journal);
    if (WriteDatFile(legacyFlag, save) != 0) {
        save.Abandon();
        return 1;
    }
    return save.Commit() == CChunkSaveJournal::kSaved ? 0 : 1;
}

int CChunkArray::WriteDatFile(int legacyFlag, CChunkSaveJournal& save)
{
    if (replaceFile(this, GetFolder() + ".dat", legacyFlag, save) != 0)
        return 1;
    save.Memory().Record(this);
    modified_ = 0;
    return 0;
}

std::unique_ptr<CChunkFile> CChunkArray::OpenDatFile()
{
    if (!folderMode_)
        return nullptr;
    const std::string path = GetFolder() + ".dat";
    if (!GetParent() && CChunkSaveJournal::Recover(CChunkSaveJournal::PathFor(this)) != 0)
        return nullptr;
    if (CChunkWritePlan::RecoverPatch(path) != 0)
        return nullptr;
    return CChunkFile::OpenFile(path, "rb");
}

int CChunkArray::Write(CChunkFile* file)
{
    const int start = file->GetPosition();
    WriteHeader(file);
    file->WriteInt(&folderMode_);
    file->WriteInt(&lazy_);
    WriteBody(file);
    int result = 0;
    if (folderMode_) {
        result = WriteFolderChildren();
    } else {
        result = WriteInlineChildren(file);
        if (result != 0)
            return result;
    }
    PatchHeader(file, start);
    if (file->HasError())
        result = kChunkWriteFailed;
    if (result == 0)
        modified_ = 0;
    return result;
}

// One file per child in the folder, staged in the save's journal (a journal of its own when no save
// runs): the files of deleted children go first, so that a child written under the same name is new. A
// child whose file cannot be written makes the result kChunkWriteFailed at once: the save is all or
// nothing.
int CChunkArray::WriteFolderChildren()
{
    if (!HasBaseFolder())
        return kChunkWriteFailed; // nothing is created or deleted
    if (!CChunkSaveJournal::Current()) {
        const std::string journal = CChunkSaveJournal::PathFor(this);
        if (CChunkSaveJournal::Recover(journal) != 0)
            return kChunkWriteFailed; // an interrupted save comes first
        CChunkSaveJournal save(journal);
        if (WriteFolderChildren(save) != 0) {
            save.Abandon();
            return kChunkWriteFailed;
        }
        return save.Commit() == CChunkSaveJournal::kSaved ? 0 : kChunkWriteFailed;
    }
    return WriteFolderChildren(*CChunkSaveJournal::Current());
}

int CChunkArray::WriteFolderChildren(CChunkSaveJournal& save)
{
    const std::string folder = GetFolder();
    if (!platform::files::MakeFolder(folder))
        return kChunkWriteFailed;
    const auto fileOf = [&folder](const CChunk* child) {
        const char* name = child->GetName();
        // A child without a name has no file of its own: its path would be the folder.
        return name && *name ? folder + "/" + EscapeName(name) : std::string();
    };
    for (CChunk* child : children_) {
        if (!child->GetDeletedFlag())
            continue;
        if (const std::string path = fileOf(child); !path.empty()) {
            if (child->IsFolderMode()) {
                save.StageRemove(path + ".dat");
                save.StageRemove(path, /*folderTree=*/true);
            } else {
                save.StageRemove(path);
            }
        }
        // The child leaves the array when the save is done.
        save.Memory().OnCommit([this, child] {
            if (const int index = IndexOfChild(child); index >= 0)
                RemoveChild(index);
            if (ownsChildren_)
                delete child;
        });
    }
    for (CChunk* child : children_) {
        if (child->GetDeletedFlag() || isPlaceholder(child) || !child->NeedsSave())
            continue;
        const std::string path = fileOf(child);
        if (path.empty())
            return kChunkWriteFailed;
        if ((child->IsFolderMode() ? child->SaveFile(0) : replaceFile(child, path, 0, save)) != 0)
            return kChunkWriteFailed;
        save.Memory().Record(child);
        child->SetModified(0);
    }
    return 0;
}

int CChunkArray::WriteInlineChildren(CChunkFile* file)
{
    CChunkWriteJournal* journal = CChunkWriteJournal::Of(file);
    int count = 0;
    for (CChunk* child : children_)
        if (!child->GetDeletedFlag())
            ++count;
    file->WriteInt(&count);
    for (size_t index = 0; index < children_.size(); ++index) {
        CChunk* child = children_[index];
        if (child->GetDeletedFlag())
            continue;
        file->WriteString(child->GetName());
        if (isPlaceholder(child)) {
            if (!sourceFile_)
                return kChunkWriteFailed;
            sourceFile_->Seek(child->GetStreamOffset());
            if (journal)
                journal->Record(child);
            child->SetStreamOffset(file->GetPosition());
            if (const int result = file->CopyChunk(sourceFile_))
                return result;
        } else {
            child->SetSourceFile(sourceFile_);
            const int result = child->Write(file);
            child->SetSourceFile(nullptr);
            if (result != 0)
                return result;
            if (lazy_) {
                // The written object stays with whoever handed it to the array.
                auto* placeholder = new CEmptyChunk;
                placeholder->SetName(child->GetName());
                placeholder->SetStreamOffset(child->GetStreamOffset());
                placeholder->SetParent(this);
                children_[index] = placeholder;
                if (journal)
                    journal->OnUndo([this, index, child, placeholder] {
                        children_[index] = child;
                        delete placeholder;
                    });
            }
        }
        if (journal)
            journal->Record(children_[index]);
        children_[index]->SetModified(0);
    }
    return 0;
}

int CChunkArray::Read(CChunkFile* file)
{
    if (!file->IsOpen())
        return CChunk::Read(file); // moves nothing
    if (const int result = ReadHeader(file))
        return result;
    const int start = streamOffset_;
    CChunkFile::RecordScope record(*file, start, length_);
    file->ReadInt(&folderMode_);
    file->ReadInt(&lazy_);
    ReadBody(file);
    if (file->HasError())
        return kChunkBadRecord;
    const int result = folderMode_ ? ReadFolderChildren(file) : ReadInlineChildren(file, start + length_);
    OnLoaded();
    return result;
}

// Children come back in the natural order of their file names. Only the names the system gives its
// children are database files; the settings, text files, temporary copies and any other names are
// passed over. A folder without its ".dat" record (or a ".dat" record without its folder), a file that
// holds no record of a registered class or one stored in the other mode, or a damaged file makes the
// result kChunkMissingFile or kChunkBadRecord, the first such file being noted in `file`; the other
// children are read all the same.
int CChunkArray::ReadFolderChildren(CChunkFile* file)
{
    const std::string folder = GetFolder();
    if (!IsDirectory(folder)) {
        file->NoteDamagedFile(folder + "/", /*missing=*/true);
        return kChunkMissingFile;
    }
    int result = 0;
    const auto fail = [&](const std::string& path, int code) {
        file->NoteDamagedFile(path, code == kChunkMissingFile);
        if (result == 0)
            result = code;
    };
    for (const std::string& entry : ListDirectory(folder + "/")) {
        const std::optional<ChildFileName> named = ChildOfFileName(entry);
        if (!named)
            continue;
        const std::string path = folder + "/" + entry;
        if (IsDirectory(path)) {
            if (named->inFolderMode)
                fail(path, kChunkBadRecord); // a folder where a record file belongs
            else if (!isRegularFile(path + ".dat") && HoldsDatabaseFiles(path))
                fail(path + ".dat", kChunkMissingFile);
            continue;
        }
        if (!isRegularFile(path))
            continue;
        if (CChunkWritePlan::RecoverPatch(path) != 0) {
            fail(path, kChunkBadRecord); // a save was cut short and its changes cannot be finished
            continue;
        }
        std::unique_ptr<CChunkFile> childFile = CChunkFile::OpenFile(path, "rb");
        if (!childFile) {
            fail(path, kChunkBadRecord);
            continue;
        }
        childFile->legacyLayout = file->legacyLayout;
        childFile->InheritDepth(*file);
        std::unique_ptr<CChunk> child = CChunkRegistry::ReadChunk(childFile.get());
        if (!child) {
            fail(path, kChunkBadRecord);
            continue;
        }
        child->SetName(named->name.c_str());
        child->SetParent(this);
        const int read = child->Read(childFile.get());
        if ((child->IsFolderMode() != 0) != named->inFolderMode || FindChild(named->name.c_str())) {
            fail(path, kChunkBadRecord);
            continue;
        }
        if (read != 0) {
            file->TakeDamageNote(*childFile);
            fail(path, read);
            continue;
        }
        AddChild(child.release());
    }
    return result;
}

int CChunkArray::ReadInlineChildren(CChunkFile* file, int end)
{
    int count = 0;
    file->ReadInt(&count);
    // The count is only a bound: reading stops at the record's end.
    for (int k = 0; k < count && file->GetPosition() < end; ++k) {
        std::optional<std::string> name;
        file->ReadString(&name);
        if (file->HasError())
            return kChunkBadRecord;
        if (lazy_) {
            auto placeholder = std::make_unique<CEmptyChunk>();
            placeholder->SetParent(this);
            placeholder->SetName(name ? name->c_str() : nullptr);
            placeholder->SetStreamOffset(file->GetPosition());
            if (const int result = file->SkipChunk())
                return result;
            AddChild(placeholder.release());
            continue;
        }
        std::unique_ptr<CChunk> child = CChunkRegistry::ReadChunk(file);
        if (file->HasError())
            return kChunkBadRecord;
        if (!child) {
            if (const int result = file->SkipChunk())
                return result;
            continue;
        }
        child->SetParent(this);
        child->SetName(name ? name->c_str() : nullptr);
        if (const int result = child->Read(file))
            return result;
        AddChild(child.release());
    }
    return 0;
}
