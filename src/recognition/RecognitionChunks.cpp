#include "recognition/RecognitionChunks.h"

#include "core/ChunkRegistry.h"
#include "recognition/Hmm.h"
#include "recognition/PhoneticDictionary.h"

void RegisterRecognitionChunks()
{
    CChunkRegistry::SetFactory(CHmm::kTag, &CHmm::CreateObject);
    CChunkRegistry::SetFactory(CPhoneticDictionary::kTag, &CPhoneticDictionary::CreateObject);
}
