/*
 * Picks the text or MIDI reader or writer from the path's ending and keeps what the readers share.
 * Notes and control events come from two factory methods that append to one list, which nothing
 * here shrinks, so pointers handed to a score survive later loads. Whether a MIDI file is held
 * tells the no-notes message which kind of score was loaded last.
 */
#include "score/ScoreFile.h"

#include <strings.h>

#include <cstring>

#include "score/ScoreLog.h"

CScoreFile::CScoreFile() = default;

CScoreFile::~CScoreFile() = default;

int CScoreFile::LoadScore(CScore& score, const char* path)
{
    // A null path counts as length 0 and goes to the text reader; the length test keeps path +
    // length - 4 inside the string.
    const size_t length = path ? std::strlen(path) : 0;
    if (length >= 4 && strcasecmp(path + length - 4, ".mid") == 0)
        return ReadMidiScore(score, path);
    // NoNotesMessage takes a null file to mean a text score, so the file of an earlier MIDI load
    // must go first.
    midiFile_.reset(); // kept until the next load
    return ReadTactusScore(score, path);
}

int CScoreFile::SaveScore(CScore& score, const char* path)
{
    const size_t length = path ? std::strlen(path) : 0;
    if (length >= 4 && std::strcmp(path + length - 4, ".mid") == 0)
        return WriteMidiScore(score, path);
    return WriteTactusScore(score, path);
}

CScoreNote* CScoreFile::NewNote(double begin)
{
    // Growth of the vector moves only the owning pointers, so the returned note keeps its address.
    events_.push_back(std::make_unique<CScoreNote>(begin, nullptr));
    return static_cast<CScoreNote*>(events_.back().get());
}

void CScoreFile::EndAtNextBegin(CScoreNote& note, double nextBegin)
{
    const double begin = note.GetBeginTime();
    // With begin 1.0, duration 0.6 and nextBegin 1.5, the end 1.6 is past the limit and the
    // duration becomes 0.5; an end of 1.500000005 stays.
    if (nextBegin > begin && begin + note.GetDuration() > nextBegin + kOverlapTolerance)
        note.SetDuration(nextBegin - begin);
}

CScoreControlEvent* CScoreFile::NewControlEvent(double time, int category, int parameter)
{
    events_.push_back(std::make_unique<CScoreControlEvent>(time, category, parameter));
    return static_cast<CScoreControlEvent*>(events_.back().get());
}

CMidiFile* CScoreFile::LoadMidiFile(CScore& score, const char* path)
{
    // Replaces the earlier file before reading, so pointers into it end here. A failed read leaves
    // the new object held and the score's meter and tempo untouched.
    midiFile_ = std::make_unique<CMidiFile>();
    if (!midiFile_->Read(path))
        return nullptr;
    score.SetMeterDenominatorCode(midiFile_->GetMeterDenominatorCode());
    score.SetMeterNumerator(midiFile_->GetMeterNumerator());
    // ReadPlainMidi multiplies note starts by this tempo, so 1.0 leaves them in seconds.
    score.SetTempo(1.0);
    return midiFile_.get();
}

bool CScoreFile::HasNotes(const CScore& score)
{
    for (const CScoreEvent* event : score.GetEventArray())
        if (event && event->IsNote())
            return true;
    return false;
}

std::string CScoreFile::NoNotesMessage(const std::string& path) const
{
    constexpr const char* kForms =
        "Scores are read from text scores (.sco: notes with a NoteNumber above 0 and a Lyrics text) and from "
        "MIDI scores (.mid: one system-exclusive note record F0 43 .. 1n per note, with its key, length and "
        "lyric, in the first track).";
    if (!midiFile_)
        return "The score " + path + " has no note with a NoteNumber above 0 and a Lyrics text to sing. " + kForms;
    int records = 0;
    int noteOns = 0;
    int lyrics = 0;
    for (int t = 0; t < midiFile_->GetTrackCount(); ++t)
        for (const CMidiEvent& event : *midiFile_->GetTrack(t)) {
            int type = 0;
            std::string text;
            const int status = event.GetStatus();
            // The size test guarantees that byte 5 exists; WriteMidiRecordScore puts 0x10 there,
            // and 0x10 >> 4 is 1. Note-ons with velocity 0 end notes and are not counted.
            if (t == 0 && status == 0xF0 && event.GetSize() > 5 && event.GetByte(2) == 0x43 &&
                (event.GetByte(5) >> 4) == 1)
                ++records;
            else if (status < 0xF0 && (status & 0xF0) == 0x90 && event.GetSize() > 2 && event.GetByte(2) > 0)
                ++noteOns;
            else if (event.GetMetaData(&type, &text) && type == 0x05)
                ++lyrics;
        }
    std::string message = "The MIDI score " + path + " has no note to sing: ";
    if (records == 0)
        message += "its first track holds no note records";
    else
        message += "none of its " + std::to_string(records) + " note records has a key above 0 and a lyric";
    if (noteOns > 0 || lyrics > 0)
        message += " (it holds " + std::to_string(noteOns) + " note-on messages and " + std::to_string(lyrics) +
                   " lyric events, a plain MIDI file, which is not read as a score)";
    return message + ". " + kForms;
}

void CScoreFile::ReportUnwritable(const CScoreNote& note, const char* why)
{
    // Only logs: the MIDI writers return kNotWritten themselves after this call.
    scorelog::Printf(scorelog::Stream::Out, "Error: the note at %g %s\n", note.GetBeginTime(), why);
}
