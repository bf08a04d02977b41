// The MIDI sides of CScoreFile: MIDI scores with note records, plain MIDI files, and both writers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <vector>

#include "score/MidiNotes.h"
#include "score/NoteRecordNames.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"

namespace {

constexpr int kManufacturer = 0x43;
constexpr int kWriteDivision = 480;
constexpr double kLoudnessStep = 0.004724409448818898;
constexpr double kLoudnessScale = 0.5625;
constexpr double kDepthStep = 0.03125;
constexpr double kDurationStep = 0.015625;

// Depth and duration factor of an attack or release from their record bytes.
float DepthFromByte(int byte)
{
    return static_cast<float>((byte - 64) * kDepthStep + 1.0);
}
float DurationFromByte(int byte)
{
    return static_cast<float>((byte - 64) * kDurationStep);
}

// A value as a 7-bit data byte (nearest, clamped; 0 for not a number).
int DataByte(double value)
{
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp(std::round(value), 0.0, 127.0));
}

// The depth and duration bytes of an attack or release record. The reader takes both as 64 for type
// 0, so they are written so, and the bytes of a record read back stay the same.
int DepthByte(const CNoteBoundaryRecord* record)
{
    return record && record->GetType() != 0 ? DataByte((record->GetDepth() - 1.0) / kDepthStep + 64) : 64;
}
int DurationByte(const CNoteBoundaryRecord* record)
{
    return record && record->GetType() != 0 ? DataByte(record->GetDuration() / kDurationStep + 64) : 64;
}

// The tempo the writers use: the score's tempo in microseconds per quarter note, or 500000 when it
// cannot be one (a loaded score holds 1.0).
int WritingTempo(double scoreTempo)
{
    return scoreTempo >= 1000.0 && scoreTempo <= 0xFFFFFF ? static_cast<int>(scoreTempo) : 500000;
}

// Ticks of a time in seconds at the writers' division; false outside what a MIDI file can hold.
bool ToTicks(double seconds, int tempo, int* ticks)
{
    const double value = kWriteDivision * 1000000.0 * seconds / tempo + 0.5;
    if (!(value >= 0.0 && value < static_cast<double>(INT_MAX)))
        return false;
    *ticks = static_cast<int>(value);
    return true;
}

// Two tracks of absolute ticks with the time signature and tempo of the score in track 0.
std::unique_ptr<CMidiFile> NewWritingFile(const CScore& score, int tempo)
{
    auto file = std::make_unique<CMidiFile>();
    file->AddTrack();
    file->MakeAbsoluteTicks();
    file->SetTicksPerQuarterNote(kWriteDivision);
    file->SetTempo(tempo);
    file->SetMeterNumerator(score.GetMeterNumerator());
    file->SetMeterDenominatorCode(score.GetMeterDenominatorCode());
    CMidiEvent meter(0xFF, 0x58, 4);
    for (int byte : {score.GetMeterNumerator() & 0xFF, score.GetMeterDenominatorCode() & 0xFF, 24, 8})
        meter.AppendByte(byte);
    file->GetTrack(0)->Append(meter);
    CMidiEvent tempoEvent(0xFF, 0x51, 3);
    for (int shift : {16, 8, 0})
        tempoEvent.AppendByte((tempo >> shift) & 0xFF);
    file->GetTrack(0)->Append(tempoEvent);
    return file;
}

// The note's key as a data byte; a key above 127 is written as 127 and reported.
int WrittenKey(const CScoreNote& note, int* result)
{
    const int key = note.GetNoteNumber();
    if (key <= 127)
        return key;
    scorelog::Printf(scorelog::Stream::Out, "Warning: the note at %g has key %d, written as 127\n", note.GetBeginTime(),
                     key);
    *result = CScoreFile::kWrittenWithClampedKeys;
    return 127;
}

// Sorts the tracks and writes the file: result when written, kNotWritten when not.
int SortAndWrite(CMidiFile& file, const char* path, int result)
{
    file.SortTracks();
    return file.Write(path) ? result : CScoreFile::kNotWritten;
}

// The high nibble of byte 5 of a system-exclusive message of the record maker (1 note record, 2 and 3
// parameter records); -1 for any other message.
int RecordKind(const CMidiEvent& event)
{
    if (event.GetStatus() != 0xF0 || event.GetByte(2) != kManufacturer)
        return -1;
    const int kind = event.GetByte(5);
    return kind < 0 ? -1 : kind >> 4;
}

} // namespace

int CScoreFile::ReadMidiScore(CScore& score, const char* path)
{
    CMidiFile* file = LoadMidiFile(score, path);
    if (!file)
        return 0;
    // A score holds its notes in time order, and a record's start offset can place its note before
    // notes of earlier records: the notes are built first and go into the score in time order (equal
    // begins in file order), each in the place of a record in the walk below.
    std::vector<int> kinds;
    std::vector<int> recordIndexes;
    std::vector<CScoreNote*> notes;
    for (int i = 0; i < file->GetEventCount(0); ++i) {
        kinds.push_back(RecordKind(*file->GetEvent(0, i)));
        if (kinds.back() != 1)
            continue;
        if (CScoreNote* note = BuildMidiNoteRecord(*file, i)) {
            recordIndexes.push_back(i);
            notes.push_back(note);
        }
    }
    const auto earlier = [](const CScoreNote* a, const CScoreNote* b) { return a->GetBeginTime() < b->GetBeginTime(); };
    if (!std::is_sorted(notes.begin(), notes.end(), earlier)) {
        std::stable_sort(notes.begin(), notes.end(), earlier);
        scorelog::Printf(scorelog::Stream::Out,
                         "Note records of %s out of time order: the notes are read in time order\n", path);
    }
    // A note held past the start of a later one (legato played on a keyboard) ends there, as in a text
    // score: the voice sings one note at a time.
    for (size_t i = 0, later = 0; i < notes.size(); ++i) {
        while (later < notes.size() && notes[later]->GetBeginTime() <= notes[i]->GetBeginTime())
            ++later;
        if (later < notes.size())
            EndAtNextBegin(*notes[i], notes[later]->GetBeginTime());
    }
    size_t next = 0;
    for (int i = 0; i < file->GetEventCount(0); ++i) {
        const CMidiEvent& event = *file->GetEvent(0, i);
        const int status = event.GetStatus();
        if (status == 0xF0) {
            const int kind = kinds[static_cast<size_t>(i)];
            if (kind == 1 && next < notes.size() && recordIndexes[next] == i)
                score.InsertNote(notes[next++]);
            else if (kind == 2 || kind == 3)
                ReadMidiControlEvent(score, *file, i);
            continue;
        }
        const int high = status & 0xF0;
        if (status < 0xF0 && (high == 0xB0 || high == 0xC0 || high == 0xE0))
            ReadMidiControlEvent(score, *file, i);
    }
    return 1;
}

int CScoreFile::ReadMidiNoteRecord(CScore& score, CMidiFile& file, int eventIndex)
{
    if (CScoreNote* note = BuildMidiNoteRecord(file, eventIndex))
        score.InsertNote(note);
    return 1;
}

CScoreNote* CScoreFile::BuildMidiNoteRecord(CMidiFile& file, int eventIndex)
{
    const CMidiEvent* event = file.GetEvent(0, eventIndex);
    if (!event)
        return nullptr;
    // A record too short for its fields is skipped after the array error of its first missing byte.
    const int lyricLength = event->GetByte(26);
    if (lyricLength < 0 || event->GetByte(26 + lyricLength) < 0)
        return nullptr;
    auto b = [event](int i) { return event->GetByte(i); };

    // The offset follows the message's tick, the length the note's start.
    const int offset = b(6) + 128 * b(7);
    CScoreNote* note = NewNote(file.TicksToSeconds(event->GetTick()) + file.SecondsOfTicks(event->GetTick(), offset));
    note->SetNoteNumber(static_cast<unsigned char>(b(8)));
    note->SetLoudness(std::min(b(9) * kLoudnessStep / kLoudnessScale, 1.0));
    note->SetDuration(file.SecondsOfTicks(static_cast<int64_t>(event->GetTick()) + offset, b(10) + 128 * b(11)));
    note->SetLocation(b(12));

    const int attackType = b(13);
    if (attackType >= 1 && attackType <= 12)
        note->SetAttack(std::make_unique<CNoteAttack>(noterecordnames::kAttack[attackType], 0.0f, 1.0f, 0));
    note->GetAttack()->SetType(attackType);
    note->GetAttack()->SetDepth(DepthFromByte(attackType == 0 ? 64 : b(14)));
    note->GetAttack()->SetDuration(DurationFromByte(attackType == 0 ? 64 : b(15)));

    const int releaseType = b(16);
    if (releaseType >= 1 && releaseType <= 8)
        note->SetRelease(std::make_unique<CNoteRelease>(noterecordnames::kRelease[releaseType], 0.0f, 1.0f, 0));
    note->GetRelease()->SetType(releaseType);
    note->GetRelease()->SetDepth(DepthFromByte(releaseType == 0 ? 64 : b(17)));
    note->GetRelease()->SetDuration(DurationFromByte(releaseType == 0 ? 64 : b(18)));

    const int vibratoType = b(19);
    note->GetVibrato()->SetType(vibratoType);
    note->GetVibrato()->SetFirstParameter(b(20));
    note->GetVibrato()->SetSecondParameter(b(21));
    if (vibratoType >= 1 && vibratoType <= 6)
        note->GetVibrato()->SetName(noterecordnames::kVibrato[vibratoType]);

    const int transitionType = b(22);
    if (transitionType >= 1 && transitionType <= 8)
        note->SetTransition(std::make_unique<CNoteTransition>(noterecordnames::kTransition[transitionType], 0.0f,
                                                              noterecordnames::kTransitionModelFlag[transitionType]));
    note->GetTransition()->SetType(transitionType);
    note->GetTransition()->SetDuration(static_cast<float>(b(23)));

    note->SetConsonantAdvancement(0.0);
    note->GetExtraValue()->SetCode(b(25));
    std::string lyric;
    for (int i = 0; i < lyricLength; ++i)
        lyric.push_back(static_cast<char>(b(27 + i)));
    note->SetLyrics(lyric.c_str());
    return note;
}

int CScoreFile::ReadMidiControlEvent(CScore& score, CMidiFile& file, int eventIndex)
{
    const CMidiEvent* event = file.GetEvent(0, eventIndex);
    if (!event)
        return 1;
    const double time = file.TicksToSeconds(event->GetTick());
    const int status = event->GetStatus();
    if (status == 0xF0) {
        const int address = event->GetByte(6);
        const int value = event->GetByte(7);
        if (address < 0 || value < 0)
            return 1;
        const bool recordA = (event->GetByte(5) >> 4) == 2;
        int parameter = 0;
        if (recordA && address >= 0 && address <= 3)
            parameter = 11 + address;
        else if (!recordA)
            parameter = address == 0 ? 15 : address == 1 ? 16 : address == 16 ? 17 : address == 17 ? 18 : 0;
        CScoreControlEvent* control = NewControlEvent(time, recordA ? 7 : 8, parameter);
        control->SetValue(value);
        score.AddPerformanceEvent(control);
        return 1;
    }
    const int first = event->GetSize() > 1 ? event->GetByte(1) : 0;
    const int second = event->GetSize() > 2 ? event->GetByte(2) : 0;
    switch (status & 0xF0) {
    case 0xB0: {
        if (first == 0) {
            bankMsb_ = static_cast<unsigned char>(second);
            bankLsb_ = 0;
            return 1;
        }
        if (first == 32) {
            bankLsb_ = static_cast<unsigned char>(second);
            return 1;
        }
        int parameter = 0;
        switch (first) {
        case 7:
            parameter = 2;
            break;
        case 10:
            parameter = 3;
            break;
        case 11:
            parameter = 4;
            break;
        case 76:
            parameter = 5;
            break;
        case 77:
            parameter = 6;
            break;
        case 92:
            parameter = 7;
            break;
        default:
            break;
        }
        CScoreControlEvent* control = NewControlEvent(time, 4, parameter);
        control->SetValue(second);
        score.AddPerformanceEvent(control);
        return 1;
    }
    case 0xC0: {
        CScoreControlEvent* program = NewControlEvent(time, 5, 9);
        program->SetValue(first);
        score.AddPerformanceEvent(program);
        CScoreControlEvent* bank = NewControlEvent(time, 4, 1);
        bank->SetValueMsb(bankMsb_);
        bank->SetValueLsb(bankLsb_);
        score.AddPerformanceEvent(bank);
        return 1;
    }
    case 0xE0: {
        CScoreControlEvent* bend = NewControlEvent(time, 6, 10);
        bend->SetValueLsb(static_cast<unsigned char>(first));
        bend->SetValueMsb(static_cast<unsigned char>(second));
        score.AddPerformanceEvent(bend);
        return 1;
    }
    default:
        return 1;
    }
}

int CScoreFile::ReadPlainMidi(CScore& score, const char* path)
{
    CMidiFile* file = LoadMidiFile(score, path);
    if (!file)
        return 0;
    const double tempo = score.GetTempo();
    const int track = file->GetTrackCount() > 1 ? 1 : 0;
    if (file->GetTrackCount() == 0)
        return 1; // a header without tracks: no notes

    // The notes get their lyrics before they go into the score, which keeps only notes with one.
    std::vector<CScoreNote*> notes;
    std::vector<int> onTicks; // in the order of the notes, which is the order of the ticks
    for (const midinotes::Note& pair : midinotes::PairNotes(*file->GetTrack(track))) {
        const CMidiEvent& on = *file->GetEvent(track, pair.on);
        CScoreNote* note = NewNote(tempo * file->TicksToSeconds(on.GetTick()));
        note->SetNoteNumber(static_cast<unsigned char>(on.GetByte(1)));
        note->SetLoudness(on.GetByte(2) * (1.0 / 127));
        note->SetDuration(file->TicksToSeconds(file->GetEvent(track, pair.end)->GetTick()) -
                          file->TicksToSeconds(on.GetTick()));
        notes.push_back(note);
        onTicks.push_back(on.GetTick());
    }
    // Each lyric goes to the first note starting with it that has none yet, so that notes which start
    // together keep their own lyrics in the order they were written; a lyric beyond them replaces the
    // lyric of the last of them.
    for (int t = 0; t < file->GetTrackCount(); ++t) {
        for (const CMidiEvent& event : *file->GetTrack(t)) {
            int type = 0;
            std::string text;
            if (!event.GetMetaData(&type, &text) || type != 0x05)
                continue;
            const auto [first, last] = std::equal_range(onTicks.begin(), onTicks.end(), event.GetTick());
            if (first == last)
                continue;
            auto it = first;
            while (it + 1 != last && notes[static_cast<size_t>(it - onTicks.begin())]->GetLyrics())
                ++it;
            notes[static_cast<size_t>(it - onTicks.begin())]->SetLyrics(text.c_str());
        }
    }
    for (CScoreNote* note : notes)
        score.InsertNote(note);
    return 1;
}

int CScoreFile::WriteMidiScore(CScore& score, const char* path)
{
    const int tempo = WritingTempo(score.GetTempo());
    std::unique_ptr<CMidiFile> file = NewWritingFile(score, tempo);
    int result = kWritten;
    for (CScoreEvent* event : score.GetEventArray()) {
        const CScoreNote* note = CScoreNote::FromEvent(event);
        if (!note)
            continue;
        int on = 0;
        int off = 0;
        if (!ToTicks(note->GetBeginTime(), tempo, &on) ||
            !ToTicks(note->GetBeginTime() + note->GetDuration(), tempo, &off)) {
            ReportUnwritable(*note, "lies outside the times a MIDI file can hold");
            return kNotWritten;
        }
        // A note lasts at least one tick: one that ends where it starts reads back as lasting to the
        // next message with its key.
        off = std::max(off, on + 1);
        const int key = WrittenKey(*note, &result);
        // The nearest velocity, so that velocity / 127 read back writes the same velocity again; a
        // quiet note keeps velocity 1, since velocity 0 would end it instead of starting it.
        const int velocity = std::max(1, DataByte(note->GetLoudness() * 127));
        file->GetTrack(1)->Append(CMidiEvent(on, 1, 0x90, key, velocity));
        file->GetTrack(1)->Append(CMidiEvent(off, 1, 0x90, key, 0));
        const char* lyric = note->GetLyrics();
        if (lyric && *lyric) {
            CMidiEvent text(0xFF, 0x05);
            text.SetTick(on);
            CMidiFile::AppendVlv(static_cast<uint32_t>(std::strlen(lyric)), &text.GetBytes());
            text.AppendBytes(lyric);
            file->GetTrack(0)->Append(text);
        }
    }
    return SortAndWrite(*file, path, result);
}

int CScoreFile::WriteMidiRecordScore(CScore& score, const char* path)
{
    const int tempo = WritingTempo(score.GetTempo());
    std::unique_ptr<CMidiFile> file = NewWritingFile(score, tempo);
    int result = kWritten;
    for (CScoreEvent* event : score.GetEventArray()) {
        CScoreNote* note = CScoreNote::FromEvent(event);
        if (!note)
            continue;
        const std::string lyric = note->GetLyrics() ? note->GetLyrics() : "";
        int start = 0;
        int duration = 0;
        const bool timed =
            ToTicks(note->GetBeginTime(), tempo, &start) && ToTicks(note->GetDuration(), tempo, &duration);
        duration = std::max(duration, 1); // 0 ticks would read back as a note of 1 s
        if (!timed || duration > 0x3FFF) {
            ReportUnwritable(*note, "lies outside the times a note record can hold");
            return kNotWritten;
        }
        if (static_cast<int>(lyric.size()) > kMaxRecordLyric ||
            std::any_of(lyric.begin(), lyric.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            ReportUnwritable(*note, "has a lyric that a note record cannot hold");
            return kNotWritten;
        }
        const CNoteAttack* attack = note->GetAttack();
        const CNoteRelease* release = note->GetRelease();
        const CNoteVibrato* vibrato = note->GetVibrato();
        const CNoteTransition* transition = note->GetTransition();
        // The reader's encodings, so that a written record reads back as the note it came from.
        CMidiEvent record(0xF0);
        record.SetTick(start);
        CMidiFile::AppendVlv(static_cast<uint32_t>(lyric.size() + 26), &record.GetBytes());
        for (int byte : {kManufacturer,
                         0x50,
                         0x7F,
                         0x10,
                         0,
                         0,
                         WrittenKey(*note, &result),
                         DataByte(note->GetLoudness() * kLoudnessScale / kLoudnessStep),
                         duration & 0x7F,
                         (duration >> 7) & 0x7F,
                         DataByte(note->GetLocation()),
                         DataByte(attack ? attack->GetType() : 0),
                         DepthByte(attack),
                         DurationByte(attack),
                         DataByte(release ? release->GetType() : 0),
                         DepthByte(release),
                         DurationByte(release),
                         DataByte(vibrato ? vibrato->GetType() : 0),
                         DataByte(vibrato ? vibrato->GetFirstParameter() : 0),
                         DataByte(vibrato ? vibrato->GetSecondParameter() : 0),
                         DataByte(transition ? transition->GetType() : 0),
                         DataByte(transition ? transition->GetDuration() : 0),
                         DataByte(std::trunc(note->GetConsonantAdvancement())),
                         DataByte(note->GetExtraValue() ? note->GetExtraValue()->GetCode() : 0),
                         static_cast<int>(lyric.size())})
            record.AppendByte(byte);
        record.AppendBytes(lyric);
        record.AppendByte(0xF7);
        file->GetTrack(0)->Append(record);
    }
    result = SortAndWrite(*file, path, result);
    if (result == kNotWritten)
        return kNotWritten;
    std::ostringstream listing;
    CMidiFile::Dump(listing, *file);
    scorelog::Write(scorelog::Stream::Out, listing.str());
    return result;
}
