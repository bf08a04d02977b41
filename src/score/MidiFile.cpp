/*
 * Parses a Standard MIDI File into one event array per track, edits those arrays and writes them
 * back as bytes. ReadBytes moves a single Input cursor through the header and the tracks, whose
 * events come from ReadTrackEvents and ReadEvent, and gathers tempo changes on the way. Event
 * ticks are absolute or differences, as timeMethod_ says, so joining, splitting and merging switch
 * to absolute ticks first and back afterwards. Times in seconds come from seconds_, a tempo map
 * that must be rebuilt whenever tempo or resolution changes.
 */
#include "score/MidiFile.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <sstream>

#include "core/WholeFile.h"
#include "score/ScoreLog.h"

namespace {

using scorelog::Stream;

// n big-endian bytes; false when the input ends first (the missing bytes count as 0).
bool ReadBigEndian(CMidiFile::Input& in, int n, uint32_t* value)
{
    uint32_t result = 0;
    bool complete = true;
    // The loop runs n times even after the input has ended, so the bytes that were read keep their
    // place value. 01 E0 gives (0x01 << 8) | 0xE0 = 480.
    for (int i = 0; i < n; ++i) {
        unsigned char byte = 0;
        if (!in.Next(&byte))
            complete = false;
        result = (result << 8) | byte;
    }
    *value = result;
    return complete;
}

// Writes the n lowest bytes, highest first: 480 in 2 bytes gives 01 E0. The value must fit in n
// bytes, which the limit of 0xFFFF in Write ensures for the track count.
void AppendBigEndian(uint32_t value, int n, std::string* out)
{
    for (int i = n - 1; i >= 0; --i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Sums and differences of ticks are formed in 64 bits and saturate here, because overflowing an
// int would be undefined.
int ClampTick(int64_t tick)
{
    return static_cast<int>(std::clamp<int64_t>(tick, INT_MIN, INT_MAX));
}

std::unique_ptr<CMidiFile::Track> NewTrack()
{
    auto track = std::make_unique<CMidiFile::Track>();
    track->SetGrowable(true);
    return track;
}

// Holds the listing until a key is pressed, but only for someone at a terminal.
void PauseForKey()
{
    // With standard input redirected, the read below would take a byte from that input instead of
    // waiting for a key.
    if (!isatty(STDIN_FILENO))
        return;
    scorelog::Write(Stream::Out, "Press any key to continue");
    std::cin.get();
}

} // namespace

CMidiFile::CMidiFile()
{
    tracks_.push_back(NewTrack());
}

CMidiFile::CMidiFile(const char* path) : CMidiFile()
{
    Read(path);
}

CMidiFile::~CMidiFile() = default;

void CMidiFile::Clear()
{
    tracks_.clear();
    tracks_.push_back(NewTrack());
}

int CMidiFile::AddTrack()
{
    tracks_.push_back(NewTrack());
    return GetTrackCount() - 1;
}

// The track stays owned by the file. The vector holds pointers to tracks, so adding a track does
// not move the ones already handed out.
CMidiFile::Track* CMidiFile::GetTrack(int i) const
{
    if (i < 0 || i >= GetTrackCount()) {
        growablearray::ReportInvalidAccess(i, GetTrackCount());
        return nullptr;
    }
    return tracks_[static_cast<size_t>(i)].get();
}

CMidiEvent* CMidiFile::GetEvent(int i, int j) const
{
    Track* track = GetTrack(i);
    return track ? track->ElementAt(j) : nullptr;
}

int CMidiFile::GetEventCount(int i) const
{
    const Track* track = GetTrack(i);
    return track ? track->GetCount() : 0;
}

int CMidiFile::Read(const char* path)
{
    std::string bytes;
    if (!wholefile::Read(path, &bytes))
        return 0;
    return ReadBytes(bytes, path);
}

// A failure before the tracks are cleared leaves the object as it was. A later one returns 0 with
// the tracks only partly filled, so the result must be checked before they are used.
int CMidiFile::ReadBytes(const std::string& bytes, const char* name)
{
    Input in{bytes, 0, name};
    unsigned char c = 0;
    const char* const header = "MThd";
    for (int i = 0; i < 4; ++i) {
        const bool read = in.Next(&c);
        if (read && c == static_cast<unsigned char>(header[i]))
            continue;
        scorelog::Printf(Stream::Out, "File: %s is not a MIDI file\n", name);
        if (i == 0)
            scorelog::Write(Stream::Out,
                            std::string("Chara data is") + (read ? std::string(1, static_cast<char>(c)) : "") + "\n");
        return 0;
    }
    uint32_t length = 0;
    ReadBigEndian(in, 4, &length);
    // Missing bytes count as 0, so a length cut short has a low byte of 0 and fails this test as
    // well.
    if (length != 6) {
        scorelog::Printf(Stream::Out, "File: %s is not a MIDI 1.0 Standard MIDI file.\n", name);
        scorelog::Printf(Stream::Out, "The header size is: %u\n", length);
        return 0;
    }
    uint32_t format = 0;
    ReadBigEndian(in, 2, &format);
    if (format != 0 && format != 1) {
        scorelog::Printf(Stream::Out, "Error: cannot handle type %u MIDI file\n", format);
        return 0;
    }
    uint32_t trackCount = 0;
    ReadBigEndian(in, 2, &trackCount);
    if (format == 0 && trackCount != 1) {
        scorelog::Write(Stream::Out, "Error: Type 0 MIDI file can only contain one track\n");
        return 0;
    }
    scorelog::Printf(Stream::Trace, "Track count is: %u\n", trackCount);

    // The count is a claim of the file: make only as many tracks as the bytes left could hold
    // (8 bytes of track header each); more are added if the file really has them.
    const size_t canHold = in.Remaining() > 2 ? (in.Remaining() - 2) / 8 : 0;
    tracks_.clear();
    // The 2 bytes subtracted above belong to the division, which is still to be read. If 65535
    // tracks are claimed with 26 bytes left, (26 - 2) / 8 = 3 tracks are made.
    for (size_t k = 0; k < std::min<size_t>(trackCount, canHold); ++k)
        tracks_.push_back(NewTrack());

    uint32_t division = 0;
    ReadBigEndian(in, 2, &division);
    // A division with its top bit set counts fractions of a second and is negative as a signed
    // 16-bit number. It is refused together with 0, while 01 E0 passes as 480.
    if (static_cast<int16_t>(division) <= 0) {
        scorelog::Write(Stream::Out, "Error: cannot handle SMTP tick values for quarter notes yet\n");
        return 0;
    }
    ticksPerQuarterNote_ = static_cast<int16_t>(division);
    // Each tempo event overwrites this, so tempo_ ends as the last one read in file order; the
    // complete list goes to the tempo map.
    tempo_ = CMidiTempoMap::kDefaultTempo;

    int runningStatus = -1; // carries over from one track to the next
    std::vector<CMidiTempoMap::Segment> tempi;
    const char* const trackHeader = "MTrk";
    for (int k = 0; k < static_cast<int>(trackCount); ++k) {
        scorelog::Printf(Stream::Trace, "\nReading Track: %d", k + 1);
        for (int i = 0; i < 4; ++i) {
            // Reset so that the message below shows 0 at the end of the input and not the letter
            // read before.
            c = 0;
            const bool read = in.Next(&c);
            if (read && c == static_cast<unsigned char>(trackHeader[i]))
                continue;
            scorelog::Printf(Stream::Out, "File: %s has bad track info\n", name);
            scorelog::Printf(Stream::Out, "character %d is: %d\n", i + 1, c);
            if (i == 0 && !in.Next(&c))
                scorelog::Write(Stream::Out, "End of file reached\n");
            return 0;
        }
        uint32_t trackLength = 0;
        // The announced length only helps to size the array. The track ends at its end-of-track
        // event or with the input.
        ReadBigEndian(in, 4, &trackLength);
        while (GetTrackCount() <= k)
            tracks_.push_back(NewTrack());
        Track* track = tracks_[static_cast<size_t>(k)].get();
        // Room for the events the track header announces, but never more than the bytes left can hold.
        const size_t wanted = std::max<size_t>(10000, trackLength / 2);
        // An event takes at least 2 bytes, one of delta time and one of message, so half the bytes
        // left bounds the count. With 3000 bytes left, 1500 places are reserved although 10000 are
        // wanted.
        track->Reserve(static_cast<int>(std::min(wanted, in.Remaining() / 2)));
        if (!ReadTrackEvents(in, track, k, &runningStatus, &tempi))
            return 0;
    }
    timeMethod_ = kAbsoluteTiming;
    // The map takes the ticks per quarter note from the member set above. The tempi were gathered
    // track by track, so their ticks may step back where a new track begins.
    SetTempoSegments(CMidiTempoMap::SegmentsOf(std::move(tempi)));
    return 1;
}

bool CMidiFile::ReadTrackEvents(Input& in, Track* track, int index, int* runningStatus,
                                std::vector<CMidiTempoMap::Segment>* tempi)
{
    int64_t tick = 0;
    while (!in.AtEnd()) {
        // The file may end between two events (a track without its end); inside one it is damaged.
        uint32_t delta = 0;
        const int vlv = ReadVlv(in, &delta);
        if (vlv == kReadFailed)
            return false;
        // The sum is formed in 64 bits and held at INT_MAX, so long delta times cannot turn the
        // tick negative.
        tick = std::min<int64_t>(tick + delta, INT_MAX);
        CMidiEvent event;
        event.SetTick(static_cast<int>(tick));
        event.SetTrack(index);
        // A delta time cut short is treated like a cut event. The event is then still empty, which
        // is why its size is tested before its status below.
        const int read = vlv == kReadDone ? ReadEvent(in, &event, runningStatus) : kReadCutShort;
        if (read == kReadFailed)
            return false;
        if (read == kReadCutShort) {
            if (event.GetSize() > 0 && event.GetStatus() == 0xF0)
                scorelog::Printf(Stream::Out, "Error: unterminated system-exclusive message in track %d\n", index + 1);
            else
                scorelog::Printf(Stream::Out, "Error: track %d ends inside an event\n", index + 1);
            return false;
        }
        int type = 0;
        std::string data;
        if (event.GetMetaData(&type, &data)) {
            // The end-of-track event is not stored. ToBytes adds one to each track, so a stored
            // one would be written twice.
            if (type == 0x2F)
                break;
            if (type == 0x58 && data.size() >= 2) {
                // The second byte is a power of two: 6/8 is stored as 06 03. A later time
                // signature replaces an earlier one.
                meterNumerator_ = static_cast<unsigned char>(data[0]);
                meterDenominatorCode_ = static_cast<unsigned char>(data[1]);
            } else if (type == 0x51 && data.size() >= 3) {
                // Microseconds per quarter note: 07 A1 20 gives 458752 + 41216 + 32 = 500000. The
                // casts matter because a plain char may be signed, and A1 would then extend its
                // sign over the higher bits.
                tempo_ = (static_cast<unsigned char>(data[0]) << 16) | (static_cast<unsigned char>(data[1]) << 8) |
                         static_cast<unsigned char>(data[2]);
                tempi->push_back({tick, tempo_});
            }
        }
        // Tempo and time signature events are kept in the track as well, so they are written out
        // again with it.
        track->Append(event);
    }
    return true;
}

// Hands back the raw bytes because ReadEvent stores the length as the file has it, even a padded
// one such as 80 05. When the input ends early, count tells how many bytes were read.
int CMidiFile::ReadVlvBytes(Input& in, unsigned char out[5], int* count) const
{
    *count = 0;
    for (int i = 0; i < 5; ++i) {
        unsigned char byte = 0;
        if (!in.Next(&byte))
            return kReadCutShort;
        out[(*count)++] = byte;
        if (!(byte & 0x80))
            return kReadDone;
    }
    scorelog::Write(Stream::Out, "Error: VLV value was too long\n");
    return kReadFailed;
}

int CMidiFile::ReadVlv(Input& in, uint32_t* value) const
{
    unsigned char bytes[5];
    int count = 0;
    const int result = ReadVlvBytes(in, bytes, &count);
    *value = result == kReadDone ? UnpackVlv(bytes, count) : 0;
    return result;
}

// Joins the low 7 bits of each byte: 83 60 gives (3 << 7) | 0x60 = 480.
uint32_t CMidiFile::UnpackVlv(const unsigned char* bytes, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 7) | (bytes[i] & 0x7F);
    return value;
}

void CMidiFile::AppendVlv(uint32_t value, std::string* out)
{
    // Four bits and four groups of seven make up the 32 bits of the value.
    unsigned char groups[5] = {
        static_cast<unsigned char>((value >> 28) & 0x0F), static_cast<unsigned char>((value >> 21) & 0x7F),
        static_cast<unsigned char>((value >> 14) & 0x7F), static_cast<unsigned char>((value >> 7) & 0x7F),
        static_cast<unsigned char>(value & 0x7F)};
    int first = 0;
    // Stops at the last group, so 0 still gives the single byte 00. For 480 the groups are 0, 0,
    // 0, 3 and 0x60; every byte but the last gets its top bit set, giving 83 60.
    while (first < 4 && groups[first] == 0)
        ++first;
    for (int i = first; i < 5; ++i)
        out->push_back(static_cast<char>(i < 4 ? groups[i] | 0x80 : groups[i]));
}

void CMidiFile::AppendVlv(uint32_t value, CMidiEvent::Bytes* out)
{
    std::string bytes;
    AppendVlv(value, &bytes);
    for (char c : bytes)
        out->Append(static_cast<unsigned char>(c));
}

// Leaves the bytes read so far in the event when the input ends inside it; ReadTrackEvents picks
// its message by them.
int CMidiFile::ReadEvent(Input& in, CMidiEvent* event, int* runningStatus) const
{
    event->GetBytes().Clear();
    unsigned char c = 0;
    if (!in.Next(&c))
        return kReadCutShort;
    int status = c;
    if (c < 0x80) {
        if (*runningStatus < 0) {
            scorelog::Write(Stream::Out, "Error: running command with no previous command\n");
            return kReadFailed;
        }
        // Here c is already the first data byte. After 90 3C 40, the bytes 3E 40 become the
        // complete message 90 3E 40.
        status = *runningStatus;
    } else if (c < 0xF0) {
        // Only channel messages set the running status; meta and system messages leave it as it was.
        *runningStatus = c;
    }
    event->AppendByte(status);
    if (c < 0x80)
        event->AppendByte(c);
    unsigned char byte = 0;

    if (status < 0xF0) {
        const int high = status & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const int dataBytes = high == 0xC0 || high == 0xD0 ? 1 : 2;
        // Under running status one data byte has been stored already, so the count starts at 1.
        for (int have = c < 0x80 ? 1 : 0; have < dataBytes; ++have) {
            if (!in.Next(&byte))
                return kReadCutShort;
            if (byte >= 0x80) {
                // A data byte is below 0x80: a status byte here means the message is damaged.
                scorelog::Printf(Stream::Out, "File: %s has a status byte (0x%02X) inside a message at offset %zu\n",
                                 in.name ? in.name : "", byte, in.position - 1);
                return kReadFailed;
            }
            event->AppendByte(byte);
        }
        return kReadDone;
    }
    if (status != 0xF0 && status != 0xFF)
        return kReadDone; // any other system status is the byte alone

    if (status == 0xFF) {
        if (!in.Next(&byte))
            return kReadCutShort;
        event->AppendByte(byte); // the meta type
    }
    // A meta event and a system-exclusive message both carry the length of their data.
    unsigned char lengthBytes[5];
    int lengthCount = 0;
    const int vlv = ReadVlvBytes(in, lengthBytes, &lengthCount);
    // The length bytes stay in the message, where GetMetaData decodes them again.
    for (int i = 0; i < lengthCount; ++i)
        event->AppendByte(lengthBytes[i]);
    if (vlv != kReadDone)
        return vlv;
    const uint32_t length = UnpackVlv(lengthBytes, lengthCount);
    // Tested before reserving, so that a huge claimed length allocates nothing. It also means that
    // Next cannot run out in the loop below.
    if (length > in.Remaining()) {
        in.position = in.bytes.size();
        return kReadCutShort;
    }
    event->GetBytes().Reserve(event->GetSize() + static_cast<int>(length));
    for (uint32_t i = 0; i < length; ++i) {
        in.Next(&byte);
        event->AppendByte(byte);
    }
    return kReadDone;
}

std::string CMidiFile::ToBytes() const
{
    std::string out = "MThd";
    AppendBigEndian(6, 4, &out);
    // The format follows from the number of tracks and not from the file that was read, so a
    // single track is always written as format 0.
    AppendBigEndian(GetTrackCount() == 1 ? 0 : 1, 2, &out);
    AppendBigEndian(static_cast<uint32_t>(GetTrackCount()), 2, &out);
    AppendBigEndian(static_cast<uint32_t>(ticksPerQuarterNote_), 2, &out);
    for (const auto& track : tracks_) {
        std::string body;
        int previous = 0;
        for (const CMidiEvent& event : *track) {
            // Absolute ticks are written as the differences from the event before.
            const int64_t delta =
                timeMethod_ == kAbsoluteTiming ? static_cast<int64_t>(event.GetTick()) - previous : event.GetTick();
            previous = event.GetTick();
            // Absolute ticks must not decrease within a track: a negative difference would become
            // a huge unsigned value here. SortTracks establishes that order.
            AppendVlv(static_cast<uint32_t>(delta), &body);
            for (unsigned char byte : event.GetBytes())
                body.push_back(static_cast<char>(byte));
        }
        // The explicit count is needed because the literal begins with a zero byte and would
        // otherwise count as empty. These are a delta time of 0 and the end-of-track event.
        body.append("\x00\xFF\x2F\x00", 4);
        out += "MTrk";
        // The length precedes the events in the file, so the body is built completely before it is
        // appended.
        AppendBigEndian(static_cast<uint32_t>(body.size()), 4, &out);
        out += body;
    }
    return out;
}

int CMidiFile::Write(const char* path) const
{
    // The header has 16 bits for the track count; a larger one is refused before any bytes are
    // built.
    if (GetTrackCount() > 0xFFFF || !wholefile::Write(path, ToBytes())) {
        scorelog::Printf(Stream::Out, "Error: could not write: %s\n", path ? path : "");
        return 0;
    }
    return 1;
}

std::ostream& CMidiFile::Dump(std::ostream& out, const CMidiFile& file)
{
    out << std::string(64, '+') << "\n";
    out << "Number of Tracks: " << file.GetTrackCount() << "\n";
    out << "Time method: " << file.timeMethod_;
    if (file.timeMethod_ == kDeltaTiming)
        out << " (Delta timing)\n";
    else if (file.timeMethod_ == kAbsoluteTiming)
        out << " (Absolute timing)\n";
    else
        out << " (unknown method)\n";
    out << "Divisions per Quarter Note: " << std::dec << file.ticksPerQuarterNote_ << "\n";
    long further = 0;
    for (int i = 0; i < file.GetTrackCount(); ++i) {
        out << "Track " << i << "   " << std::string(51, '+') << "\n\n";
        out.flush();
        PauseForKey();
        for (const CMidiEvent& event : *file.tracks_[static_cast<size_t>(i)]) {
            // The hex setting stays on the stream, so it is switched back before the data bytes
            // are printed.
            out << std::dec << event.GetTick() << "\t0x" << std::hex << event.GetStatus() << std::dec << " ";
            for (int j = 1; j < event.GetSize(); ++j) {
                out << event.GetByte(j) << " ";
                // The count runs on across events and tracks, giving a pause after every 20 data
                // bytes.
                if (++further % 20 == 0) {
                    out.flush();
                    PauseForKey();
                }
            }
            out << "\n";
        }
    }
    out << std::string(63, '+') << "\n\n";
    return out;
}

std::ostream& operator<<(std::ostream& out, const CMidiFile& file)
{
    return CMidiFile::Dump(out, file);
}

void CMidiFile::MakeAbsoluteTicks()
{
    if (timeMethod_ == kAbsoluteTiming)
        return;
    for (auto& track : tracks_) {
        int64_t sum = 0;
        for (CMidiEvent& event : *track) {
            // Each track has its own running sum: 10, 5, 5 becomes 10, 15, 20.
            sum += event.GetTick();
            event.SetTick(ClampTick(sum));
        }
    }
    timeMethod_ = kAbsoluteTiming;
}

void CMidiFile::MakeDeltaTicks()
{
    if (timeMethod_ == kDeltaTiming)
        return;
    for (auto& track : tracks_) {
        CMidiEvent* events = track->begin();
        // Runs from the last event to the first, because each difference needs the absolute tick
        // of the event before it. 10, 15, 20 becomes 10, 5, 5; the first tick already counts from
        // 0 and stays.
        for (int j = track->GetCount() - 1; j > 0; --j)
            events[j].SetTick(ClampTick(static_cast<int64_t>(events[j].GetTick()) - events[j - 1].GetTick()));
    }
    timeMethod_ = kDeltaTiming;
}

// The ticks are compared as stored, so they have to be absolute for the order to mean time.
void CMidiFile::SortTracks()
{
    for (auto& track : tracks_)
        SortEventsByTick(track.get());
}

// The events keep their track numbers, by which SplitTracks hands them out again. With one track
// or none nothing is marked as joined, and a later split does nothing.
void CMidiFile::JoinTracks()
{
    if (trackState_ == kTracksJoined || GetTrackCount() <= 1)
        return;
    const bool delta = timeMethod_ == kDeltaTiming;
    MakeAbsoluteTicks();
    auto joined = NewTrack();
    for (const auto& track : tracks_)
        for (const CMidiEvent& event : *track)
            joined->Append(event);
    // The sort is stable, so at equal ticks the events of a lower track come first.
    SortEventsByTick(joined.get());
    tracks_.clear();
    tracks_.push_back(std::move(joined));
    trackState_ = kTracksJoined;
    if (delta)
        MakeDeltaTicks();
}

void CMidiFile::SplitTracks()
{
    if (trackState_ != kTracksJoined)
        return;
    const bool delta = timeMethod_ == kDeltaTiming;
    MakeAbsoluteTicks();
    // Taken out first, because clearing the vector would destroy the joined track.
    std::unique_ptr<Track> joined = std::move(tracks_[0]);
    int last = 0;
    for (const CMidiEvent& event : *joined)
        last = std::max(last, event.GetTrack());
    tracks_.clear();
    // Tracks are made up to the highest number found: events of tracks 0 and 3 give four tracks,
    // with 1 and 2 empty.
    for (int i = 0; i <= last; ++i)
        tracks_.push_back(NewTrack());
    // A negative track number goes to track 0.
    for (const CMidiEvent& event : *joined)
        tracks_[static_cast<size_t>(std::max(event.GetTrack(), 0))]->Append(event);
    trackState_ = kTracksSplit;
    if (delta)
        MakeDeltaTicks();
}

void CMidiFile::MergeTrack(int a, int b)
{
    if (!GetTrack(a) || !GetTrack(b) || a == b)
        return;
    const bool delta = timeMethod_ == kDeltaTiming;
    MakeAbsoluteTicks();
    auto merged = NewTrack();
    for (const CMidiEvent& event : *tracks_[static_cast<size_t>(a)])
        merged->Append(event);
    // Iterates over copies, since the track number is changed before appending.
    for (CMidiEvent event : *tracks_[static_cast<size_t>(b)]) {
        event.SetTrack(a);
        merged->Append(event);
    }
    SortEventsByTick(merged.get());
    // Must come before the erase, which moves every track after b down by one. If b is below a,
    // the merged track ends up at a - 1.
    tracks_[static_cast<size_t>(a)] = std::move(merged);
    tracks_.erase(tracks_.begin() + b);
    if (delta)
        MakeDeltaTicks();
}

void CMidiFile::SetTempo(int tempo)
{
    tempo_ = tempo;
    // Replaces all tempo changes of the map by one tempo from tick 0; the tempo events in the
    // tracks stay.
    SetTempoSegments({{0, tempo}});
}

void CMidiFile::SetTicksPerQuarterNote(int ticks)
{
    ticksPerQuarterNote_ = ticks;
    // The same segments are built into a new map, as the old one was made with the previous
    // resolution.
    SetTempoSegments(seconds_.GetSegments());
}

void CMidiFile::SetTempoSegments(std::vector<CMidiTempoMap::Segment> segments)
{
    seconds_ = CMidiTempoMap(std::move(segments), ticksPerQuarterNote_, CMidiTempoMap::kSeconds);
}

CMidiTempoMap CMidiFile::GetTempoMap(CMidiTempoMap::Arithmetic arithmetic) const
{
    return CMidiTempoMap(seconds_.GetSegments(), ticksPerQuarterNote_, arithmetic);
}

double CMidiFile::TicksToSeconds(int tick) const
{
    return seconds_.Time(tick);
}

double CMidiFile::SecondsOfTicks(int64_t fromTick, int64_t ticks) const
{
    return seconds_.Span(static_cast<double>(fromTick), static_cast<double>(ticks));
}

int CMidiFile::SecondsToTicks(double seconds) const
{
    // A tempo of 0 takes no time: TickAt gives its segment's first tick.
    const double ticks = seconds_.TickAt(seconds) + 0.5;
    // Adding 0.5 and truncating rounds to the nearest tick: 479.6 becomes 480.1 and then 480. NaN
    // is caught first because clamping would let it through, and converting it or a value outside
    // the int range is undefined.
    return std::isnan(ticks) ? 0 : static_cast<int>(std::clamp(ticks, static_cast<double>(INT_MIN), 2147483647.0));
}

int64_t RoundHalfAwayFromZero(double value)
{
    // 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int64_t>(std::round(value));
}

int CompareEventTicks(const CMidiEvent& a, const CMidiEvent& b)
{
    // Compares instead of subtracting, since the difference of two distant ticks could overflow an
    // int.
    return a.GetTick() > b.GetTick() ? 1 : a.GetTick() < b.GetTick() ? -1 : 0;
}

void SortEventsByTick(CMidiFile::Track* track)
{
    // Events at the same tick must keep their order, so that a program change written before a
    // note still precedes it.
    std::stable_sort(track->begin(), track->end(),
                     [](const CMidiEvent& a, const CMidiEvent& b) { return CompareEventTicks(a, b) < 0; });
}
