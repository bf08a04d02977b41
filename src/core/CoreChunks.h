// Fills the chunk registry's factories of the chunk classes of core ("ARR ", "ENV ").
// Every library with chunk classes has one such function, called at start-up, and the list of its
// classes that the start-up object registers in the registry's order.
#pragma once

#include <span>

#include "core/ChunkRegistry.h"

void RegisterCoreChunks();
std::span<const CChunkRegistration> CoreChunkClasses();
