/*
 * Turns three constant tables of class boxes into presets at construction and scores a frame's
 * coefficients against them. Make flattens a table into one bounds array, 19 lower then 19 upper
 * values per entry, with a parallel array of class indices. ClassDistances walks those entries,
 * has EntryDistance measure each box, and keeps the smallest result per class. The scoring
 * functions are static and take the preset as an argument, so they use no state of the table
 * object.
 */
#include "recognition/PhonemePresetTable.h"

#include <algorithm>

namespace {

// The position in this array is the class index stored in Box::cls and PhonemePreset::classes, so
// reordering the names would relabel the entries of the presets.
constexpr const char* kClassNames[CPhonemePresetTable::kClassCount] = {
    "UNDEFINED", "A", "AE", "E opened", "E closed", "I", "O opened", "O closed", "U",       "M",         "N",
    "L",         "G", "R",  "K",        "T",        "P", "S",        "SH",       "SILENCE", "ASPIRATION"};

// One entry: class, the six bounded coefficients' lower and upper bounds (7 to 19 are 0).
struct Box {
    uint8_t cls;
    float lower[6];
    float upper[6];
};

// "Banu": one box per class 1 .. 13; the first is the published entry, the others are boxes
// around typical values of the cepstral coefficients of each class.
constexpr Box kBanu[] = {
    {1, {80, -100, 10, -80, -30, -6}, {237, -8, 50, 12, -4, 35}},
    {2, {60, -120, -20, -90, -40, -30}, {220, -20, 40, 10, 20, 30}},
    {3, {90, -180, -120, -100, -20, -60}, {240, -50, 20, 20, 40, 0}},
    {4, {100, -210, -160, -120, -15, -80}, {250, -60, 10, 20, 44, -10}},
    {5, {110, -230, -200, -140, -15, -100}, {250, -60, 9, 24, 44, -19}},
    {6, {40, -60, 0, -120, -60, -40}, {200, 60, 120, -40, 30, 30}},
    {7, {20, -40, 20, -140, -80, -50}, {180, 120, 160, -60, 20, 30}},
    {8, {0, -20, 30, -160, -100, -60}, {160, 160, 180, -70, 10, 20}},
    {9, {-60, -60, -80, -100, -60, -60}, {60, 60, 40, 20, 40, 40}},
    {10, {-40, -80, -90, -90, -50, -50}, {80, 40, 30, 30, 50, 50}},
    {11, {-20, -100, -60, -60, -40, -40}, {120, 20, 60, 40, 60, 60}},
    {12, {-100, -120, -100, -100, -80, -80}, {40, 40, 40, 40, 40, 40}},
    {13, {0, -140, -40, -60, -60, -60}, {160, 0, 80, 60, 60, 60}},
};
// "Orsik": one class centre per entry, entered as a box of +-25 around it.
constexpr Box kOrsikCentres[] = {
    {1, {160, -55, 30, -35, -15, 15}, {}},   {2, {140, -70, 10, -40, -10, 0}, {}},
    {3, {165, -115, -50, -40, 10, -30}, {}}, {4, {175, -135, -75, -50, 15, -45}, {}},
    {5, {175, -145, -95, -55, 15, -60}, {}}, {6, {120, 0, 60, -80, -15, -5}, {}},
    {7, {100, 40, 90, -100, -30, -10}, {}},  {8, {80, 70, 105, -115, -45, -20}, {}},
    {9, {0, 0, -20, -40, -10, -10}, {}},     {10, {20, -20, -30, -30, 0, 0}, {}},
    {11, {50, -40, 0, -10, 10, 10}, {}},     {12, {-30, -40, -30, -30, -20, -20}, {}},
    {13, {80, -70, 20, 0, 0, 0}, {}},
};
// "Kesu": the two published entries.
constexpr Box kKesu[] = {
    {5, {109, -226, -200, -133, -15, -100}, {244, -60, 9, 24, 44, -19}},
    {1, {-50, -50, -60, -250, -105, -90}, {300, 195, 160, -90, 55, 30}},
};

// With spread 0 the box bounds are copied unchanged. With a positive spread, lower holds a centre
// and upper is ignored: the first Orsik entry has centre 160 for its first coefficient, so spread
// 25 gives the bounds 135 and 185.
PhonemePreset Make(const char* name, const Box* boxes, int count, float spread)
{
    PhonemePreset p;
    p.name = name;
    p.entryCount = count;
    // The zero fill also sets the bounds of coefficients 7 to 19, which the loop below never
    // touches. Their box is the single point 0, so any non-zero value there adds its full square
    // to the distance.
    p.bounds.assign(static_cast<std::size_t>(count) * 2 * PhonemePreset::kCoefficients, 0.0f);
    for (int e = 0; e < count; ++e) {
        float* lower = &p.bounds[static_cast<std::size_t>(e) * 2 * PhonemePreset::kCoefficients];
        float* upper = lower + PhonemePreset::kCoefficients;
        for (int j = 0; j < 6; ++j) {
            lower[j] = boxes[e].lower[j] - spread;
            upper[j] = spread > 0.0f ? boxes[e].lower[j] + spread : boxes[e].upper[j];
        }
        p.classes.push_back(boxes[e].cls);
    }
    return p;
}

} // namespace

CPhonemePresetTable::CPhonemePresetTable()
{
    presets_.push_back(Make("Banu", kBanu, static_cast<int>(std::size(kBanu)), 0.0f));
    presets_.push_back(Make("Orsik", kOrsikCentres, static_cast<int>(std::size(kOrsikCentres)), 25.0f));
    presets_.push_back(Make("Kesu", kKesu, static_cast<int>(std::size(kKesu)), 0.0f));
}

const char* CPhonemePresetTable::ClassName(int index)
{
    return index >= 0 && index < kClassCount ? kClassNames[index] : "";
}

// Inside the bounds a coefficient adds nothing; outside, it adds the squared gap to the nearer
// bound. For the first Kesu entry (109 to 244), a first coefficient of 250 adds 36 and one of 90
// adds 361. The entry index is not checked, and x must point to 19 values.
float CPhonemePresetTable::EntryDistance(const PhonemePreset& preset, int entry, const float* x)
{
    const float* lower = &preset.bounds[static_cast<std::size_t>(entry) * 2 * PhonemePreset::kCoefficients];
    const float* upper = lower + PhonemePreset::kCoefficients;
    float d = 0.0f;
    for (int j = 0; j < PhonemePreset::kCoefficients; ++j) {
        if (x[j] > upper[j])
            d += (x[j] - upper[j]) * (x[j] - upper[j]);
        else if (x[j] < lower[j])
            d += (x[j] - lower[j]) * (x[j] - lower[j]);
    }
    return d;
}

std::array<float, CPhonemePresetTable::kClassCount> CPhonemePresetTable::ClassDistances(const PhonemePreset& preset,
                                                                                        const float* x)
{
    std::array<float, kClassCount> d;
    // A class without an entry keeps this value. In Kesu, with entries for classes 5 and 1, the
    // other 19 classes stay at kNoDistance.
    d.fill(kNoDistance);
    for (int e = 0; e < preset.entryCount; ++e) {
        const int c = preset.classes[static_cast<std::size_t>(e)];
        if (c >= 0 && c < kClassCount)
            d[static_cast<std::size_t>(c)] = std::min(d[static_cast<std::size_t>(c)], EntryDistance(preset, e, x));
    }
    return d;
}
