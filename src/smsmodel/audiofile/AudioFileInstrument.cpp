// Markers, loops and the instrument of an open handle.
#include <climits>

#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/AudioFileError.h"

namespace {

// A null handle gives null, here and in the two lookups below, so callers handle it exactly like
// an unknown id.
AudioMarker* FindMarker(AudioFileHandle* handle, int id)
{
    return handle ? handle->FindMarker(id) : nullptr;
}

AudioLoop* FindLoop(AudioFileHandle* handle, int id)
{
    return handle ? handle->FindLoop(id) : nullptr;
}

AudioInstrument* FindInstrument(AudioFileHandle* handle, int id)
{
    return handle ? handle->FindInstrument(id) : nullptr;
}

// Where a parameter lives in an instrument and the values it takes.
struct InstrumentField {
    // Exactly one of the three member pointers is set. Users test byteField, then wordField, and
    // take intField otherwise, so a new parameter must fill one of them.
    std::int8_t AudioInstrument::*byteField;
    std::int16_t AudioInstrument::*wordField;
    int AudioInstrument::*intField;
    // Both bounds are inclusive and are compared as long, before the value is narrowed to the
    // field's type.
    long low;
    long high;
};

// When the result is false, `field` has not been written, so callers must test the result before
// they read it.
bool GetInstrumentField(int parameter, InstrumentField& field)
{
    switch (parameter) {
    case kInstBaseNote:
        field = {&AudioInstrument::baseNote, nullptr, nullptr, 0, 127};
        return true;
    case kInstDetune:
        // The full range of long means that the range check in afSetInstParamLong accepts every
        // detune; gain below is handled the same way.
        field = {&AudioInstrument::detune, nullptr, nullptr, LONG_MIN, LONG_MAX};
        return true;
    case kInstLowNote:
        field = {&AudioInstrument::lowNote, nullptr, nullptr, 0, 127};
        return true;
    case kInstHighNote:
        field = {&AudioInstrument::highNote, nullptr, nullptr, 0, 127};
        return true;
    case kInstLowVelocity:
        // Velocities start at 1, while notes start at 0.
        field = {&AudioInstrument::lowVelocity, nullptr, nullptr, 1, 127};
        return true;
    case kInstHighVelocity:
        field = {&AudioInstrument::highVelocity, nullptr, nullptr, 1, 127};
        return true;
    case kInstGain:
        field = {nullptr, &AudioInstrument::gain, nullptr, LONG_MIN, LONG_MAX};
        return true;
    case kInstSustainLoop:
        // A loop id of 0 or less is refused, and the INT_MAX bound keeps the later cast to int
        // from changing the value.
        field = {nullptr, nullptr, &AudioInstrument::sustainLoop, 1, INT_MAX};
        return true;
    case kInstReleaseLoop:
        field = {nullptr, nullptr, &AudioInstrument::releaseLoop, 1, INT_MAX};
        return true;
    }
    return false;
}

// Accepts everything from the first to the last parameter constant; GetInstrumentField still
// decides on each single value.
bool IsInstrumentParameter(int parameter)
{
    return parameter >= kInstBaseNote && parameter <= kInstReleaseLoop;
}

// Copies the entries' ids into `ids` (when given) and returns how many there are.
template <typename Entry> int CopyIds(const std::vector<Entry>& entries, int ids[])
{
    // A caller can pass null to learn the count first, then call again with an array that has room
    // for at least that many ids.
    if (ids) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            ids[i] = entries[i].id;
    }
    return static_cast<int>(entries.size());
}

// Moves a loop's start or end marker (0 or less for none) to the frame; 0, or -1 without a marker.
int SetLoopMarkerFrame(AudioFileHandle* handle, int marker, int frame)
{
    // The loop getters return -1 for an unknown loop, so that case also ends here, without an
    // error report.
    if (marker <= 0)
        return -1;
    // The result 0 means that the loop names a marker, not that the marker exists: an unknown id
    // is reported by afSetMarkPosition.
    afSetMarkPosition(handle, kAudioTrackId, marker, frame);
    return 0;
}

// The frame of a loop's start or end marker; -1 with error 21 for an unknown loop.
int GetLoopMarkerFrame(AudioFileHandle* handle, int loop, std::int16_t AudioLoop::*marker)
{
    // The member pointer chooses between start and end marker, which lets both frame getters share
    // this lookup.
    AudioLoop* found = FindLoop(handle, loop);
    if (!found) {
        ReportAudioFileError(kAfErrBadLoopId);
        return -1;
    }
    // This can return -1 too, in which case the marker error has been reported and not the loop
    // error.
    return afGetMarkPosition(handle, kAudioTrackId, found->*marker);
}

} // namespace

int afGetMarkIDs(AudioFileHandle* handle, int track, int ids[])
{
    return handle ? CopyIds(handle->markers, ids) : 0;
}

const char* afGetMarkName(AudioFileHandle* handle, int track, int id)
{
    // The text belongs to the marker, so the pointer is good only until the name changes or the
    // marker list does.
    if (AudioMarker* marker = FindMarker(handle, id))
        return marker->name.c_str();
    ReportAudioFileError(kAfErrBadMarkerId);
    return nullptr;
}

void afSetMarkPosition(AudioFileHandle* handle, int track, int id, int position)
{
    if (AudioMarker* marker = FindMarker(handle, id))
        marker->position = position;
    else
        ReportAudioFileError(kAfErrBadMarkerId);
}

int afGetMarkPosition(AudioFileHandle* handle, int track, int id)
{
    if (AudioMarker* marker = FindMarker(handle, id))
        return marker->position;
    ReportAudioFileError(kAfErrBadMarkerId);
    return -1;
}

// Loops belong to the handle and not to one instrument, so the same ids come back for any
// instrument number.
int afGetLoopIDs(AudioFileHandle* handle, int instrument, int ids[])
{
    return handle ? CopyIds(handle->loops, ids) : 0;
}

void afSetLoopMode(AudioFileHandle* handle, int instrument, int loop, int mode)
{
    if (AudioLoop* found = FindLoop(handle, loop))
        found->mode = static_cast<std::int16_t>(mode);
    else
        ReportAudioFileError(kAfErrBadLoopId);
}

int afGetLoopMode(AudioFileHandle* handle, int instrument, int loop)
{
    if (AudioLoop* found = FindLoop(handle, loop))
        return found->mode;
    ReportAudioFileError(kAfErrBadLoopId);
    return -1;
}

int afSetLoopCount(AudioFileHandle* handle, int instrument, int loop, int count)
{
    if (AudioLoop* found = FindLoop(handle, loop)) {
        found->playCount = count;
        return 0;
    }
    ReportAudioFileError(kAfErrBadLoopId);
    return -1;
}

// Unlike afGetLoopMode, an unknown loop gives -1 here without an error report.
int afGetLoopCount(AudioFileHandle* handle, int instrument, int loop)
{
    AudioLoop* found = FindLoop(handle, loop);
    return found ? found->playCount : -1;
}

// The marker id is stored without being looked up, so it may name a marker that does not exist;
// that shows only when a frame function resolves it. An unknown loop is ignored quietly, here and
// in afSetLoopEnd.
void afSetLoopStart(AudioFileHandle* handle, int instrument, int loop, int marker)
{
    if (AudioLoop* found = FindLoop(handle, loop))
        found->startMarker = static_cast<std::int16_t>(marker);
}

void afSetLoopEnd(AudioFileHandle* handle, int instrument, int loop, int marker)
{
    if (AudioLoop* found = FindLoop(handle, loop))
        found->endMarker = static_cast<std::int16_t>(marker);
}

// Returns a marker id and not a frame; afGetLoopStartFrame goes on to the position.
int afGetLoopStart(AudioFileHandle* handle, int instrument, int loop)
{
    AudioLoop* found = FindLoop(handle, loop);
    return found ? found->startMarker : -1;
}

int afGetLoopEnd(AudioFileHandle* handle, int instrument, int loop)
{
    AudioLoop* found = FindLoop(handle, loop);
    return found ? found->endMarker : -1;
}

// A loop has no frame of its own: the call goes from loop to marker id to marker position. If loop
// 2 starts at marker 3, setting frame 500 moves marker 3 to 500, and any other loop that uses
// marker 3 moves with it.
int afSetLoopStartFrame(AudioFileHandle* handle, int instrument, int loop, int frame)
{
    return SetLoopMarkerFrame(handle, afGetLoopStart(handle, instrument, loop), frame);
}

int afSetLoopEndFrame(AudioFileHandle* handle, int instrument, int loop, int frame)
{
    return SetLoopMarkerFrame(handle, afGetLoopEnd(handle, instrument, loop), frame);
}

int afGetLoopStartFrame(AudioFileHandle* handle, int instrument, int loop)
{
    return GetLoopMarkerFrame(handle, loop, &AudioLoop::startMarker);
}

int afGetLoopEndFrame(AudioFileHandle* handle, int instrument, int loop)
{
    return GetLoopMarkerFrame(handle, loop, &AudioLoop::endMarker);
}

// Nothing is stored, since loops have no track field; the call only checks that the loop exists.
void afSetLoopTrack(AudioFileHandle* handle, int instrument, int loop)
{
    if (!FindLoop(handle, loop))
        ReportAudioFileError(kAfErrBadLoopId);
}

int afGetLoopTrack(AudioFileHandle* handle, int instrument, int loop)
{
    // Every loop that exists is reported as lying on the one audio track.
    if (FindLoop(handle, loop))
        return kAudioTrackId;
    ReportAudioFileError(kAfErrBadLoopId);
    return -1;
}

int afGetInstIDs(AudioFileHandle* handle, int ids[])
{
    return handle ? CopyIds(handle->instruments, ids) : 0;
}

// The instrument is checked first, then the parameter and its range. After a failed check one
// error has been reported and the instrument is unchanged.
void afSetInstParamLong(AudioFileHandle* handle, int instrument, int parameter, long value)
{
    AudioInstrument* found = FindInstrument(handle, instrument);
    if (!found) {
        ReportAudioFileError(kAfErrBadInstrumentId);
        return;
    }
    InstrumentField field;
    // The order matters: `field` has bounds to compare only once GetInstrumentField has succeeded.
    // A base note of 127 passes, while 128 is refused with the same error as an unknown parameter.
    if (!GetInstrumentField(parameter, field) || value < field.low || value > field.high) {
        ReportAudioFileError(kAfErrInstParamId);
        return;
    }
    if (field.byteField)
        found->*field.byteField = static_cast<std::int8_t>(value);
    else if (field.wordField)
        found->*field.wordField = static_cast<std::int16_t>(value);
    else
        found->*field.intField = static_cast<int>(value);
}

long afGetInstParamLong(AudioFileHandle* handle, int instrument, int parameter)
{
    AudioInstrument* found = FindInstrument(handle, instrument);
    InstrumentField field;
    // Failure gives 0 without an error report. Since 0 is also a valid base note or gain, the
    // result alone does not tell the two apart.
    if (!found || !GetInstrumentField(parameter, field))
        return 0;
    if (field.byteField)
        return found->*field.byteField;
    if (field.wordField)
        return found->*field.wordField;
    return found->*field.intField;
}

int afSetInstParams(AudioFileHandle* handle, int instrument, ParamValueList* list, int n)
{
    // Both `n` and the list's own item count limit the loop, and a null list is tested before it
    // is asked for that count.
    for (int i = 0; list && i < n && i < AUpvgetmaxitems(list); ++i) {
        const ParamValueList::Item& item = list->items[static_cast<std::size_t>(i)];
        // Only items of type 1 are taken from `word`, the same pairing that afGetInstParams
        // writes; others are skipped without an error.
        if (item.valueType != 1)
            continue;
        if (IsInstrumentParameter(item.parameter))
            afSetInstParamLong(handle, instrument, item.parameter, item.word);
        else
            ReportAudioFileError(kAfErrInstParamId);
    }
    // The count passed in comes back whatever happened to the single items, so failures are seen
    // only through the error handler.
    return n;
}

int afGetInstParams(AudioFileHandle* handle, int instrument, ParamValueList* list, int n)
{
    // Each item's parameter is the input; its type and value are filled in. An item with an
    // unknown parameter is reported and left as it was.
    for (int i = 0; list && i < n && i < AUpvgetmaxitems(list); ++i) {
        ParamValueList::Item& item = list->items[static_cast<std::size_t>(i)];
        if (IsInstrumentParameter(item.parameter)) {
            item.valueType = 1;
            // The narrowing loses nothing, because the widest instrument field is an int. An
            // unknown instrument yields 0.
            item.word = static_cast<std::int32_t>(afGetInstParamLong(handle, instrument, item.parameter));
        } else {
            ReportAudioFileError(kAfErrInstParamId);
        }
    }
    return n;
}
