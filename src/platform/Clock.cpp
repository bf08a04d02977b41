/*
 * Serves time and sleeping through one replaceable clock: the static readers and sleepMs ask
 * clock(), which returns the installed pointer or, when that is null, a function-local steady one.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

double SteadyClock::nowMillis() const
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

void SteadyClock::sleep(double ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

void ManualClock::advance(double ms)
{
    double old = now_.load();
    while (!now_.compare_exchange_weak(old, old + ms)) {
    }
}

namespace {
std::atomic<Clock*> installedClock{nullptr};
}

Clock& clock()
{
    static SteadyClock steady;
    Clock* c = installedClock.load();
    return c ? *c : steady;
}

void setClock(Clock* c)
{
    installedClock.store(c);
}

double Clock::millis()
{
    return clock().nowMillis();
}

std::uint32_t Clock::ticks32()
{
    // The step through 64 bits makes the count wrap: 4294967297 ms gives 1, whereas converting so
    // large a double straight to 32 bits is undefined.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock().nowMillis()));
}

void sleepMs(double ms)
{
    clock().sleep(ms);
}

}  // namespace platform
