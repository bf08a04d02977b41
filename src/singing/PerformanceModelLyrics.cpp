// The performance model's lyric phoneme analysis, template length queries and random stream.
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "recognition/PhoneticDictionary.h"
#include "score/ScoreNote.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/VoiceDB.h"
#include "singing/PerformanceModel.h"
#include "singing/PhonemeDuration.h"
#include "smsmodel/SmsRegion.h"

namespace {

constexpr int kUnits = CPerformanceModel::kUnitArraySize;

// The candidate a lookup chose: the lower one below the threshold fraction, else the upper one (the one
// there is when only one was found).
CPhU* Choose(CPhU* lower, CPhU* upper, float fraction, float threshold)
{
    if (lower && upper)
        return fraction < threshold ? lower : upper;
    return lower ? lower : upper;
}

// The selected-region length of the candidate a pitch lookup of the voice database (note attack or note
// release) chooses at fraction 0.5; 0 without a database, an id or a template.
using PitchLookup = int (CVoiceDB::*)(const char*, int, float, CPhU**, CPhU**, float*, float*) const;
// The lookup is passed as a member pointer, so that attacks and releases share one path. The
// database is tested before the call because calling through a null object is undefined.
double ChosenLength(const CVoiceDB* voice, PitchLookup lookup, const char* id, int unit, float pitch)
{
    CPhU* lower = nullptr;
    CPhU* upper = nullptr;
    float fraction = 0.0f, fraction2 = 0.0f;
    if (!voice || !id)
        return 0.0;
    (voice->*lookup)(id, unit, pitch, &lower, &upper, &fraction, &fraction2);
    return CPhonemeDuration::RegionLength(Choose(lower, upper, fraction, 0.5f), -1);
}

} // namespace

// Counts separators and not words: a null text has 0, an empty text 1, and two spaces in a row
// enclose an empty name that counts too. GetPhonemeName relies on the same counting.
int CPerformanceModel::CountWords(const char* text)
{
    if (!text)
        return 0;
    int spaces = 0;
    for (const char* c = text; *c; ++c)
        spaces += *c == ' ';
    return spaces + 1;
}

// Returns the name at zero-based position n, so "s a" gives "a" for 1. A position outside the
// text, or one between two adjacent spaces, gives an empty string.
std::string CPerformanceModel::GetPhonemeName(const char* text, int n)
{
    if (n < 0 || n >= CountWords(text))
        return {};
    const char* c = text;
    // Steps just past the n-th space. The check against CountWords guarantees that this space
    // exists, so the loop cannot run over the terminator.
    for (int spaces = 0; spaces < n; ++c)
        spaces += *c == ' ';
    const char* end = std::strchr(c, ' ');
    return end ? std::string(c, end) : std::string(c);
}

int CPerformanceModel::IsNucleusUnit(const int* units, int position, float /*cents*/) const
{
    // The last slot of the array is refused as well, so a unit stored there is not taken as a
    // nucleus.
    if (!units || position < 0 || position + 1 >= kUnits)
        return 0;
    const int unit = units[position];
    if (position == 0 && (InGroup(unit, "UnvoicedFricatives") || InGroup(unit, "UnvoicedAffricates"))) {
        const int next = units[1];
        if (next != -1 && !InGroup(next, "Vowels") && !InGroup(next, "SemiVowels") &&
            !InGroup(next, "VoicedAffricates") && !InGroup(next, "Diphthongs") && !InGroup(next, "UnvoicedPlosives") &&
            !InGroup(next, "VoicedPlosives"))
            return 0;
    }
    return InGroup(unit, "Vowels") || InGroup(unit, "Diphthongs") || InGroup(unit, "Silence") ? 1 : 0;
}

// The first vowel wins even if another nucleus unit comes before it: for silence, consonant, vowel
// the result is 2. Without a vowel the first diphthong or silence is taken, and 0 if slots 0 to 5
// hold no nucleus at all.
int CPerformanceModel::ChooseNucleus(const int* units, float cents) const
{
    int first = -1;
    for (int i = 0; i <= 5; ++i) {
        if (!IsNucleusUnit(units, i, cents))
            continue;
        if (InGroup(units[i], "Vowels"))
            return i;
        if (first < 0)
            first = i;
    }
    return first < 0 ? 0 : first;
}

// Fills the array with the units of this note's lyric and then those of the next note's. It
// returns 0 if the lyrics do not fit or this lyric has an unknown name, and some outputs may have
// been written by then. The nucleus outputs are written just when a nucleus is found, so the
// caller has to initialize them; the output pointers are not checked for null.
int CPerformanceModel::ParseNotePhonemes(CScoreNote* note, int units[kUnitArraySize], int* nucleus, int* nextNucleus,
                                         int* count, int* diphthong, int* diphthongPosition, int* nextDiphthong,
                                         int* nextDiphthongPosition, int /*unused*/) const
{
    if (!note || !dictionary || !units)
        return 0;
    *diphthong = 0;
    *nextDiphthong = 0;
    const char* lyric = note->GetLyrics();
    int firstMissing = -1;
    bool vowel = false;
    // i is the slot and w the word; they drift apart at a diphthong, which fills two slots from
    // one word. If word 1 is a diphthong with index 40, slots 1 and 2 get 41 and 42, and word 2
    // goes to slot 3.
    for (int i = 0, w = 0; i < kUnits; ++i, ++w) {
        const std::string name = GetPhonemeName(lyric, w);
        const int u = name.empty() ? -1 : static_cast<signed char>(dictionary->FindUnit(name.c_str()));
        units[i] = u;
        if (u == -1 && firstMissing < 0)
            firstMissing = i;
        if (!vowel && !*diphthong && InGroup(u, "Vowels")) {
            *nucleus = i;
            vowel = true;
        }
        // A diphthong takes the nucleus over from a vowel found earlier. Once it is found, later
        // vowels and diphthongs leave the nucleus alone.
        if (!*diphthong && InGroup(u, "Diphthongs")) {
            // Its two components follow the diphthong in the dictionary; both must fit the array.
            if (i + 1 >= kUnits)
                return 0;
            *diphthong = 1;
            *diphthongPosition = *nucleus = i;
            units[i] = u + 1;
            units[i + 1] = u + 2;
            ++i;
        }
    }
    // The slots filled before the first gap or the number of names, whichever is larger. A lone
    // diphthong has one name but fills 2 slots, so n is 2. With an unknown second name among
    // three, the gap is at 1 but n is 3, so the loop below finds the -1 and refuses the lyric.
    int n = std::max(firstMissing < 0 ? 0 : firstMissing, CountWords(lyric));
    // A lyric of more names than the array holds does not fit.
    if (n > kUnits)
        return 0;
    for (int i = 0; i < n; ++i)
        if (units[i] == -1)
            return 0;
    // With neither a vowel nor a diphthong, the search runs backwards, so the last nucleus unit of
    // the lyric is used.
    if (!vowel && !*diphthong)
        for (int i = n - 1; i >= 0; --i)
            if (IsNucleusUnit(units, i, 0.0f)) {
                *nucleus = i;
                break;
            }

    const CScoreNote* next = note->GetNextNote();
    if (next && n < kUnits) {
        const char* nextLyric = next->GetLyrics();
        bool found = false;
        // The next note's units start right after this note's, at slot n, and go on as far as the
        // array reaches. An unknown name here just leaves -1 in its slot and does not refuse the
        // lyric.
        for (int k = n, w = 0; k < kUnits; ++k, ++w) {
            const std::string name = GetPhonemeName(nextLyric, w);
            int u = -1;
            for (int j = 0; !name.empty() && j < dictionary->GetUnitCount() && j < 128; ++j)
                if (dictionary->IsUnitNamed(static_cast<unsigned char>(j), name.c_str())) {
                    u = j;
                    break;
                }
            units[k] = u;
            if (!found && InGroup(u, "Vowels")) {
                *nextNucleus = k;
                found = true;
            }
            if (!*nextDiphthong && InGroup(u, "Diphthongs")) {
                if (k + 1 >= kUnits)
                    return 0;
                *nextDiphthong = 1;
                *nextDiphthongPosition = *nextNucleus = k;
                found = true;
                units[k] = u + 1;
                units[k + 1] = u + 2;
                ++k;
            }
        }
        if (!found)
            for (int k = n; k < kUnits && units[k] != -1; ++k)
                if (IsNucleusUnit(units, k, 0.0f)) {
                    *nextNucleus = k - 1;
                    break;
                }
    }
    if (!next)
        n = 0;
    *count = n;
    return 1;
}

// ---- Template lengths ----

const CVoiceDB* CPerformanceModel::GetVoiceDB() const
{
    return singerDB ? singerDB->GetVoiceDB() : nullptr;
}

double CPerformanceModel::GetAttackTemplateLength(const char* id) const
{
    return ChosenLength(GetVoiceDB(), &CVoiceDB::FindNoteAttack, id, 0, 0.0f);
}

double CPerformanceModel::GetReleaseTemplateLength(const char* id) const
{
    return ChosenLength(GetVoiceDB(), &CVoiceDB::FindNoteRelease, id, 0, 0.0f);
}

// Adds up the durations of two regions of the best candidate; the second candidate is not used. On
// the early returns of 0.0 the fraction is left unwritten, so the caller has to give it a value
// beforehand.
double CPerformanceModel::GetTransitionTemplateLength(const char* id, double* firstPartFraction) const
{
    const CVoiceDB* voice = GetVoiceDB();
    CPhU* best = nullptr;
    CPhU* second = nullptr;
    float fraction = 0.0f, fraction2 = 0.0f;
    if (!voice || !id)
        return 0.0;
    voice->FindNoteToNote(id, 0, 0.0f, 0.0f, &best, &second, &fraction, &fraction2);
    if (!best)
        return 0.0;
    std::unique_ptr<CSmsRegion> first = best->LoadModelRegion(0, 1, 1);
    std::unique_ptr<CSmsRegion> last = best->LoadModelRegion(0, 2, 1);
    if (!first || !last)
        return 0.0;
    // With 30 and 21 frames the fraction is 30 / 50 = 0.6.
    const int a = first->GetFrameCount();
    const int b = last->GetFrameCount();
    // a / (a + b - 1); a template of one frame in all has no second part.
    if (firstPartFraction)
        *firstPartFraction = a + b - 1 > 0 ? static_cast<double>(a) / (a + b - 1) : 0.0;
    return first->GetDuration() + last->GetDuration();
}

double CPerformanceModel::GetArticulationLength(int beginUnit, int endUnit, float pitch) const
{
    return FindArticulation(beginUnit, endUnit, pitch).length;
}

double CPerformanceModel::GetArticulationOnset(int beginUnit, int endUnit, float pitch) const
{
    return FindArticulation(beginUnit, endUnit, pitch).onset;
}

// The result is a reference into the cache. It must not be kept across a change of database or
// dictionary, because the next call then clears the cache. A pair without a template is cached
// too, so it is not searched for again.
const CPerformanceModel::Articulation& CPerformanceModel::FindArticulation(int beginUnit, int endUnit,
                                                                           float pitch) const
{
    // Note building asks the same few pairs again and again; the database and its dictionary do not change
    // while a model uses them.
    if (articulationSource_ != std::make_pair<const void*, const void*>(singerDB, dictionary)) {
        articulations_.clear();
        articulationSource_ = {singerDB, dictionary};
    }
    // The pitch is compared exactly as part of the key, so even a slightly different pitch makes
    // an entry of its own.
    const ArticulationKey key{beginUnit, endUnit, pitch};
    if (auto found = articulations_.find(key); found != articulations_.end())
        return found->second;
    Articulation result;
    CPhU* lower = nullptr;
    CPhU* upper = nullptr;
    float fraction = 0.0f;
    if (FindArticulationPair(beginUnit, endUnit, pitch, &lower, &upper, &fraction)) {
        // Onset and length use different thresholds. If both candidates exist and the fraction is
        // 0.6, the onset comes from the upper one and the length from the lower one, which is why
        // the length is compared with the onset before both are shortened.
        result.onset = CPhonemeDuration::RegionLength(Choose(lower, upper, fraction, 0.5f), -1);
        // The selected region and the one after it, whether the two units are voiced or not: a four-region
        // voiced-to-voiced articulation goes on after its onset.
        CPhU* chosen = Choose(lower, upper, fraction, 0.75f);
        result.length = CPhonemeDuration::RegionLength(chosen, -1) + CPhonemeDuration::NextRegionLength(chosen);
        // A long voiced consonant before the vowel would be heard, at its pitch, long before the note's
        // onset: its template is entered later.
        const bool voicedConsonant = beginUnit != GetSilenceUnit() && IsVoicedUnit(beginUnit) &&
                                     !InGroup(beginUnit, "Vowels") && !InGroup(beginUnit, "Diphthongs");
        // The same excess comes off both values, so the tail after the onset keeps its length. An
        // onset 0.05 over the limit with a length 0.15 over it becomes the limit and the limit
        // plus 0.1, and the tail is 0.1 before and after.
        const double excess = result.onset - kLongestVoicedConsonantLead;
        if (voicedConsonant && IsVoicedUnit(endUnit) && excess > 0.0 && result.length > result.onset) {
            result.onset -= excess;
            result.length -= excess;
        }
    }
    return articulations_.emplace(key, result).first->second;
}

// True means that the lookup was made, not that it found something: both candidates may still be
// null, and Choose then gives null.
bool CPerformanceModel::FindArticulationPair(int beginUnit, int endUnit, float pitch, CPhU** lower, CPhU** upper,
                                             float* fraction) const
{
    const CVoiceDB* voice = GetVoiceDB();
    if (!voice || beginUnit == -1 || endUnit == -1)
        return false;
    float fraction2 = 0.0f;
    voice->FindArticulation(beginUnit, endUnit, pitch, lower, upper, fraction, &fraction2, nullptr);
    return true;
}

double CPerformanceModel::GetArticulationTail(int beginUnit, int endUnit, float pitch) const
{
    return GetArticulationLength(beginUnit, endUnit, pitch) - GetArticulationOnset(beginUnit, endUnit, pitch);
}

// ---- Random stream ----

namespace {

// The shuffle table and the last output, shared by every seed word.
struct ShuffleTable {
    int table[32] = {};
    // A value of 0 stands for a table that has not been filled yet and makes UniformRandom fill
    // it, whatever the seed is.
    int last = 0;
};
ShuffleTable& Shuffle()
{
    static ShuffleTable shuffle;
    return shuffle;
}

// One minimal-standard step by Schrage's method.
void Step(int* seed)
{
    // Multiplies by 16807 modulo 2147483647 without leaving 32 bits. 127773 and 2836 are the
    // quotient and remainder of the modulus divided by 16807. A seed of 1 gives 16807; a seed of
    // 127773 gives -2836, which the correction turns into 2147480811.
    const int k = *seed / 127773;
    *seed = 16807 * (*seed - k * 127773) - 2836 * k;
    if (*seed < 0)
        *seed += 2147483647;
}

} // namespace

// The caller's seed word carries the generator on from call to call and must be kept between
// calls. A seed of 0 or below restarts the sequence and refills the shared table.
float CPerformanceModel::UniformRandom(int* seed)
{
    ShuffleTable& shuffle = Shuffle();
    if (*seed <= 0 || shuffle.last == 0) {
        // max(-seed, 1): a first call with a positive seed starts from 1.
        *seed = *seed > -1 ? 1 : (*seed == INT_MIN ? INT_MAX : -*seed);
        // Takes 40 steps: the first 8 only warm the generator up, and the other 32 fill the table
        // from index 31 down to 0.
        for (int j = 32 + 7; j >= 0; --j) {
            Step(seed);
            if (j < 32)
                shuffle.table[j] = *seed;
        }
        shuffle.last = shuffle.table[0];
    }
    Step(seed);
    // 67108864 is 2 to the power of 26, so a positive int divided by it gives an index from 0 to
    // 31. The previous output thus picks the entry to return now, and the new step takes its
    // place.
    const int j = shuffle.last / 67108864;
    shuffle.last = shuffle.table[j];
    shuffle.table[j] = *seed;
    // The factor is about 1 / 2147483647. Rounding to float could turn the largest values into
    // 1.0, so the cap keeps the result below 1.
    const float result = static_cast<float>(shuffle.last * 4.656612875245797e-10);
    return result > 0.99999988f ? 0.99999988f : result;
}

// ---- Operations nothing calls ----

float CPerformanceModel::NoteToCents(unsigned char note)
{
    // 100 per semitone counted from note 69, so 69 gives 0 and 60 gives -900.
    return note > 128 ? 0.0f : static_cast<float>((note - 69) * 100);
}

double CPerformanceModel::GetAttackLengthAtPitch(float pitch) const
{
    return ChosenLength(GetVoiceDB(), &CVoiceDB::FindNoteAttack, "normal", 0, pitch);
}

// The duration is used just when no template length is found. It then gives 0.02 for short notes,
// 0.3 for long ones and a linear value between: a duration of 1.0 gives about 0.137.
double CPerformanceModel::GetReleaseLengthWithFallback(int unit, float pitch, double duration) const
{
    const double length = ChosenLength(GetVoiceDB(), &CVoiceDB::FindNoteRelease, "normal", unit, pitch);
    if (length != 0.0)
        return length;
    if (duration < 0.1)
        return 0.02;
    if (duration > 2.5)
        return 0.3;
    return 0.11666667189242111 * duration + 0.02;
}

double CPerformanceModel::GetNoteToNoteLength(int unit, float pitchFrom, float pitchTo) const
{
    const CVoiceDB* voice = GetVoiceDB();
    CPhU* best = nullptr;
    CPhU* second = nullptr;
    float fraction = 0.0f, fraction2 = 0.0f;
    if (!voice)
        return 0.0;
    voice->FindNoteToNote("normal", unit, pitchFrom, pitchTo, &best, &second, &fraction, &fraction2);
    return CPhonemeDuration::RegionLength(Choose(best, second, fraction, 0.5f), -1);
}

// Rises linearly from 0.02 at 0.5 to 0.1 at 2.5 and is constant outside, so 1.5 gives about 0.06.
double CPerformanceModel::CurveA(double x)
{
    return x < 0.5 ? 0.02 : x > 2.5 ? 0.1 : (x - 0.5) * 0.04000000096857548 + 0.02;
}

// Has the same limits as CurveA but reaches them between 0.15 and 1.0, so 0.575 gives about 0.06.
double CPerformanceModel::CurveB(double x)
{
    return x <= 0.15 ? 0.02 : x >= 1.0 ? 0.1 : (x - 0.15) * 0.09411764999780689 + 0.02;
}

// Rises from 0.03 at 0.1 to 0.08 at 1.5; 0.8 gives about 0.055.
double CPerformanceModel::CurveC(double x)
{
    return x < 0.1 ? 0.03 : x > 1.5 ? 0.08 : (x - 0.1) * 0.03571428495402239 + 0.03;
}

// At 0.8 the ramp gives about 0.09, and the unit named exactly "D" gets 1.75 times that, about
// 0.158. Without a dictionary or a name the plain value is returned.
double CPerformanceModel::CurveD(int unit, double x) const
{
    const double y = x < 0.1 ? 0.03 : x > 1.5 ? 0.15 : (x - 0.1) * 0.08571429054195784 + 0.03;
    const char* name = dictionary ? dictionary->GetUnitName(unit) : nullptr;
    return name && std::strcmp(name, "D") == 0 ? y * 1.75 : y;
}

// Half of x up to 0.06, so 0.04 gives 0.02; above that the result is fixed.
double CPerformanceModel::CurveE(double x)
{
    return x > 0.06 ? 0.06 : x / 2.0;
}

// The unit "r" has a rule of its own, where 0.02 gives 0.01. For other units the value rises from
// 0.02 to 0.13, and 0.48 gives about 0.075.
double CPerformanceModel::CurveF(int unit, double x) const
{
    const char* name = dictionary ? dictionary->GetUnitName(unit) : nullptr;
    if (name && std::strcmp(name, "r") == 0)
        return x > 0.025 ? 0.025 : x / 2.0;
    return x < 0.16 ? 0.02 : x > 0.8 ? 0.13 : (x - 0.16) * 0.17187498908606383 + 0.02;
}

// The unit "b" gets the upper limit whatever x is. For other units 0.48 gives about 0.0175.
double CPerformanceModel::CurveG(int unit, double x) const
{
    const char* name = dictionary ? dictionary->GetUnitName(unit) : nullptr;
    if (name && std::strcmp(name, "b") == 0)
        return 0.025;
    return x < 0.16 ? 0.01 : x > 0.8 ? 0.025 : (x - 0.16) * 0.0234375003637978703 + 0.01;
}

double CPerformanceModel::Shape(double a, double n, double b, double c, double d, double e, double f)
{
    const double u = n * f * std::exp(-1000.0 * a * e);
    const double p = c * std::exp(u);
    const double q = d * std::exp(-u);
    const double s = p + q;
    const double r = b / a;
    return std::pow(s, s) / (std::pow(p, p) * std::pow(q, q)) * std::pow(r, p) * std::pow(1.0 - r, q);
}
