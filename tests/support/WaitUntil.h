// Polls a condition a worker thread makes true, up to a time limit.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// True once ready() holds; false when ms milliseconds passed first. The default limit is wide
// because a sanitised build on a loaded machine can be many times slower than a quiet one.
inline bool WaitUntil(const std::function<bool()>& ready, int ms = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
