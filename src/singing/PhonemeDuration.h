// The length of one phonetic unit of a MIDI-driven note: a silence, a stationary, or an articulation
// template between two phonemes split at its junction into a first and a second part. Articulation lengths
// come from the singer's voice database; the note's phoneme-duration record owns ten of these. The
// dictionary and the singer database are borrowed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>

class CPhU;
class CPhoneticDictionary;
class CSingerDB;

class CPhonemeDuration {
public:
    // Null links, lengths 0, markers 0.0.
    CPhonemeDuration() = default;
    // Lengths 0, markers 1.0 (untouched).
    CPhonemeDuration(CPhoneticDictionary* dictionary, CSingerDB* singerDB);
    CPhonemeDuration(const CPhonemeDuration&) = default;
    CPhonemeDuration& operator=(const CPhonemeDuration&) = default;
    virtual ~CPhonemeDuration() = default;

    // Total and both parts times x. Returns 1.
    int Scale(double x);
    // Lengths, flags, markers and the two links into target. Returns 1.
    int CopyTo(CPhonemeDuration* target) const;
    // Mode 0 shares the total in the parts' old proportion; modes 1 and 2 make the total the parts' sum and
    // mark the first (second) part refitted. 0 for another mode.
    int Rebalance(int mode);
    // The articulation from one phoneme to another at a pitch (cents): 0 when a name is not in the dictionary
    // (nothing changes) or when a part is longer than the total.
    int LoadFromDatabase(const char* from, const char* to, float pitch);
    // A negative total taken from the neighbour's second (first) part; 0.0 when absorbed, else the negative
    // rest.
    double BorrowFromSecondPart(CPhonemeDuration* neighbour);
    double BorrowFromFirstPart(CPhonemeDuration* neighbour);
    // How far each part lies from the part the template's natural proportions give this total.
    int GetRefitDeltas(const CPhonemeDuration& natural, double out[2]) const;
    // This total with refitted parts into natural; 0 when the parts do not add up to the total.
    int RefitInPlace(CPhonemeDuration* natural) const;

    // The part before the junction (half the total unless both parts are set) and the part after it.
    double Lead() const { return firstPart != 0.0 && secondPart != 0.0 ? firstPart : total * 0.5; }
    double Tail() const { return firstPart != 0.0 && secondPart != 0.0 ? secondPart : total * 0.5; }
    bool HasBothParts() const { return firstPart != 0.0 && secondPart != 0.0; }

    // A 128-entry table index from a score value: the integer part, clamped to 0..127 (NaN gives 0).
    static int TableIndex(double value);
    // The duration of region index of a PhU's EpR track (-1: its selected region); 0 without one.
    static double RegionLength(CPhU* phu, int index);
    // The region after the selected one; 0 when the selected region is the last or the next one is the
    // trailing silence.
    static double NextRegionLength(CPhU* phu);

    int firstRefitted = 0;
    int secondRefitted = 0;
    // 1 unless the phoneme is a dictionary unit with its unvoiced flag set.
    int firstVoiced = 0;
    int secondVoiced = 0;
    double total = 0.0;
    double firstPart = 0.0;
    double secondPart = 0.0;
    double firstMarker = 0.0;
    double secondMarker = 0.0;
    CPhoneticDictionary* dictionary = nullptr;
    CSingerDB* singerDB = nullptr;

private:
    // The first and second target parts for this total from the natural parts; false without a refit.
    bool RefitTargets(const CPhonemeDuration& natural, double* first, double* second, bool limited) const;
};

// The articulation records of a build, each loaded from the voice database once: the record
// LoadFromDatabase gives a fresh record of a dictionary and singer database, by phoneme pair and pitch. A
// change of dictionary or database, or an edit of the database (its edit stamp), empties it.
class CPhonemeDurationCache {
public:
    // Fills record (fresh, linked to its dictionary and database) as LoadFromDatabase does; the same result.
    int Load(CPhonemeDuration* record, const char* from, const char* to, float pitch);

private:
    using Key = std::tuple<std::string, std::string, uint32_t>;
    struct Entry {
        CPhonemeDuration loaded;
        int result = 0;
    };
    std::map<Key, Entry> entries_;
    std::tuple<const void*, const void*, uint64_t> source_{nullptr, nullptr, 0};
};
