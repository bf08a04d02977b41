// A Standard MIDI File in memory: tracks of events (tick, track index, message bytes) with the
// header's ticks per quarter note, the tempo and meter found in its meta events and the tempo map of
// all its tempo events. Reads and writes the format byte for byte, converts ticks between delta and
// absolute form, sorts, joins, merges and splits tracks, and prints a listing. Diagnostics are text
// lines on the score log (standard output). The file owns its tracks.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "score/GrowableArray.h"
#include "score/MidiEvent.h"
#include "score/MidiTempoMap.h"

class CMidiFile {
public:
    using Track = CGrowableArray<CMidiEvent>;

    static constexpr int kDeltaTiming = 0;
    static constexpr int kAbsoluteTiming = 1;
    static constexpr int kTracksSplit = 0;
    static constexpr int kTracksJoined = 1;

    // The bytes being parsed, with the position of the next one and the name of the file in messages.
    struct Input {
        const std::string& bytes;
        size_t position = 0;
        const char* name = "";
        bool AtEnd() const { return position >= bytes.size(); }
        size_t Remaining() const { return AtEnd() ? 0 : bytes.size() - position; }
        // False at the end (the byte is then left as it was).
        bool Next(unsigned char* byte)
        {
            if (AtEnd())
                return false;
            *byte = static_cast<unsigned char>(bytes[position++]);
            return true;
        }
    };

    CMidiFile();
    explicit CMidiFile(const char* path);
    CMidiFile(const CMidiFile&) = delete;
    CMidiFile& operator=(const CMidiFile&) = delete;
    ~CMidiFile();

    // Loads a file: 1, or 0 after the format message (a file that cannot be opened gives 0 silently;
    // one that ends inside an event is refused). Ticks are absolute afterwards.
    int Read(const char* path);
    // The same over the bytes of a file; name stands for the path in the messages.
    int ReadBytes(const std::string& bytes, const char* name);
    // Saves the file (format 0 for one track, else 1); 1, or 0 after "Error: could not write: ".
    int Write(const char* path) const;
    // The bytes Write saves.
    std::string ToBytes() const;
    // The listing; pauses for a key only when standard input is a terminal.
    static std::ostream& Dump(std::ostream& out, const CMidiFile& file);

    // Deletes all tracks and leaves one empty track; division, tempo, meter and timing stay.
    void Clear();
    // Appends an empty track; its index.
    int AddTrack();
    int GetTrackCount() const { return static_cast<int>(tracks_.size()); }
    // Track i; null after the array error for an index outside the file.
    Track* GetTrack(int i) const;
    // Event j of track i; null after the array error for an index outside the file.
    CMidiEvent* GetEvent(int i, int j) const;
    // Events of track i; 0 for a missing track.
    int GetEventCount(int i) const;

    int GetTicksPerQuarterNote() const { return ticksPerQuarterNote_; }
    void SetTicksPerQuarterNote(int ticks);
    // Microseconds per quarter note: the last tempo event read. Setting it makes it the one tempo of
    // the whole file.
    int GetTempo() const { return tempo_; }
    void SetTempo(int tempo);
    // The tempo segments of all tracks' tempo events (one segment of the tempo set or of 500000 without
    // any), and the times of ticks through them in a reader's arithmetic.
    const std::vector<CMidiTempoMap::Segment>& GetTempoSegments() const { return seconds_.GetSegments(); }
    CMidiTempoMap GetTempoMap(CMidiTempoMap::Arithmetic arithmetic) const;
    int GetMeterNumerator() const { return meterNumerator_; }
    void SetMeterNumerator(int numerator) { meterNumerator_ = numerator; }
    // The power of two of the meter's denominator (2 = quarter note).
    int GetMeterDenominatorCode() const { return meterDenominatorCode_; }
    void SetMeterDenominatorCode(int code) { meterDenominatorCode_ = code; }
    int GetTimeMethod() const { return timeMethod_; }
    int GetTrackState() const { return trackState_; }

    void MakeAbsoluteTicks();
    void MakeDeltaTicks();
    // Events of every track by ascending tick (equal ticks keep their order); assumes absolute ticks.
    void SortTracks();
    // All events into track 0, sorted; the events keep their track numbers.
    void JoinTracks();
    // Events of a joined track 0 back to the tracks their numbers name.
    void SplitTracks();
    // Track b's events after track a's into track a (sorted), then track b removed.
    void MergeTrack(int a, int b);

    // Results of ReadVlv and ReadEvent.
    static constexpr int kReadFailed = 0;
    static constexpr int kReadDone = 1;
    static constexpr int kReadCutShort = 2;

    // One variable-length quantity (at most five bytes): kReadDone, kReadCutShort at the end of the
    // input, or kReadFailed after "Error: VLV value was too long" for a fifth byte with bit 7 set.
    int ReadVlv(Input& in, uint32_t* value) const;
    // Folds the low seven bits of the bytes, most significant group first.
    static uint32_t UnpackVlv(const unsigned char* bytes, int count);
    static void AppendVlv(uint32_t value, std::string* out);
    static void AppendVlv(uint32_t value, CMidiEvent::Bytes* out);
    // One message after its delta time into event: kReadDone, kReadFailed after an error message (a
    // status byte where a channel message has a data byte is named with its offset), or kReadCutShort
    // when the input ends inside the message. A data byte first continues the running status, which
    // only channel messages set (meta and system messages keep it); a system-exclusive message, like a
    // meta event, is read by its length; another system status byte (F1 to FE) is an event of its own.
    int ReadEvent(Input& in, CMidiEvent* event, int* runningStatus) const;

    // The time of an absolute tick through the tempo map, ticks x tempo / division x 1e-6 in each
    // segment.
    double TicksToSeconds(int tick) const;
    // The seconds of the ticks that follow an absolute tick (the ticks alone when one tempo holds over
    // them).
    double SecondsOfTicks(int64_t fromTick, int64_t ticks) const;
    // The absolute tick at a time, rounded down after adding a half.
    int SecondsToTicks(double seconds) const;

private:
    // The bytes of one variable-length quantity into out (count of them in *count).
    int ReadVlvBytes(Input& in, unsigned char out[5], int* count) const;
    // Reads one track's events after its header, adding its tempo events to tempi; false after an
    // error message.
    bool ReadTrackEvents(Input& in, Track* track, int index, int* runningStatus,
                         std::vector<CMidiTempoMap::Segment>* tempi);

    // The tempo map of these segments at the current division.
    void SetTempoSegments(std::vector<CMidiTempoMap::Segment> segments);

    std::vector<std::unique_ptr<Track>> tracks_;
    int ticksPerQuarterNote_ = 48;
    int trackState_ = kTracksSplit;
    int timeMethod_ = kDeltaTiming;
    int tempo_ = CMidiTempoMap::kDefaultTempo;
    // The tempo map in the score readers' arithmetic; it holds the file's tempo segments.
    CMidiTempoMap seconds_{{{0, CMidiTempoMap::kDefaultTempo}}, ticksPerQuarterNote_, CMidiTempoMap::kSeconds};
    int meterNumerator_ = 4;
    int meterDenominatorCode_ = 2;
};

std::ostream& operator<<(std::ostream& out, const CMidiFile& file);

// Nearest integer, halves away from zero.
int64_t RoundHalfAwayFromZero(double value);
// 1 when a's tick is larger, -1 when smaller, 0 when equal.
int CompareEventTicks(const CMidiEvent& a, const CMidiEvent& b);
// Sorts one track by tick (equal ticks keep their order).
void SortEventsByTick(CMidiFile::Track* track);
