// Fills the chunk registry's factories of the chunk classes of smsmodel ("FRM ", "RESO", "RGN ").
// Called at start-up, after RegisterCoreChunks.
#pragma once

void RegisterSmsModelChunks();
