// Fills the chunk registry's factories of the chunk classes of core ("ARR ", "ENV ").
// Every library with chunk classes has one such function, called at start-up.
#pragma once

void RegisterCoreChunks();
