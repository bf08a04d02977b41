/*
 * Spells the named units of a track's regions against the lyric texts with a cursor of note index
 * and letter position that runs forward once. A unit must match the letters at the cursor and may
 * not reach into the next note. UnitName supplies the names and does not check the track, so its
 * two callers do that first, then hold the track's lock until they return.
 */
#include "score/LyricAligner.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Sync.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/LyricNoteList.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

bool IsSkippedUnit(const char* name)
{
    return std::strcmp(name, "SILENCE") == 0 || std::strcmp(name, "ASPIRATION") == 0;
}

} // namespace

const char* CLyricAligner::UnitName(int region) const
{
    // The phoneme code is a signed 8-bit unit index; a negative one names no unit.
    const auto unit = static_cast<signed char>(track_->GetRegion(region)->GetPhoneticUnit());
    return unit < 0 || !dictionary_ ? nullptr : dictionary_->GetUnitName(unit);
}

int CLyricAligner::AlignUnitsToSyllables()
{
    if (!track_)
        return kNotesExhausted;
    platform::Lock lock(track_->GetLock());
    const CLyricNoteList* notes = track_->GetLyricNoteList();
    const int noteCount = notes ? notes->GetCount() : 0;
    int note = 0;
    size_t position = 0;
    for (int r = 0; r < track_->GetRegionCount(); ++r) {
        const char* unit = UnitName(r);
        if (!unit || IsSkippedUnit(unit))
            continue;
        // Tested before each unit, so a unit left over when only "_" notes remain ends in
        // kNotesExhausted.
        while (note < noteCount && notes->GetNote(note)->GetText() == "_")
            ++note;
        if (note >= noteCount)
            return kNotesExhausted;
        const std::string& text = notes->GetNote(note)->GetText();
        const char* u = unit;
        while (*u && position < text.size() && text[position] == *u) {
            std::printf("[%c=%c]", text[position], *u);
            ++position;
            ++u;
        }
        // Letters left in the unit mean a different letter or a text that ended too soon, shown as
        // '0'. Regions matched before this keep their index and flag.
        if (*u) {
            std::printf("[!%c=%c]", position < text.size() ? text[position] : '0', *u);
            return kMismatch;
        }
        CSmsRegion* region = track_->GetRegion(r);
        region->SetLyricNoteIndex(note);
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasLyricNote);
        // The position carries over between regions, so several units can spell one note: for
        // "sta", units "s", "t" and "a" move it to 1, 2 and 3, and at 3 the next note begins.
        if (position >= text.size()) {
            std::printf(" ");
            ++note;
            position = 0;
        }
    }
    return 0;
}

int CLyricAligner::PrintAlignment() const
{
    if (!track_)
        return 0;
    platform::Lock lock(track_->GetLock());
    const CLyricNoteList* notes = track_->GetLyricNoteList();
    if (!notes || notes->GetCount() == 0) {
        std::printf("NO NOTES!\n");
    } else {
        for (int i = 0; i < notes->GetCount(); ++i) {
            const CLyricNote* note = notes->GetNote(i);
            std::printf("%8.2f %8.2f %8.2f %s\n", note->GetBegin(), note->GetEnd(), note->GetValue(),
                        note->GetText().c_str());
        }
        std::printf("----------------------------------------\n");
    }
    for (int r = 0; r < track_->GetRegionCount(); ++r) {
        const char* unit = UnitName(r);
        if (unit && std::strcmp(unit, "SILENCE") == 0)
            std::printf("           .   |");
        else if (unit && std::strcmp(unit, "ASPIRATION") == 0)
            std::printf("               |");
        else
            std::printf(" %2s %2d %8.4f|", unit ? unit : "", track_->GetRegion(r)->GetLyricNoteIndex(),
                        track_->GetRegionStart(r));
    }
    return std::printf("\n----------------------------------------\n");
}
