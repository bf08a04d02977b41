// The lifetime soak of the playback threads: start a player, let it run a random moment, then let its
// owner go, with or without a stop request first.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "synthesis/PlaybackThread.h"

namespace testsupport {

// 100 cycles per class in the suite; LUMEROS_PLAYBACK_CYCLES asks for more (1000 for a soak).
inline int PlaybackCycles()
{
    const char* asked = std::getenv("LUMEROS_PLAYBACK_CYCLES");
    return asked ? std::max(1, std::atoi(asked)) : 100;
}

// Starts the player, waits 0..300 microseconds, asks it to stop when `requestStop`, then destroys it
// (its destructor stops and joins). False when the start was refused.
inline bool StartAndDestroy(std::unique_ptr<CPlaybackThread> player, std::mt19937& rng, bool requestStop)
{
    if (!player->Start())
        return false;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300)(rng)));
    if (requestStop)
        player->RequestStop();
    player.reset();
    return true;
}

} // namespace testsupport
