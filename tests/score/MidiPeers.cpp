/*
 * Brings MIDI files into text that can be compared between this program's own reader and outside
 * tools. ListEvents prints the events of a parsed file, and ListEventsWithMido has a Python script
 * print the same lines; the other two functions convert to and from CSV by running csvmidi and
 * midicsv.
 */
#include "MidiPeers.h"

#include <cstdio>

#include "score/MidiFile.h"
#include "support/TempDir.h"

namespace midipeers {

std::string ListEvents(const CMidiFile& file)
{
    std::string out;
    char hex[4];
    for (int t = 0; t < file.GetTrackCount(); ++t) {
        for (const CMidiEvent& event : *file.GetTrack(t)) {
            out += std::to_string(t) + " " + std::to_string(event.GetTick()) + " ";
            int skip = 0; // the length bytes after F0
            // The length is a variable-length quantity whose last byte has the high bit clear. The
            // increment also counts that last byte: for F0 83 60, skip ends at 2 and bytes 1 and 2
            // are left out.
            if (event.GetStatus() == 0xF0)
                while (1 + skip < event.GetSize() && (event.GetByte(1 + skip++) & 0x80)) {
                }
            for (int i = 0; i < event.GetSize(); ++i) {
                if (i >= 1 && i <= skip)
                    continue;
                std::snprintf(hex, sizeof hex, "%02x", event.GetByte(i));
                out += hex;
            }
            out += "\n";
        }
    }
    return out;
}

std::string ListEventsWithMido(const std::string& path)
{
    // mido gives delta times, so the script adds them up to absolute ticks for each track.
    static const char* const script = R"(
import sys, mido
for i, track in enumerate(mido.MidiFile(sys.argv[1]).tracks):
    tick = 0
    for message in track:
        tick += message.time
        if message.type == 'end_of_track':
            continue
        print(i, tick, bytes(message.bytes()).hex())
)";
    const testsupport::PeerResult result =
        testsupport::runPeer({testsupport::pythonWithModule("mido"), "-c", script, path});
    return result.exitCode == 0 ? result.out : std::string();
}

bool CsvToMidi(const std::string& csv, const std::string& path)
{
    // The CSV text goes beside the target, as in song.mid.csv for song.mid, and is not removed
    // here.
    const std::string csvPath = path + ".csv";
    testsupport::writeFileBytes(csvPath, csv);
    return testsupport::runPeer({"csvmidi", csvPath, path}).exitCode == 0;
}

std::string MidiToCsv(const std::string& path)
{
    return testsupport::runPeer({"midicsv", path}).out;
}

} // namespace midipeers
