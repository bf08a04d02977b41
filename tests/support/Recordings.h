// Real recordings for the tests, made by the peer programs: a sox vibrato tone and espeak-ng
// speech, both 16-bit mono at 44.1 kHz. Each maker returns false when a peer fails.
#pragma once

#include <string>

namespace testsupport {

class TempDir;

// A 1.5 s sawtooth of 220 Hz below 5 kHz with a vibrato of +-50 cents at 5.5 Hz (sox's pitch bends).
bool MakeVibratoTone(const std::string& path);

// A sung tone of `seconds` s: a sawtooth of hz below 5 kHz with a sinusoidal vibrato of +-cents at
// rate Hz (sox's pitch bends, 16 per period); cents 0 gives a steady tone.
bool MakeSungTone(const std::string& path, double hz, double rate, double cents, double seconds);

// A sentence of espeak-ng (22050 Hz) brought to 44.1 kHz by sox; the raw file goes to dir.
bool MakeSpeech(const TempDir& dir, const std::string& path);

// Two channels from two mono files (left, right) by sox.
bool MakeStereo(const std::string& left, const std::string& right, const std::string& path);

} // namespace testsupport
