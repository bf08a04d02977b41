#include "synthesis/SynthesisProgress.h"

#include <climits>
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
    if (!(elapsedSeconds > 0.0) || !(secondsMade > 0.0))
        return 0;
    const double ratio = secondsMade / elapsedSeconds * 100.0;
    return ratio < static_cast<double>(INT_MAX) ? static_cast<int>(ratio) : INT_MAX;
}

std::string CSynthesisProgress::Text(double elapsedSeconds, int ratio)
{
    char text[96];
    std::snprintf(text, sizeof text, "Time: %.3f sec, RealTime: %d%%", elapsedSeconds, ratio);
    return text;
}
