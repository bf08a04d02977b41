/*
 * Keeps a layout byte and a list of owned tracks, and stores them as one record. The byte and the
 * list are set independently of each other; WriteBody compares them, while ReadBody lets the byte
 * decide how many track records it reads. Frame sections are handled apart from the body, track by
 * track in list order, so ReadFrames needs tracks put in place by an earlier ReadBody or
 * insertion. List edits go through the ownedlist helpers, which are handed kBadIndex as their
 * error result.
 */
#include "smsmodel/SmsGeneric.h"

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "smsmodel/OwnedList.h"
#include "smsmodel/SmsTrack.h"

CSmsGeneric::CSmsGeneric() : CChunk(kTag)
{
}

CSmsGeneric::~CSmsGeneric() = default;

std::unique_ptr<CChunk> CSmsGeneric::CreateObject()
{
    return std::make_unique<CSmsGeneric>();
}

int CSmsGeneric::TrackCountOfLayout(int layoutCode)
{
    switch (layoutCode) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 0;
    }
}

int CSmsGeneric::GetTrackCount() const
{
    return TrackCountOfLayout(layoutCode_);
}

int CSmsGeneric::GetHeaderSize() const
{
    int size = 0;
    for (const auto& track : tracks_)
        size += track->GetHeaderSize();
    return size;
}

int CSmsGeneric::WriteBody(CChunkFile* file)
{
    if (!file)
        return kNoFile;
    if (tracks_.empty())
        return kNoTrackArray;
    const int count = GetTrackCount();
    // Checked before the first byte is written, so a mismatch puts nothing in the file. Code 3
    // with three tracks held fails, because the code names four.
    if (count == 0 || count != GetHeldTrackCount())
        return kBadLayout;
    file->WriteBuffer(&layoutCode_, 1);
    for (const auto& track : tracks_)
        track->Write(file);
    return 0;
}

int CSmsGeneric::ReadBody(CChunkFile* file)
{
    if (!file)
        return kNoFile;
    // The old tracks go even if the file turns out to be closed; the result is then 0 with an
    // empty list.
    RemoveAllTracks();
    if (!file->IsOpen())
        return 0;
    file->ReadByte(&layoutCode_);
    const int count = GetTrackCount();
    for (int i = 0; i < count; ++i) {
        auto track = std::make_unique<CSmsTrack>();
        if (const int result = ReadRecordOfTag(file, track.get())) {
            // Drops the tracks read so far, so that a failed read leaves none rather than part of
            // a group.
            RemoveAllTracks();
            return result;
        }
        tracks_.push_back(std::move(track));
    }
    return 0;
}

int CSmsGeneric::WriteFrames(CChunkFile* file)
{
    if (!file)
        return kNoFile;
    if (tracks_.empty())
        return kNoTracks;
    // A failing track does not stop the others; the result is that of the last one that failed.
    int result = 0;
    for (const auto& track : tracks_)
        if (const int written = track->WriteFrames(file))
            result = written;
    return result;
}

int CSmsGeneric::ReadFrames(CChunkFile* file)
{
    if (!file)
        return kNoFile;
    if (tracks_.empty())
        return kNoTracks;
    for (const auto& track : tracks_)
        if (const int result = track->ReadFrames(file))
            return result;
    return 0;
}

CSmsTrack* CSmsGeneric::GetTrack(int index) const
{
    return ownedlist::Get(tracks_, index);
}

CSmsTrack* CSmsGeneric::AddNewTrack(int index)
{
    auto track = std::make_unique<CSmsTrack>();
    CSmsTrack* added = track.get();
    return InsertTrack(index, std::move(track)) == 0 ? added : nullptr;
}

int CSmsGeneric::InsertTrack(int index, std::unique_ptr<CSmsTrack> track)
{
    return ownedlist::Insert(tracks_, index, std::move(track), kBadIndex);
}

int CSmsGeneric::AppendTrack(std::unique_ptr<CSmsTrack> track)
{
    return InsertTrack(-1, std::move(track));
}

int CSmsGeneric::ReplaceTrack(int index, std::unique_ptr<CSmsTrack> track)
{
    return ownedlist::Replace(tracks_, index, std::move(track), kBadIndex);
}

int CSmsGeneric::RemoveTrack(int index, std::unique_ptr<CSmsTrack>* taken)
{
    return ownedlist::Remove(tracks_, index, taken, kBadIndex);
}

int CSmsGeneric::RemoveAllTracks()
{
    tracks_.clear();
    return 0;
}

int CSmsGeneric::ComputeVQIndices(const CCodebook* codebooks)
{
    if (!codebooks)
        return 0;
    for (const auto& track : tracks_)
        track->ComputeVQIndices(codebooks);
    return 0;
}
