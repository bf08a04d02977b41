// The notes of a track of plain note messages. At one tick, a note-off (or a note-on with velocity 0)
// ends the note of its key that was already sounding, never the one that starts at that tick, in
// whatever order the two messages were written; a note-on of a key that is sounding ends the sounding
// note there (a retrigger), unless that note began at the same tick (a doubled note lasts as long as
// its double).
#pragma once

#include <vector>

#include "score/MidiFile.h"

namespace midinotes {

// A note: the index of the note-on (with a velocity) that starts it and of the event that ends it.
struct Note {
    int on;
    int end;
};

// The indexes of a track's events in the order their note messages take effect: at each tick, the
// note-off that ends a note sounding from an earlier tick is moved before the note-ons of its key at
// that tick. Every other event keeps its place.
std::vector<int> EffectOrder(const CMidiFile::Track& track);

// The notes of a track in the order of their note-ons. A note ends at the next note message of its key
// in the effect order that lies at a later tick or is a note-off, or at the track's last event when
// none follows.
std::vector<Note> PairNotes(const CMidiFile::Track& track);

} // namespace midinotes
