/*
 * Exercises CPhoneticDictionary and CPhoneticGroups from three sides: units read from a text
 * description, lookups by name and index, and storage as PHDC and PHG records. Descriptions are
 * written to a temporary file and read back, while records are mostly assembled from byte strings,
 * so a change of layout shows as a byte difference. Order matters in the setup: a codebook has to
 * be set before the description is read for the units to get models, and groups are built on a
 * pointer to a dictionary that already exists. Group state totals in turn come from the models of
 * the units their members name.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChunkRegistry.h"
#include "core/CoreChunks.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/RecognitionChunks.h"
#include "recognition/SmallRecognitionModels.h"
#include "smsmodel/SmsModelChunks.h"
#include "support/ChunkBytes.h"
#include "support/TempDir.h"

using namespace testsupport;
using recognitiontest::SmallCodebook;

namespace {

class PhoneticDictionaryTest : public ::testing::Test {
protected:
    // Runs before every test in the same process, so the three registrations must bear being
    // repeated. The round trip test creates its dictionary from the registry by tag and depends on
    // them.
    void SetUp() override
    {
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        RegisterRecognitionChunks();
    }

    // Reads the text as a description file.
    int Describe(CPhoneticDictionary& dictionary, const std::string& text)
    {
        // Each call reuses the same file name, so a later text replaces the earlier one. That is
        // harmless because the dictionary has been read before the call returns.
        const std::string path = dir_.file("units.txt");
        testsupport::writeFileBytes(path, text);
        return dictionary.ReadDescription(path.c_str());
    }

    // Goes through GetUnit and not GetUnitName, since the latter gives null from index 128 on.
    static std::vector<std::string> Names(const CPhoneticDictionary& dictionary)
    {
        std::vector<std::string> names;
        for (int i = 0; i < dictionary.GetUnitCount(); ++i)
            names.emplace_back(dictionary.GetUnit(i)->GetName());
        return names;
    }

    // A dictionary with every part: models and histograms, codebook, groups.
    std::unique_ptr<CPhoneticDictionary> FullDictionary()
    {
        // The result is null when the description cannot be read, so a caller checks it before
        // use.
        return recognitiontest::FullDictionary(dir_.file("units.txt"));
    }

    // GoogleTest builds a new fixture for each test, so the files of one test are not seen by the
    // next.
    testsupport::TempDir dir_;
};

std::string NameBytes(const char* name)
{
    // A stored name takes 18 bytes padded with zeros. The names given here must stay within 17
    // characters to keep a terminating zero; one above 18 would be copied past the end of the
    // string.
    std::string bytes(18, '\0');
    std::memcpy(bytes.data(), name, std::strlen(name));
    return bytes;
}

TEST_F(PhoneticDictionaryTest, DescriptionTokens)
{
    // Each row gives a description, the unit names it must yield and their state counts. A number
    // in parentheses sets the count, so "i(5)" is unit i with 5 states, while "a", "b(0)" and
    // "c(x)" get 3. Names are cut to 17 characters: the 21 letters a to u end at q, and the 18
    // characters of "abcdefghijklmno(7)" lose their closing parenthesis and keep 3 states. Finding
    // fewer units than the header announces is no error.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> units;
        std::vector<int> states;
    } cases[] = {
        {"a lone slash is a unit", "nPhoneticUnits 3\na, i(5) /\n", {"a", "i", "/"}, {3, 5, 3}},
        {"bad state counts and a long token",
         "nPhoneticUnits=4\nb(0) c(x) abcdefghijklmnopqrstu d(12)\n",
         {"b", "c", "abcdefghijklmnopq", "d"},
         {3, 3, 3, 12}},
        {"the last line loses its last character", "nPhoneticUnits 2\nab\ncd", {"ab", "c"}, {3, 3}},
        {"comments, blank lines and a leading blank",
         "// units\n\r\n\nnPhoneticUnits 2\n/ more\n a\tb\n",
         {"a\tb"},
         {3}},
        {"further units and lines are ignored", "nPhoneticUnits 2\na b c\nd\n", {"a", "b"}, {3, 3}},
        {"a fractional count is truncated", "nPhoneticUnits 2.9\nx y z\n", {"x", "y"}, {3, 3}},
        {"a parenthesis too late in a token",
         "nPhoneticUnits 2\nab( abcdefghijklmno(7)\n",
         {"ab(", "abcdefghijklmno(7"},
         {3, 3}},
        {"a huge state count is bounded", "nPhoneticUnits 1\nq(99999999999)\n", {"q"}, {100}},
        {"no significant line", "// nothing\n\n", {}, {}},
        {"a negative count", "nPhoneticUnits -3\na b\n", {}, {}},
    };
    for (const auto& c : cases) {
        CPhoneticDictionary dictionary;
        // Without a codebook the units get no models, and the state counts below would be read
        // through null pointers.
        dictionary.SetCodebook(SmallCodebook());
        ASSERT_EQ(Describe(dictionary, c.text), 0) << c.name;
        EXPECT_EQ(Names(dictionary), c.units) << c.name;
        for (size_t i = 0; i < c.states.size() && i < c.units.size(); ++i)
            EXPECT_EQ(dictionary.GetUnit(static_cast<int>(i))->model->GetStateCount(), c.states[i]) << c.name;
    }
}

TEST_F(PhoneticDictionaryTest, DescriptionSectionsAndModels)
{
    CPhoneticDictionary plain;
    // The header announces five units and four are found, which still returns 0. A section line
    // applies to the units on the lines after it until the next section line, and the word "extra"
    // behind the keyword does not become a unit.
    ASSERT_EQ(Describe(plain, "nPhoneticUnits 5\nx\n##UNVOICED_SECTION\ny z\n##VOICED_SECTION extra\nw\n"), 0);
    EXPECT_EQ(Names(plain), (std::vector<std::string>{"x", "y", "z", "w"}));
    // x comes before any section line and counts as voiced, y and z follow the unvoiced one, and w
    // follows the return to voiced.
    const int unvoiced[] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plain.IsUnitUnvoiced(static_cast<unsigned char>(i)), unvoiced[i]) << i;
        EXPECT_EQ(plain.GetUnit(i)->model, nullptr);
        EXPECT_EQ(plain.GetUnit(i)->samples, 0);
    }
    EXPECT_EQ(plain.GetFlags() & CPhoneticDictionary::kModelsStored, 0);

    CPhoneticDictionary modelled;
    modelled.SetCodebook(SmallCodebook());
    ASSERT_EQ(Describe(modelled, "nPhoneticUnits 2\na(4) b\n"), 0);
    EXPECT_EQ(modelled.GetFlags(), CPhoneticDictionary::kHasCodebook | CPhoneticDictionary::kModelsStored);
    const CHmm* model = modelled.GetUnit(0)->model.get();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetStateCount(), 4);
    ASSERT_EQ(model->GetStreamCount(), 5);
    // The sizes are the codeword counts of SmallCodebook: 4 for Energy, 3 for Mel and 2 for
    // Voiceness. The two streams it does not allocate have size 0 but still count towards the
    // five.
    const int sizes[] = {4, 0, 3, 0, 2};
    for (int m = 0; m < 5; ++m)
        EXPECT_EQ(model->GetStreamSize(m), sizes[m]);
}

TEST_F(PhoneticDictionaryTest, BadHeaderOrFileLeavesTheSpecifiedState)
{
    CPhoneticDictionary dictionary;
    ASSERT_EQ(Describe(dictionary, "nPhoneticUnits 1\nkeep\n"), 0);
    // A file that cannot be opened is reported before the dictionary is touched, so the unit
    // "keep" survives these three calls.
    EXPECT_EQ(dictionary.ReadDescription(dir_.file("missing.txt").c_str()), CPhoneticDictionary::kCannotOpen);
    EXPECT_EQ(dictionary.ReadDescription(nullptr), CPhoneticDictionary::kCannotOpen);
    EXPECT_EQ(dictionary.ReadDescription(dir_.path().c_str()), CPhoneticDictionary::kCannotOpen); // a folder
    EXPECT_EQ(Names(dictionary), std::vector<std::string>{"keep"});
    // Here the file opens but its first significant line is no valid header. The old units are
    // gone by then, so a caller cannot fall back on them after kBadHeader.
    EXPECT_EQ(Describe(dictionary, "units 3\na b c\n"), CPhoneticDictionary::kBadHeader);
    EXPECT_EQ(dictionary.GetUnitCount(), 0);
    EXPECT_EQ(Describe(dictionary, "nPhoneticUnits\na\n"), CPhoneticDictionary::kBadHeader);
    // An empty file is not a bad header: it returns 0 and leaves no units.
    EXPECT_EQ(Describe(dictionary, ""), 0);
    EXPECT_EQ(dictionary.GetUnitCount(), 0);
}

TEST_F(PhoneticDictionaryTest, LinesLongerThanTheLineBufferAreReadInPieces)
{
    CPhoneticDictionary dictionary;
    // The second piece yields two tokens, the rest of the x run cut to 17 characters and "y". With
    // the first piece that makes the three units of the header, so "z" is left out.
    ASSERT_EQ(Describe(dictionary, "nPhoneticUnits 3\n" + std::string(5000, 'x') + " y\nz\n"), 0);
    // 3,999 characters make one piece, the other 1,001 and " y" the next.
    EXPECT_EQ(Names(dictionary), (std::vector<std::string>{std::string(17, 'x'), std::string(17, 'x'), "y"}));
}

TEST_F(PhoneticDictionaryTest, LookupsStopAtIndex127)
{
    CPhoneticDictionary dictionary;
    // 255 is the answer for "no such unit", also when the dictionary is empty.
    EXPECT_EQ(dictionary.FindUnit("a"), 255);
    // 200 units reach well past index 127, so both sides of the limit can be checked.
    for (int i = 0; i < 200; ++i) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName("u" + std::to_string(i));
        // Odd units are unvoiced. That makes 129 a telling index below: its unit is stored as
        // unvoiced, yet IsUnitUnvoiced gives 0 because the index is past the limit.
        unit->unvoiced = static_cast<unsigned char>(i % 2);
        dictionary.AddUnit(std::move(unit));
    }
    EXPECT_EQ(dictionary.FindUnit("u0"), 0);
    EXPECT_EQ(dictionary.FindUnit("u127"), 127);
    EXPECT_EQ(dictionary.FindUnit("u128"), 255);
    // Names are compared with regard to case.
    EXPECT_EQ(dictionary.FindUnit("U1"), 255);
    EXPECT_EQ(dictionary.FindUnit(nullptr), 255);
    EXPECT_STREQ(dictionary.GetUnitName(5), "u5");
    EXPECT_EQ(dictionary.GetUnitName(128), nullptr);
    EXPECT_EQ(dictionary.GetUnitName(255), nullptr);
    EXPECT_EQ(dictionary.GetUnitName(-1), nullptr);
    EXPECT_EQ(dictionary.IsUnitNamed(5, "u5"), 1);
    EXPECT_EQ(dictionary.IsUnitNamed(5, "u6"), 0);
    // The name does match the stored unit; the index alone makes the answer 0.
    EXPECT_EQ(dictionary.IsUnitNamed(150, "u150"), 0);
    EXPECT_EQ(dictionary.IsUnitNamed(5, nullptr), 0);
    EXPECT_EQ(dictionary.IsUnitUnvoiced(127), 1);
    EXPECT_EQ(dictionary.IsUnitUnvoiced(129), 0);
    EXPECT_EQ(dictionary.IsValidUnitIndex(127), 1);
    EXPECT_EQ(dictionary.IsValidUnitIndex(-1), 0);
    EXPECT_EQ(dictionary.GetGroups(), nullptr);
    // Units beyond 127 are still stored and reached by the group lookups.
    CPhoneticGroups groups(&dictionary);
    EXPECT_EQ(groups.FindUnitIndex("u150"), 150);
}

TEST_F(PhoneticDictionaryTest, BodyWithoutModelsHoldsTheHeaderAndUnitRecords)
{
    CPhoneticDictionary dictionary;
    auto a = std::make_unique<PhoneticUnit>();
    a->SetName("a");
    a->samples = 12;
    a->durationHistogram = std::make_unique<CEnvelope>();
    auto s = std::make_unique<PhoneticUnit>();
    s->SetName("SILENCE");
    s->unvoiced = 1;
    s->energyHistogram = std::make_unique<CEnvelope>();
    dictionary.AddUnit(std::move(a));
    dictionary.AddUnit(std::move(s));
    // The body is the flags, the unit count and then 31 bytes a unit: 18 of name, 4 of samples, 4
    // for each of the two histogram marks and 1 for unvoiced. With flags 0 no nested records
    // follow, although the marks are still written.
    const std::string body = Int32(0) + Int32(2) + NameBytes("a") + Int32(12) + Int32(1) + Int32(0) + Byte(0) +
                             NameBytes("SILENCE") + Int32(0) + Int32(0) + Int32(1) + Byte(1);
    EXPECT_EQ(WriteRecord(dictionary), Record("PHDC", body));

    CPhoneticDictionary read;
    ASSERT_EQ(ReadRecord(Record("PHDC", body), read), 0);
    ASSERT_EQ(read.GetUnitCount(), 2);
    EXPECT_EQ(read.GetUnit(0)->model, nullptr);
    // The mark alone makes the reader create the histogram object, even though no record with its
    // contents follows.
    EXPECT_NE(read.GetUnit(0)->durationHistogram, nullptr);
    EXPECT_EQ(read.GetUnit(0)->energyHistogram, nullptr);
    EXPECT_NE(read.GetUnit(1)->energyHistogram, nullptr);
    EXPECT_EQ(read.GetUnit(0)->samples, 12);
    EXPECT_EQ(read.IsUnitUnvoiced(1), 1);

    // The 18th name byte is forced to zero.
    CPhoneticDictionary full;
    // All 18 bytes are filled, so the field has no terminating zero of its own.
    const std::string name(18, 'n');
    ASSERT_EQ(ReadRecord(Record("PHDC", Int32(0) + Int32(1) + name + Int32(0) + Int32(0) + Int32(0) + Byte(0)), full),
              0);
    EXPECT_EQ(std::string(full.GetUnitName(0)), std::string(17, 'n'));
}

TEST_F(PhoneticDictionaryTest, PhdFileRoundTripsWithNestedModelsHistogramsCodebookAndGroups)
{
    std::unique_ptr<CPhoneticDictionary> dictionary = FullDictionary();
    ASSERT_NE(dictionary, nullptr);
    // 7 is the sum of 1 for the codebook, 2 for the models and 4 for the groups.
    EXPECT_EQ(dictionary->GetFlags(), 7);
    // Group 0 has the members "a" and "o". Unit a brings 2 states; "o" is not a unit and adds
    // none.
    EXPECT_EQ(dictionary->GetGroups()->GetGroup(0).stateTotal, 2);
    const std::string path = dir_.file("singer.phd");
    ASSERT_EQ(SaveChunkRecordFile(*dictionary, path), 0);
    const std::string bytes = testsupport::readFileBytes(path);
    // Tag, flags, count, three records, then the nested records in order.
    ASSERT_EQ(bytes.substr(0, 4), "PHDC");
    // 8 bytes of tag and length, 8 of flags and count and three unit records of 31 bytes put the
    // first nested record at offset 109.
    const size_t nested = 8 + 8 + 3 * 31;
    EXPECT_EQ(bytes.substr(nested, 4), "HMM ");
    std::vector<std::string> tags;
    for (size_t at = nested; at + 8 <= bytes.size();) {
        tags.push_back(bytes.substr(at, 4));
        int length = 0;
        std::memcpy(&length, bytes.data() + at + 4, 4);
        // The stored length covers the whole record including its tag and length, so adding it to
        // the start lands on the next tag.
        at += static_cast<size_t>(length);
    }
    // Each unit's model is followed directly by its histograms: a has both, SILENCE has a model
    // alone, s has both again. The codebook and the groups close the body.
    EXPECT_EQ(tags, (std::vector<std::string>{"HMM ", "ENV ", "HMM ", "HMM ", "ENV ", "CODB", "PHG "}));

    std::unique_ptr<CChunk> chunk = CChunkRegistry::Create(ChunkTag("PHDC"));
    auto* read = dynamic_cast<CPhoneticDictionary*>(chunk.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(LoadChunkRecordFile(*read, path), 0);
    EXPECT_EQ(read->GetFlags(), 7);
    ASSERT_EQ(read->GetUnitCount(), 3);
    EXPECT_EQ(read->GetUnit(0)->samples, 40);
    EXPECT_EQ(read->GetUnit(0)->model->Transition(0, 1), 0.25);
    EXPECT_EQ(read->GetUnit(0)->model->Outputs(2, 1)[1], 0.5);
    EXPECT_EQ(read->GetUnit(0)->durationHistogram->GetValue(6.0), 3.0f);
    EXPECT_EQ(read->GetUnit(1)->model->GetStateCount(), 1);
    EXPECT_EQ(read->IsUnitUnvoiced(2), 1);
    EXPECT_EQ(read->GetCodebook()->GetStream(CCodebook::Energy).GetCodeword(2)[0], 7.0); // sorted on writing
    ASSERT_EQ(read->GetGroups()->GetGroupCount(), 3);
    // "o" names no unit, so its index is stored as -1, but it stays a member.
    EXPECT_EQ(read->GetGroups()->GetGroup(0).memberIndices, (std::vector<int>{0, -1}));
    EXPECT_EQ(read->GetGroups()->GetGroup(0).stateTotal, 2);
    EXPECT_EQ(read->GetGroups()->GetGroup(2).stateTotal, 1);
    EXPECT_FALSE(read->GetGroups()->GetGroup(1).name.has_value());
    // Writing what was read gives the same bytes again, which also covers fields not compared
    // above.
    EXPECT_EQ(WriteRecord(*read), bytes);
}

TEST_F(PhoneticDictionaryTest, BodyWithoutGroupsKeepsTheGroupsAttachedAndDropsTheCodebook)
{
    CPhoneticDictionary dictionary;
    dictionary.SetCodebook(SmallCodebook());
    auto groups = std::make_unique<CPhoneticGroups>(&dictionary);
    groups->AddGroup("Kept");
    dictionary.SetGroups(std::move(groups));
    // Flags 0 announce neither a codebook nor groups, yet the two are treated differently. Whoever
    // reads into a dictionary already in use must expect its old groups to remain beside the new
    // units.
    ASSERT_EQ(ReadRecord(Record("PHDC", Int32(0) + Int32(0)), dictionary), 0);
    EXPECT_EQ(dictionary.GetCodebook(), nullptr);
    ASSERT_NE(dictionary.GetGroups(), nullptr);
    EXPECT_EQ(dictionary.GetGroups()->FindGroup("Kept"), 0);
}

TEST_F(PhoneticDictionaryTest, GroupMembersKeepTheirStoredIndex)
{
    CPhoneticDictionary dictionary;
    dictionary.SetCodebook(SmallCodebook());
    ASSERT_EQ(Describe(dictionary, "nPhoneticUnits 2\na(4) e(2)\n"), 0);
    // Two groups, each with name length, name and member count, then an index, a name length and a
    // name per member. The third member has index 5 and length 0, and the second group has neither
    // name nor members.
    const std::string body = Int32(2) + Int32(6) + "Vowels" + Int32(3) + Int32(7) + Int32(1) + "a" + Int32(-1) +
                             Int32(1) + "e" + Int32(5) + Int32(0) + Int32(0) + Int32(0);
    CPhoneticGroups groups(&dictionary);
    ASSERT_EQ(ReadRecord(Record("PHG ", body), groups), 0);
    ASSERT_EQ(groups.GetGroupCount(), 2);
    const PhoneticGroup& vowels = groups.GetGroup(0);
    EXPECT_EQ(vowels.memberIndices, (std::vector<int>{7, -1, 5}));
    EXPECT_EQ(vowels.stateTotal, 6); // found by name: a (4 states) and e (2)
    // A length of 0 reads back as no name at all, not as an empty one.
    EXPECT_FALSE(vowels.memberNames[2].has_value());
    EXPECT_EQ(groups.GetGroup(1).GetMemberCount(), 0);
    EXPECT_FALSE(groups.GetGroup(1).name.has_value());
    EXPECT_EQ(WriteRecord(groups), Record("PHG ", body));

    // The index lookups compare stored numbers and do not consult the dictionary: 7 is found
    // although there are just two units, and 0, the real index of "a", is not.
    EXPECT_EQ(groups.GroupHasUnit(7, 0), 1);
    EXPECT_EQ(groups.GroupHasUnit(0, 0), 0);
    EXPECT_EQ(groups.GroupHasUnitName("e", 0), 1);
    // There are two groups, so index 2 is out of range and answers 0.
    EXPECT_EQ(groups.GroupHasUnitName("e", 2), 0);
    EXPECT_EQ(groups.IsUnitInGroup(-1, "Vowels"), 1);
    EXPECT_EQ(groups.IsNameInGroup("a", "Vowels"), 1);
    EXPECT_EQ(groups.IsNameInGroup("a", "Nasals"), 0);
    EXPECT_EQ(groups.IsNameInGroup("a", nullptr), 0);
    EXPECT_EQ(groups.IsUnitInGroup(7, nullptr), 0);
    // Group 5 does not exist, so the member is dropped and group 0 keeps its three.
    groups.AddMember(5, "a");
    EXPECT_EQ(groups.GetGroup(0).GetMemberCount(), 3);
}

TEST_F(PhoneticDictionaryTest, SyllablePartsOfTheSyllablesGroup)
{
    CPhoneticDictionary dictionary;
    // The indices expected below follow this order: n 0, a 1, aM 2, 4 3, M 4, na 5, 4M 6, ma 7, j
    // 8.
    ASSERT_EQ(Describe(dictionary, "nPhoneticUnits 9\nn a aM 4 M na 4M ma j\n"), 0);
    EXPECT_EQ(dictionary.GetSyllablePart("na", 0), -1); // no groups yet
    auto groups = std::make_unique<CPhoneticGroups>(&dictionary);
    groups->AddGroup("Vowels");
    groups->AddMember(0, "a");
    groups->AddGroup("Syllables");
    for (const char* syllable : {"wa", "4M", "na", "ja"})
        groups->AddMember(1, syllable);
    dictionary.SetGroups(std::move(groups));

    // "na" splits into n and a, and the second argument picks the part: 0 the first, 1 the second.
    // Part 2 does not exist and gives -1.
    EXPECT_EQ(dictionary.GetSyllablePart("na", 0), 0);
    EXPECT_EQ(dictionary.GetSyllablePart("na", 1), 1);
    EXPECT_EQ(dictionary.GetSyllablePart("4M", 0), 3);
    EXPECT_EQ(dictionary.GetSyllablePart("4M", 1), 2); // "aM", not "M"
    EXPECT_EQ(dictionary.GetSyllablePart("na", 2), -1);
    EXPECT_EQ(dictionary.GetSyllablePart("ma", 0), -1); // a unit, but no member of the group
    // Two syllable units make room for two entries: "wa" and "ja" are members but no units, and the
    // table fills in the offered order (na, ..., 4M, ...) before reaching them.
    ASSERT_EQ(dictionary.GetSyllables().size(), 2u);
    EXPECT_EQ(dictionary.GetSyllablePart("ja", 0), -1);
    EXPECT_EQ(dictionary.BuildSyllableTable(), 1);
    EXPECT_EQ(dictionary.AddSyllable("ja", "j", "a"), 1);

    CPhoneticDictionary withoutVowel;
    ASSERT_EQ(Describe(withoutVowel, "nPhoneticUnits 3\n4 M 4M\n"), 0);
    auto syllables = std::make_unique<CPhoneticGroups>(&withoutVowel);
    syllables->AddGroup("Syllables");
    syllables->AddMember(0, "4M");
    withoutVowel.SetGroups(std::move(syllables));
    // With no unit "aM" the second part is missing, and the plain "M" does not stand in for it.
    // The first part is still found.
    EXPECT_EQ(withoutVowel.GetSyllablePart("4M", 1), -1);
    EXPECT_EQ(withoutVowel.GetSyllablePart("4M", 0), 0);
}

TEST_F(PhoneticDictionaryTest, CountsAndNestedRecordsThatDoNotFitFailTheRead)
{
    const std::string unit = NameBytes("a") + Int32(0) + Int32(0) + Int32(0) + Byte(0);
    // One state and five empty streams make a small model whose record is valid, for the row that
    // must fail later, at the histogram.
    const int sizes[] = {0, 0, 0, 0, 0};
    CHmm model(1, 5, sizes);
    const std::string hmm = WriteRecord(model);
    // The first number of each body is the flags: 1 announces a codebook, 2 models, 4 groups, and
    // 6 models with groups. Each row then breaks the promise made by the flags, a count or a
    // histogram mark.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"unit count beyond the record", Int32(0) + Int32(0x7FFFFFF)},
        {"negative unit count", Int32(0) + Int32(-1)},
        {"unit record cut short", Int32(0) + Int32(1) + unit.substr(0, 20)},
        {"model missing", Int32(2) + Int32(1) + unit},
        {"another record in the model's place", Int32(2) + Int32(1) + unit + Record("ENV ", "")},
        {"histogram missing", Int32(2) + Int32(1) + NameBytes("a") + Int32(0) + Int32(1) + Int32(0) + Byte(0) + hmm},
        {"codebook missing", Int32(1) + Int32(1) + unit},
        {"groups cut short", Int32(4) + Int32(1) + unit + Record("PHG ", Int32(3) + Int32(0))},
        {"member count beyond the groups",
         Int32(4) + Int32(1) + unit + Record("PHG ", Int32(1) + Int32(0) + Int32(1 << 28))},
        // The groups summed the two models' state counts past the int range.
        {"models with negative state counts",
         Int32(6) + Int32(2) + unit + unit + Record("HMM ", Int32(-0x7FFFFFFD) + Int32(0)) +
             Record("HMM ", Int32(-0x7FFFFFFD) + Int32(0)) +
             Record("PHG ",
                    Int32(1) + Int32(1) + "V" + Int32(2) + Int32(0) + Int32(1) + "a" + Int32(0) + Int32(1) + "a")},
    };
    for (const auto& c : cases) {
        CPhoneticDictionary dictionary;
        // The dictionary starts with one unit, so a count of 0 afterwards shows that a failed read
        // empties it and neither keeps the old unit nor a half-read one.
        ASSERT_EQ(Describe(dictionary, "nPhoneticUnits 1\nkept\n"), 0);
        EXPECT_EQ(ReadRecord(Record("PHDC", c.body), dictionary), kChunkBadRecord) << c.name;
        EXPECT_EQ(dictionary.GetUnitCount(), 0) << c.name;
        EXPECT_EQ(dictionary.GetCodebook(), nullptr) << c.name;
    }
}

TEST_F(PhoneticDictionaryTest, UnitWithoutAModelKeepsItsPlaceInTheBody)
{
    CPhoneticDictionary dictionary;
    dictionary.SetCodebook(SmallCodebook());
    ASSERT_EQ(Describe(dictionary, "nPhoneticUnits 2\na b\n"), 0);
    // The models are made while the codebook is present. Taking one model and then the codebook
    // away leaves the models flag set with a gap at unit 0.
    dictionary.GetUnit(0)->model.reset();
    dictionary.SetCodebook(nullptr);
    EXPECT_EQ(dictionary.GetFlags(), CPhoneticDictionary::kModelsStored);
    CPhoneticDictionary read;
    ASSERT_EQ(ReadRecord(WriteRecord(dictionary), read), 0);
    // The models are matched to units by their order, so the gap has to be filled with a record.
    // It reads back as a model of no states, not as null, and b keeps its own 3.
    EXPECT_EQ(read.GetUnit(0)->model->GetStateCount(), 0);
    EXPECT_EQ(read.GetUnit(1)->model->GetStateCount(), 3);
}

// Files the fuzzer found, each refused as a whole.
TEST_F(PhoneticDictionaryTest, FuzzReproducersFailTheLoad)
{
    for (const char* name : {"dictionary-negative-state-counts.phd"}) {
        CPhoneticDictionary dictionary;
        const auto path = testsupport::sourceDir() / "tests/recognition/fixtures/fuzz" / name;
        // Checked first, so that a fixture absent from the folder is reported as such and not as a
        // wrong return code.
        ASSERT_TRUE(std::filesystem::exists(path)) << name;
        EXPECT_EQ(LoadChunkRecordFile(dictionary, path.string()), kRecordFileBadRecord) << name;
        EXPECT_EQ(dictionary.GetUnitCount(), 0) << name;
    }
}

} // namespace
