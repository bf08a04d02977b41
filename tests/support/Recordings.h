// Real recordings for the tests, made by the peer programs: a sox vibrato tone and espeak-ng
// speech, both 16-bit mono at 44.1 kHz. Each maker returns false when a peer fails.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class TempDir;

// A 1.5 s sawtooth of 220 Hz below 5 kHz with a vibrato of +-50 cents at 5.5 Hz (sox's pitch bends).
bool MakeVibratoTone(const std::string& path);

// A sung tone of `seconds` s: a sawtooth of hz below 5 kHz with a sinusoidal vibrato of +-cents at
// rate Hz (sox's pitch bends, 16 per period); cents 0 gives a steady tone.
bool MakeSungTone(const std::string& path, double hz, double rate, double cents, double seconds);

// One note of a made phrase: the rest before it, its length (s) and its pitch (Hz for sox tones, a
// shift in cents of the espeak-ng vowel for vowels).
struct PhraseNote {
    double rest;
    double duration;
    double pitch;
};

// Notes after rests, and a rest of 0.25 s after the last: sung tones (MakeSungTone's sawtooth with a 5.5 Hz vibrato of
// +-cents), or an espeak-ng vowel "a" shifted by sox to each note's cents. The files go to dir.
bool MakeTonePhrase(const TempDir& dir, const std::string& path, const std::vector<PhraseNote>& notes, double cents);
bool MakeVowelPhrase(const TempDir& dir, const std::string& path, const std::vector<PhraseNote>& notes);

// A sentence of espeak-ng (22050 Hz) brought to 44.1 kHz by sox; the raw file goes to dir.
bool MakeSpeech(const TempDir& dir, const std::string& path);

// Two channels from two mono files (left, right) by sox.
bool MakeStereo(const std::string& left, const std::string& right, const std::string& path);

} // namespace testsupport
