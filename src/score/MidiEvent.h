// One message of a Standard MIDI File track: its tick, the index of its track and its bytes as in
// the file, status byte first (a message read under running status gets its status back; a
// system-exclusive message runs from F0 to F7 with the length after F0; a meta event is FF, its
// type, its variable-length length and its data). Each event owns its bytes; copies are deep.
#pragma once

#include <string>

#include "score/GrowableArray.h"

class CMidiEvent {
public:
    using Bytes = CGrowableArray<unsigned char>;

    CMidiEvent();
    explicit CMidiEvent(int byte0);
    CMidiEvent(int byte0, int byte1);
    CMidiEvent(int byte0, int byte1, int byte2);
    CMidiEvent(int track, int byte0, int byte1, int byte2);
    CMidiEvent(int tick, int track, int byte0, int byte1, int byte2);
    CMidiEvent(const CMidiEvent&) = default;
    CMidiEvent& operator=(const CMidiEvent&) = default;
    ~CMidiEvent() = default;

    int GetTick() const { return tick_; }
    void SetTick(int tick) { tick_ = tick; }
    int GetTrack() const { return track_; }
    void SetTrack(int track) { track_ = track; }
    Bytes& GetBytes() { return bytes_; }
    const Bytes& GetBytes() const { return bytes_; }
    int GetSize() const { return bytes_.GetCount(); }
    // Byte i (0 .. 255); -1 after the array error for a byte the message does not have.
    int GetByte(int i) const;
    void AppendByte(int value) { bytes_.Append(static_cast<unsigned char>(value)); }
    void AppendBytes(const std::string& bytes);
    // The status byte; -1 for an empty message.
    int GetStatus() const { return GetSize() > 0 ? *bytes_.ElementAt(0) : -1; }

    // A meta event's type and data, its length read as a variable-length quantity and cut to the
    // bytes present; false for anything else.
    bool GetMetaData(int* type, std::string* data) const;

private:
    int tick_ = 0;
    int track_ = 0;
    Bytes bytes_;
};
