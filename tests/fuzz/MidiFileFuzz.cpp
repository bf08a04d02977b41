// Standard MIDI files: parsing, writing back (which must read back as the same events), the
// listing, track operations, the lyric-note collector that reads through the event reader and the SMS
// track made of its notes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "score/MidiFile.h"
#include "score/MidiLyricNoteReader.h"
#include "score/MidiSmsBuilder.h"
#include "smsmodel/SmsFile.h"

namespace {

constexpr double kLongestBuiltSeconds = 600.0;

bool SameEvents(const CMidiFile& a, const CMidiFile& b)
{
    if (a.GetTrackCount() != b.GetTrackCount() || a.GetTicksPerQuarterNote() != b.GetTicksPerQuarterNote() ||
        a.GetTempo() != b.GetTempo() || a.GetTempoSegments() != b.GetTempoSegments() ||
        a.GetMeterNumerator() != b.GetMeterNumerator() || a.GetMeterDenominatorCode() != b.GetMeterDenominatorCode())
        return false;
    for (int t = 0; t < a.GetTrackCount(); ++t) {
        if (a.GetEventCount(t) != b.GetEventCount(t))
            return false;
        for (int e = 0; e < a.GetEventCount(t); ++e) {
            const CMidiEvent& x = *a.GetEvent(t, e);
            const CMidiEvent& y = *b.GetEvent(t, e);
            if (x.GetTick() != y.GetTick() || x.GetTrack() != y.GetTrack() || x.GetSize() != y.GetSize())
                return false;
            for (int i = 0; i < x.GetSize(); ++i)
                if (x.GetByte(i) != y.GetByte(i))
                    return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Setup();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CMidiFile file;
    if (file.ReadBytes(bytes, "fuzz")) {
        CMidiFile again;
        if (!again.ReadBytes(file.ToBytes(), "again") || !SameEvents(file, again))
            std::abort(); // what the writer saves must read back as the events written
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
    // The notes as "Create SMS from midi file..." turns them into an SMS track through the file's tempo
    // map. The builder takes melodies of up to an hour, whose frames (600 000) outlast the run's time
    // limit under the sanitizers: melodies longer than ten minutes are left to the unit tests.
    if (file.GetTicksPerQuarterNote() > 0) {
        const CMidiTempoMap ticks = file.GetTempoMap(CMidiTempoMap::kSecondsPerTick);
        double end = 0.0;
        for (int n = 0; n < notes.GetCount(); ++n) {
            const CMidiLyricNote& note = *notes.GetNote(n);
            end = std::max(end, ticks.Span(note.GetOnTick() - note.GetStart(), note.GetStart()) +
                                    ticks.Span(note.GetOnTick(), note.GetDuration()));
        }
        std::unique_ptr<CSmsFile> sms;
        if (end <= kLongestBuiltSeconds)
            CMidiSmsBuilder::Build(notes, ticks, nullptr, &sms);
    }
    return 0;
}
