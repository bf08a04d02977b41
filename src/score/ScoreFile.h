// Loads scores from files and saves them: a path ending in ".mid" (any case) is a MIDI score whose
// track 0 holds one system-exclusive note record per note, any other path a text score. Also reads
// plain MIDI files (note-on and note-off pairs with lyrics) and writes both MIDI forms.
//
// The object owns every note and control event it reads: a score filled by it refers to them, so
// the object must outlive the scores it fills (and their copies). It also owns the MIDI file of its
// last MIDI load. Diagnostics go to the score log; a failed text score read shows one message box.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "score/MidiFile.h"
#include "score/Score.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreNote.h"

class CScoreFile {
public:
    // The lyric of a note record is limited so that the record's fixed offsets hold.
    static constexpr int kMaxRecordLyric = 127 - 26;

    // Results of the writers: nothing written (after a message on the score log), the score written
    // as it is, or written with keys above 127 lowered to 127 (each such note reported on the log).
    static constexpr int kNotWritten = 0;
    static constexpr int kWritten = 1;
    static constexpr int kWrittenWithClampedKeys = 2;

    CScoreFile();
    CScoreFile(const CScoreFile&) = delete;
    CScoreFile& operator=(const CScoreFile&) = delete;
    virtual ~CScoreFile();

    // By extension: ".mid" in any case reads a MIDI score, anything else a text score. 1 read, 0 not.
    int LoadScore(CScore& score, const char* path);
    // Only the exact ending ".mid" writes plain MIDI notes; anything else a text score. The writer's
    // result.
    int SaveScore(CScore& score, const char* path);

    // A MIDI score: note records and control messages of track 0, times in seconds, score tempo 1.0;
    // the notes in time order (equal begins in file order). 0 when the file cannot be read.
    int ReadMidiScore(CScore& score, const char* path);
    // Builds and inserts the note of the record at event index of track 0. Returns 1.
    int ReadMidiNoteRecord(CScore& score, CMidiFile& file, int eventIndex);
    // The control events of the message at event index of track 0, handed to
    // CScore::AddPerformanceEvent. Returns 1.
    int ReadMidiControlEvent(CScore& score, CMidiFile& file, int eventIndex);
    // Notes from the note-on and note-off pairs of a plain MIDI file, with the lyrics that start with
    // them. 0 when the file cannot be read.
    int ReadPlainMidi(CScore& score, const char* path);
    // Plain note-on messages (velocity 0 ending a note, at least one tick after its start) and lyric
    // meta events: one of the writer results above.
    int WriteMidiScore(CScore& score, const char* path);
    // One note record per note, then the file's listing on the score log: one of the writer results
    // above (nothing is written for a note the record cannot hold).
    int WriteMidiRecordScore(CScore& score, const char* path);

    // A text score; 0 after the error box "Error:: <kind> in event <n>, when reading from Tactus File!"
    // (also for times that the header's tempo takes below 0 or past what a clock time holds).
    int ReadTactusScore(CScore& score, const char* path);
    // The notes as a text score that reads back as the same notes (times to the millisecond); a note
    // the format cannot hold is reported and nothing is written. kWritten or kNotWritten.
    int WriteTactusScore(const CScore& score, const char* path);
    // "[(x, y), ..., (x, y)]" with numbers that read back exactly; "" for an envelope without points.
    static std::string FormatEnvelopePoints(const CEnvelope& envelope);

    // True when the score holds a note to sing.
    static bool HasNotes(const CScore& score);
    // Why a score loaded from path without error holds no note to sing, naming what the file lacks and
    // the forms that are read; for the last load of this object.
    std::string NoNotesMessage(const std::string& path) const;

    // The MIDI file of the last MIDI load, or null.
    CMidiFile* GetMidiFile() const { return midiFile_.get(); }

private:
    // "Error: the note at <begin> <why>" on the score log.
    static void ReportUnwritable(const CScoreNote& note, const char* why);
    // A new MIDI file read from path and kept, its meter given to the score with tempo 1.0 (times
    // are read in seconds); null after a failed read.
    CMidiFile* LoadMidiFile(CScore& score, const char* path);
    CScoreNote* NewNote(double begin);
    // A note that runs past nextBegin by more than kOverlapTolerance ends there, so that notes do not
    // overlap; a nextBegin not after the note's begin leaves it as it is.
    static void EndAtNextBegin(CScoreNote& note, double nextBegin);
    // Seconds of overlap that count as none: the rounding of times summed from ticks, far below a tick,
    // and the tolerance of the performance's time comparisons.
    static constexpr double kOverlapTolerance = 1e-8;
    // The note of the record at event index of track 0; null for a record too short for its fields.
    CScoreNote* BuildMidiNoteRecord(CMidiFile& file, int eventIndex);
    CScoreControlEvent* NewControlEvent(double time, int category, int parameter);

    std::unique_ptr<CMidiFile> midiFile_;
    unsigned char bankMsb_ = 0;
    unsigned char bankLsb_ = 0;
    std::vector<std::unique_ptr<CScoreEvent>> events_;
};
