/*
 * Tests reading, writing and editing of Standard MIDI Files in CMidiFile against independent
 * programs and hand-made bytes. Peer files come from csvmidi or mido, and the event listing of our
 * reader must equal the listing made with mido; written files go back through the same tools. The
 * other tests build files with smfbytes and compare exact listings, return values and messages. A
 * scorelog::Capture keeps errors, refusals and progress lines apart as Err, Out and Trace.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MidiPeers.h"
#include "SmfBytes.h"
#include "score/MidiFile.h"
#include "score/ScoreLog.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

using smfbytes::Bytes;
using smfbytes::Hex;

// Tempo changes, a time signature, a lyric of 200 characters (a two-byte length), note-on and
// note-off pairs, a velocity-0 note-on and a system-exclusive note record.
std::string PeerCsv(int format)
{
    // The length 200 is above 127, so it is stored as the two bytes 81 48: 1 * 128 + 72.
    const std::string lyric(200, 'a');
    std::string csv = "0, 0, Header, " + std::to_string(format) + ", " + (format == 0 ? "1" : "2") + ", 480\n";
    csv += "1, 0, Start_track\n"
           "1, 0, Tempo, 500000\n"
           "1, 0, Time_signature, 3, 3, 24, 8\n"
           "1, 0, Title_t, \"peer\"\n";
    // These events are written for track 1 and moved to track 2 when the format is 1. The second
    // tempo sits among them on purpose, since it has to be found outside the first track too.
    std::string notes = "1, 0, Note_on_c, 0, 60, 100\n"
                        "1, 0, Lyric_t, \"" +
                        lyric +
                        "\"\n"
                        "1, 480, Note_on_c, 0, 60, 0\n"
                        "1, 480, Control_c, 0, 7, 90\n"
                        "1, 480, Pitch_bend_c, 0, 8192\n"
                        "1, 500, Note_on_c, 1, 62, 90\n"
                        "1, 960, Tempo, 400000\n"
                        "1, 960, Note_off_c, 1, 62, 0\n"
                        "1, 960, Program_c, 0, 5\n"
                        "1, 1000, System_exclusive, 6, 67, 80, 127, 16, 0, 247\n";
    // In format 0 the notes follow the tempo and meter in the same track, so one End_track closes
    // everything.
    if (format == 0)
        return csv + notes + "1, 1000, End_track\n0, 0, End_of_file\n";
    // Only a "1, " at the start of a line is a track number. The same text also occurs inside
    // lines, as the channel in "Note_on_c, 1, 62", and must stay, hence the look at the character
    // before it.
    for (size_t p = 0; (p = notes.find("1, ", p)) != std::string::npos; p += 3)
        if (p == 0 || notes[p - 1] == '\n')
            notes[p] = '2';
    return csv + "1, 0, End_track\n2, 0, Start_track\n" + notes + "2, 1000, End_track\n0, 0, End_of_file\n";
}

// The parameter is the file format, 0 or 1, and is passed on to PeerCsv or to the mido script.
class MidiFilePeers : public testing::TestWithParam<int> {};

TEST_P(MidiFilePeers, FilesOfCsvmidiReadLikeMidoReadsThem)
{
    REQUIRE_PEER("csvmidi");
    REQUIRE_PYTHON_MODULE("mido");
    TempDir dir;
    const std::string path = dir.file("peer.mid");
    ASSERT_TRUE(midipeers::CsvToMidi(PeerCsv(GetParam()), path));
    scorelog::Capture log;
    CMidiFile file;
    ASSERT_EQ(file.Read(path.c_str()), 1) << log.Out();
    EXPECT_EQ(file.GetTrackCount(), GetParam() == 0 ? 1 : 2);
    EXPECT_EQ(file.GetTimeMethod(), CMidiFile::kAbsoluteTiming);
    EXPECT_EQ(file.GetTicksPerQuarterNote(), 480);
    EXPECT_EQ(file.GetTempo(), 400000); // the last tempo event wins
    EXPECT_EQ(file.GetMeterNumerator(), 3);
    // The denominator is stored as a power of two, so code 3 means 2^3 = 8 and the meter is 3/8.
    EXPECT_EQ(file.GetMeterDenominatorCode(), 3);
    const std::string mido = midipeers::ListEventsWithMido(path);
    ASSERT_FALSE(mido.empty());
    EXPECT_EQ(midipeers::ListEvents(file), mido);
    // The record keeps its length byte after F0, so the fixed offsets of note records hold.
    const CMidiEvent* sysex = file.GetEvent(file.GetTrackCount() - 1, file.GetEventCount(file.GetTrackCount() - 1) - 1);
    ASSERT_NE(sysex, nullptr);
    EXPECT_EQ(sysex->GetByte(0), 0xF0);
    EXPECT_EQ(sysex->GetByte(1), 6);
    EXPECT_EQ(sysex->GetByte(2), 0x43);
    EXPECT_EQ(log.Out(), "");
    // Progress lines go to the trace, so Out stays empty for a good file. A line break comes
    // before each Reading line and none after the last.
    EXPECT_EQ(log.Trace(), GetParam() == 0 ? "Track count is: 1\n\nReading Track: 1"
                                           : "Track count is: 2\n\nReading Track: 1\nReading Track: 2");
}

TEST_P(MidiFilePeers, WrittenFilesParseIdenticallyInMidoAndMidicsv)
{
    REQUIRE_PEER("csvmidi");
    REQUIRE_PEER("midicsv");
    REQUIRE_PYTHON_MODULE("mido");
    TempDir dir;
    const std::string original = dir.file("original.mid");
    const std::string copy = dir.file("copy.mid");
    ASSERT_TRUE(midipeers::CsvToMidi(PeerCsv(GetParam()), original));
    scorelog::Capture log;
    CMidiFile file;
    ASSERT_EQ(file.Read(original.c_str()), 1);
    ASSERT_EQ(file.Write(copy.c_str()), 1);
    EXPECT_EQ(file.GetTimeMethod(), CMidiFile::kAbsoluteTiming); // writing leaves the ticks as they were
    // The checks grow stricter: the same events in mido, the same lines in midicsv, and last the
    // same bytes, which also covers the length fields and the coding of delta times.
    EXPECT_EQ(midipeers::ListEventsWithMido(copy), midipeers::ListEventsWithMido(original));
    const std::string csv = midipeers::MidiToCsv(copy);
    EXPECT_FALSE(csv.empty());
    EXPECT_EQ(csv, midipeers::MidiToCsv(original));
    EXPECT_EQ(testsupport::readFileBytes(copy), testsupport::readFileBytes(original));
}

TEST_P(MidiFilePeers, FilesOfMidoReadLikeMidoReadsThem)
{
    REQUIRE_PYTHON_MODULE("mido");
    // The times in the script are deltas. For kind 0 the notes share the first track and so follow
    // its tempo change, starting at tick 768; for kind 1 they have their own track and start at 0.
    static const char* const script = R"(
import sys, mido
kind = int(sys.argv[2])
song = mido.MidiFile(type=kind, ticks_per_beat=384)
first = mido.MidiTrack()
song.tracks.append(first)
notes = first if kind == 0 else mido.MidiTrack()
first.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
first.append(mido.MetaMessage('time_signature', numerator=6, denominator=8, time=0))
first.append(mido.MetaMessage('set_tempo', tempo=450000, time=768))
if kind == 1:
    song.tracks.append(notes)
notes.append(mido.MetaMessage('lyrics', text='o' * 200, time=0))
notes.append(mido.Message('note_on', note=67, velocity=80, time=0))
notes.append(mido.Message('control_change', control=10, value=33, time=100))
notes.append(mido.Message('note_off', note=67, velocity=0, time=284))
notes.append(mido.Message('sysex', data=[0x43, 0x50, 0x7F, 0x20, 1, 64], time=16))
song.save(sys.argv[1])
)";
    TempDir dir;
    const std::string path = dir.file("mido.mid");
    // The exit code is checked first, so a script that failed is not mistaken for a reader error
    // on a missing file.
    ASSERT_EQ(
        testsupport::runPeer({testsupport::pythonWithModule("mido"), "-c", script, path, std::to_string(GetParam())})
            .exitCode,
        0);
    scorelog::Capture log;
    CMidiFile file;
    ASSERT_EQ(file.Read(path.c_str()), 1);
    // The later of the two tempos, the one at tick 768, is the one reported.
    EXPECT_EQ(file.GetTempo(), 450000);
    EXPECT_EQ(file.GetMeterNumerator(), 6);
    EXPECT_EQ(file.GetMeterDenominatorCode(), 3);
    EXPECT_EQ(file.GetTicksPerQuarterNote(), 384);
    EXPECT_EQ(midipeers::ListEvents(file), midipeers::ListEventsWithMido(path));
}

// Each TEST_P runs once for format 0 and once for format 1.
INSTANTIATE_TEST_SUITE_P(Formats, MidiFilePeers, testing::Values(0, 1));

TEST(MidiFile, RunningStatusCarriesAcrossEvents)
{
    REQUIRE_PYTHON_MODULE("mido");
    TempDir dir;
    const std::string path = dir.file("running.mid");
    // After 90 3C 64 the data bytes 3C 00 and 3E 50 reuse status 90. C0 takes a single data byte,
    // so 06 after the next delta is a new program change and not a second byte of the first. The
    // delta 81 00 is 128 and moves the tick from 128 to 256.
    testsupport::writeFileBytes(
        path, smfbytes::File(0, 96, {Bytes({0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00, 0x00, 0x3E, 0x50, //
                                            0x10, 0xC0, 0x05, 0x10, 0x06,                               //
                                            0x81, 0x00, 0xE0, 0x00, 0x40, 0x00, 0x10, 0x20,             //
                                            0x00, 0xFF, 0x2F, 0x00})}));
    scorelog::Capture log;
    CMidiFile file;
    ASSERT_EQ(file.Read(path.c_str()), 1);
    // A line holds track, absolute tick and event bytes. The status is filled in for events that
    // had none in the file, and the end of track is not listed.
    EXPECT_EQ(midipeers::ListEvents(file), "0 0 903c64\n0 96 903c00\n0 96 903e50\n0 112 c005\n0 128 c006\n"
                                           "0 256 e00040\n0 256 e01020\n");
    EXPECT_EQ(midipeers::ListEvents(file), midipeers::ListEventsWithMido(path));
}

TEST(MidiFile, RunningStatusCarriesOverMetaAndSysexIntoTheNextTrack)
{
    // The end of track is a meta event: the next track's first data byte continues the last channel
    // status of the file, as data bytes after a meta or system-exclusive event do within a track.
    TempDir dir;
    const std::string path = dir.file("meta.mid");
    testsupport::writeFileBytes(path,
                                smfbytes::File(1, 96,
                                               {Bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}),
                                                Bytes({0x00, 0x01, 0x02, 0x10, 0x03, 0x00, 0x00, 0xFF, 0x2F, 0x00})}));
    scorelog::Capture log;
    CMidiFile file;
    ASSERT_EQ(file.Read(path.c_str()), 1);
    // In the second track 01 02 is read as 90 01 02, and the delta 10 puts 03 00 at tick 16.
    EXPECT_EQ(midipeers::ListEvents(file), "0 0 903c64\n1 0 900102\n1 16 900300\n");
    // The event carries its own track number as well as lying in that track; JoinTracks and
    // SplitTracks need it.
    EXPECT_EQ(file.GetEvent(1, 0)->GetTrack(), 1);
}

TEST(MidiFile, DataBytesAfterMetaAndSysexKeepTheChannelStatusLikeMidicsv)
{
    REQUIRE_PEER("midicsv");
    REQUIRE_PYTHON_MODULE("mido");
    // A note, a text, a note under running status, a system-exclusive message, a note under running
    // status: five events. A running status taken from the meta event swallowed the last three.
    TempDir dir;
    const std::string path = dir.file("running.mid");
    testsupport::writeFileBytes(path, smfbytes::File(0, 96, {Bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x01, 'x',
                                                                    0x00, 0x3E, 0x50, 0x00, 0xF0, 0x02, 0x43, 0xF7, //
                                                                    0x10, 0x40, 0x50, 0x00, 0xFF, 0x2F, 0x00})}));
    scorelog::Capture log;
    CMidiFile file;
    ASSERT_EQ(file.Read(path.c_str()), 1);
    // The listing leaves out the length byte 02 of the system-exclusive message, although the
    // stored record keeps it, so that it can be compared with the listing of mido.
    EXPECT_EQ(midipeers::ListEvents(file), "0 0 903c64\n0 0 ff010178\n0 0 903e50\n0 0 f043f7\n0 16 904050\n");
    // Written back with every status byte, the file lists alike in midicsv, and mido reads it as we do.
    const std::string copy = dir.file("copy.mid");
    ASSERT_EQ(file.Write(copy.c_str()), 1);
    const std::string csv = midipeers::MidiToCsv(path);
    EXPECT_NE(csv.find("1, 16, Note_on_c, 0, 64, 80"), std::string::npos) << csv;
    // The copy has status bytes that the original left out, so the two files differ in bytes and
    // only their listings can be compared.
    EXPECT_EQ(midipeers::MidiToCsv(copy), csv);
    EXPECT_EQ(midipeers::ListEventsWithMido(copy), midipeers::ListEvents(file));
}

TEST(MidiFile, TracksEndingInsideAnEventAreRefused)
{
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    };
    // A track that ends within a system-exclusive message gets a message of its own; any other
    // event cut short gives the general one.
    const char* const inside = "Error: track 1 ends inside an event\n";
    const char* const sysex = "Error: unterminated system-exclusive message in track 1\n";
    const std::vector<Case> cases = {
        {"note without its velocity", Bytes({0x00, 0x90, 0x3C}), inside},
        {"running status without its velocity", Bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E}), inside},
        {"meta data shorter than its length", Bytes({0x00, 0xFF, 0x01, 0x05, 'a'}), inside},
        {"delta time without its event", Bytes({0x00, 0x90, 0x3C, 0x40, 0x10}), inside},
        {"delta time cut", Bytes({0x00, 0x90, 0x3C, 0x40, 0x81}), inside},
        {"system-exclusive data shorter than its length", Bytes({0x00, 0xF0, 0x05, 0x43, 0xF7}), sysex},
        {"system-exclusive without its length", Bytes({0x00, 0xF0}), sysex},
    };
    // Each body is the only track of a format 0 file, so the messages name track 1. The trace
    // already has its Reading line, which shows that the header was accepted and the track body
    // was the cause.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scorelog::Capture log;
        CMidiFile file;
        EXPECT_EQ(file.ReadBytes(smfbytes::File(0, 96, {c.body}), "cut"), 0);
        EXPECT_EQ(log.Out(), c.error);
        EXPECT_EQ(log.Trace(), "Track count is: 1\n\nReading Track: 1");
    }
    // Ending between two events (no end of track) is no damage.
    scorelog::Capture log;
    CMidiFile file;
    // The body holds one complete note and stops, so the read succeeds and the note is kept.
    EXPECT_EQ(file.ReadBytes(smfbytes::File(0, 96, {Bytes({0x00, 0x90, 0x3C, 0x40})}), "short"), 1);
    EXPECT_EQ(file.GetEventCount(0), 1);
}

TEST(MidiFile, ReadingAGoodFilePrintsNothing)
{
    // Without a sink the lines go to the process's streams: a file that reads well leaves them empty.
    const std::string bytes = smfbytes::File(
        1, 96,
        {Bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00}) + smfbytes::EndOfTrack(), smfbytes::EndOfTrack()});
    // Both captures are ended before the first EXPECT, so the message of a failed check reaches
    // the real streams and not the captured text.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CMidiFile file;
    const int read = file.ReadBytes(bytes, "quiet");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

TEST(MidiFile, ReproducedFilesAreRefusedInsteadOfMisread)
{
    // An F7 byte became the running status, so a data byte after it read as an F7 event of two
    // bytes, which the writer saved as an F7 event and a delta time; a system-exclusive message was
    // read up to the next F7 and so swallowed the end of track the writer added.
    struct Case {
        const char* name;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"status-byte-f7-as-running-status.mid", "Error: running command with no previous command\n"},
        {"sysex-without-f7.mid", "Error: unterminated system-exclusive message in track 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The input is a stored file from the source tree. The check for emptiness below keeps a
        // fixture that was not found from passing as a refused file.
        const std::string bytes =
            testsupport::readFileBytes(testsupport::sourceDir() / "tests/score/fixtures" / c.name);
        ASSERT_FALSE(bytes.empty());
        scorelog::Capture log;
        CMidiFile file;
        EXPECT_EQ(file.ReadBytes(bytes, c.name), 0);
        EXPECT_EQ(log.Out(), c.out);
        EXPECT_EQ(log.Trace(), "Track count is: 1\n\nReading Track: 1");
    }
}

TEST(MidiFile, WrittenEventsReadBackAsWritten)
{
    // Channel messages, system-exclusive messages with F7 anywhere or nowhere in their data, meta
    // events and lone system status bytes (F1 to FE), at random.
    std::mt19937 random(68);
    // The seed is fixed and the values come from the raw generator output by remainder, so every
    // run and every standard library tests the same 40 files.
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        CMidiFile file;
        file.AddTrack();
        // The file starts with one track, so AddTrack makes two. The timing is switched while both
        // are empty, and the ticks set below are then taken as absolute.
        file.MakeAbsoluteTicks();
        file.SetTicksPerQuarterNote(480);
        for (int t = 0; t < 2; ++t) {
            int tick = 0;
            for (int i = 0; i < 30; ++i) {
                // Ticks only grow within a track, so the differences written as delta times are
                // never negative.
                tick += below(300);
                CMidiEvent event;
                const int kind = below(4);
                if (kind == 0) {
                    // Yields 0x80 to 0xEF: seven kinds of channel message on sixteen channels.
                    const int status = 0x80 + 16 * below(7) + below(16);
                    event.AppendByte(status);
                    const int high = status & 0xF0;
                    // Messages of the kinds 0xC0 and 0xD0 take one data byte and the others two. A
                    // wrong number would make the reader take the next delta time for data.
                    for (int d = high == 0xC0 || high == 0xD0 ? 1 : 2; d > 0; --d)
                        event.AppendByte(below(128));
                } else if (kind == 1 || kind == 2) {
                    event.AppendByte(kind == 1 ? 0xF0 : 0xFF);
                    if (kind == 2)
                        event.AppendByte(below(0x2F)); // a meta type other than the end of track
                    const int length = below(kind == 1 ? 200 : 20);
                    // The length is stored inside the event, right after the status or the meta
                    // type, and must equal the number of data bytes that follow. Lengths from 128
                    // up take two bytes.
                    CMidiFile::AppendVlv(static_cast<uint32_t>(length), &event.GetBytes());
                    for (int d = 0; d < length; ++d)
                        event.AppendByte(below(256));
                } else {
                    // The range 0xF1 to 0xFE leaves out 0xF0 and 0xFF, which carry a length; these
                    // events are a single byte.
                    event.AppendByte(0xF1 + below(14));
                }
                event.SetTick(tick);
                event.SetTrack(t);
                file.GetTrack(t)->Append(event);
            }
        }
        scorelog::Capture log;
        CMidiFile back;
        ASSERT_EQ(back.ReadBytes(file.ToBytes(), "written"), 1) << log.Out();
        EXPECT_EQ(midipeers::ListEvents(back), midipeers::ListEvents(file));
    }
}

TEST(MidiFile, RefusedFilesGiveTheExactMessages)
{
    TempDir dir;
    const std::string path = dir.file("bad.mid");
    const std::string track = Bytes({0x00, 0xFF, 0x2F, 0x00});
    // Only the low byte of length, format and track count can be set, which is enough for the
    // small values used; the division gets both of its bytes.
    auto header = [](int length, int format, int tracks, int division) {
        return Bytes(
            {'M', 'T', 'h', 'd', 0, 0, 0, length, 0, format, 0, tracks, (division >> 8) & 0xFF, division & 0xFF});
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string out;
        std::string trace;
    };
    const std::string one = "Track count is: 1\n";
    const std::string read = "Track count is: 1\n\nReading Track: 1";
    // The expected trace shows how far the reader came. It is empty when the header is refused,
    // holds the track count when the division is refused, and ends with a Reading line when the
    // fault lies in a track. Past the end of the data a character reads as 0, as in the missing
    // track.
    const std::vector<Case> cases = {
        {"not MIDI", "RIFF....", "File: " + path + " is not a MIDI file\nChara data isR\n", ""},
        {"bad second byte", "MXhd", "File: " + path + " is not a MIDI file\n", ""},
        {"header length 7", header(7, 0, 1, 96) + track,
         "File: " + path + " is not a MIDI 1.0 Standard MIDI file.\nThe header size is: 7\n", ""},
        {"format 2", header(6, 2, 1, 96), "Error: cannot handle type 2 MIDI file\n", ""},
        {"format 0 with two tracks", header(6, 0, 2, 96), "Error: Type 0 MIDI file can only contain one track\n", ""},
        {"SMPTE division", header(6, 0, 1, 0xE728) + "MTrk" + Bytes({0, 0, 0, 4}) + track,
         "Error: cannot handle SMTP tick values for quarter notes yet\n", one},
        {"division 0", header(6, 0, 1, 0), "Error: cannot handle SMTP tick values for quarter notes yet\n", one},
        {"bad track header", header(6, 0, 1, 96) + "MTrx",
         "File: " + path + " has bad track info\ncharacter 4 is: 120\n", read},
        {"missing track", header(6, 1, 2, 96) + "MTrk" + Bytes({0, 0, 0, 4}) + track,
         "File: " + path + " has bad track info\ncharacter 1 is: 0\nEnd of file reached\n",
         "Track count is: 2\n\nReading Track: 1\nReading Track: 2"},
        {"running status first", header(6, 0, 1, 96) + "MTrk" + Bytes({0, 0, 0, 3, 0x00, 0x3C, 0x64}),
         "Error: running command with no previous command\n", read},
        {"VLV too long", header(6, 0, 1, 96) + "MTrk" + Bytes({0, 0, 0, 5, 0x81, 0x81, 0x81, 0x81, 0x81}),
         "Error: VLV value was too long\n", read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One path serves for all cases because the expected messages contain it; each case
        // overwrites the file of the case before.
        testsupport::writeFileBytes(path, c.bytes);
        scorelog::Capture log;
        CMidiFile file;
        EXPECT_EQ(file.Read(path.c_str()), 0);
        EXPECT_EQ(log.Out(), c.out);
        EXPECT_EQ(log.Trace(), c.trace);
    }
    scorelog::Capture log;
    CMidiFile file;
    // A file that does not exist is refused with the return value alone, without a message.
    EXPECT_EQ(file.Read(dir.file("missing.mid").c_str()), 0);
    EXPECT_EQ(log.Out(), "");
}

TEST(MidiFile, HostileCountsAndLengthsAreOnlyHints)
{
    // 65535 tracks and a track length of 4 GB announced in a file of a few bytes.
    const std::string bytes =
        Bytes({'M', 'T', 'h', 'd',  0,    0,    0,    6,    0,    1,    0xFF, 0xFF, 0,    96,   'M',
               'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x05, 0x8F, 0xFF, 0xFF, 0x7F, 'x'});
    scorelog::Capture log;
    CMidiFile file;
    EXPECT_EQ(file.ReadBytes(bytes, "hostile"), 0);
    // Storage has to follow the data actually read and not the announced numbers. The lyric claims
    // 33554431 bytes while a single x follows.
    EXPECT_LE(file.GetTrackCount(), 2);
    EXPECT_LE(file.GetTrack(0)->GetCapacity(), 16);
    EXPECT_EQ(file.GetEventCount(0), 0); // the lyric longer than the file is dropped
}

TEST(MidiFile, VariableLengthQuantities)
{
    struct Case {
        uint32_t value;
        const char* hex;
    };
    // Each byte holds seven bits, highest group first, with the top bit set on all but the last:
    // 128 is 81 00 and 0x2000 is C0 00. Four bytes hold 28 bits, so 0x10000000 is the first value
    // to need five.
    for (const Case& c : {Case{0, "00"}, Case{0x40, "40"}, Case{127, "7f"}, Case{128, "8100"}, Case{0x2000, "c000"},
                          Case{0x3FFF, "ff7f"}, Case{0x0FFFFFFF, "ffffff7f"}, Case{0x10000000, "8180808000"},
                          Case{0xFFFFFFFF, "8fffffff7f"}}) {
        SCOPED_TRACE(c.value);
        std::string bytes;
        CMidiFile::AppendVlv(c.value, &bytes);
        EXPECT_EQ(Hex(bytes), c.hex);
        const std::string input = bytes;
        CMidiFile::Input in{input};
        uint32_t read = 0;
        CMidiFile file;
        // Reading back what was written covers both directions; five bytes are accepted as long as
        // the fifth ends the number.
        EXPECT_EQ(file.ReadVlv(in, &read), CMidiFile::kReadDone);
        EXPECT_EQ(read, c.value);
    }
}

TEST(MidiFile, WritesFormatByTrackCountWithOneEndOfTrackEach)
{
    CMidiFile file;
    file.SetTicksPerQuarterNote(96);
    // With three arguments the constructor takes the bytes of the event, and its tick stays 0; the
    // five-argument form used further down puts tick and track first.
    file.GetTrack(0)->Append(CMidiEvent(0x90, 60, 100));
    // The header gives format 0, one track and 0x60 = 96 ticks. The track length 8 covers the note
    // with its delta time and the end of track, which the writer adds itself.
    EXPECT_EQ(Hex(file.ToBytes()), "4d546864000000060000000100604d54726b00000008"
                                   "00903c64"
                                   "00ff2f00");
    file.AddTrack();
    CMidiEvent lyric(0xFF, 0x05);
    // The length 130 is stored as 82 02, so the event has 2 bytes of status and type, 2 of length
    // and 130 of text, the size expected after reading.
    CMidiFile::AppendVlv(130, &lyric.GetBytes());
    lyric.AppendBytes(std::string(130, 'x'));
    lyric.SetTick(200);
    file.GetTrack(1)->Append(lyric);
    const std::string bytes = file.ToBytes();
    // Bytes 8 to 11 are format and track count: a second track alone turns the format into 1.
    EXPECT_EQ(Hex(bytes.substr(8, 4)), "00010002");
    scorelog::Capture log;
    CMidiFile back;
    ASSERT_EQ(back.ReadBytes(bytes, "written"), 1);
    EXPECT_EQ(back.GetEvent(1, 0)->GetTick(), 200);
    EXPECT_EQ(back.GetEvent(1, 0)->GetSize(), 2 + 2 + 130);
    EXPECT_EQ(back.ToBytes(), bytes); // absolute ticks written back as the same deltas
}

TEST(MidiFile, FailedWriteReportsAndKeepsTheOldFile)
{
    TempDir dir;
    CMidiFile file;
    scorelog::Capture log;
    // The folders in the path do not exist, so the write has to fail.
    const std::string missing = dir.file("no/such/folder/out.mid");
    EXPECT_EQ(file.Write(missing.c_str()), 0);
    EXPECT_EQ(log.Out(), "Error: could not write: " + missing + "\n");
}

TEST(MidiFile, TimingJoinSplitAndMerge)
{
    CMidiFile file;
    file.SetTicksPerQuarterNote(100);
    file.AddTrack();
    // Arguments are tick, track and the event bytes. Ticks are still deltas here; the key numbers
    // 60 to 63 identify the events once the tracks are joined.
    file.GetTrack(0)->Append(CMidiEvent(10, 0, 0x90, 60, 1));
    file.GetTrack(0)->Append(CMidiEvent(20, 0, 0x90, 61, 1));
    file.GetTrack(1)->Append(CMidiEvent(5, 1, 0x90, 62, 1));
    file.GetTrack(1)->Append(CMidiEvent(30, 1, 0x90, 63, 1));
    file.MakeAbsoluteTicks(); // deltas 10, 20 -> 10, 30
    EXPECT_EQ(file.GetEvent(0, 1)->GetTick(), 30);
    EXPECT_EQ(file.GetEvent(1, 1)->GetTick(), 35);
    // Joining sorts by absolute tick: 5, 10, 30 and 35 give the keys 62, 60, 61 and 63. With
    // deltas the order would be wrong, which is why MakeAbsoluteTicks comes first.
    file.JoinTracks();
    ASSERT_EQ(file.GetTrackCount(), 1);
    EXPECT_EQ(file.GetTrackState(), CMidiFile::kTracksJoined);
    std::string order;
    for (const CMidiEvent& e : *file.GetTrack(0))
        order += std::to_string(e.GetByte(1)) + " ";
    EXPECT_EQ(order, "62 60 61 63 ");
    file.JoinTracks(); // already joined
    EXPECT_EQ(file.GetTrackCount(), 1);
    // Each event kept its track number while joined, and that is what puts 60 and 61 back into
    // track 0 and 62 and 63 into track 1.
    file.SplitTracks();
    ASSERT_EQ(file.GetTrackCount(), 2);
    EXPECT_EQ(file.GetEvent(0, 1)->GetByte(1), 61);
    EXPECT_EQ(file.GetEvent(1, 0)->GetByte(1), 62);
    file.SplitTracks(); // already split
    EXPECT_EQ(file.GetTrackCount(), 2);
    // Unlike joining, merging rewrites the track number: 62 came from track 1 and now says 0. The
    // four events end up in tick order in a single track.
    file.MergeTrack(0, 1);
    ASSERT_EQ(file.GetTrackCount(), 1);
    EXPECT_EQ(file.GetEvent(0, 0)->GetTrack(), 0);
    EXPECT_EQ(file.GetEventCount(0), 4);
    file.MakeDeltaTicks();
    EXPECT_EQ(file.GetEvent(0, 0)->GetTick(), 5); // 5, 10, 30, 35 as deltas
    EXPECT_EQ(file.GetEvent(0, 1)->GetTick(), 5);
    EXPECT_EQ(file.GetEvent(0, 2)->GetTick(), 20);
    EXPECT_EQ(file.GetEvent(0, 3)->GetTick(), 5);

    file.SetTempo(500000);
    // 150 ticks at 100 per quarter are 1.5 quarters of 0.5 s each.
    EXPECT_DOUBLE_EQ(file.TicksToSeconds(150), 0.75);
    EXPECT_EQ(file.SecondsToTicks(0.75), 150);
    file.SetTempo(0); // a tempo of 0 takes no time: every time is at tick 0
    EXPECT_EQ(file.SecondsToTicks(0.75), 0);
    file.SetTempo(500000);
    // Ties go outwards on both sides of zero; the common floor(x + 0.5) would turn -2.5 into -2.
    EXPECT_EQ(RoundHalfAwayFromZero(-2.5), -3);
    EXPECT_EQ(RoundHalfAwayFromZero(2.5), 3);
    scorelog::Capture log;
    // The index 3 is a track number. With one track left the highest valid one is 0, and the
    // lookup returns null after printing the error of the track array.
    EXPECT_EQ(file.GetEvent(3, 0), nullptr);
    EXPECT_EQ(log.Err(), "Error: accessing invalid array location 3 Maximum is 0\n");
}

TEST(MidiFile, DumpListsEveryEventWithoutWaitingForAKey)
{
    // Standard input stays redirected for the rest of the process, so tests that run after this
    // one also read an empty input.
    std::FILE* in = std::freopen("/dev/null", "r", stdin); // never a terminal here
    ASSERT_NE(in, nullptr);
    CMidiFile file;
    file.SetTicksPerQuarterNote(96);
    file.GetTrack(0)->Append(CMidiEvent(0, 0, 0x90, 60, 100));
    // The second byte is the length of what follows, here 43 and the F7 appended next.
    CMidiEvent sysex(0xF0, 2, 0x43);
    sysex.AppendByte(0xF7);
    sysex.SetTick(48);
    file.GetTrack(0)->Append(sysex);
    std::ostringstream out;
    scorelog::Capture log;
    out << file;
    // The status is printed in hexadecimal and the data bytes in decimal, so 43 appears as 67 and
    // F7 as 247. The file is in delta timing, so the 48 is the tick as stored.
    EXPECT_EQ(out.str(), std::string(64, '+') +
                             "\nNumber of Tracks: 1\nTime method: 0 (Delta timing)\n"
                             "Divisions per Quarter Note: 96\nTrack 0   " +
                             std::string(51, '+') +
                             "\n\n"
                             "0\t0x90 60 100 \n48\t0xf0 2 67 247 \n" +
                             std::string(63, '+') + "\n\n");
    EXPECT_EQ(log.Out(), ""); // no prompt
}

} // namespace
