/*
 * Pairs the chunk tags of the singer database's classes with the functions that create their
 * objects, so that a stored tag can be turned into an object of the right class. One table serves
 * both uses: a caller can take it as a span and register the entries itself, or have them put
 * straight into the registry. Registration has to come before a database is read.
 */
#include "singerdb/SingerDBChunks.h"

#include "recognition/RecognitionChunks.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/ModelSpace.h"
#include "singerdb/NoteAttackUnit.h"
#include "singerdb/NoteReleaseUnit.h"
#include "singerdb/NoteToNoteUnit.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VibratoSegment.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"

std::span<const CChunkRegistration> SingerDBChunkClasses()
{
    // Static because the returned span only points at the array; an ordinary local would be gone
    // when the function returns. A new chunk class needs a row here to reach either route.
    static const CChunkRegistration classes[] = {
        {ChunkTag("MS2D"), &CreateModelSpace},
        {CTimbreDB::kTag, &CTimbreDB::CreateObject},
        {CTimbreFrame::kTag, &CTimbreFrame::CreateObject},
        {CTimbreModel::kTag, &CTimbreModel::CreateObject},
        {CArticulationCategory::kTag, &CArticulationCategory::CreateObject},
        {CArticulationUnit::kTag, &CArticulationUnit::CreateObject},
        {CArticulationPhU::kTag, &CArticulationPhU::CreateObject},
        {CNoteAttackCategory::kTag, &CNoteAttackCategory::CreateObject},
        {CNoteAttackUnit::kTag, &CNoteAttackUnit::CreateObject},
        {CNoteAttackPhU::kTag, &CNoteAttackPhU::CreateObject},
        {CNoteReleaseCategory::kTag, &CNoteReleaseCategory::CreateObject},
        {CNoteReleaseUnit::kTag, &CNoteReleaseUnit::CreateObject},
        {CNoteReleasePhU::kTag, &CNoteReleasePhU::CreateObject},
        {CNoteToNoteCategory::kTag, &CNoteToNoteCategory::CreateObject},
        {CNoteToNoteUnit::kTag, &CNoteToNoteUnit::CreateObject},
        {CNoteToNotePhU::kTag, &CNoteToNotePhU::CreateObject},
        {CVoiceDB::kTag, &CVoiceDB::CreateObject},
        {CStationaryCategory::kTag, &CStationaryCategory::CreateObject},
        {CStationaryUnit::kTag, &CStationaryUnit::CreateObject},
        {CStationaryPhU::kTag, &CStationaryPhU::CreateObject},
        {CVibratoCategory::kTag, &CVibratoCategory::CreateObject},
        {CVibratoUnit::kTag, &CVibratoUnit::CreateObject},
        {CVibratoPhU::kTag, &CVibratoPhU::CreateObject},
        {CVibratoSegment::kTag, &CVibratoSegment::CreateObject},
        {CPhonemeModel::kTag, &CPhonemeModel::CreateObject},
    };
    // The span takes its length from the array, so adding a row needs no count to be updated.
    return classes;
}

void RegisterSingerDBChunks()
{
    // A singer database also stores its phonetic dictionary, so the recognition classes are
    // registered along with its own.
    RegisterRecognitionChunks();
    for (const CChunkRegistration& entry : SingerDBChunkClasses())
        CChunkRegistry::SetFactory(entry.tag, entry.factory);
}
