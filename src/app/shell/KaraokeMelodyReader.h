// The reference melody of the karaoke workspace ("Open Score..." with a MIDI file): the melody
// track's notes become the note table, a model track of one frame per grid position carrying the
// melody's pitch and level, and the reference scores on the exact times and on the frame grid.
// Everything it builds is stored in (and owned by) the workspace it is given.
#pragma once

#include <string>

class CMidiFile;
class CWorkspace;

namespace platform {
class ProgressSink;
}

// The time of an absolute tick in milliseconds through the file's tempo map (microseconds per quarter
// from each tempo event on) at its ticks per quarter; tempi and ticks per quarter must be positive
// (CKaraokeMelodyReader::CheckTiming).
double MidiTicksToMilliseconds(const CMidiFile& midi, int ticks);

class CKaraokeMelodyReader {
public:
    // The message that refuses a file with a tempo of 0 or 0 ticks per quarter note, else "".
    static std::string CheckTiming(const CMidiFile& midi);
    // The melody track: 0 for a file of fewer than two tracks, else the last one in a karaoke
    // workspace and track 1 in any other.
    static int MelodyTrack(const CMidiFile& midi, bool karaoke);
    // Replaces the workspace's note table, model file (slot 3) and reference scores (slots 3 and 1,
    // slot 0 sized when a reference sound is loaded) by the melody of a file that passed CheckTiming.
    // D: the length of the loaded recordings in seconds; T: the frame period.
    static void Read(CWorkspace& workspace, const CMidiFile& midi, double D, double T,
                     platform::ProgressSink& progress);
    // Slot 3's model file becomes one generic (layout code 1) holding one track of period T with
    // one empty region (the model of a user score).
    static void NewEmptyModelFile(CWorkspace& workspace, double T);
};
