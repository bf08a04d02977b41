// The chunk classes of the singer database (the model space, the timbre and voice databases, the template
// kinds and the vibrato segment), in the registry's order, for the start-up object to register at their
// steps, and a direct registration for tools and tests (which also registers the recognition classes it
// reads).
#pragma once

#include <span>

#include "core/ChunkRegistry.h"

std::span<const CChunkRegistration> SingerDBChunkClasses();
void RegisterSingerDBChunks();
