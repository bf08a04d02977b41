#include "smsmodel/SmsModelChunks.h"

#include "core/ChunkRegistry.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

void RegisterSmsModelChunks()
{
    CChunkRegistry::SetFactory(ChunkTag("FRM "), &CreateSmsFrame);
    CChunkRegistry::SetFactory(ChunkTag("RESO"), &CreateResonance);
}
