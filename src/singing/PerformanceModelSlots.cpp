// The performance model's phoneme slots of a note, the frame-fitted consonant onsets and the Gaussian
// random stream of note building.
#include <algorithm>
#include <cmath>

#include "recognition/PhoneticDictionary.h"
#include "singing/PerformanceModel.h"

namespace {

constexpr int kSlots = CPerformanceModel::kUnitArraySize;

} // namespace

int CPerformanceModel::InsertPhonemeSlot(PhonemeSlot* slots, int index, int from, int to, double length)
{
    if (!slots || index < 0 || index >= kSlots)
        return -1;
    int end = index;
    while (end < kSlots && slots[end].fromUnit != -1)
        ++end;
    // The slots from index to the end marker move up one place; the marker itself must stay in the array.
    if (end >= kSlots - 1)
        return -1;
    for (int j = end; j > index; --j) {
        const float onset = slots[j].onsetPosition;
        slots[j] = slots[j - 1];
        slots[j].onsetPosition = onset;
    }
    if (from == -1)
        from = GetSilenceUnit();
    if (to == -1)
        to = GetSilenceUnit();
    PhonemeSlot& slot = slots[index];
    slot.fromUnit = from;
    slot.toUnit = to;
    slot.templateLength = length == -1.0 ? framePeriod : length;
    const bool diphthongs = InGroup(from, "Diphthongs") && InGroup(to, "Diphthongs");
    slot.stationary = from == to || diphthongs ? 1 : 0;
    slot.vowel = from != to ? (diphthongs ? 1 : 0) : (InGroup(from, "Vowels") ? 1 : 0);
    slot.duration = 0.0;
    return end + 1;
}

double CPerformanceModel::GetConsonantOnsetLength(int from, int to, double x, float pitch)
{
    const double e = GetArticulationOnset(from, to, pitch);
    const double h = GetArticulationLength(from, to, pitch);
    // Without a template there is no onset to scale.
    if (!(h > 0.0))
        return 0.0;
    // An onset never lies past the length available (the onset and the length of a template may come from
    // the two neighbours of the pitch).
    if (IsVoicedUnit(from) || !IsVoicedUnit(to))
        return std::min(e / h, 1.0) * x;
    const double p = framePeriod;
    int a = static_cast<int>(e / p);
    int b = static_cast<int>((h - e) / p);
    const int l = static_cast<int>(x / p);
    // The voiced part gives way first, down to one frame, then the onset.
    while (a + b > l && b > 1)
        --b;
    while (a + b > l && a > 0)
        --a;
    return a * p;
}

double CPerformanceModel::FitOnsetToFrames(int from, int to, double x, float pitch)
{
    const double e = GetArticulationOnset(from, to, pitch);
    const double h = GetArticulationLength(from, to, pitch);
    if (!(h > 0.0) || !(e > 0.0))
        return x;
    if (IsVoicedUnit(from) || !IsVoicedUnit(to))
        return h / e * x;
    const double p = framePeriod;
    const int l = static_cast<int>(x / p);
    for (int i = 0; i < 100; ++i)
        if (GetConsonantOnsetLength(from, to, i * p, pitch) == l * p)
            return i * p;
    return ((h - e) / h + 1.0) * x;
}

double CPerformanceModel::GetOnsetComplement(int from, int to, double x, float pitch)
{
    return x - GetConsonantOnsetLength(from, to, x, pitch);
}

namespace {

// The second value of the last pair, shared by every seed word.
struct GaussianCache {
    bool held = false;
    float value = 0.0f;
};
GaussianCache& Cache()
{
    static GaussianCache cache;
    return cache;
}

} // namespace

float CPerformanceModel::GaussianDeviate(int* seed)
{
    GaussianCache& cache = Cache();
    if (cache.held && *seed >= 0) {
        cache.held = false;
        return cache.value;
    }
    float a = 0.0f, b = 0.0f, r = 0.0f;
    do {
        a = 2.0f * UniformRandom(seed) - 1.0f;
        b = 2.0f * UniformRandom(seed) - 1.0f;
        r = a * a + b * b;
    } while (!(r > 0.0f && r < 1.0f));
    const float f = std::sqrt(-2.0f * std::log(r) / r);
    cache.value = a * f;
    cache.held = true;
    return b * f;
}
