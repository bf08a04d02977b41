/*
 * Maps a chunk's integer tag to the function that makes its object, by linear search of one fixed
 * array shared by the whole process. SetFactory fills in the entries, and lookups see an entry
 * only once that is done, so registration has to come before the first Create or ReadChunk.
 * ReadChunk takes the tag from the file and hands it to Create, which goes through Find.
 */
#include "core/ChunkRegistry.h"

#include "core/Chunk.h"
#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"

namespace {

// Every stored tag, in search order; constant-initialised, so it exists before any
// static constructor runs.
CChunkRegistration table[CChunkRegistry::kTagCount] = {
    {ChunkTag("MS2D"), nullptr}, // CModelSpace
    {ChunkTag("ARR "), nullptr}, // CChunkArray
    {ChunkTag("CODB"), nullptr}, // CCodebook
    {ChunkTag("TDB "), nullptr}, // CTimbreDB
    {ChunkTag("TMF "), nullptr}, // CTimbreFrame
    {ChunkTag("TMM "), nullptr}, // CTimbreModel
    {ChunkTag("ART "), nullptr}, // CArticulationCategory
    {ChunkTag("ARTu"), nullptr}, // CArticulationUnit
    {ChunkTag("ARTp"), nullptr}, // CArticulationPhU
    {ChunkTag("NAT "), nullptr}, // CNoteAttackCategory
    {ChunkTag("NATu"), nullptr}, // CNoteAttackUnit
    {ChunkTag("NATp"), nullptr}, // CNoteAttackPhU
    {ChunkTag("NRL "), nullptr}, // CNoteReleaseCategory
    {ChunkTag("NRLu"), nullptr}, // CNoteReleaseUnit
    {ChunkTag("NRLp"), nullptr}, // CNoteReleasePhU
    {ChunkTag("NTN "), nullptr}, // CNoteToNoteCategory
    {ChunkTag("NTNu"), nullptr}, // CNoteToNoteUnit
    {ChunkTag("NTNp"), nullptr}, // CNoteToNotePhU
    {ChunkTag("DBV "), nullptr}, // CVoiceDB
    {ChunkTag("STA "), nullptr}, // CStationaryCategory
    {ChunkTag("STAu"), nullptr}, // CStationaryUnit
    {ChunkTag("STAp"), nullptr}, // CStationaryPhU
    {ChunkTag("VIB "), nullptr}, // CVibratoCategory
    {ChunkTag("VIBu"), nullptr}, // CVibratoUnit
    {ChunkTag("VIBp"), nullptr}, // CVibratoPhU
    {ChunkTag("VIs "), nullptr}, // CVibratoSegment
    {ChunkTag("ENV "), nullptr}, // CEnvelope
    {ChunkTag("TEM "), nullptr}, // CSingerTemplate
    {ChunkTag("PMOD"), nullptr}, // CPhonemeModel
    {ChunkTag("HMM "), nullptr}, // CHmm
    {ChunkTag("PHDC"), nullptr}, // CPhoneticDictionary
    {ChunkTag("RESO"), nullptr}, // CResonance
    {ChunkTag("SMS2"), nullptr}, // CSmsFile
    {ChunkTag("FRM "), nullptr}, // CSmsFrame
    {ChunkTag("GEN "), nullptr}, // CSmsGeneric
    {ChunkTag("GTRK"), nullptr}, // CSmsTrack
    {ChunkTag("RGN "), nullptr}, // CSmsRegion
    {ChunkTag("SND "), nullptr}, // CSound
};

// Also returns entries whose factory is still null, which SetFactory needs in order to fill them.
// The pointer goes straight into the table, so writes through it are seen by later lookups.
CChunkRegistration* entryOf(int tag)
{
    for (CChunkRegistration& entry : table)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

} // namespace

int CChunkRegistry::SetFactory(int tag, ChunkFactory factory)
{
    CChunkRegistration* entry = entryOf(tag);
    if (!entry)
        return 1;
    entry->factory = factory;
    return 0;
}

const CChunkRegistration* CChunkRegistry::Find(int tag)
{
    const CChunkRegistration* entry = entryOf(tag);
    // Hiding unfilled entries here is what lets Create call the factory without a null check of
    // its own.
    return entry && entry->factory ? entry : nullptr;
}

std::unique_ptr<CChunk> CChunkRegistry::Create(int tag)
{
    const CChunkRegistration* entry = Find(tag);
    return entry ? entry->factory() : nullptr;
}

std::unique_ptr<CChunk> CChunkRegistry::ReadChunk(CChunkFile* file)
{
    const int start = file->GetPosition();
    CChunkHeader header;
    const int result = header.Read(file);
    // Rewinding before the result is checked puts the failure path back at the record's start too.
    file->Seek(start);
    if (result != 0 || !file->IsOpen())
        return nullptr;
    return Create(header.GetTag());
}

int CChunkRegistry::GetTagAt(int index)
{
    // Tags are listed whether or not their factory is filled. Index 37 gives the last tag, "SND ";
    // 38 and -1 give 0.
    return index >= 0 && index < kTagCount ? table[index].tag : 0;
}
