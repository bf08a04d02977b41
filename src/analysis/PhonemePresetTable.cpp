#include "analysis/PhonemePresetTable.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kCoefficients = CPhonemePresetTable::kCoefficientCount;
constexpr int kBounds = CPhonemePresetTable::kBoundsPerPhoneme;
constexpr int kShapedCoefficients = 6; // only c1 .. c6 carry bounds; c7 .. c19 stay 0

constexpr const char* kClassNames[CPhonemePresetTable::kClassCount] = {
    "UNDEFINED", "A", "AE", "E opened", "E closed", "I", "O opened", "O closed", "U",       "M",         "N",
    "L",         "G", "R",  "K",        "T",        "P", "S",        "SH",       "SILENCE", "ASPIRATION"};

// "Kesu": "I" and "A".
constexpr int kKesuCount = 2;
constexpr float kKesuBounds[kKesuCount * kBounds] = {
    109, -226, -200, -133, -15,  -100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // entry 0 lower
    244, -60,  9,    24,   44,   -19,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // entry 0 upper
    -50, -50,  -60,  -250, -105, -90,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // entry 1 lower
    300, 195,  160,  -90,  55,   30,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // entry 1 upper
};
constexpr int8_t kKesuClasses[kKesuCount] = {5, 1};

// "Banu" and "Orsik". The first "Banu" entry (an "A") is the recorded one; the recordings behind
// the others are not at hand, so they are made here, the same on every build, from one prototype
// box per vowel or voiced-consonant class 1 .. 13 ("A" .. "R"): entry e of "Banu" (e >= 1) has
// class 1 + (e - 1) mod 13, its centre is the class prototype moved by up to a quarter of the
// prototype's half-width per coefficient and its half-widths are 0.75 .. 1.0 of the prototype's,
// both drawn from an integer hash of (preset, entry, coefficient) and truncated to whole numbers.
// "Orsik" entries are single points rather than boxes (lower bound = upper bound): entry e has
// class 1 + e mod 13 and the class prototype's centre moved by up to 0.35 of its half-width, so its
// distance is the squared distance from that point.
constexpr int kBanuCount = 102;
constexpr int kOrsikCount = 62;
constexpr int kPrototypeClasses = 13;

struct Prototype {
    int centre[kShapedCoefficients];
};

// c1 .. c6 centres of classes 1 .. 13.
constexpr Prototype kPrototypes[kPrototypeClasses] = {
    {{158, -54, 30, -34, -17, 14}},   // A (the centre of the recorded "Banu" entry)
    {{150, -80, 10, -50, -5, 0}},     // AE
    {{165, -110, -30, -60, 5, -20}},  // E opened
    {{170, -130, -60, -60, 10, -40}}, // E closed
    {{176, -143, -95, -55, 15, -60}}, // I (the centre of the "Kesu" "I")
    {{140, -10, 40, -20, -30, 20}},   // O opened
    {{125, 20, 45, -10, -35, 25}},    // O closed
    {{110, 50, 50, 0, -40, 30}},      // U
    {{90, 60, 20, 20, -20, 10}},      // M
    {{100, 30, 0, 10, -10, 0}},       // N
    {{120, 0, 20, 0, -20, 10}},       // L
    {{60, -20, -10, 30, 10, -10}},    // G
    {{130, -30, 10, -20, -10, 5}},    // R
};
// Prototype half-widths of c1 .. c6 (close to the recorded "A" entry's).
constexpr int kHalfWidths[kShapedCoefficients] = {60, 45, 25, 40, 15, 20};

// A value in -1000 .. 1000 from (preset, entry, coefficient, draw).
constexpr int Draw(uint32_t preset, uint32_t entry, uint32_t coefficient, uint32_t draw)
{
    uint32_t x = preset * 0x9E3779B9u ^ (entry + 1u) * 0x85EBCA6Bu ^ (coefficient + 1u) * 0xC2B2AE35u ^
                 (draw + 1u) * 0x27D4EB2Fu;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return static_cast<int>(x % 2001u) - 1000;
}

struct BanuTables {
    float bounds[kBanuCount * kBounds] = {};
    int8_t classes[kBanuCount] = {};
};

constexpr BanuTables MakeBanu()
{
    BanuTables t;
    constexpr float firstLower[kShapedCoefficients] = {80, -100, 10, -80, -30, -6};
    constexpr float firstUpper[kShapedCoefficients] = {237, -8, 50, 12, -4, 35};
    t.classes[0] = 1;
    for (int q = 0; q < kShapedCoefficients; ++q) {
        t.bounds[q] = firstLower[q];
        t.bounds[kCoefficients + q] = firstUpper[q];
    }
    for (int e = 1; e < kBanuCount; ++e) {
        const int cls = 1 + (e - 1) % kPrototypeClasses;
        t.classes[e] = static_cast<int8_t>(cls);
        for (int q = 0; q < kShapedCoefficients; ++q) {
            const int width = kHalfWidths[q];
            const int centre = kPrototypes[cls - 1].centre[q] + width * Draw(0, e, q, 0) / 4000;
            const int half = width * (8750 + Draw(0, e, q, 1) * 5 / 4) / 10000;
            t.bounds[e * kBounds + q] = static_cast<float>(centre - half);
            t.bounds[e * kBounds + kCoefficients + q] = static_cast<float>(centre + half);
        }
    }
    return t;
}

struct OrsikTables {
    float bounds[kOrsikCount * kBounds] = {};
    int8_t classes[kOrsikCount] = {};
};

constexpr OrsikTables MakeOrsik()
{
    OrsikTables t;
    for (int e = 0; e < kOrsikCount; ++e) {
        const int cls = 1 + e % kPrototypeClasses;
        t.classes[e] = static_cast<int8_t>(cls);
        for (int q = 0; q < kShapedCoefficients; ++q) {
            const int value = kPrototypes[cls - 1].centre[q] + kHalfWidths[q] * Draw(1, e, q, 0) * 35 / 100000;
            t.bounds[e * kBounds + q] = static_cast<float>(value);
            t.bounds[e * kBounds + kCoefficients + q] = static_cast<float>(value);
        }
    }
    return t;
}

constexpr BanuTables kBanuData = MakeBanu();
constexpr OrsikTables kOrsikData = MakeOrsik();

} // namespace

CPhonemePresetTable::CPhonemePresetTable()
{
    presets_[kBanu] = {kBanuCount, kBanuData.bounds, kBanuData.classes, "Banu"};
    presets_[kOrsik] = {kOrsikCount, kOrsikData.bounds, kOrsikData.classes, "Orsik"};
    presets_[kKesu] = {kKesuCount, kKesuBounds, kKesuClasses, "Kesu"};
}

const char* CPhonemePresetTable::GetClassName(int cls)
{
    return cls >= 0 && cls < kClassCount ? kClassNames[cls] : nullptr;
}

float CPhonemePresetTable::Distance(const PhonemePreset& preset, int phoneme, const float* c1to19)
{
    const float* lower = preset.bounds + static_cast<long>(phoneme) * kBounds;
    const float* upper = lower + kCoefficients;
    float cost = 0.0f;
    for (int q = 0; q < kCoefficients; ++q) {
        const float c = c1to19[q];
        if (c > upper[q])
            cost += (c - upper[q]) * (c - upper[q]);
        else if (c < lower[q])
            cost += (c - lower[q]) * (c - lower[q]);
    }
    return cost;
}

std::array<float, CPhonemePresetTable::kClassCount>
CPhonemePresetTable::ClassDistances(const PhonemePreset& preset, const float* c1to19, int* bestClass)
{
    std::array<float, kClassCount> distances;
    distances.fill(kNoDistance);
    float best = kNoDistance;
    int bestOf = -1;
    for (int j = 0; j < preset.count; ++j) {
        const int cls = preset.classes[j];
        if (cls < 0 || cls >= kClassCount)
            continue;
        const float d = Distance(preset, j, c1to19);
        distances[static_cast<std::size_t>(cls)] = std::min(distances[static_cast<std::size_t>(cls)], d);
        if (d < best) {
            best = d;
            bestOf = cls;
        }
    }
    if (bestClass)
        *bestClass = bestOf;
    return distances;
}
