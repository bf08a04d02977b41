// A Standard MIDI File read event by event: the file is parsed by CMidiFile, then every event is
// handed, track by track in file order, to one overridable callback per kind, after the delta time
// since the previous event of its track. The current event's absolute tick is kept for the
// callbacks. A note-on with velocity 0 is reported as a note-off. At one tick, the note-off that ends
// a note sounding from an earlier tick is reported before the note-ons of its key at that tick,
// wherever the file wrote it.
#pragma once

#include <string>

class CMidiEvent;

class CMidiEventReader {
public:
    explicit CMidiEventReader(const char* path);
    CMidiEventReader(const CMidiEventReader&) = delete;
    CMidiEventReader& operator=(const CMidiEventReader&) = delete;
    virtual ~CMidiEventReader();

    // Parses the file and calls the callbacks; 1, or 0 when the file could not be read.
    int Read();
    // The absolute tick of the event being reported.
    int GetCurrentTick() const { return currentTick_; }

protected:
    virtual void OnHeader(int format, int trackCount, int ticksPerQuarterNote) {}
    virtual void OnTrackStart(int track) {}
    virtual void OnDeltaTime(int ticks) {}
    virtual void OnNoteOn(int channel, int key, int velocity) {}
    virtual void OnNoteOff(int channel, int key, int velocity) {}
    virtual void OnKeyPressure(int channel, int key, int pressure) {}
    virtual void OnController(int channel, int controller, int value) {}
    virtual void OnProgram(int channel, int program) {}
    virtual void OnChannelPressure(int channel, int pressure) {}
    virtual void OnPitchBend(int channel, int lsb, int msb) {}
    // Meta events 1 to 7 (5 = lyric) with their type name and data.
    virtual void OnText(int metaType, int length, const char* typeName, const char* text) {}
    // Every other meta event.
    virtual void OnMeta(int metaType, const std::string& data) {}
    // A system-exclusive message, F0 to F7 as stored.
    virtual void OnSysex(const CMidiEvent& message) {}

private:
    void Dispatch(const CMidiEvent& event);

    std::string path_;
    int currentTick_ = 0;
};
