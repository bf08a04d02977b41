/*
 * Builds the fixed tree of template lists and finds the recordings in it that suit a pitch.
 * EnsureStructure creates missing lists and then caches one pointer per kind. A lookup goes from
 * the kind's list to a category by name, to a unit by id and on to its PhUs, with the results in
 * output parameters that are cleared first. Most kinds bracket the pitch between two PhUs;
 * articulations may first be redirected to another unit, vibratos take the nearest segment of a
 * part, and note-to-note transitions are ranked by a score.
 */
#include "singerdb/VoiceDB.h"

#include <cmath>

#include "singerdb/ArticulationUnit.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/KeyBracket.h"
#include "singerdb/NoteAttackUnit.h"
#include "singerdb/NoteReleaseUnit.h"
#include "singerdb/NoteToNoteUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VibratoUnit.h"

namespace {

constexpr const char* kStationaryName = "stationary";
constexpr const char* kArticulationName = "articulation";
constexpr const char* kNoteName = "note";
constexpr const char* kNoteToNoteName = "notetonote";
constexpr const char* kAttackName = "attack";
constexpr const char* kReleaseName = "release";
constexpr const char* kVibratoName = "vibrato";

// Accepts a null parent, so the lists below "note" can be looked up even when "note" itself is
// missing.
CChunkArray* ListNamed(const CChunkArray* parent, const char* name)
{
    return parent ? dynamic_cast<CChunkArray*>(parent->FindChild(name)) : nullptr;
}

// A fixed list: a plain folder-mode container.
CChunkArray* EnsureList(CChunkArray* parent, const char* name)
{
    // An existing list is returned without marking it modified, so repeated calls add nothing and
    // cause no needless saving.
    if (CChunkArray* list = ListNamed(parent, name))
        return list;
    auto* list = new CChunkArray(ChunkTag("ARR "), /*ownsChildren=*/1, 0, 4);
    list->SetFolderMode(1);
    list->SetName(name);
    list->SetModified(1);
    parent->AddChild(list);
    // The parent is marked as well, because its set of children has changed.
    parent->SetModified(1);
    return list;
}

// Any of the outputs may be null. Lookups call this first, so that an early return does not leave
// results of an earlier search behind.
void ClearOutputs(CPhU** lower, CPhU** upper, float* frac, float* frac2)
{
    if (lower)
        *lower = nullptr;
    if (upper)
        *upper = nullptr;
    if (frac)
        *frac = 0.0f;
    if (frac2)
        *frac2 = 0.0f;
}

// A missing list, category or unit is carried through as null, as is a child of the wrong type, so
// callers test only the final result.
const CTemplateUnit* UnitIn(const CChunkArray* list, const char* categoryName, int unitId)
{
    const auto* category = dynamic_cast<const CTemplateCategory*>(list ? list->FindChild(categoryName) : nullptr);
    return dynamic_cast<const CTemplateUnit*>(FindChildById(category, unitId));
}

} // namespace

CVoiceDB::CVoiceDB() : CChunkArray(kTag, /*ownsChildren=*/1, 0, 4)
{
    SetFolderMode(1);
}

std::unique_ptr<CChunk> CVoiceDB::CreateObject()
{
    return std::make_unique<CVoiceDB>();
}

const CPhoneticDictionary* CVoiceDB::GetDictionary() const
{
    // Asked of the parent each time instead of being cached, so a change of parent takes effect at
    // once.
    const auto* root = dynamic_cast<const CSingerDB*>(GetParent());
    return root ? root->GetDictionary() : nullptr;
}

CChunkArray* CVoiceDB::GetNoteList() const
{
    return ListNamed(this, kNoteName);
}

int CVoiceDB::SaveFile(int legacyFlag)
{
    if (auto* root = dynamic_cast<CSingerDB*>(GetParent())) {
        // The root is told of the edit before its damage state is asked; a damaged root ends the
        // save with 1 before the base class starts. Without a singer root the save goes straight
        // on.
        root->NoteEdit();
        if (root->IsDamaged())
            return 1;
    }
    return CChunkArray::SaveFile(legacyFlag);
}

int CVoiceDB::EnsureStructure(const CPhoneticDictionary* dictionary)
{
    EnsureList(this, kStationaryName);
    CChunkArray* articulation = EnsureList(this, kArticulationName);
    for (int i = 0; i < DictionaryUnitCount(dictionary); ++i) {
        const std::optional<std::string> name = DictionaryUnitName(dictionary, i);
        // Units without a name and those that already have a category are passed over, so after
        // the dictionary has grown a further call adds only the new ones.
        if (!name || articulation->FindChild(name->c_str()))
            continue;
        auto* category = new CArticulationCategory;
        // The category carries its dictionary index as well as the name; FindArticulation finds it
        // by name.
        category->beginPhoneme = i;
        category->SetName(name->c_str());
        category->SetModified(1);
        articulation->AddChild(category);
        articulation->SetModified(1);
    }
    // "note" must exist before its three lists, which are its children and not children of the
    // database itself.
    CChunkArray* note = EnsureList(this, kNoteName);
    EnsureList(note, kNoteToNoteName);
    EnsureList(note, kAttackName);
    EnsureList(note, kReleaseName);
    EnsureList(this, kVibratoName);
    // Runs last, so that the cache includes the lists just created.
    CacheKindLists();
    return 0;
}

// Stores null for a list that does not exist. The pointers own nothing, so this has to run again
// whenever one of these lists is replaced, or the cache would point to a deleted object.
void CVoiceDB::CacheKindLists()
{
    const CChunkArray* note = GetNoteList();
    lists_[kStationary] = ListNamed(this, kStationaryName);
    lists_[kArticulation] = ListNamed(this, kArticulationName);
    lists_[kVibrato] = ListNamed(this, kVibratoName);
    lists_[kNoteAttack] = ListNamed(note, kAttackName);
    lists_[kNoteToNote] = ListNamed(note, kNoteToNoteName);
    lists_[kNoteRelease] = ListNamed(note, kReleaseName);
}

int CVoiceDB::AddCategory(int kind, std::unique_ptr<CTemplateCategory> category)
{
    CChunkArray* list = GetKindList(kind);
    // On this return the category is destroyed with its unique_ptr; -1 cannot be mistaken for a
    // child index.
    if (!list || !category)
        return -1;
    // Marked before release() below, which leaves the pointer empty.
    category->SetModified(1);
    list->SetModified(1);
    return list->AddChild(category.release());
}

// This switch and those in CreateUnit and CreatePhU must agree: a new kind needs a case in all
// three, and a place in CacheKindLists. An unknown kind gives null.
std::unique_ptr<CTemplateCategory> CVoiceDB::CreateCategory(int kind)
{
    switch (kind) {
    case kStationary:
        return std::make_unique<CStationaryCategory>();
    case kArticulation:
        return std::make_unique<CArticulationCategory>();
    case kVibrato:
        return std::make_unique<CVibratoCategory>();
    case kNoteAttack:
        return std::make_unique<CNoteAttackCategory>();
    case kNoteToNote:
        return std::make_unique<CNoteToNoteCategory>();
    case kNoteRelease:
        return std::make_unique<CNoteReleaseCategory>();
    default:
        return nullptr;
    }
}

// The unit class matters to the lookups: FindArticulation and FindVibrato cast to their own unit
// type and treat any other unit as missing.
std::unique_ptr<CTemplateUnit> CVoiceDB::CreateUnit(int kind)
{
    switch (kind) {
    case kStationary:
        return std::make_unique<CStationaryUnit>();
    case kArticulation:
        return std::make_unique<CArticulationUnit>();
    case kVibrato:
        return std::make_unique<CVibratoUnit>();
    case kNoteAttack:
        return std::make_unique<CNoteAttackUnit>();
    case kNoteToNote:
        return std::make_unique<CNoteToNoteUnit>();
    case kNoteRelease:
        return std::make_unique<CNoteReleaseUnit>();
    default:
        return nullptr;
    }
}

// FindNoteToNote skips PhUs that are not of the class made here for its kind, since it needs their
// end pitch.
std::unique_ptr<CPhU> CVoiceDB::CreatePhU(int kind)
{
    switch (kind) {
    case kStationary:
        return std::make_unique<CStationaryPhU>();
    case kArticulation:
        return std::make_unique<CArticulationPhU>();
    case kVibrato:
        return std::make_unique<CVibratoPhU>();
    case kNoteAttack:
        return std::make_unique<CNoteAttackPhU>();
    case kNoteToNote:
        return std::make_unique<CNoteToNotePhU>();
    case kNoteRelease:
        return std::make_unique<CNoteReleasePhU>();
    default:
        return nullptr;
    }
}

// ---- Lookups ----

int CVoiceDB::GetPhUPair(const CTemplateUnit* unit, int index, CPhU** first, CPhU** second)
{
    // Both positions are checked on their own, so either side may be null. With 3 PhUs, index 2
    // gives PhU 2 and null, index -1 gives null and PhU 0, and index 3 gives null twice.
    const int n = unit ? unit->GetChildCount() : 0;
    *first = index >= 0 && index < n ? unit->GetPhU(index) : nullptr;
    *second = index >= -1 && index < n - 1 ? unit->GetPhU(index + 1) : nullptr;
    return 0;
}

int CVoiceDB::FindPhUsByKey(const CTemplateUnit* unit, float key, CPhU** lower, CPhU** upper, float* frac, float* frac2)
{
    ClearOutputs(lower, upper, frac, frac2);
    const int n = unit ? unit->GetChildCount() : 0;
    // A null or empty unit also returns 0, so a caller sees the miss only by the null outputs.
    if (n == 0)
        return 0;
    // An entry that yields no PhU counts as key 0.
    auto keyAt = [unit](int i) {
        const CPhU* phu = unit->GetPhU(i);
        return phu ? static_cast<double>(phu->key) : 0.0;
    };
    const KeyBracket bracket = BracketKey(n, key, keyAt);
    const int j = bracket.lower;
    const double f = bracket.fraction;
    CPhU* first = nullptr;
    CPhU* second = nullptr;
    // The upper PhU is handed out whenever a next one exists, even with fraction 0, unlike the
    // upper frame in CTimbreModel::FindFrames.
    GetPhUPair(unit, j, &first, &second);
    if (lower)
        *lower = first;
    if (upper)
        *upper = second;
    if (frac)
        *frac = static_cast<float>(f);
    // Both fractions get the same value; the second serves callers that pass a separate variable.
    if (frac2)
        *frac2 = static_cast<float>(f);
    return 0;
}

// Returns 0 even when the category or the unit is missing, so note attack and note release lookups
// show a miss only through null outputs.
int CVoiceDB::FindInCategory(const CTemplateCategory* category, int unitId, float key, CPhU** lower, CPhU** upper,
                             float* frac, float* frac2)
{
    ClearOutputs(lower, upper, frac, frac2);
    if (!category)
        return 0;
    if (const auto* unit = dynamic_cast<const CTemplateUnit*>(FindChildById(category, unitId)))
        FindPhUsByKey(unit, key, lower, upper, frac, frac2);
    return 0;
}

// The id is the name of the category and unitId picks the unit inside it. A missing list becomes a
// null category and ends in cleared outputs.
int CVoiceDB::FindNoteAttack(const char* id, int unitId, float pitch, CPhU** lower, CPhU** upper, float* frac,
                             float* frac2) const
{
    const CChunkArray* list = GetNoteAttackList();
    return FindInCategory(dynamic_cast<const CTemplateCategory*>(list ? list->FindChild(id) : nullptr), unitId, pitch,
                          lower, upper, frac, frac2);
}

int CVoiceDB::FindNoteRelease(const char* id, int unitId, float pitch, CPhU** lower, CPhU** upper, float* frac,
                              float* frac2) const
{
    const CChunkArray* list = GetNoteReleaseList();
    return FindInCategory(dynamic_cast<const CTemplateCategory*>(list ? list->FindChild(id) : nullptr), unitId, pitch,
                          lower, upper, frac, frac2);
}

int CVoiceDB::FindStationary(const char* id, int unitId, float pitch, CPhU** lower, CPhU** upper, float* frac,
                             float* frac2) const
{
    ClearOutputs(lower, upper, frac, frac2);
    const CTemplateUnit* unit = UnitIn(GetStationaryList(), id, unitId);
    // A missing unit is reported as 1 here, while a unit without PhUs gives 0 and null outputs.
    if (!unit)
        return 1;
    return FindPhUsByKey(unit, pitch, lower, upper, frac, frac2);
}

int CVoiceDB::FindArticulation(int beginPhoneme, int endPhoneme, float pitch, CPhU** lower, CPhU** upper, float* frac,
                               float* frac2, unsigned* aliased) const
{
    ClearOutputs(lower, upper, frac, frac2);
    const CPhoneticDictionary* dictionary = GetDictionary();
    // Categories are named after the first phoneme and their units are numbered by the second, so
    // the begin index has to be turned into its dictionary name first.
    const std::optional<std::string> begin = DictionaryUnitName(dictionary, beginPhoneme);
    if (!begin)
        return 1;
    const auto* unit =
        dynamic_cast<const CArticulationUnit*>(UnitIn(GetArticulationList(), begin->c_str(), endPhoneme));
    if (!unit)
        return 1;
    // Reports the flag of the unit that was asked for, before any redirection. When that unit is
    // not found, the caller's variable keeps its old value.
    if (aliased)
        *aliased = static_cast<unsigned>(unit->aliasFlag);
    // The redirection is followed once: the target's own aliasFlag is not looked at, so a chain of
    // aliases ends at its second unit.
    if (unit->aliasFlag) {
        // Keeps the low byte, which limits the index to 0..255.
        const std::optional<std::string> target = DictionaryUnitName(dictionary, unit->aliasBegin & 0xFF);
        unit =
            target
                ? dynamic_cast<const CArticulationUnit*>(UnitIn(GetArticulationList(), target->c_str(), unit->aliasEnd))
                : nullptr;
        if (!unit)
            return 1;
    }
    return FindPhUsByKey(unit, pitch, lower, upper, frac, frac2);
}

int CVoiceDB::FindVibrato(const char* id, int unitId, float pitch, int part, CVibratoPhU** phu, int* segment) const
{
    // Cleared before the first possible failure. The segment index is not, so it has no meaning
    // after a result of 1.
    if (phu)
        *phu = nullptr;
    const auto* unit = dynamic_cast<const CVibratoUnit*>(UnitIn(GetVibratoList(), id, unitId));
    if (!unit || !phu || !segment)
        return 1;
    return unit->FindSegment(part, pitch, phu, segment);
}

int CVoiceDB::FindNoteToNote(const char* id, int unitId, float pitchFrom, float pitchTo, CPhU** best, CPhU** second,
                             float* frac, float* frac2) const
{
    ClearOutputs(best, second, frac, frac2);
    // The interval is signed, so a rising and a falling step of the same size are far apart. From
    // 60 to 64 it is 4 and the middle is 62.
    const double interval = static_cast<double>(pitchTo) - pitchFrom;
    const double middle = pitchFrom + interval / 2.0;
    const CTemplateUnit* unit = UnitIn(GetNoteToNoteList(), id, unitId);
    if (!unit || unit->GetChildCount() == 0)
        return 0;
    double bestScore = 1e30;
    double secondScore = 1e30;
    CPhU* bestPhU = nullptr;
    CPhU* secondPhU = nullptr;
    for (int i = 0; i < unit->GetChildCount(); ++i) {
        auto* phu = dynamic_cast<CNoteToNotePhU*>(unit->GetChildAt(i));
        if (!phu)
            continue;
        const double phuInterval = static_cast<double>(phu->endPitch) - phu->key;
        const double phuMiddle = phu->key + phuInterval / 2.0;
        // The size of the step weighs four times as much as its position. For 60 to 64, a PhU from
        // 60 to 63 scores 0.2 * 0.5 + 0.8 * 1 = 0.9, while one from 62 to 66 scores 0.2 * 2 + 0.8
        // * 0 = 0.4 and wins.
        const double score = 0.2 * std::fabs(phuMiddle - middle) + 0.8 * std::fabs(phuInterval - interval);
        if (score < bestScore) {
            // The former best moves down before it is replaced, so the runner-up is not lost. A
            // PhU that only equals the best can become second, so the earlier one stays first.
            secondScore = bestScore;
            secondPhU = bestPhU;
            bestScore = score;
            bestPhU = phu;
        } else if (score < secondScore) {
            secondScore = score;
            secondPhU = phu;
        }
    }
    double f = 0.0;
    // Two perfect scores would divide 0 by 0; f then stays 0.
    if (secondPhU && !(bestScore == 0.0 && secondScore == 0.0)) {
        // The best score is the smaller one, so the ratio is at most 0.5 and f at most 0.25,
        // reached when both are equal. Scores 0.4 and 0.9 give 0.4 / 1.3 = 0.308, squared about
        // 0.095.
        const double ratio = bestScore / (bestScore + secondScore);
        f = ratio * ratio;
    }
    if (best)
        *best = bestPhU;
    // With a perfect best match f is 0 and the second is withheld, so a caller that gets a second
    // PhU also gets a fraction above 0.
    if (second)
        *second = f > 0.0 ? secondPhU : nullptr;
    if (frac)
        *frac = static_cast<float>(f);
    if (frac2)
        *frac2 = static_cast<float>(f);
    return 0;
}
