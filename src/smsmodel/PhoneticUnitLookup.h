// What the sung-text code (syllables, lyric alignment) asks of the singer's phonetic dictionary, which
// implements it; callers borrow the dictionary.
#pragma once

class PhoneticUnitLookup {
public:
    virtual ~PhoneticUnitLookup() = default;
    // The index of the unit with that name; 255 when the name is absent or null.
    virtual unsigned char FindUnit(const char* name) const = 0;
    // The unit's name; null for an index with bit 7 set or beyond the unit count.
    virtual const char* GetUnitName(int unit) const = 0;
    // 1 when 0 <= index < unit count, else 0.
    virtual int IsValidUnitIndex(signed char index) const = 0;
    // The unit's unvoiced flag; 0 for an index outside the table.
    virtual unsigned char IsUnitUnvoiced(unsigned char unit) const = 0;
};
