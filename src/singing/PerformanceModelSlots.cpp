// The performance model's phoneme slots of a note, the frame-fitted consonant onsets and the Gaussian
// random stream of note building.
#include <algorithm>
#include <cmath>
#include <string>

#include "recognition/PhoneticDictionary.h"
#include "score/ScoreNote.h"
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

namespace {

// The older parse of a lyric: one unit per word at the word's position, diphthongs not expanded; -1 for a
// name the dictionary lacks. The number of words, 0 for no lyric.
int OlderUnits(const CPhoneticDictionary& dictionary, const char* lyric, int units[kSlots])
{
    const int words = lyric ? CPerformanceModel::CountWords(lyric) : 0;
    for (int w = 0; w < kSlots; ++w) {
        const std::string name = w < words ? CPerformanceModel::GetPhonemeName(lyric, w) : std::string();
        const unsigned char u = name.empty() ? CPhoneticDictionary::kNoUnit : dictionary.FindUnit(name.c_str());
        units[w] = u == CPhoneticDictionary::kNoUnit ? -1 : u;
    }
    return words;
}

} // namespace

// Appends slots at the end of the list for the older builder.
struct CPerformanceModel::OlderSlots {
    CPerformanceModel* model;
    PhonemeSlot* slots;
    float pitch;
    int end = 0; // the first free slot
    bool Append(int from, int to, double length)
    {
        end = model->InsertPhonemeSlot(slots, end, from, to, length);
        return end >= 0;
    }
    // The articulation when the voice database has one; true when there is none.
    bool Articulation(int from, int to)
    {
        const double length = model->GetArticulationLength(from, to, pitch);
        return length == 0.0 || Append(from, to, length);
    }
};

int CPerformanceModel::BuildSyllableUnits(CScoreNote* note, PhonemeSlot* slots, int firstNote, int* nucleus)
{
    if (nucleus)
        *nucleus = -1;
    if (!note || !slots || !dictionary)
        return -1;
    std::fill(slots, slots + kSlots, PhonemeSlot{});
    int units[kSlots];
    const int count = OlderUnits(*dictionary, note->GetLyrics(), units);
    if (count < 1 || count > kSlots || std::find(units, units + count, -1) != units + count)
        return -1;
    OlderSlots older{this, slots, NoteCents(note)};
    const int s = GetSilenceUnit();
    if (firstNote && s != -1 && !older.Articulation(s, units[0]))
        return -1;
    for (int p = 0; p < count; ++p) {
        int u = units[p];
        if (InGroup(u, "Diphthongs")) {
            const char* name = dictionary->GetUnitName(u);
            const unsigned char first = name ? dictionary->FindUnit((std::string(name) + "1").c_str()) : 255;
            const unsigned char second = name ? dictionary->FindUnit((std::string(name) + "2").c_str()) : 255;
            if (first == CPhoneticDictionary::kNoUnit || second == CPhoneticDictionary::kNoUnit ||
                !older.Append(first, first, 0.0))
                return -1;
            if (nucleus && *nucleus < 0)
                *nucleus = older.end - 1;
            if (!older.Append(first, second, 0.1) || !older.Append(second, second, 0.0))
                return -1;
            u = second;
        } else if (IsNucleusUnit(units, p, older.pitch)) {
            if (!older.Append(u, u, 0.0))
                return -1;
            if (nucleus && *nucleus < 0)
                *nucleus = older.end - 1;
        }
        if (p + 1 < count && !older.Articulation(u, units[p + 1]))
            return -1;
    }
    return older.end;
}

int CPerformanceModel::BuildOnsetSlots(CScoreNote* note, PhonemeSlot* slots, int index, double silence)
{
    if (!note || !slots || !dictionary || index < 0 || index >= kSlots)
        return -1;
    int units[kSlots];
    const int count = OlderUnits(*dictionary, note->GetLyrics(), units);
    if (count < 1 || count > kSlots)
        return -1;
    OlderSlots older{this, slots, NoteCents(note), index};
    const int s = GetSilenceUnit();
    const int last = index > 0 && slots[index - 1].toUnit != -1 ? slots[index - 1].toUnit : units[count - 1];
    const CScoreNote* following = note->GetNextNote();
    int next[kSlots];
    const int nextCount = following ? OlderUnits(*dictionary, following->GetLyrics(), next) : 0;
    if (nextCount < 1 || next[0] == -1) // the end of the score: into a final silence
        return older.Articulation(last, s) && older.Append(s, s, std::max(silence, framePeriod)) ? older.end : -1;
    if (silence > 0.0) {
        if (!older.Articulation(last, s) || !older.Append(s, s, silence) || !older.Articulation(s, next[0]))
            return -1;
    } else if (!older.Articulation(last, next[0])) {
        return -1;
    }
    // The next note's phonemes up to the articulation into its nucleus.
    for (int p = 0; p + 1 < nextCount && next[p + 1] != -1 && !IsNucleusUnit(next, p, older.pitch); ++p)
        if (!older.Articulation(next[p], next[p + 1]))
            return -1;
    return older.end;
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
