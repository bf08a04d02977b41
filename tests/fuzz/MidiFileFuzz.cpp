// Standard MIDI files: parsing, writing back, the listing, track operations and the lyric-note
// collector that reads through the event reader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/WholeFile.h"
#include "score/MidiFile.h"
#include "score/MidiLyricNoteReader.h"
#include "score/ScoreLog.h"

namespace {

const std::string& Setup()
{
    static const std::string path = "/tmp/lumeros-fuzz-" + std::to_string(getpid()) + "-file.mid";
    scorelog::SetSink([](scorelog::Stream, const std::string&) {});
    std::freopen("/dev/null", "r", stdin); // the listing never waits for a key
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& path = Setup();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CMidiFile file;
    if (file.ReadBytes(bytes, "fuzz")) {
        CMidiFile again;
        again.ReadBytes(file.ToBytes(), "again");
        std::ostringstream listing;
        listing << file;
        file.JoinTracks();
        file.SplitTracks();
        if (file.GetTrackCount() > 1)
            file.MergeTrack(0, 1);
        file.MakeDeltaTicks();
        file.MakeAbsoluteTicks();
    }
    if (wholefile::Write(path.c_str(), bytes)) {
        CMidiLyricNoteList notes;
        CMidiLyricNoteReader reader(path.c_str(), &notes);
        reader.Read();
    }
    return 0;
}
