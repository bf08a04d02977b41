/*
 * Builds and edits the description of a sound file that is still to be created. A new setup starts
 * with two loops, four markers and one instrument; the afInit functions then overwrite single
 * fields or replace whole lists, storing values without checking them. Marker ids must be set
 * before marker names, because setting the ids rebuilds the list with empty names.
 */
#include "smsmodel/audiofile/AudioFileSetup.h"

#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/AudioFileError.h"

AudioFileSetup::AudioFileSetup()
{
    // The values are id, mode, start marker, end marker and play count. Loop 1 spans markers 1 and
    // 2, and loop 2 spans 3 and 4, which are created just below; the default instrument refers to
    // loops 1 and 2.
    loops = {AudioLoop{1, 0, 1, 2, 0}, AudioLoop{2, 0, 3, 4, 0}};
    for (std::int16_t id = 1; id <= 4; ++id)
        markers.push_back(AudioMarker{id, 0, {}});
    instruments.push_back(AudioInstrument{});
}

std::unique_ptr<AudioFileSetup> afNewFileSetup()
{
    return std::make_unique<AudioFileSetup>();
}

// The parameter owns the setup, so it is destroyed when the call ends; the empty body is enough.
void afFreeFileSetup(std::unique_ptr<AudioFileSetup> setup)
{
}

void afInitFileFormat(AudioFileSetup* setup, int format)
{
    if (setup)
        setup->fileFormat = format;
}

void afInitChannels(AudioFileSetup* setup, int track, int channels)
{
    if (setup)
        setup->channels = channels;
}

void afInitSampleFormat(AudioFileSetup* setup, int track, int format, int width)
{
    if (!setup)
        return;
    setup->sampleFormat = format;
    setup->sampleWidth = width;
}

void afInitByteOrder(AudioFileSetup* setup, int track, int order)
{
    if (setup)
        setup->byteOrder = order;
}

void afInitRate(AudioFileSetup* setup, int track, double rate)
{
    if (setup)
        setup->sampleRate = rate;
}

void afInitLoopIDs(AudioFileSetup* setup, int instrument, const int ids[], int count)
{
    if (!setup)
        return;
    // Clearing comes first, so null ids or a count of 0 leave no loops. New loops all begin with
    // markers 1 and 2.
    setup->loops.clear();
    for (int i = 0; ids && i < count; ++i) {
        AudioLoop loop;
        loop.id = ids[i];
        setup->loops.push_back(loop);
    }
}

void afInitMarkIDs(AudioFileSetup* setup, int track, const int ids[], int count)
{
    if (!setup)
        return;
    setup->markers.clear();
    for (int i = 0; ids && i < count; ++i)
        setup->markers.push_back(AudioMarker{static_cast<std::int16_t>(ids[i] & 0xFFFF), 0, {}});
}

void afInitMarkName(AudioFileSetup* setup, int track, int id, const char* name)
{
    if (setup) {
        for (AudioMarker& marker : setup->markers) {
            if (marker.id == static_cast<std::int16_t>(id & 0xFFFF)) {
                marker.name = name ? name : "";
                return;
            }
        }
    }
    // Reached for a null setup as well as for an unknown id.
    ReportAudioFileError(kAfErrBadMarkerId);
}

void afInitInstIDs(AudioFileSetup* setup, const int ids[], int count)
{
    // Unlike the loop and marker lists, an empty request keeps the instruments already there.
    if (!setup || !ids || count <= 0)
        return;
    setup->instruments.clear();
    for (int i = 0; i < count; ++i) {
        AudioInstrument instrument;
        instrument.id = ids[i];
        setup->instruments.push_back(instrument);
    }
}
