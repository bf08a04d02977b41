/*
 * Measures the two parts of a transition between two phonemes from the voice database and fits
 * them to another length. CPhonemeDurationCache::Load fills a record through LoadFromDatabase,
 * which reads template regions. Scaling, rebalancing and borrowing then change the lengths, and
 * the refit methods compare a record with its natural lengths. During a refit, total is the wanted
 * length and the parts of the natural record give the proportions.
 */
#include "singing/PhonemeDuration.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include "core/Envelope.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsRegion.h"

namespace {

// Seconds; lengths closer than this count as equal in the refit.
constexpr double kTolerance = 1e-8;

// The selected region of a template and, when withSecond, the region after it.
struct TemplateParts {
    double first = 0.0;
    double second = 0.0;
};
// Without withSecond the second length stays 0, which LoadFromDatabase later resolves by splitting
// the total.
TemplateParts PartsOf(CPhU* phu, bool withSecond)
{
    TemplateParts parts;
    parts.first = CPhonemeDuration::RegionLength(phu, -1);
    if (withSecond)
        parts.second = CPhonemeDuration::NextRegionLength(phu);
    return parts;
}

// The unit index of a name; -1 when the dictionary has no such unit.
int UnitOf(const CPhoneticDictionary* dictionary, const char* name)
{
    if (!dictionary || !name)
        return -1;
    // As a signed char the byte 255 becomes -1, and validity is judged on the signed value.
    const auto unit = static_cast<signed char>(dictionary->FindUnit(name));
    return dictionary->IsValidUnitIndex(unit) ? unit : -1;
}

} // namespace

CPhonemeDuration::CPhonemeDuration(CPhoneticDictionary* dictionary, CSingerDB* singerDB)
    : firstMarker(1.0), secondMarker(1.0), dictionary(dictionary), singerDB(singerDB)
{
}

int CPhonemeDuration::Scale(double x)
{
    // All three lengths take the same factor, so parts that added up to total still do; markers
    // and flags are left alone.
    total *= x;
    firstPart *= x;
    secondPart *= x;
    return 1;
}

int CPhonemeDuration::CopyTo(CPhonemeDuration* target) const
{
    if (target)
        *target = *this;
    return 1;
}

int CPhonemeDuration::Rebalance(int mode)
{
    switch (mode) {
    case 0:
        if (HasBothParts()) {
            // Keeps the ratio of the parts and fits them to total: 0.06 and 0.04 with total 0.2
            // become 0.12 and 0.08. The second is found by subtraction so that rounding cannot
            // separate the sum from total.
            firstPart = firstPart * total / (firstPart + secondPart);
            secondPart = total - firstPart;
        }
        return 1;
    case 1:
    case 2: {
        // The old total is needed for the marker after total is replaced by the sum of the parts:
        // 0.5 with parts 0.1 and 0.2 gives total 0.3 and a marker of 1 / 0.2 = 5.
        const double previous = total;
        total = firstPart + secondPart;
        (mode == 1 ? firstRefitted : secondRefitted) = 1;
        (mode == 1 ? firstMarker : secondMarker) = 1.0 / (previous - total);
        return 1;
    }
    default:
        return 0;
    }
}

int CPhonemeDuration::LoadFromDatabase(const char* from, const char* to, float pitch)
{
    const int u1 = UnitOf(dictionary, from);
    const int u2 = UnitOf(dictionary, to);
    if (u1 < 0 || u2 < 0)
        return 0;
    firstVoiced = dictionary->IsUnitUnvoiced(static_cast<unsigned char>(u1)) ? 0 : 1;
    secondVoiced = dictionary->IsUnitUnvoiced(static_cast<unsigned char>(u2)) ? 0 : 1;
    CPhU* lower = nullptr;
    CPhU* upper = nullptr;
    float fraction = 0.0f, fraction2 = 0.0f;
    if (const CVoiceDB* voice = singerDB ? singerDB->GetVoiceDB() : nullptr)
        voice->FindArticulation(u1, u2, pitch, &lower, &upper, &fraction, &fraction2, nullptr);
    // When only the upper neighbour exists, it moves into lower, so the code below has one case to
    // test and upper is then null.
    if (!lower)
        std::swap(lower, upper);
    if (lower) {
        TemplateParts parts = PartsOf(lower, true);
        // The nearer template is taken whole instead of blending the two: a fraction of 0.5 or
        // more chooses upper. Its second region is read only when at least one of the units is
        // voiced.
        if (upper && !(fraction < 0.5f))
            parts = PartsOf(upper, firstVoiced || secondVoiced);
        firstPart = parts.first;
        secondPart = parts.second;
        total = firstPart + secondPart;
    }

    // Without a template the record keeps the lengths it came with, and the steps below complete
    // those. A total of 0 leaves nothing to divide and still counts as success.
    if (HasBothParts() || total == 0.0)
        return 1;
    double& set = firstPart != 0.0 ? firstPart : secondPart;
    double& other = firstPart != 0.0 ? secondPart : firstPart;
    if (set != 0.0) {
        if (set > total)
            return 0;
        if (set < total) {
            // The missing part takes what is left: total 0.1 with a first part of 0.03 gives 0.07.
            other = total - set;
            return 1;
        }
    }
    // Reached when no part is set or the single part equals total. A template with one region of
    // 0.08 therefore ends up as 0.04 and 0.04.
    firstPart = total * 0.5;
    secondPart = total - firstPart;
    return 1;
}

double CPhonemeDuration::BorrowFromSecondPart(CPhonemeDuration* neighbour)
{
    if (total >= 0.0 || !neighbour)
        return 0.0;
    const double deficit = total;
    total = 0.0;
    // The deficit is negative, so adding it shortens the neighbour, second part first and then the
    // first part. With a deficit of -0.05 and parts 0.04 and 0.03, the second falls to 0, the
    // first to 0.02 and the call returns 0.
    neighbour->secondPart += deficit;
    if (neighbour->secondPart >= 0.0) {
        neighbour->total = neighbour->firstPart + neighbour->secondPart;
        return 0.0;
    }
    neighbour->firstPart += neighbour->secondPart;
    neighbour->secondPart = 0.0;
    if (neighbour->firstPart >= 0.0) {
        neighbour->total = neighbour->firstPart;
        return 0.0;
    }
    // Both parts are used up; the negative remainder goes back to the caller.
    const double rest = neighbour->firstPart;
    neighbour->firstPart = 0.0;
    neighbour->total = 0.0;
    return rest;
}

double CPhonemeDuration::BorrowFromFirstPart(CPhonemeDuration* neighbour)
{
    if (total >= 0.0 || !neighbour)
        return 0.0;
    const double deficit = total;
    total = 0.0;
    // A deficit of -0.02 takes a first part of 0.05 down to 0.03 and leaves the second part as it
    // was.
    neighbour->firstPart += deficit;
    if (neighbour->firstPart >= 0.0) {
        neighbour->total = neighbour->firstPart + neighbour->secondPart;
        return 0.0;
    }
    neighbour->secondPart = 0.0;
    neighbour->total = neighbour->firstPart;
    return neighbour->firstPart;
}

bool CPhonemeDuration::RefitTargets(const CPhonemeDuration& natural, double* first, double* second, bool limited) const
{
    const double a = natural.firstPart;
    const double b = natural.secondPart;
    const double n = a + b;
    const double length = total;
    // False means nothing was written, so callers preset first and second with the values they
    // want in that case. A missing natural part gives no proportion to work from.
    if (a == 0.0 || b == 0.0 || (length >= n - kTolerance && length <= n + kTolerance))
        return false;
    double f = 0.0;
    double g = length - a;
    if (!firstVoiced && !secondVoiced) {
        f = length * a / n;
    } else if (!firstVoiced) {
        // An unvoiced first part keeps its natural length and the voiced part takes up the change:
        // with a = 0.04 and length 0.2 the second gets 0.16.
        f = a;
    } else if (!secondVoiced) {
        f = length - a;
        g = length - b;
        if (limited) {
            *second = std::clamp(g, 0.0, std::max(length, 0.0));
            *first = length - *second;
            return true;
        }
    } else {
        // Both voiced: the junction keeps its place in the template within h on either side and moves
        // proportionally beyond that.
        const double c = a / n;
        const double g0 = std::min(a, b);
        // At most 15 ms, and never more than half the shorter part, so y1 and y2 stay inside the
        // template.
        const double h = g0 >= 0.03 ? 0.015 : g0 * 0.5;
        const double y1 = (a - h) / n, y2 = (a + h) / n;
        const double x1 = c - (c - y1) * n / length;
        const double x2 = c + (y2 - c) * n / length;
        CEnvelope curve;
        curve.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1.0f,
                        0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
        curve.AddPoint(0.0, 0.0f);
        curve.AddPoint(x1, static_cast<float>(y1));
        curve.AddPoint(x2, static_cast<float>(y2));
        curve.AddPoint(1.0, 1.0f);
        // With a = b = 0.1 and length 0.4: c = 0.5, h = 0.015, the inner points are (0.4625,
        // 0.425) and (0.5375, 0.575), the curve gives 0.5 at c, and f is 0.2.
        f = length * curve.GetValue(c);
    }
    // The limited form makes the two targets add up to a non-negative length; the other form only
    // cuts negative values to 0. The max keeps the upper bound of clamp from falling below its
    // lower one.
    if (limited) {
        *first = std::clamp(f, 0.0, std::max(length, 0.0));
        *second = std::max(length - *first, 0.0);
    } else {
        *first = std::max(f, 0.0);
        *second = std::max(g, 0.0);
    }
    return true;
}

int CPhonemeDuration::GetRefitDeltas(const CPhonemeDuration& natural, double out[2]) const
{
    // Without a refit the targets are this record's own parts.
    double first = firstPart, second = secondPart;
    RefitTargets(natural, &first, &second, /*limited=*/false);
    // Positive when this record's part is longer than its target; both are 0 when no refit
    // applies.
    out[0] = firstPart - first;
    out[1] = secondPart - second;
    return 1;
}

int CPhonemeDuration::RefitInPlace(CPhonemeDuration* natural) const
{
    if (!natural)
        return 0;
    double first = firstPart, second = secondPart;
    RefitTargets(*natural, &first, &second, /*limited=*/true);
    // The natural record is overwritten only when the parts add up to total; the negated test also
    // turns down NaN.
    if (!(std::fabs(total - (first + second)) < kTolerance))
        return 0;
    natural->total = total;
    natural->firstPart = first;
    natural->secondPart = second;
    return 1;
}

int CPhonemeDuration::TableIndex(double value)
{
    // Written as a negation so that NaN gives 0 as well. The upper limit is tested before the cast
    // because converting a double too large for int is undefined; 63.9 gives 63.
    if (!(value >= 0.0))
        return 0;
    return value >= 127.0 ? 127 : static_cast<int>(value);
}

double CPhonemeDuration::RegionLength(CPhU* phu, int index)
{
    // Index -1 asks for the region the template has selected; a null template or a failed load
    // counts as length 0.
    std::unique_ptr<CSmsRegion> region = phu ? phu->LoadModelRegion(0, index, 0) : nullptr;
    return region ? region->GetDuration() : 0.0;
}

// A load past the last region gives the last region again; a voiced-to-voiced articulation kept in three
// regions has its whole sound selected and only the trailing silence after it.
double CPhonemeDuration::NextRegionLength(CPhU* phu)
{
    if (!phu)
        return 0.0;
    std::unique_ptr<CSmsRegion> selected = phu->LoadModelRegion(0, -1, 0);
    std::unique_ptr<CSmsRegion> next = phu->LoadModelRegion(0, phu->selectedRegion + 1, 0);
    // Equal stream offsets mean the selected region came back, and counting it would enter the
    // same sound twice.
    if (!selected || !next || next->GetStreamOffset() == selected->GetStreamOffset() ||
        next->GetKind() == CSmsRegion::kSilence)
        return 0.0;
    return next->GetDuration();
}

int CPhonemeDurationCache::Load(CPhonemeDuration* record, const char* from, const char* to, float pitch)
{
    if (!record)
        return 0;
    // Null names cannot form a key; LoadFromDatabase turns them down with 0.
    if (!from || !to)
        return record->LoadFromDatabase(from, to, pitch);
    const std::tuple<const void*, const void*, uint64_t> source{
        record->dictionary, record->singerDB, record->singerDB ? record->singerDB->GetEditStamp() : 0};
    // All entries belong to one dictionary, database and edit stamp. A change in any of them
    // empties the cache, so lengths read before an edit are not handed out after it.
    if (source != source_) {
        entries_.clear();
        source_ = source;
    }
    // The pitch by its bits: every pitch, NaN included, is a key of its own.
    Key key{from, to, std::bit_cast<uint32_t>(pitch)};
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        Entry entry;
        // The load works on a copy of the record because it needs its dictionary and database
        // pointers. Failed loads are stored too, so the same pair is not searched again.
        entry.loaded = *record;
        entry.result = entry.loaded.LoadFromDatabase(from, to, pitch);
        found = entries_.emplace(std::move(key), entry).first;
    }
    *record = found->second.loaded;
    // The whole record was replaced by the stored one, markers and flags included, and the result
    // is the one of the original load.
    return found->second.result;
}
