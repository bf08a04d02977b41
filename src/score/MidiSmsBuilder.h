// The SMS file of a MIDI melody with lyrics: one track at 172.265625 frames per second (Nyquist
// 11025) whose regions are the notes (voiced steady state, frames pitched at the note with an EpR
// excitation gain following the velocity) and the silences between them, each labelled with the
// dictionary unit of its lyric, and a closing silence. The caller owns the file.
#pragma once

#include <memory>

class CMidiLyricNoteList;
class CMidiTempoMap;
class CPhoneticDictionary;
class CSmsFile;

class CMidiSmsBuilder {
public:
    static constexpr double kFrameRate = 172.265625;
    static constexpr double kFramePeriod = 0.005804988662131519; // 256 / 44100 s
    static constexpr float kNyquist = 11025.0f;
    static constexpr int kFinalSilenceFrames = 80;
    // The level of a silence region.
    static constexpr float kSilenceLevel = -3.4028235e38f;
    // The longest melody converted (an hour: about 620000 frames).
    static constexpr double kMaxSeconds = 3600.0;
    // Results of Build besides 0.
    static constexpr int kTooLong = 1;

    // seconds rounded (half up) to the frame grid.
    static double Quantise(double seconds);
    // 45 x log2(1 + velocity / 127) + 50 dB.
    static float VelocityLevel(float velocity);
    // The file of the notes into *out, their start and duration timed through the file's tempo map (in
    // seconds; a file of one tempo multiplies their ticks by the seconds of one tick); units are found
    // in the dictionary by exact name ("SILENCE" for the silences; 255 without a match or dictionary).
    // kTooLong (*out untouched) when a note would end after kMaxSeconds.
    static int Build(const CMidiLyricNoteList& notes, const CMidiTempoMap& ticks, const CPhoneticDictionary* dictionary,
                     std::unique_ptr<CSmsFile>* out);
};
