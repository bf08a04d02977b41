// The chunk classes of the singer database built so far ("MS2D"), for the start-up object to register at
// their step, and a direct registration for tools and tests.
#pragma once

#include <span>

#include "core/ChunkRegistry.h"

std::span<const CChunkRegistration> SingerDBChunkClasses();
void RegisterSingerDBChunks();
