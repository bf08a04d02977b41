// The files the waveform windows write: the save prompt of their commands (a path too long to hand
// on is refused with a message) and a sound file written completely beside the chosen one before it
// replaces it, so a failed save says so and leaves any earlier file intact.
#pragma once

#include <string>

class CWaveFiles {
public:
    // Paths of this many characters or more are refused.
    static constexpr std::size_t kMaxPathLength = 250;
    static constexpr const char* kSoundFilter = "Sound files (*.wav,*.snd)|*.wav;*.snd|All files (*.*)|*.*||";

    // The chosen path, or "" when cancelled or refused. filter: "description|pattern|...||".
    static std::string ChooseSaveFile(const char* title, const char* filter);
    // `frames` frames of `channels` interleaved samples at `rate` into the file at path (its format by
    // its extension). false, after a message naming the file, when any step fails.
    static bool WriteSound(const std::string& path, const short* samples, int frames, int rate, int channels);
    // A name beside path with the same extension, for writing a file before it replaces path.
    static std::string PartialPath(const std::string& path);
};
