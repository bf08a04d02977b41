/*
 * Turns the callbacks of the event reader into timed lyric notes. A note-on only records its tick
 * and velocity under its key; a note-off joins that record with the oldest waiting lyric and hands
 * the result to the list. The ring counts as empty when both indexes are equal.
 */
#include "score/MidiLyricNoteReader.h"

#include <cmath>
#include <cstring>

double KeyToFrequency(int key)
{
    return 261.625557 * std::pow(2.0, (key - 60) * static_cast<double>(1.0f / 12.0f));
}

CMidiLyricNoteReader::CMidiLyricNoteReader(const char* path, CMidiLyricNoteList* list)
    : CMidiEventReader(path), list_(list)
{
}

void CMidiLyricNoteReader::OnText(int metaType, int length, const char* typeName, const char* text)
{
    if (metaType != 5)
        return;
    // A length of 150 keeps 99 bytes; a negative one stores an empty lyric, so memcpy never gets a
    // huge size.
    const int kept = length < kSlotSize - 1 ? length : kSlotSize - 1;
    std::memcpy(ring_[writeIndex_], text, static_cast<size_t>(kept < 0 ? 0 : kept));
    ring_[writeIndex_][kept < 0 ? 0 : kept] = '\0';
    writeIndex_ = (writeIndex_ + 1) % kRingSize;
}

void CMidiLyricNoteReader::OnNoteOn(int channel, int key, int velocity)
{
    if (key < 0 || key > 127)
        return;
    noteOnTicks_[key] = GetCurrentTick();
    noteOnVelocities_[key] = static_cast<unsigned char>(velocity);
}

void CMidiLyricNoteReader::OnNoteOff(int channel, int key, int velocity)
{
    // A note that ends with no lyric waiting is dropped.
    if (key < 0 || key > 127 || readIndex_ == writeIndex_)
        return;
    char* slot = ring_[readIndex_];
    if (std::strcmp(slot, "start") == 0) {
        // The mark lies at the ending note's start: with its note-on at tick 480, a later note-on
        // at 960 starts at 480.
        zeroTick_ = noteOnTicks_[key];
    } else if (list_) {
        // Signed differences: a note that began before the start mark starts before zero.
        const double start = static_cast<double>(noteOnTicks_[key]) - zeroTick_;
        const double duration = static_cast<double>(GetCurrentTick()) - noteOnTicks_[key];
        list_->Append(std::make_unique<CMidiLyricNote>(slot, start, duration, static_cast<float>(KeyToFrequency(key)),
                                                       static_cast<float>(noteOnVelocities_[key]),
                                                       static_cast<double>(noteOnTicks_[key])));
    }
    slot[0] = '\0';
    readIndex_ = (readIndex_ + 1) % kRingSize;
}
