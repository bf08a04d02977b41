// Fills the chunk registry's factories of the chunk classes of smsmodel ("FRM ", "RESO", "RGN ", "MS2D",
// "SND ", "GTRK", "GEN ", "SMS2", "CODB").
// Called at start-up, after RegisterCoreChunks.
#pragma once

void RegisterSmsModelChunks();
