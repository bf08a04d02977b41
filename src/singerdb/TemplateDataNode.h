// The data operations that a PhU (template sample) and a timbre frame share: three lazy data children
// "SND" (the recorded sound), "EpR" (the track carrying the EpR model) and "RES" (the residual track),
// read from the node's storage file on demand and replaced by the setters. The node is a lazy container,
// so after a read its children are placeholders that remember where their records lie.
//
// Ownership: an object handed to a setter stays its caller's; the node only borrows it as a child until a
// save writes it and puts a placeholder in its place, and never deletes it, also when that save fails.
// The caller keeps it alive while it is attached. Objects the loaders return are new and the caller's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ChunkArray.h"

class CChunkFile;
class CSmsRegion;
class CSmsTrack;
class CSound;

class CTemplateDataNode : public CChunkArray {
public:
    static constexpr const char* kSoundChild = "SND";
    static constexpr const char* kEpRChild = "EpR";
    static constexpr const char* kResidualChild = "RES";

    explicit CTemplateDataNode(int tag);
    ~CTemplateDataNode() override;

    // Sets the frames-inline flag on the regions of the loaded tracks, writes the container (which puts
    // placeholders in place of the written children), then clears the flag on the same regions.
    int Write(CChunkFile* file) override;

    // New objects read from the stored children; null when the child is missing, the node was never
    // stored or the storage file cannot be read (a damaged record is also reported).
    std::unique_ptr<CSound> LoadSound();
    std::unique_ptr<CSmsTrack> LoadEpRTrack(int readFrames);
    std::unique_ptr<CSmsTrack> LoadResidualTrack(int readFrames);

    // Replace a data child (null only removes it) and mark the node modified; the object stays the
    // caller's (see the header comment). Return 0.
    int SetSound(CSound* sound);
    int SetEpRTrack(CSmsTrack* track, int computeLevels, int fromSound);
    // With measureEdges the edge levels of every region with frames are measured by synthesis; 1 with
    // "You need analysis PhU again !!" when a region's successor holds no frames.
    int SetResidualTrack(CSmsTrack* track, int measureEdges);

    // The waveform level of its own row-0 EpR model into the first and the last frame of every region.
    static void StoreEpRLevelsAtRegionEdges(CSmsTrack* track);
    // The waveform level of the sound under every frame of regions 1 and 2.
    static void StoreSoundLevelsOfRegionsOneAndTwo(CSmsTrack* track, CSound* sound);

    // After a failed save: hands the attached objects back to their callers and puts back the stored
    // children they replaced (children that were never stored are then missing).
    void RestoreStoredChildren();

    // The file that holds the node's children ("" while the node was never stored).
    std::string GetStorageFile() const;

protected:
    // The stored track of which 0 ("EpR") or else ("RES") without frames, and region `index` of it
    // (index at or beyond the count: the last) re-read with readFrames and detached; null when missing.
    std::unique_ptr<CSmsRegion> ReadStoredRegion(int which, int index, int readFrames);

private:
    std::unique_ptr<CChunk> ReadStoredChild(const char* name, std::unique_ptr<CChunk> object, int readFrames);
    // Takes the child of that name out: a placeholder is destroyed, a borrowed object handed back.
    void DetachChild(const char* name);
    void Attach(CChunk* child, const char* name);

    std::vector<CChunk*> borrowed_;                 // attached children that belong to callers
    std::vector<std::unique_ptr<CChunk>> replaced_; // stored children replaced by objects not yet saved
};
