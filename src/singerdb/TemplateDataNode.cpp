/*
 * Keeps callers' sounds and tracks as children of a container whose stored children are mere
 * placeholders. The loaders look up a placeholder, open the storage file, seek to its stream
 * offset and read a new object from there. The setters go through Attach, which enters the new
 * object in borrowed_ while DetachChild moves the placeholder it displaces to replaced_. Both
 * lists stay filled until Write has succeeded and, where a journal is in use, been committed;
 * RestoreStoredChildren uses them to undo the exchange after a failed save. Read failures are
 * reported once per file as long as a database root can be reached.
 */
#include "singerdb/TemplateDataNode.h"

#include <algorithm>
#include <filesystem>

#include "core/ChunkFile.h"
#include "core/ChunkWriteJournal.h"
#include "core/EmptyChunk.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "platform/MessageSink.h"
#include "singerdb/SingerDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/RegionEdgeLevels.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// In memory the flag is off for tracks that were loaded or have just been written; Write turns it
// on just for the duration of the container's own write.
void ClearFramesInline(CSmsTrack* track)
{
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        CSmsRegion* region = track->GetRegion(r);
        region->SetRegionFlags(region->GetRegionFlags() & static_cast<uint8_t>(~CSmsRegion::kHasFrames));
    }
}

void SetFramesInline(CSmsTrack* track)
{
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        CSmsRegion* region = track->GetRegion(r);
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasFrames);
    }
}

// The database the node belongs to, or null.
CSingerDB* RootOf(const CChunk* node)
{
    for (CChunk* up = node->GetParent(); up; up = up->GetParent())
        if (auto* root = dynamic_cast<CSingerDB*>(up))
            return root;
    return nullptr;
}

// A stored record that could not be read (offset 0: its file could not be opened): the database is marked
// damaged, and the file is named in a message the first time it is found so.
void ReportDamage(const CChunk* node, const std::string& path, int offset)
{
    std::error_code error;
    // This overload of exists does not throw. When the status cannot be determined it returns
    // false, so the file is then reported as missing.
    const bool missing = offset == 0 && !std::filesystem::exists(path, error);
    CSingerDB* root = RootOf(node);
    // Without a root there is nowhere to remember the path, so the message appears on each
    // failure.
    if (root && root->IsDamagedReadNoted(path))
        return;
    if (missing)
        platform::ShowFormattedMessage("The singer database file %s is missing.", path.c_str());
    else if (offset == 0)
        platform::ShowFormattedMessage("The singer database file %s cannot be read.", path.c_str());
    else
        platform::ShowFormattedMessage("The singer database file %s is damaged (record at byte %d).", path.c_str(),
                                       offset);
    // Noted after the message, so that a sing can let it through and keep quiet about what follows from it.
    if (root)
        root->NoteDamagedRead(path, missing);
}

} // namespace

CTemplateDataNode::CTemplateDataNode(int tag) : CChunkArray(tag, /*ownsChildren=*/1, 0, 4)
{
    SetLazy(1);
}

CTemplateDataNode::~CTemplateDataNode()
{
    // The base class owns its children and would delete them, so the callers' objects have to
    // leave the list first. One whose place a placeholder has already taken has index -1 and is
    // left alone.
    for (CChunk* child : borrowed_) {
        const int index = IndexOfChild(child);
        if (index >= 0) {
            RemoveChild(index);
            child->SetParent(nullptr);
        }
    }
}

std::string CTemplateDataNode::GetStorageFile() const
{
    // A node without a parent also counts as not stored, which makes the loaders return null for
    // it.
    if (GetStreamOffset() <= 0 || !GetParent())
        return std::string();
    return GetPath();
}

int CTemplateDataNode::Write(CChunkFile* file)
{
    std::vector<CSmsTrack*> tracks;
    // The tracks are collected before the container is written, because afterwards FindChild would
    // give the placeholders. A child that is still a placeholder fails the cast and needs no flag.
    for (const char* name : {kEpRChild, kResidualChild})
        if (auto* track = dynamic_cast<CSmsTrack*>(FindChild(name)))
            tracks.push_back(track);
    for (CSmsTrack* track : tracks)
        SetFramesInline(track);
    const int result = CChunkArray::Write(file);
    for (CSmsTrack* track : tracks)
        ClearFramesInline(track);
    // Written objects were replaced by placeholders: they are wholly their callers' again, once the
    // written file has replaced the old one (until then a failure puts them back).
    auto settle = [this, result] {
        // An object that is still a child was not replaced by a placeholder, so it stays borrowed
        // and the destructor still has to take it out.
        std::erase_if(borrowed_, [this](CChunk* child) {
            if (IndexOfChild(child) >= 0)
                return false;
            child->SetParent(nullptr);
            return true;
        });
        // After a failed write the old placeholders are kept, since RestoreStoredChildren needs
        // them.
        if (result == 0)
            replaced_.clear();
    };
    // With a journal the lists are settled at the commit, not here. The callback holds this, so
    // the node has to live until then.
    if (CChunkWriteJournal* journal = CChunkWriteJournal::Of(file))
        journal->OnCommit(settle);
    else
        settle();
    return result;
}

void CTemplateDataNode::RestoreStoredChildren()
{
    // The loop runs over a copy because DetachChild erases entries from borrowed_.
    for (CChunk* child : std::vector<CChunk*>(borrowed_))
        DetachChild(child->GetName());
    // Ownership goes back from the unique_ptr to the container, which owns its children; the
    // emptied entries are then dropped.
    for (std::unique_ptr<CChunk>& old : replaced_) {
        old->SetParent(this);
        AddChild(old.release());
    }
    replaced_.clear();
}

// The caller passes an empty object of the type it expects, and that same object comes back
// filled. The loaders' static_casts rely on this.
std::unique_ptr<CChunk> CTemplateDataNode::ReadStoredChild(const char* name, std::unique_ptr<CChunk> object,
                                                           int readFrames)
{
    const CChunk* child = FindChild(name);
    const std::string path = GetStorageFile();
    // An offset of 0 or less gives no record to seek to. This counts as absent data, not as
    // damage, so nothing is reported.
    if (!child || path.empty() || child->GetStreamOffset() <= 0)
        return nullptr;
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    if (!file) {
        ReportDamage(this, path, 0);
        return nullptr;
    }
    // The setting travels with the file object, so it has to be made before Read.
    file->readFrames = readFrames;
    file->Seek(child->GetStreamOffset());
    if (object->Read(file.get()) != 0) {
        ReportDamage(this, path, child->GetStreamOffset());
        return nullptr;
    }
    if (auto* track = dynamic_cast<CSmsTrack*>(object.get()))
        ClearFramesInline(track);
    return object;
}

std::unique_ptr<CSound> CTemplateDataNode::LoadSound()
{
    std::unique_ptr<CChunk> read = ReadStoredChild(kSoundChild, std::make_unique<CSound>(""), 1);
    return std::unique_ptr<CSound>(static_cast<CSound*>(read.release()));
}

std::unique_ptr<CSmsTrack> CTemplateDataNode::LoadEpRTrack(int readFrames)
{
    std::unique_ptr<CChunk> read = ReadStoredChild(kEpRChild, std::make_unique<CSmsTrack>(), readFrames);
    return std::unique_ptr<CSmsTrack>(static_cast<CSmsTrack*>(read.release()));
}

std::unique_ptr<CSmsTrack> CTemplateDataNode::LoadResidualTrack(int readFrames)
{
    std::unique_ptr<CChunk> read = ReadStoredChild(kResidualChild, std::make_unique<CSmsTrack>(), readFrames);
    return std::unique_ptr<CSmsTrack>(static_cast<CSmsTrack*>(read.release()));
}

// Reads in two passes so that the frames of just one region are loaded: the first reads the whole
// track without frames to learn where each region lies, the second re-reads the chosen region at
// its own offset with the caller's readFrames.
std::unique_ptr<CSmsRegion> CTemplateDataNode::ReadStoredRegion(int which, int index, int readFrames)
{
    const CChunk* child = FindChild(which == 0 ? kEpRChild : kResidualChild);
    const std::string path = GetStorageFile();
    if (!child || path.empty() || child->GetStreamOffset() <= 0 || index < 0)
        return nullptr;
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    if (!file) {
        ReportDamage(this, path, 0);
        return nullptr;
    }
    file->readFrames = 0;
    file->Seek(child->GetStreamOffset());
    CSmsTrack track;
    if (track.Read(file.get()) != 0) {
        ReportDamage(this, path, child->GetStreamOffset());
        return nullptr;
    }
    if (track.GetRegionCount() == 0)
        return nullptr;
    // With 3 regions, index 5 becomes 2, the last one; a negative index has already returned null
    // above.
    index = std::min(index, track.GetRegionCount() - 1);
    CSmsRegion* region = track.GetRegion(index);
    const int offset = region->GetStreamOffset();
    file->readFrames = readFrames;
    file->Seek(offset);
    if (region->Read(file.get()) != 0) {
        ReportDamage(this, path, offset);
        return nullptr;
    }
    region->SetRegionFlags(region->GetRegionFlags() & static_cast<uint8_t>(~CSmsRegion::kHasFrames));
    std::unique_ptr<CSmsRegion> taken;
    // The region has to be moved out of the local track, which would otherwise take it along when
    // it is destroyed on return.
    track.RemoveRegion(index, /*giveFramesToNeighbour=*/0, &taken);
    return taken;
}

// RemoveChild only unlinks the child, so its ownership is decided here in one of three ways: a
// borrowed object goes back to its caller without a parent, a placeholder moves to replaced_ so
// that a failed save can be undone, and an object the node itself owns is deleted. The borrowed_
// test comes first because a caller's object must never reach the delete.
void CTemplateDataNode::DetachChild(const char* name)
{
    CChunk* child = FindChild(name);
    if (!child)
        return;
    RemoveChild(IndexOfChild(child));
    const auto found = std::find(borrowed_.begin(), borrowed_.end(), child);
    if (found != borrowed_.end()) {
        borrowed_.erase(found);
        child->SetParent(nullptr);
    } else if (dynamic_cast<CEmptyChunk*>(child)) {
        replaced_.emplace_back(child); // the stored child, until the next save
    } else {
        delete child; // a child read with the node
    }
}

// Detaching first keeps a single child under the name. Attaching the object that is already
// attached works too: it is taken out, then added again. With null the name stays empty, and the
// node still counts as modified.
void CTemplateDataNode::Attach(CChunk* child, const char* name)
{
    DetachChild(name);
    if (child) {
        child->SetName(name);
        AddChild(child);
        borrowed_.push_back(child);
    }
    SetModified(1);
}

int CTemplateDataNode::SetSound(CSound* sound)
{
    Attach(sound, kSoundChild);
    return 0;
}

int CTemplateDataNode::SetEpRTrack(CSmsTrack* track, int computeLevels, int fromSound)
{
    Attach(track, kEpRChild);
    if (!computeLevels || !track)
        return 0;
    if (fromSound) {
        // LoadSound reads the stored record and not a sound object held in memory. When there is
        // none to read, the frames keep the levels they have and the result is still 0.
        if (std::unique_ptr<CSound> sound = LoadSound())
            StoreSoundLevelsOfRegionsOneAndTwo(track, sound.get());
        return 0;
    }
    StoreEpRLevelsAtRegionEdges(track);
    return 0;
}

void CTemplateDataNode::StoreSoundLevelsOfRegionsOneAndTwo(CSmsTrack* track, CSound* sound)
{
    // Region 0 and those from 3 on are untouched; a track of two regions gets levels in region 1
    // alone.
    for (int r = 1; r <= 2 && r < track->GetRegionCount(); ++r) {
        CSmsRegion* region = track->GetRegion(r);
        const double start = track->GetRegionStart(r);
        for (int i = 0; i < region->GetFrameCount(); ++i) {
            float level = 0.0f;
            CSmsFrame* frame = region->GetFrame(i);
            frame->MeasureWaveformLevel(start, sound, &level);
            SetFrameWaveformLevel(frame, level);
        }
    }
}

void CTemplateDataNode::StoreEpRLevelsAtRegionEdges(CSmsTrack* track)
{
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        CSmsRegion* region = track->GetRegion(r);
        const int n = region->GetFrameCount();
        if (n == 0)
            continue;
        // In a region of one frame, both entries are that same frame.
        for (CSmsFrame* frame : {region->GetFrame(0), region->GetFrame(n - 1)}) {
            float level = 0.0f;
            frame->GetEpRWaveformLevel(&level, 0);
            SetFrameWaveformLevel(frame, level);
        }
    }
}

int CTemplateDataNode::SetResidualTrack(CSmsTrack* track, int measureEdges)
{
    Attach(track, kResidualChild);
    if (!measureEdges || !track)
        return 0;
    using namespace SynthesisParam;
    CSynthesisParams params;
    params.SetParameter(Type, 2.0f, CEnvelope::kWholeEnvelope);
    params.SetString(OutputSoundFile, "");
    // The rate is twice the Nyquist frequency within limits: 11025 gives 22050, while 30000 would
    // give 60000 and is held at 44100. The lower limit keeps a Nyquist frequency of 0 from giving
    // a rate of 0.
    params.SetParameter(SamplingRate, std::clamp(2.0f * track->GetNyquistFrequency(), 1.0f, 44100.0f),
                        CEnvelope::kWholeEnvelope);
    const int count = track->GetRegionCount();
    for (int r = 0; r < count; ++r) {
        CSmsRegion* region = track->GetRegion(r);
        if (region->GetFrameCount() == 0)
            continue;
        const CSmsFrame* next = nullptr;
        if (r + 1 < count) {
            const CSmsRegion* following = track->GetRegion(r + 1);
            // An empty region is skipped when its own turn comes, but it stops the loop when it
            // follows one with frames. Frame counts 0, 5, 3 therefore pass, while 5, 0, 3 return 1
            // at the first region. By then the track is attached, and regions measured earlier
            // keep their new levels.
            if (following->GetFrameCount() == 0) {
                platform::messages().show("You need analysis PhU again !!");
                return 1;
            }
            next = following->GetFrame(0);
        }
        // The last region has no successor and is measured with a null next frame.
        MeasureRegionEdgeLevels(region, track, &params, next);
    }
    return 0;
}
