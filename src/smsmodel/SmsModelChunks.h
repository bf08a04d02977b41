// Fills the chunk registry's factories of the chunk classes of smsmodel ("FRM ", "RESO", "RGN ", "SND ",
// "GTRK", "GEN ", "SMS2", "CODB").
// Called at start-up, after RegisterCoreChunks; the start-up object registers the same list in the
// registry's order.
#pragma once

#include <span>

#include "core/ChunkRegistry.h"

void RegisterSmsModelChunks();
std::span<const CChunkRegistration> SmsModelChunkClasses();
