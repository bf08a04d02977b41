// Fills the chunk registry's factories of the chunk classes of recognition ("HMM ", "PHDC"; "PHG " is
// created only by its dictionary). Called at start-up, after RegisterSmsModelChunks.
#pragma once

void RegisterRecognitionChunks();
