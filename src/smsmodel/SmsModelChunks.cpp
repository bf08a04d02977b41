#include "smsmodel/SmsModelChunks.h"

#include "core/ChunkRegistry.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/ModelSpace.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

void RegisterSmsModelChunks()
{
    CChunkRegistry::SetFactory(ChunkTag("FRM "), &CreateSmsFrame);
    CChunkRegistry::SetFactory(ChunkTag("RESO"), &CreateResonance);
    CChunkRegistry::SetFactory(CSmsRegion::kTag, &CSmsRegion::CreateObject);
    CChunkRegistry::SetFactory(ChunkTag("MS2D"), &CreateModelSpace);
    CChunkRegistry::SetFactory(CSound::kTag, &CSound::CreateSound);
    CChunkRegistry::SetFactory(CSmsTrack::kTag, &CSmsTrack::CreateObject);
    CChunkRegistry::SetFactory(CSmsGeneric::kTag, &CSmsGeneric::CreateObject);
    CChunkRegistry::SetFactory(CSmsFile::kTag, &CSmsFile::CreateObject);
    CChunkRegistry::SetFactory(CCodebook::kTag, &CCodebook::CreateObject);
}
