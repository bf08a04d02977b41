/*
 * Drives the platform's progress display for one synthesis run. Construction opens the display and
 * takes the start time, Step turns the time since then into a ratio and a line of text and passes
 * both on, and destruction closes the display. The active flag, fixed at construction, gates all
 * three, so an inactive object never touches the sink.
 */
#include "synthesis/SynthesisProgress.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/ProgressSink.h"

CSynthesisProgress::CSynthesisProgress(bool active, double length) : active_(active)
{
    if (!active_)
        return;
    platform::progress().begin("Synthesizing...", 0.0f, static_cast<float>(length), 0.0f, "", /*mode=*/1);
    startMs_ = platform::Clock::millis();
}

CSynthesisProgress::~CSynthesisProgress()
{
    if (active_)
        platform::progress().end();
}

void CSynthesisProgress::Step(double t, double secondsMade)
{
    if (!active_)
        return;
    const double elapsed = (platform::Clock::millis() - startMs_) * 0.001;
    const int ratio = RealTimeRatio(secondsMade, elapsed);
    platform::progress().step(static_cast<float>(t), Text(elapsed, ratio), static_cast<float>(ratio));
}

int CSynthesisProgress::RealTimeRatio(double secondsMade, double elapsedSeconds)
{
    // The negated comparisons also catch NaN, and they keep a zero time out of the division below.
    if (!(elapsedSeconds > 0.0) || !(secondsMade > 0.0))
        return 0;
    const double ratio = secondsMade / elapsedSeconds * 100.0;
    // Converting a double beyond the range of int is undefined, so larger ratios stop at INT_MAX.
    // Sound of 3 s made in 2 s gives 150.
    return ratio < static_cast<double>(INT_MAX) ? static_cast<int>(ratio) : INT_MAX;
}

std::string CSynthesisProgress::Text(double elapsedSeconds, int ratio)
{
    // Formatted by hand (it is written every hop): milliseconds to the nearest, which is what %.3f
    // prints unless the value lies next to a half millisecond; those, negatives (-0 too) and huge or
    // odd values go to snprintf.
    const double ms = elapsedSeconds * 1000.0;
    const double nearest = std::floor(ms + 0.5);
    if (!std::signbit(ms) && ms < 1e12 && std::fabs(ms - nearest) < 0.4999) {
        const auto whole = static_cast<long long>(nearest);
        std::string text = "Time: " + std::to_string(whole / 1000) + ".";
        const int fraction = static_cast<int>(whole % 1000);
        text += static_cast<char>('0' + fraction / 100);
        text += static_cast<char>('0' + fraction / 10 % 10);
        text += static_cast<char>('0' + fraction % 10);
        return text + " sec, RealTime: " + std::to_string(ratio) + "%";
    }
    char text[96];
    std::snprintf(text, sizeof text, "Time: %.3f sec, RealTime: %d%%", elapsedSeconds, ratio);
    return text;
}
