// The voice database's structure and its lookups by key, articulation, vibrato and note-to-note.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "singerdb/ArticulationUnit.h"
#include "singerdb/NoteToNoteUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/StaticInit.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"

namespace {

// The PhUs are added in the order of the keys, so a caller that wants bracketing passes them
// ascending. release() hands each PhU over to the unit.
template <typename PhU = CStationaryPhU>
std::unique_ptr<CStationaryUnit> UnitWithKeys(std::initializer_list<float> keys)
{
    auto unit = std::make_unique<CStationaryUnit>();
    for (float key : keys) {
        auto phu = std::make_unique<PhU>();
        phu->key = key;
        unit->AddChild(phu.release());
    }
    return unit;
}

} // namespace

// Also the base of the lookup fixture below, which adds a ready database to the same registration
// and temporary folder.
class VoiceDBStructure : public testing::Test {
protected:
    void SetUp() override { RegisterSingerDBChunks(); }
    CStaticInit init_;
    testsupport::TempDir dir_;
};

TEST_F(VoiceDBStructure, OneArticulationCategoryPerPhonemeOnce)
{
    // Unlike the timbre models, the articulation list has a category for the unvoiced "p" too, so
    // here position, id and beginPhoneme agree.
    auto db = testsupport::MakeSingerDB(dir_.path().string(), "db", {{"a"}, {"p", 0, 1}, {"e"}});
    CChunkArray* articulation = db->GetVoiceDB()->GetArticulationList();
    ASSERT_NE(articulation, nullptr);
    ASSERT_EQ(articulation->GetChildCount(), 3);
    const char* names[] = {"a", "p", "e"};
    for (int i = 0; i < 3; ++i) {
        auto* category = dynamic_cast<CArticulationCategory*>(articulation->GetChildAt(i));
        ASSERT_NE(category, nullptr);
        EXPECT_STREQ(category->GetName(), names[i]);
        EXPECT_EQ(category->beginPhoneme, i);
    }
    // Running the structure step again must not double the categories.
    db->EnsureStructure();
    EXPECT_EQ(articulation->GetChildCount(), 3);
    for (auto* list : {db->GetVoiceDB()->GetStationaryList(), db->GetVoiceDB()->GetVibratoList(),
                       db->GetVoiceDB()->GetNoteAttackList(), db->GetVoiceDB()->GetNoteToNoteList(),
                       db->GetVoiceDB()->GetNoteReleaseList()})
        EXPECT_NE(list, nullptr);

    // Units added to the dictionary since the last save appear on the next opening.
    ASSERT_EQ(db->SaveFile(0), 0);
    // "o" is the fourth dictionary unit, so its id is 3. The save leaves the new unit in the
    // dictionary, and the opening makes its category, which gives 4 categories with beginPhoneme 3
    // for "o".
    auto unit = std::make_unique<PhoneticUnit>();
    unit->SetName("o");
    db->GetDictionary()->AddUnit(std::move(unit));
    db->SetModified(1);
    ASSERT_EQ(db->SaveFile(0), 0);
    auto reopened = CSingerDB::Open((dir_.path() / "db").string());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->GetVoiceDB()->GetArticulationList()->GetChildCount(), 4);
    auto* o = dynamic_cast<CArticulationCategory*>(reopened->GetVoiceDB()->GetArticulationList()->FindChild("o"));
    // The pointer is read next, so a missing category or one of another class has to stop the test
    // here.
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->beginPhoneme, 3);
}

TEST_F(VoiceDBStructure, KindNumbersMakeTheirClasses)
{
    // PhU, unit and category are made from the same kind numbers but carry tags of their own.
    EXPECT_EQ(CVoiceDB::CreatePhU(CVoiceDB::kNoteToNote)->GetTag(), ChunkTag("NTNp"));
    EXPECT_EQ(CVoiceDB::CreateUnit(CVoiceDB::kVibrato)->GetTag(), ChunkTag("VIBu"));
    EXPECT_EQ(CVoiceDB::CreateCategory(CVoiceDB::kNoteRelease)->GetTag(), ChunkTag("NRL "));
    // A number outside the kinds, above or below, gives null and not some default class.
    EXPECT_FALSE(CVoiceDB::CreatePhU(6));
    EXPECT_FALSE(CVoiceDB::CreateUnit(-1));
}

// lower and upper are PhU positions in the unit, and frac is how far wanted lies from the lower
// key towards the upper one.
struct KeyCase {
    float wanted;
    int lower, upper; // PhU indices, -1 none
    float frac;
};

TEST(VoiceDBLookups, BracketingByKey)
{
    const auto unit = UnitWithKeys({100.0f, 200.0f, 300.0f});
    // 150 is halfway from 100 to 200. The cast rounds 199.999999999 to 200.0f, and an exact key
    // becomes the lower end of the next pair, hence 1, 2 and 0. Below the first key the first pair
    // is still returned with fraction 0, unlike in the timbre lists, where upper is null. Above
    // the last key the last PhU stands alone.
    const KeyCase cases[] = {
        {150.0f, 0, 1, 0.5f}, {static_cast<float>(199.999999999), 1, 2, 0.0f},
        {50.0f, 0, 1, 0.0f},  {400.0f, 2, -1, 0.0f},
        {100.0f, 0, 1, 0.0f},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.wanted);
        CPhU* lower = nullptr;
        CPhU* upper = nullptr;
        // Both fractions start at -1, so that an output left unwritten shows up. The lookup gives
        // the same value in both.
        float frac = -1.0f, frac2 = -1.0f;
        EXPECT_EQ(CVoiceDB::FindPhUsByKey(unit.get(), c.wanted, &lower, &upper, &frac, &frac2), 0);
        EXPECT_EQ(lower, unit->GetPhU(c.lower));
        EXPECT_EQ(upper, c.upper < 0 ? nullptr : unit->GetPhU(c.upper));
        EXPECT_FLOAT_EQ(frac, c.frac);
        EXPECT_EQ(frac, frac2);
    }
    // A lone PhU serves any wanted key, here 900 against its 250, with no upper and fraction 0.
    const auto single = UnitWithKeys({250.0f});
    CPhU* lower = nullptr;
    // A made-up non-null pointer, not dereferenced here: it proves that the lookup itself writes
    // null.
    CPhU* upper = reinterpret_cast<CPhU*>(1);
    float frac = 1.0f, frac2 = 1.0f;
    CVoiceDB::FindPhUsByKey(single.get(), 900.0f, &lower, &upper, &frac, &frac2);
    EXPECT_EQ(lower, single->GetPhU(0));
    EXPECT_EQ(upper, nullptr);
    EXPECT_EQ(frac, 0.0f);
}

class VoiceDBLookupsInDatabase : public VoiceDBStructure {
protected:
    void SetUp() override
    {
        // The base registers the chunk classes, which has to come before the database is made.
        VoiceDBStructure::SetUp();
        // The ids are "a" 0, "m" 1 and "e" 2; the articulation lookups below use them as begin and
        // end phonemes.
        db_ = testsupport::MakeSingerDB(dir_.path().string(), "db", {{"a"}, {"m"}, {"e"}});
        voice_ = db_->GetVoiceDB();
    }
    // Returns a pointer that the database owns. For articulation the id is the end phoneme and the
    // category name the begin phoneme.
    template <typename Unit> Unit* AddUnit(int kind, const char* category, int id)
    {
        CChunkArray* list = voice_->GetKindList(kind);
        auto* node = dynamic_cast<CTemplateCategory*>(list->FindChild(category));
        // The structure step already made the articulation categories, so "m" and "e" are found.
        // Names such as "legato", "soft" and "v" have no category until the first call makes one.
        if (!node) {
            auto made = CVoiceDB::CreateCategory(kind);
            made->SetName(category);
            // The pointer has to be taken before the move, since made is empty afterwards. The
            // same goes for added and release() below.
            node = made.get();
            voice_->AddCategory(kind, std::move(made));
        }
        auto unit = std::make_unique<Unit>();
        unit->id = id;
        Unit* added = unit.get();
        node->AddChild(unit.release());
        return added;
    }
    // Members of this class are destroyed before those of the base, so the database goes before
    // its temporary folder.
    std::unique_ptr<CSingerDB> db_;
    // Points into db_ and is valid as long as db_ holds the database.
    CVoiceDB* voice_ = nullptr;
};

TEST_F(VoiceDBLookupsInDatabase, AnArticulationAliasIsFollowedOnce)
{
    // m -> a is served by e -> a, which does not exist.
    auto* unit = AddUnit<CArticulationUnit>(CVoiceDB::kArticulation, "m", 0);
    unit->aliasFlag = 1;
    // 0x102 is 258, which is no unit here; 0x102 & 0xff is 2.
    unit->aliasBegin = 0x102; // low byte: unit 2, "e"
    unit->aliasEnd = 0;
    // Non-null pointers and fractions of 1 let the failed lookup show that it clears the pointers.
    CPhU* lower = reinterpret_cast<CPhU*>(1);
    CPhU* upper = reinterpret_cast<CPhU*>(1);
    float frac = 1.0f, frac2 = 1.0f;
    unsigned aliased = 0;
    // The alias is reported even though its target is missing: the return is 1, the pointers are
    // null and aliased is 1.
    EXPECT_EQ(voice_->FindArticulation(1, 0, 100.0f, &lower, &upper, &frac, &frac2, &aliased), 1);
    EXPECT_EQ(lower, nullptr);
    EXPECT_EQ(upper, nullptr);
    EXPECT_EQ(aliased, 1u);

    auto* target = AddUnit<CArticulationUnit>(CVoiceDB::kArticulation, "e", 0);
    auto phu = std::make_unique<CArticulationPhU>();
    // The target's lone PhU has key 40 and still serves the wanted 100, because a single PhU
    // matches at any distance.
    phu->key = 40.0f;
    CPhU* expected = phu.get();
    target->AddChild(phu.release());
    // Flagging the target as an alias as well checks that the search stops after one step, from m
    // -> a to e -> a, and uses the PhU it finds there.
    target->aliasFlag = 1; // not looked at
    EXPECT_EQ(voice_->FindArticulation(1, 0, 100.0f, &lower, &upper, &frac, &frac2, &aliased), 0);
    EXPECT_EQ(lower, expected);
    // There is no unit m -> e, so the return is 1. The last argument may be null when the caller
    // does not need to know about aliases.
    EXPECT_EQ(voice_->FindArticulation(1, 2, 100.0f, &lower, &upper, &frac, &frac2, nullptr), 1);
}

// best and second are PhU positions in the unit; a second of -1 stands for an expected null.
struct NoteCase {
    std::vector<std::pair<float, float>> phus; // (key, endPitch)
    float from, to;
    int best, second;
    float frac;
};

TEST_F(VoiceDBLookupsInDatabase, NoteToNoteScoresMiddleAndInterval)
{
    // Going from 0 to 200 has middle 100 and interval 200. In the second case the PhUs end at
    // 212.5 and 237.5: the first is off by 6.25 in the middle and 12.5 in the interval, the other
    // by 18.75 and 37.5, so the first wins. An exact match leaves no second PhU, and of two exact
    // matches the earlier one is taken.
    const NoteCase cases[] = {
        {{{0.0f, 200.0f}, {0.0f, 400.0f}}, 0.0f, 200.0f, 0, -1, 0.0f},   // scores 0 and 180
        {{{0.0f, 212.5f}, {0.0f, 237.5f}}, 0.0f, 200.0f, 0, 1, 0.0625f}, // scores 10 and 30
        {{{0.0f, 200.0f}, {0.0f, 200.0f}}, 0.0f, 200.0f, 0, -1, 0.0f},   // two exact matches
    };
    int id = 0;
    for (const NoteCase& c : cases) {
        // Each case has its own id, so its PhUs stay in a unit of their own while the "legato"
        // category is shared.
        auto* unit = AddUnit<CNoteToNoteUnit>(CVoiceDB::kNoteToNote, "legato", id);
        for (auto [key, end] : c.phus) {
            auto phu = std::make_unique<CNoteToNotePhU>();
            phu->key = key;
            phu->endPitch = end;
            unit->AddChild(phu.release());
        }
        CPhU* best = nullptr;
        CPhU* second = nullptr;
        float frac = -1.0f, frac2 = -1.0f;
        EXPECT_EQ(voice_->FindNoteToNote("legato", id, c.from, c.to, &best, &second, &frac, &frac2), 0);
        EXPECT_EQ(best, unit->GetPhU(c.best));
        EXPECT_EQ(second, c.second < 0 ? nullptr : unit->GetPhU(c.second));
        EXPECT_FLOAT_EQ(frac, c.frac);
        EXPECT_EQ(frac, frac2);
        ++id;
    }
    CPhU* best = reinterpret_cast<CPhU*>(1);
    CPhU* second = nullptr;
    float frac = 0.0f, frac2 = 0.0f;
    // An unknown category still returns 0 here, whereas FindStationary returns 1. A caller has to
    // test best for null to see that nothing was found.
    EXPECT_EQ(voice_->FindNoteToNote("missing", 0, 0.0f, 100.0f, &best, &second, &frac, &frac2), 0);
    EXPECT_EQ(best, nullptr);
}

TEST_F(VoiceDBLookupsInDatabase, StationaryAndVibratoLookupsNameTheirCategory)
{
    auto* unit = AddUnit<CStationaryUnit>(CVoiceDB::kStationary, "soft", 0);
    // The keys span 200, so 50 lies (50 + 100) / 200 = 0.75 of the way up from the lower PhU.
    for (float key : {-100.0f, 100.0f}) {
        auto phu = std::make_unique<CStationaryPhU>();
        phu->key = key;
        unit->AddChild(phu.release());
    }
    CPhU* lower = nullptr;
    CPhU* upper = nullptr;
    float frac = 0.0f, frac2 = 0.0f;
    EXPECT_EQ(voice_->FindStationary("soft", 0, 50.0f, &lower, &upper, &frac, &frac2), 0);
    EXPECT_EQ(lower, unit->GetPhU(0));
    EXPECT_FLOAT_EQ(frac, 0.75f);
    // A missing category and a missing unit id in an existing category give the same return of 1.
    EXPECT_EQ(voice_->FindStationary("loud", 0, 50.0f, &lower, &upper, &frac, &frac2), 1);
    EXPECT_EQ(voice_->FindStationary("soft", 1, 50.0f, &lower, &upper, &frac, &frac2), 1);

    auto* vibrato = AddUnit<CVibratoUnit>(CVoiceDB::kVibrato, "v", 2);
    for (float pitch : {300.0f, 100.0f}) {
        auto phu = std::make_unique<CVibratoPhU>();
        // The segments go in backwards, so the order found later must come from AddSegment and not
        // from this loop.
        for (int8_t part : {CVibratoSegment::kRelease, CVibratoSegment::kBody, CVibratoSegment::kAttack}) {
            auto segment = std::make_unique<CVibratoSegment>();
            segment->part = part;
            // The pitch differs by part: the bodies lie at 301 and 101. For a wanted 110 the
            // second PhU is 9 away and the first 191, so PhU 1 is expected.
            segment->pitch = pitch + part;
            phu->AddSegment(std::move(segment));
        }
        vibrato->AddChild(phu.release());
    }
    CVibratoPhU* phu = nullptr;
    int segment = -1;
    EXPECT_EQ(voice_->FindVibrato("v", 2, 110.0f, CVibratoSegment::kBody, &phu, &segment), 0);
    EXPECT_EQ(phu, vibrato->GetVibratoPhU(1));
    EXPECT_EQ(segment, 1); // sorted by part: attack, body, release
    std::string parts;
    EXPECT_EQ(phu->AppendSegmentParts(&parts), 0);
    EXPECT_EQ(parts, "attack body release ");
    // Each of the two PhUs has one release segment, and the count runs over the whole unit.
    EXPECT_EQ(vibrato->CountSegments(CVibratoSegment::kRelease), 2);
    // No segment has part 3, so the lookup fails although the category and the unit exist.
    EXPECT_EQ(voice_->FindVibrato("v", 2, 110.0f, 3, &phu, &segment), 1);
}
