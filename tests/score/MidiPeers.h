// MIDI peers for the score tests: mido (Python) and midicsv/csvmidi, and a listing of a MIDI file's
// events in one form both sides can print.
#pragma once

#include <string>

#include "support/Peers.h"

class CMidiFile;

namespace midipeers {

// One line per event: "track tick hexbytes", absolute ticks, without end-of-track events; a
// system-exclusive message as F0 and its data, without the length after F0 (as mido gives it).
std::string ListEvents(const CMidiFile& file);
// The same listing made by mido from a file; empty when mido fails.
std::string ListEventsWithMido(const std::string& path);

// The file made by csvmidi from the CSV text; false when it fails.
bool CsvToMidi(const std::string& csv, const std::string& path);
// midicsv's listing of a file.
std::string MidiToCsv(const std::string& path);

} // namespace midipeers
