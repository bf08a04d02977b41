/*
 * Pairs the chunk tags of the model classes with the functions that create their objects, and
 * enters the pairs one by one into the chunk registry.
 */
#include "smsmodel/SmsModelChunks.h"

#include "smsmodel/Codebook.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

std::span<const CChunkRegistration> SmsModelChunkClasses()
{
    // Static, because the returned span only points at the array and must stay valid after the
    // call.
    static const CChunkRegistration classes[] = {
        {ChunkTag("FRM "), &CreateSmsFrame},
        {ChunkTag("RESO"), &CreateResonance},
        {CSmsRegion::kTag, &CSmsRegion::CreateObject},
        {CSound::kTag, &CSound::CreateSound},
        {CSmsTrack::kTag, &CSmsTrack::CreateObject},
        {CSmsGeneric::kTag, &CSmsGeneric::CreateObject},
        {CSmsFile::kTag, &CSmsFile::CreateObject},
        {CCodebook::kTag, &CCodebook::CreateObject},
    };
    return classes;
}

void RegisterSmsModelChunks()
{
    for (const CChunkRegistration& entry : SmsModelChunkClasses())
        CChunkRegistry::SetFactory(entry.tag, entry.factory);
}
