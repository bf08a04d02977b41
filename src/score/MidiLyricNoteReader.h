// Collects lyric notes from a plain MIDI file: each lyric waits in a ring of eight slots until the
// next note ends, which then becomes a note with that lyric. A lyric "start" marks tick zero
// instead of making a note. Times stay in ticks. The list is borrowed.
#pragma once

#include "score/MidiEventReader.h"
#include "score/MidiLyricNoteList.h"

// 261.625557 x 2^((key - 60) / 12), the twelfth in single precision.
double KeyToFrequency(int key);

class CMidiLyricNoteReader : public CMidiEventReader {
public:
    static constexpr int kRingSize = 8;
    static constexpr int kSlotSize = 100; // 99 characters and the terminator

    CMidiLyricNoteReader(const char* path, CMidiLyricNoteList* list);

protected:
    // Meta type 5 (lyric) is stored in the ring, cut to 99 characters.
    void OnText(int metaType, int length, const char* typeName, const char* text) override;
    void OnNoteOn(int channel, int key, int velocity) override;
    void OnNoteOff(int channel, int key, int velocity) override;
    void OnDeltaTime(int ticks) override {}

private:
    int noteOnTicks_[128] = {};
    unsigned char noteOnVelocities_[128] = {};
    char ring_[kRingSize][kSlotSize] = {};
    int writeIndex_ = 0;
    int readIndex_ = 0;
    CMidiLyricNoteList* list_;
    int zeroTick_ = 0;
};
