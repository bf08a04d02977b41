/*
 * Parses a whole MIDI file first and then replays its events through the overridable callbacks.
 * Read walks each track in the order given by EffectOrder, works out the delta times along that
 * order, and lets Dispatch pick the callback from the status byte.
 */
#include "score/MidiEventReader.h"

#include "score/MidiFile.h"
#include "score/MidiNotes.h"

namespace {

const char* const kTextTypeNames[8] = {"",      "Text",   "Copyright", "Sequence Name", "Instrument Name",
                                       "Lyric", "Marker", "Cue Point"};

} // namespace

CMidiEventReader::CMidiEventReader(const char* path) : path_(path ? path : "")
{
}

CMidiEventReader::~CMidiEventReader() = default;

int CMidiEventReader::Read()
{
    CMidiFile file;
    if (!file.Read(path_.c_str()))
        return 0;
    // The format comes from the number of tracks, so a format 1 file with a single track is
    // reported as 0.
    OnHeader(file.GetTrackCount() == 1 ? 0 : 1, file.GetTrackCount(), file.GetTicksPerQuarterNote());
    for (int t = 0; t < file.GetTrackCount(); ++t) {
        OnTrackStart(t);
        int previous = 0;
        const CMidiFile::Track& track = *file.GetTrack(t);
        for (int index : midinotes::EffectOrder(track)) {
            const CMidiEvent& event = *track.ElementAt(index);
            // Set before any callback of the event, so GetCurrentTick is right in OnDeltaTime too.
            currentTick_ = event.GetTick();
            OnDeltaTime(currentTick_ - previous);
            previous = currentTick_;
            Dispatch(event);
        }
    }
    return 1;
}

void CMidiEventReader::Dispatch(const CMidiEvent& event)
{
    const int status = event.GetStatus();
    if (status == 0xF0) {
        OnSysex(event);
        return;
    }
    int type = 0;
    std::string data;
    // Meta events start with FF and have to be handled before the range test below, which drops
    // every status from F0 up.
    if (event.GetMetaData(&type, &data)) {
        if (type >= 1 && type <= 7)
            OnText(type, static_cast<int>(data.size()), kTextTypeNames[type], data.c_str());
        else
            OnMeta(type, data);
        return;
    }
    if (status < 0x80 || status >= 0xF0)
        return;
    const int channel = status & 0x0F;
    // A missing data byte counts as 0; the size test avoids the array error GetByte would raise.
    const int first = event.GetSize() > 1 ? event.GetByte(1) : 0;
    const int second = event.GetSize() > 2 ? event.GetByte(2) : 0;
    switch (status & 0xF0) {
    case 0x80:
        OnNoteOff(channel, first, second);
        break;
    case 0x90:
        if (second == 0)
            OnNoteOff(channel, first, second);
        else
            OnNoteOn(channel, first, second);
        break;
    case 0xA0:
        OnKeyPressure(channel, first, second);
        break;
    case 0xB0:
        OnController(channel, first, second);
        break;
    case 0xC0:
        OnProgram(channel, first);
        break;
    case 0xD0:
        OnChannelPressure(channel, first);
        break;
    case 0xE0:
        OnPitchBend(channel, first, second);
        break;
    default:
        break;
    }
}
