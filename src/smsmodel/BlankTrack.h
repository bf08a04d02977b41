// Tracks and regions made without analysis: runs of empty frames on a fixed frame grid (silence,
// notes of a MIDI melody), a silent track of a chosen rate, duration and frame size, and the
// frameless region skeleton of a timbre database. The caller owns what is returned.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CSmsRegion;
class CSmsTrack;

class CBlankTrack {
public:
    // The frame count of `seconds` on a grid of `period`: floor(seconds / period), kept from falling one
    // short when the quotient is a whole number that rounding left just below it; 0 for a period <= 0.
    static int FramesIn(double seconds, double period);
    // A region of `kind` holding `frames` empty frames at times i x period, its duration frames x period.
    static std::unique_ptr<CSmsRegion> MakeRegion(int kind, int frames, double period);
    // Appends to the track a silence region (kind 6) of the frames that fit in `seconds` at the track's
    // frame period; the number of frames appended, or -1 (nothing done) for a period or duration <= 0.
    static int AppendSilence(CSmsTrack& track, double seconds);
    // A track at `rate` Hz (Nyquist rate / 2) whose frame period is frameSize / rate, holding one silence
    // region of the frames that fit in `seconds`; null for a rate, duration or frame size <= 0.
    static std::unique_ptr<CSmsTrack> MakeSilentTrack(double rate, double seconds, double frameSize);
    // A track of Nyquist `nyquist` and the default frame period holding, for each unit code, two regions
    // without frames that carry the code (flag 2) and last one frame period: voiced steady state, then
    // unvoiced fricative.
    static std::unique_ptr<CSmsTrack> MakeTimbreSkeleton(float nyquist, const std::vector<uint8_t>& units);
};
