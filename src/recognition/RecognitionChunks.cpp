/*
 * Holds one table that pairs chunk tags with their creators; the accessor hands it out as a span
 * and the registration function walks that same span.
 */
#include "recognition/RecognitionChunks.h"

#include "recognition/Hmm.h"
#include "recognition/PhoneticDictionary.h"

std::span<const CChunkRegistration> RecognitionChunkClasses()
{
    static const CChunkRegistration classes[] = {
        {CHmm::kTag, &CHmm::CreateObject},
        {CPhoneticDictionary::kTag, &CPhoneticDictionary::CreateObject},
    };
    return classes;
}

void RegisterRecognitionChunks()
{
    for (const CChunkRegistration& entry : RecognitionChunkClasses())
        CChunkRegistry::SetFactory(entry.tag, entry.factory);
}
