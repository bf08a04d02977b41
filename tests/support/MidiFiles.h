// MIDI files for the tests, made by the system's writer from events at absolute ticks.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <cstdlib>
#include <sstream>

#include "score/MidiFile.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace testsupport {

// A time as an exact hexadecimal double.
inline std::string ExactText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// A file of events at absolute ticks, saved by the system's writer.
struct Smf {
    CMidiFile file;
    Smf(int tracks, int division)
    {
        for (int t = 1; t < tracks; ++t)
            file.AddTrack();
        file.MakeAbsoluteTicks();
        file.SetTicksPerQuarterNote(division);
    }
    void Add(int track, int tick, std::initializer_list<int> bytes)
    {
        CMidiEvent event;
        for (int b : bytes)
            event.AppendByte(b);
        event.SetTick(tick);
        event.SetTrack(track);
        file.GetTrack(track)->Append(event);
    }
    void Tempo(int track, int tick, int tempo)
    {
        Add(track, tick, {0xFF, 0x51, 3, (tempo >> 16) & 0xFF, (tempo >> 8) & 0xFF, tempo & 0xFF});
    }
    void Lyric(int track, int tick, const std::string& text)
    {
        CMidiEvent event(0xFF, 0x05, static_cast<int>(text.size()));
        event.AppendBytes(text);
        event.SetTick(tick);
        event.SetTrack(track);
        file.GetTrack(track)->Append(event);
    }
    // A note with its lyric: the lyric and the note-on at on, the note-off (offStatus 0x80, or 0x90 for
    // a note-on with velocity 0) at off.
    void Note(int track, int key, int velocity, int on, int off, const std::string& lyric, int offStatus = 0x80)
    {
        Lyric(track, on, lyric);
        Add(track, on, {0x90, key, velocity});
        Add(track, off, {offStatus, key, 0});
    }
    // A note record: the key, its start offset and length in ticks, and its lyric.
    void Record(int track, int tick, int key, int offset, int length, const std::string& lyric)
    {
        CMidiEvent event;
        const int size = static_cast<int>(lyric.size());
        for (int b : {0xF0, size + 26, 0x43, 0x50, 0x7F, 0x10, offset & 0x7F, offset >> 7, key, 100})
            event.AppendByte(b);
        for (int b : {length & 0x7F, length >> 7, 0, 0, 64, 64, 0, 64, 64, 0, 0, 0, 0, 0, 0, 0, size})
            event.AppendByte(b);
        event.AppendBytes(lyric);
        event.AppendByte(0xF7);
        event.SetTick(tick);
        event.SetTrack(track);
        file.GetTrack(track)->Append(event);
    }
    std::string Save(const testsupport::TempDir& dir, const std::string& name)
    {
        file.SortTracks();
        const std::string path = dir.file(name);
        testsupport::writeFileBytes(path, file.ToBytes());
        return path;
    }
};

// Files of one tempo at odd divisions: 7 ticks a quarter at 437501 us restated later in the note
// track, 96 without a tempo event, and 480 at 612345 us in a single track.
inline std::vector<std::string> OneTempoMidiFiles(const testsupport::TempDir& dir)
{
    std::vector<std::string> paths;
    {
        Smf smf(2, 7);
        smf.Add(0, 0, {0xFF, 0x58, 4, 3, 3, 24, 8});
        smf.Tempo(0, 0, 437501);
        smf.Record(0, 0, 60, 0, 11, "la");
        smf.Record(0, 3, 62, 2, 13, "le");
        smf.Record(0, 17, 64, 0, 130, "li");
        smf.Record(0, 200, 65, 129, 1, "lo");
        smf.Add(0, 5, {0xB0, 7, 100});
        smf.Add(0, 13, {0xC0, 9});
        smf.Add(0, 301, {0xE0, 0, 64});
        const int notes[][3] = {{60, 1, 8}, {60, 8, 15}, {64, 15, 40}, {67, 41, 333}, {69, 333, 1234}};
        const char* lyrics[] = {"a", "e", "i", "o", "u"};
        for (int i = 0; i < 5; ++i)
            smf.Note(1, notes[i][0], 90, notes[i][1], notes[i][2], lyrics[i], i % 2 ? 0x80 : 0x90);
        smf.Tempo(1, 50, 437501);
        paths.push_back(smf.Save(dir, "seven.mid"));
    }
    {
        Smf smf(2, 96);
        smf.Record(0, 10, 57, 5, 250, "ka");
        smf.Record(0, 400, 59, 0, 77, "ki");
        smf.Add(0, 33, {0xB0, 11, 5});
        smf.Note(1, 50, 60, 13, 140, "na");
        smf.Note(1, 52, 61, 141, 999, "ne");
        paths.push_back(smf.Save(dir, "default.mid"));
    }
    {
        Smf smf(1, 480);
        smf.Tempo(0, 0, 612345);
        smf.Tempo(0, 1000, 612345);
        smf.Record(0, 0, 70, 17, 481, "so");
        smf.Record(0, 1001, 72, 3, 999, "su");
        smf.Add(0, 777, {0xB0, 10, 3});
        smf.Note(0, 70, 100, 5, 487, "ta", 0x90);
        smf.Note(0, 72, 100, 1003, 2011, "te");
        paths.push_back(smf.Save(dir, "single.mid"));
    }
    return paths;
}

// mido's reading of a file made by tests/peers/midi_tempo_files.py: its notes (key, begin, duration,
// velocity, lyric) and note records (velocity 0), times in seconds through the whole tempo map, or
// refused when mido refuses the file.
struct MidoNote {
    int key = 0;
    double begin = 0.0;
    double duration = 0.0;
    int velocity = 0;
    std::string lyric;
};
struct MidoReading {
    std::string path;
    bool refused = false;
    std::vector<MidoNote> notes;
    std::vector<MidoNote> records;
};

// Runs the script with the arguments; one reading per file it made (none when it fails).
inline std::vector<MidoReading> MidoTempoFiles(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {pythonWithModule("mido"),
                                     (sourceDir() / "tests/peers/midi_tempo_files.py").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const PeerResult result = runPeer(argv);
    std::vector<MidoReading> files;
    if (result.exitCode != 0)
        return files;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "file") {
            files.emplace_back();
            in >> files.back().path;
        } else if (what == "refused" && !files.empty()) {
            files.back().refused = true;
        } else if ((what == "note" || what == "record") && !files.empty()) {
            MidoNote note;
            in >> note.key >> note.begin >> note.duration;
            if (what == "note")
                in >> note.velocity;
            in >> note.lyric;
            (what == "note" ? files.back().notes : files.back().records).push_back(note);
        }
    }
    return files;
}

// The random melodies: by default count files of the seed, or those LUMEROS_RANDOM_MIDI="seed count"
// chooses ("seed count one-tempo" for melodies of one tempo).
inline std::vector<MidoReading> RandomMidoMelodies(const TempDir& dir, int seed, int count)
{
    std::vector<std::string> arguments = {"random", std::to_string(seed), std::to_string(count), dir.path().string()};
    if (const char* chosen = std::getenv("LUMEROS_RANDOM_MIDI")) {
        std::istringstream words(chosen);
        std::string mode;
        words >> arguments[1] >> arguments[2] >> mode;
        if (!mode.empty())
            arguments.push_back(mode);
    }
    return MidoTempoFiles(arguments);
}

} // namespace testsupport
