// Standard MIDI files: parsing, writing back, the listing, track operations and the lyric-note
// collector that reads through the event reader.
#include <cstdint>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "score/MidiFile.h"
#include "score/MidiLyricNoteReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Setup();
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
    CMidiLyricNoteList notes;
    CMidiLyricNoteReader reader(fuzzsupport::InputFile(data, size, ".mid").c_str(), &notes);
    reader.Read();
    return 0;
}
