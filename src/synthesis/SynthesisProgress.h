// The "Synthesizing..." progress of a whole-track synthesis run: the input offset against the
// selection length, and the real-time ratio of the sound made so far, measured on a monotonic clock.
// Lives for one run on the synthesising thread; inactive (reporting nothing) when the run writes
// neither a sound file nor a track.
#pragma once

#include <string>

class CSynthesisProgress {
public:
    // Opens the two-bar progress over 0 .. length seconds of input when active.
    CSynthesisProgress(bool active, double length);
    // Ends the progress.
    ~CSynthesisProgress();
    CSynthesisProgress(const CSynthesisProgress&) = delete;
    CSynthesisProgress& operator=(const CSynthesisProgress&) = delete;

    // Reports input offset t after secondsMade seconds of output sound.
    void Step(double t, double secondsMade);

    // seconds made / elapsed x 100, truncated; 0 until time has passed.
    static int RealTimeRatio(double secondsMade, double elapsedSeconds);
    // "Time: %.3f sec, RealTime: %d%".
    static std::string Text(double elapsedSeconds, int ratio);

private:
    bool active_;
    double startMs_ = 0.0;
};
