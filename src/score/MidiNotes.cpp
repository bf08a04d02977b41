#include "score/MidiNotes.h"

#include <algorithm>
#include <array>

namespace midinotes {

namespace {

enum Kind { kOther, kOn, kOff };

// What a message does to its key (byte 1).
Kind KindOf(const CMidiEvent& event)
{
    const int status = event.GetStatus();
    if (status < 0x80 || status > 0x9F || event.GetSize() < 2)
        return kOther;
    return status >= 0x90 && event.GetSize() >= 3 && event.GetByte(2) != 0 ? kOn : kOff;
}

} // namespace

std::vector<int> EffectOrder(const CMidiFile::Track& track)
{
    const int n = track.GetCount();
    const CMidiEvent* events = track.begin();
    std::vector<int> order;
    order.reserve(static_cast<size_t>(n));
    std::array<bool, 256> sounding{};
    // Per key, within the tick being ordered (valid where stamp equals the tick's first index): its first
    // note-on and whether its first note-off has been seen.
    std::array<int, 256> stamp;
    stamp.fill(-1);
    std::array<int, 256> firstOn{};
    std::array<bool, 256> offSeen{};
    std::vector<int> movedBefore(static_cast<size_t>(n), -1); // a note-on: the note-off taken before it
    std::vector<bool> moved(static_cast<size_t>(n), false);
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && events[j].GetTick() == events[i].GetTick())
            ++j;
        for (int e = i; e < j; ++e) {
            const Kind kind = KindOf(events[e]);
            if (kind == kOther)
                continue;
            const int key = events[e].GetByte(1);
            if (stamp[key] != i) {
                stamp[key] = i;
                firstOn[key] = -1;
                offSeen[key] = false;
            }
            if (kind == kOn && firstOn[key] < 0) {
                firstOn[key] = e;
            } else if (kind == kOff && !offSeen[key]) {
                offSeen[key] = true;
                if (sounding[key] && firstOn[key] >= 0) {
                    moved[e] = true;
                    movedBefore[firstOn[key]] = e;
                }
            }
        }
        for (int e = i; e < j; ++e) {
            if (moved[e])
                continue;
            if (movedBefore[e] >= 0)
                order.push_back(movedBefore[e]);
            order.push_back(e);
        }
        for (size_t p = order.size() - static_cast<size_t>(j - i); p < order.size(); ++p) {
            const CMidiEvent& event = events[order[p]];
            const Kind kind = KindOf(event);
            if (kind != kOther)
                sounding[event.GetByte(1)] = kind == kOn;
        }
        i = j;
    }
    return order;
}

std::vector<Note> PairNotes(const CMidiFile::Track& track)
{
    const std::vector<int> order = EffectOrder(track);
    const CMidiEvent* events = track.begin();
    const int last = track.GetCount() - 1;
    // Walking back through the order, per key: its first note message at a later tick, and, within the
    // tick being walked (valid where stamp equals the tick's number), its nearest note-off after the
    // walk's position and its first note message.
    std::array<int, 256> later;
    later.fill(-1);
    std::array<int, 256> stamp;
    stamp.fill(-1);
    std::array<int, 256> sameTickOff{};
    std::array<int, 256> first{};
    std::vector<int> touched;
    int group = -1;
    std::vector<Note> notes;
    for (auto p = order.rbegin(); p != order.rend(); ++p) {
        const CMidiEvent& event = events[*p];
        if (group < 0 || event.GetTick() != events[*(p - 1)].GetTick()) {
            for (int key : touched)
                later[key] = first[key];
            touched.clear();
            ++group;
        }
        const Kind kind = KindOf(event);
        if (kind == kOther)
            continue;
        const int key = event.GetByte(1);
        if (stamp[key] != group) {
            stamp[key] = group;
            sameTickOff[key] = -1;
            touched.push_back(key);
        }
        if (kind == kOn)
            notes.push_back({*p, sameTickOff[key] >= 0 ? sameTickOff[key] : later[key] >= 0 ? later[key] : last});
        else
            sameTickOff[key] = *p;
        first[key] = *p;
    }
    std::reverse(notes.begin(), notes.end());
    return notes;
}

} // namespace midinotes
