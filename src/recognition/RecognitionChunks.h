// The chunk classes of recognition ("HMM ", "PHDC"; "PHG " is created only by its dictionary), for the
// start-up object to register at their steps, and a direct registration for tools and tests.
#pragma once

#include <span>

#include "core/ChunkRegistry.h"

std::span<const CChunkRegistration> RecognitionChunkClasses();
void RegisterRecognitionChunks();
