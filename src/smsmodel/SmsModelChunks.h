// Fills the chunk registry's factories of the chunk classes of smsmodel ("FRM ", "RESO", "RGN ", "MS2D").
// Called at start-up, after RegisterCoreChunks.
#pragma once

void RegisterSmsModelChunks();
