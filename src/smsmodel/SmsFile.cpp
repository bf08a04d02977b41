/*
 * Saves and loads an owned list of generics as one tagged chunk: a length-prefixed header block, a
 * count, a record for each generic, then their frames. Writing reserves the header block first and
 * fills it in memory through a cursor while the records go out, so its size must be known
 * beforehand; reading takes the block in whole and sets the same cursor just past the track count.
 * The selection made by a save decides which generics count towards sizes, totals and output. Both
 * directions build their result aside and commit it at the end, so a failure leaves the old file
 * or the old list in place.
 */
#include "smsmodel/SmsFile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "platform/FileWrites.h"
#include "smsmodel/OwnedList.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"

namespace {

// The smallest "GEN " record: header and layout code.
constexpr int kMinGenericRecord = 9;
// Sinusoid frequencies in the component mask.
constexpr unsigned kFrequencyBit = 0x2;

// Chunk trees move many small fields and seek back to patch record lengths: files are read and written
// through a window of memory this large.
constexpr int kFileWindow = 1 << 20;

} // namespace

CSmsFile::CSmsFile() : CChunk(kTag)
{
}

CSmsFile::~CSmsFile() = default;

std::unique_ptr<CChunk> CSmsFile::CreateObject()
{
    return std::make_unique<CSmsFile>();
}

// ---- Generics ----

CSmsGeneric* CSmsFile::GetGeneric(int index) const
{
    return ownedlist::Get(generics_, index);
}

// Null when either index finds nothing, so callers need only one test.
CSmsTrack* CSmsFile::GetTrack(int genericIndex, int trackIndex) const
{
    const CSmsGeneric* generic = GetGeneric(genericIndex);
    return generic ? generic->GetTrack(trackIndex) : nullptr;
}

// The plain pointer is taken before ownership moves into the list and is handed out only if the
// insertion succeeded. An index of -1 appends.
CSmsGeneric* CSmsFile::AddNewGeneric(int index)
{
    auto generic = std::make_unique<CSmsGeneric>();
    CSmsGeneric* added = generic.get();
    return InsertGeneric(index, std::move(generic)) == 0 ? added : nullptr;
}

int CSmsFile::InsertGeneric(int index, std::unique_ptr<CSmsGeneric> generic)
{
    return ownedlist::Insert(generics_, index, std::move(generic), kBadIndex);
}

int CSmsFile::AppendGeneric(std::unique_ptr<CSmsGeneric> generic)
{
    return InsertGeneric(-1, std::move(generic));
}

// As in the other list edits, kBadIndex is passed along as the code to return for an index that
// does not fit.
int CSmsFile::ReplaceGeneric(int index, std::unique_ptr<CSmsGeneric> generic)
{
    return ownedlist::Replace(generics_, index, std::move(generic), kBadIndex);
}

int CSmsFile::RemoveGeneric(int index, std::unique_ptr<CSmsGeneric>* taken)
{
    return ownedlist::Remove(generics_, index, taken, kBadIndex);
}

int CSmsFile::RemoveAllGenerics()
{
    generics_.clear();
    return 0;
}

// The selected generic alone, or all in list order when selected_ is -1 or no longer within the
// list. The pointers are borrowed: they hold only until the list drops those generics.
std::vector<CSmsGeneric*> CSmsFile::WrittenGenerics() const
{
    std::vector<CSmsGeneric*> written;
    if (selected_ >= 0 && selected_ < GetGenericCount()) {
        written.push_back(generics_[static_cast<size_t>(selected_)].get());
    } else {
        for (const auto& generic : generics_)
            written.push_back(generic.get());
    }
    return written;
}

// The leading 4 bytes hold the total track count. With two generics whose headers take 20 and 30
// bytes the block is 4 + 20 + 30 = 54 bytes. WriteBody reserves exactly this much, so
// GetHeaderSize must agree with what a generic puts into the block.
int CSmsFile::GetHeaderBlockSize() const
{
    int size = 4;
    for (const CSmsGeneric* generic : WrittenGenerics())
        size += generic->GetHeaderSize();
    return size;
}

// Follows the selection too, so a file with one selected generic records only that generic's
// tracks.
int CSmsFile::GetTotalTrackCount() const
{
    int count = 0;
    for (const CSmsGeneric* generic : WrittenGenerics())
        count += generic->GetHeldTrackCount();
    return count;
}

// ---- Header block ----

int CSmsFile::PutHeaderBytes(const void* bytes, int n)
{
    // All or nothing: a request that does not fit returns 1 and leaves both block and cursor
    // untouched.
    if (n < 0 || n > GetHeaderBytesLeft())
        return 1;
    std::memcpy(header_.data() + cursor_, bytes, static_cast<size_t>(n));
    cursor_ += n;
    return 0;
}

int CSmsFile::GetHeaderBytes(void* bytes, int n)
{
    if (n < 0 || n > GetHeaderBytesLeft())
        return 1;
    std::memcpy(bytes, header_.data() + cursor_, static_cast<size_t>(n));
    cursor_ += n;
    return 0;
}

// ---- Saving ----

int CSmsFile::Save(const char* path, int diskCache, std::FILE** file, int option, const SelectorRecord* selector,
                   int withFrequencies, unsigned componentMask)
{
    if (file)
        *file = nullptr;
    // Reset on each save, so an earlier selection cannot leak into this one. A selector with
    // another tag or an index outside the list means the whole file is written.
    selected_ = -1;
    if (selector && std::memcmp(selector->tag, "GEN ", 4) == 0 && selector->index >= 0 &&
        selector->index < GetGenericCount())
        selected_ = selector->index;
    if (!path)
        return kCannotOpen;
    // Checked before any file is created: each generic to be written needs at least one track and
    // must hold as many as its layout calls for.
    const std::vector<CSmsGeneric*> written = WrittenGenerics();
    for (const CSmsGeneric* generic : written)
        if (generic->GetTrackCount() == 0 || generic->GetTrackCount() != generic->GetHeldTrackCount())
            return kBadLayout;

    // The new file gets a name of its own until it is complete, so a failed save leaves an old file
    // (and the stubs that still read from it) as they were.
    const std::string fresh = std::string(path) + ".new";
    // Opened for reading as well as writing, because with diskCache this same stream later serves
    // the frames of the stubs.
    std::FILE* out = platform::files::OpenStream(fresh, "wb+");
    if (!out)
        return kCannotOpen;
    int result = kChunkWriteFailed;
    {
        // Frames stay in memory meanwhile and become stubs only once the file is complete.
        CChunkFile context(out, 0);
        context.UseWindow(kFileWindow);
        // Without frequencies only bit 0x2 is cleared: a mask of 0x7 becomes 0x5.
        context.componentMask = withFrequencies ? componentMask : componentMask & ~kFrequencyBit;
        result = Write(&context);
        // The window may still hold bytes, which have to reach the stream before the fflush below
        // can push them to the file.
        if (context.Flush() != 0)
            result = kChunkWriteFailed;
    }
    const bool complete = result == 0 && std::fflush(out) == 0 && !std::ferror(out);
    if (!complete || !platform::files::PutInPlace(fresh, path)) {
        // Closed before removal, since some platforms refuse to delete an open file.
        std::fclose(out);
        platform::files::Remove(fresh);
        return kCannotOpen;
    }
    // Only now do the tracks give up their frames. The caller then owns the stream and must keep
    // it open as long as the stubs read from it.
    if (diskCache && file) {
        for (CSmsGeneric* generic : written)
            for (int t = 0; t < generic->GetHeldTrackCount(); ++t)
                generic->GetTrack(t)->ReleaseFramesTo(out, kTag);
        *file = out;
        return 0;
    }
    return std::fclose(out) == 0 ? 0 : kCannotOpen;
}

// Wraps the track in a temporary file object with one generic and saves that. With diskCache and
// file given, the caller's own track ends up with stubs reading from *file.
int CSmsFile::SaveTrack(const char* path, CSmsTrack* track, unsigned componentMask, int diskCache, std::FILE** file)
{
    if (!track)
        return kNullTrack;
    CSmsFile single;
    CSmsGeneric* generic = single.AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    generic->AppendTrack(std::unique_ptr<CSmsTrack>(track));
    // The track is the caller's: taken back before the temporary objects go.
    struct GiveBack {
        CSmsGeneric* generic;
        ~GiveBack()
        {
            std::unique_ptr<CSmsTrack> borrowed;
            generic->RemoveTrack(0, &borrowed);
            static_cast<void>(borrowed.release());
        }
    } giveBack{generic};
    return single.Save(path, diskCache, file, 1, nullptr, 1, componentMask);
}

int CSmsFile::WriteBody(CChunkFile* file)
{
    // Set only while the body is being written, so that code given just the chunk file can reach
    // this object's header block.
    file->ownerFile = this;
    const std::vector<CSmsGeneric*> written = WrittenGenerics();
    const int length = GetHeaderBlockSize();
    file->WriteInt(&length);
    const int blockStart = file->GetPosition();
    header_.assign(static_cast<size_t>(length), 0);
    cursor_ = 0;
    // Leaves a gap for the block, whose contents are complete only after the generics have been
    // written. With length 54 and blockStart 12, the count below lands at 66.
    file->Seek(blockStart + length);
    // Must come first: the cursor is at 0 here, and ReadBody skips these 4 bytes before the
    // generics read theirs.
    PutHeaderInt(GetTotalTrackCount());
    const int count = static_cast<int>(written.size()) == GetGenericCount() ? GetGenericCount() : 1;
    file->WriteInt(&count);
    for (CSmsGeneric* generic : written)
        generic->Write(file);
    // A second pass, as all records precede all frames; ReadBody relies on the same order. A
    // failure is marked on the chunk file because this method returns 0 regardless.
    for (CSmsGeneric* generic : written)
        if (generic->WriteFrames(file) != 0)
            file->SetError();
    // The end is remembered so that, after the block is patched in, the position is again behind
    // the last frame.
    const int end = file->GetPosition();
    file->Seek(blockStart);
    file->WriteBuffer(header_.data(), length);
    file->Seek(end);
    file->ownerFile = nullptr;
    return 0;
}

// ---- Loading ----

int CSmsFile::Load(const char* path, int diskCache, std::FILE** file)
{
    if (file)
        *file = nullptr;
    std::FILE* in = path ? std::fopen(path, "rb") : nullptr;
    if (!in)
        return kCannotOpen;
    // Stubs need the file open for as long as the tracks live: only a caller that takes it gets them.
    const int keepOpen = diskCache && file;
    int result = kBadFile;
    {
        CChunkFile context(in, 0);
        context.UseWindow(kFileWindow);
        // With stubs the frames stay where they are and are read on demand.
        context.diskCache = keepOpen;
        result = Read(&context);
    }
    if (result != 0) {
        std::fclose(in);
        return kBadFile;
    }
    if (keepOpen) {
        *file = in;
        return 0;
    }
    std::fclose(in);
    return 0;
}

// The base class read leaves the tag found in the file in tag_, where ReadBody looks for it. The
// object's own tag is put back afterwards, so a later save does not write under an old format's
// tag.
int CSmsFile::Read(CChunkFile* file)
{
    const int ownTag = tag_;
    const int result = CChunk::Read(file);
    tag_ = ownTag;
    return result;
}

int CSmsFile::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 0;
    const int tag = GetTag();
    int recorded = tag;
    // A "FORM" file is treated as the old format and recorded as "SMS "; "SMS2" keeps its own tag.
    if (tag == ChunkTag("FORM")) {
        file->oldFormat = 1;
        recorded = ChunkTag("SMS ");
    } else if (tag == ChunkTag("SMS ") || tag == ChunkTag("SMS2")) {
        file->oldFormat = 0;
    } else {
        std::fprintf(stderr, "Error! Unknown file format with id %c%c%c%c\n", tag & 0xFF, (tag >> 8) & 0xFF,
                     (tag >> 16) & 0xFF, (tag >> 24) & 0xFF);
        file->SetError();
        return kBadFile;
    }
    file->containerTag = recorded;

    // The old header block stays in place until the new file is read completely.
    std::vector<unsigned char> previousHeader = std::move(header_);
    const int previousCursor = cursor_;
    // Common way out for failures past this point. It moves the saved block back, so it may run
    // only once, and its result must be returned at once.
    auto fail = [&](int code) {
        header_ = std::move(previousHeader);
        cursor_ = previousCursor;
        file->ownerFile = nullptr;
        file->SetError();
        return code;
    };

    // The old format has this integer too, but it is read and then dropped: no header block
    // follows, and exactly one generic is expected.
    int length = 0;
    if (file->ReadInt(&length) != 4)
        return fail(kBadFile);
    if (file->oldFormat)
        length = 0;
    // A block holds at least its track count.
    if (length < 0 || (length > 0 && length < 4) || !file->CheckSize(length, 1))
        return fail(kBadFile);
    header_.assign(static_cast<size_t>(length), 0);
    if (length > 0 && file->ReadBuffer(header_.data(), length) != length)
        return fail(kBadFile);
    int count = 1;
    if (!file->oldFormat && (file->ReadInt(&count) != 4 || !file->CheckSize(count, kMinGenericRecord)))
        return fail(kBadFile);
    // Steps over the total track count, leaving the cursor at the first generic's header data;
    // without a block it stays at 0.
    cursor_ = length > 0 ? 4 : 0;
    file->ownerFile = this;

    // Collected in a local list, so a failure in any record or frame discards the new generics and
    // leaves generics_ unchanged.
    std::vector<std::unique_ptr<CSmsGeneric>> read;
    for (int i = 0; i < count; ++i) {
        auto generic = std::make_unique<CSmsGeneric>();
        if (ReadRecordOfTag(file, generic.get()) != 0)
            return fail(kBadFile);
        read.push_back(std::move(generic));
    }
    for (const auto& generic : read)
        if (generic->ReadFrames(file) != 0 || file->HasError())
            return fail(kBadFile);
    file->ownerFile = nullptr;
    // Appended behind generics already held: loading does not empty the list first.
    for (auto& generic : read)
        generics_.push_back(std::move(generic));
    return 0;
}

// Null codebooks leave every generic as it is and still count as success.
int CSmsFile::ComputeVQIndices(const CCodebook* codebooks)
{
    if (!codebooks)
        return 0;
    for (const auto& generic : generics_)
        generic->ComputeVQIndices(codebooks);
    return 0;
}
