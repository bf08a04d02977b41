// The items of a performance track as plain values, for comparing and checking tracks in the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "singing/EventTrack.h"
#include "singing/NoteItem.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VibratoEvent.h"

namespace singingtest {

// kind and name of note and vibrato items, variant of both; from and to of phoneme units.
struct Item {
    double begin;
    double duration;
    int kind;
    std::string name;
    int variant = 0;
    int from = -1;
    int to = -1;
};

inline std::vector<Item> Items(CEventTrack& track)
{
    std::vector<Item> items;
    for (CTimedEvent* e = track.GetHead(); e; e = e->GetNext()) {
        Item item{e->GetBegin(), e->GetDuration(), 0, ""};
        if (const auto* note = dynamic_cast<const CNoteItem*>(e)) {
            item.kind = note->GetTemplateKind();
            item.name = note->GetTemplateName();
            item.variant = note->GetVariant();
        } else if (const auto* vibrato = dynamic_cast<const CVibratoEvent*>(e)) {
            item.kind = vibrato->GetVibratoKind();
            item.name = vibrato->GetName();
            item.variant = vibrato->GetVariant();
        } else if (const auto* unit = dynamic_cast<const CPhonemeUnitEvent*>(e)) {
            item.from = unit->GetFromUnit();
            item.to = unit->GetToUnit();
        }
        items.push_back(item);
    }
    return items;
}

// Items begin at 0 and follow each other without gap or overlap.
inline void ExpectTiles(CEventTrack& track, const char* what)
{
    SCOPED_TRACE(what);
    double end = 0.0;
    for (const Item& item : Items(track)) {
        EXPECT_NEAR(item.begin, end, 1e-9);
        EXPECT_GT(item.duration, 0.0);
        end = item.begin + item.duration;
    }
}

} // namespace singingtest
