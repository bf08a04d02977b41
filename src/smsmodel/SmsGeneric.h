// A group of 1, 2 or 4 tracks analysed together, the "GEN " chunk (one sound, a pair, a quartet).
// The SMS file owns its generics; a generic owns its tracks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Chunk.h"

class CChunkFile;
class CCodebook;
class CSmsTrack;

class CSmsGeneric : public CChunk {
public:
    static constexpr int kTag = ChunkTag("GEN ");
    // Results besides 0.
    static constexpr int kNoFile = 1;
    static constexpr int kNoTrackArray = 2; // WriteBody without tracks
    static constexpr int kBadLayout = 3;    // a layout code other than 1, 2, 3, or not that many tracks
    static constexpr int kNoTracks = 3;     // WriteFrames and ReadFrames without tracks
    static constexpr int kBadIndex = 6;

    CSmsGeneric();
    ~CSmsGeneric() override;

    // The registered factory of "GEN ".
    static std::unique_ptr<CChunk> CreateObject();

    // Layout code (1 byte), then 1, 2 or 4 complete "GTRK" records. Writing needs exactly the number
    // of tracks the layout code names (else 3); reading replaces the tracks.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;
    // Every track's frame section. 1 without a file, 3 without tracks.
    int WriteFrames(CChunkFile* file);
    int ReadFrames(CChunkFile* file);

    // 1, 2 or 4 for layout codes 1, 2, 3; 0 otherwise.
    int GetTrackCount() const;
    static int TrackCountOfLayout(int layoutCode);
    // The sum of the tracks' header sizes.
    int GetHeaderSize() const;
    // Every track's codebook indices; nothing for null. Returns 0.
    int ComputeVQIndices(const CCodebook* codebooks);
    int GetLayoutCode() const { return layoutCode_; }
    void SetLayoutCode(int code) { layoutCode_ = static_cast<uint8_t>(code); }
    // Tracks held (whatever the layout code says).
    int GetHeldTrackCount() const { return static_cast<int>(tracks_.size()); }

    // -1 = the last; null when missing.
    CSmsTrack* GetTrack(int index) const;
    CSmsTrack* GetLastTrack() const { return GetTrack(-1); }
    // A new empty track inserted at index (as InsertTrack); null on failure.
    CSmsTrack* AddNewTrack(int index);
    // index -1 or the count appends; 6 outside [0, count]. The generic takes the track over.
    int InsertTrack(int index, std::unique_ptr<CSmsTrack> track);
    int AppendTrack(std::unique_ptr<CSmsTrack> track);
    // Destroys the old track. 6 for a bad index.
    int ReplaceTrack(int index, std::unique_ptr<CSmsTrack> track);
    // The track goes to *taken when given, else it is destroyed. 6 for a bad index.
    int RemoveTrack(int index, std::unique_ptr<CSmsTrack>* taken = nullptr);
    int RemoveAllTracks();

private:
    uint8_t layoutCode_ = 0;
    std::vector<std::unique_ptr<CSmsTrack>> tracks_;
};
