// Pairs the phonetic regions of a track with the lyric notes of its lyric-note list: each unit's
// name is matched letter by letter against the notes' texts and the region records the note it
// spells. Built for one run; it borrows the track and the phonetic dictionary.
#pragma once

class CSmsTrack;
class CPhoneticDictionary;

class CLyricAligner {
public:
    // Results of AlignUnitsToSyllables besides 0.
    static constexpr int kMismatch = 100;
    static constexpr int kNotesExhausted = 101;

    CLyricAligner(CSmsTrack* track, const CPhoneticDictionary* dictionary) : track_(track), dictionary_(dictionary) {}

    // Walks the regions (units "SILENCE" and "ASPIRATION", and regions without a unit, skipped),
    // passing over notes whose text is "_", printing each matched pair "[text=unit]" and a blank
    // after each note spelled out; a region gets the note index and region flag 4. Stops at the
    // first mismatch (100, printed "[!text=unit]") or when the notes run out (101); 0 when done.
    int AlignUnitsToSyllables();
    // Prints the notes and then one cell per region; returns the count of the last console write.
    int PrintAlignment() const;

private:
    // The dictionary's name of the region's unit; null for a region without one.
    const char* UnitName(int region) const;

    CSmsTrack* track_;
    const CPhoneticDictionary* dictionary_;
};
