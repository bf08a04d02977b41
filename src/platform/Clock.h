// Wall-clock time in the original's units: milliseconds, 32-bit wrapping ticks.
// Tests install a ManualClock; sleepMs then advances it instead of waiting.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start.
    virtual double nowMillis() const = 0;
    virtual void sleep(double ms) = 0;

    // Through the installed clock.
    static double millis();
    static std::uint32_t ticks32();
};

class SteadyClock : public Clock {
public:
    double nowMillis() const override;
    void sleep(double ms) override;
};

// Stands still until advanced; sleeping advances it.
class ManualClock : public Clock {
public:
    double nowMillis() const override { return now_.load(); }
    void sleep(double ms) override { advance(ms); }
    void advance(double ms);
    void set(double ms) { now_.store(ms); }

private:
    std::atomic<double> now_{0.0};
};

Clock& clock();
void setClock(Clock* clock);  // not owned; nullptr restores the steady clock
void sleepMs(double ms);

}  // namespace platform
