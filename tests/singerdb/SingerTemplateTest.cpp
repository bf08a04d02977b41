// The singer template: its function lists, its stored forms against an independent Python reader, damaged
// files, and the frames it builds through a real phoneme model.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/ChunkFile.h"
#include "core/ChunkRegistry.h"
#include "core/CoreChunks.h"
#include "core/Envelope.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsRegion.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/TemplateTrack.h"
#include "support/UnitDictionary.h"

namespace {

using testsupport::MakeTemplateTrack;

// Builds small articulation, phoneme, vibrato and note functions out of two-point envelopes, then
// checks how a singer template stores them, writes them, reads them back and applies them to
// frames. The builders give fields distinct values, so a swapped or lost field shows up as a
// mismatch. Storage tests write through a chunk file, hand the path to a Python peer or damage the
// bytes, and read the result into a fresh template. Frame tests attach a phoneme model and its
// dictionary first, because frame building returns an error code without them.
std::unique_ptr<CEnvelope> Line(float y0, float y1)
{
    auto e = std::make_unique<CEnvelope>();
    e->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -100.0f, 100.0f,
                 0.0f, 2, /*uniformSpacing=*/0, /*floorGuard=*/0);
    e->AddPoint(0.0, y0);
    e->AddPoint(1.0, y1);
    return e;
}

// The gain, slope and pitch envelopes are held by value inside the functions, so the line is built
// separately and copied over the existing object. The temporary is freed afterwards and the target
// keeps its own data.
void SetLine(CEnvelope& e, float y0, float y1)
{
    Line(y0, y1)->CopyTo(&e);
}

void FillRow(TemplateRowFunctions& row, int n, int m, float seed)
{
    for (int j = 0; j < n; ++j) {
        row.frequency.push_back(Line(0.0f, 0.01f * (j + 1)));
        row.amplitude.push_back(Line(seed, -seed * j));
    }
    SetLine(row.gain, seed, 0.0f);
    SetLine(row.slopeDepth, 0.5f, seed);
    SetLine(row.slope, -0.001f, 0.0f);
    for (int j = 0; j < m; ++j) {
        row.excitationFrequency.push_back(Line(0.02f, 0.0f));
        row.excitationAmplitude.push_back(Line(seed, 1.0f));
    }
}

// Row 0 has two resonances and one excitation pair while row 1 has none, so both a filled and an
// empty row go through storage. The seed tells apart functions that share this shape.
std::unique_ptr<ArticulationFunction> MakeArticulation(int begin, int end, float seed)
{
    auto f = std::make_unique<ArticulationFunction>();
    f->beginPhoneme = static_cast<uint8_t>(begin);
    f->endPhoneme = static_cast<uint8_t>(end);
    FillRow(f->rows[0], 2, 1, seed);
    FillRow(f->rows[1], 0, 0, seed + 1);
    SetLine(f->pitch, 0.0f, 0.05f);
    // This has no exact binary form, so a stored value narrowed to float on the way would come
    // back with different bits.
    f->duration = 0.123456789;
    f->ends[0] = {-20, -18, 3, 4, -0.001f, -0.002f};
    f->ends[1] = {-40, -38, 0, 1, 0, 0.5f};
    f->firstPitch = 220.5f;
    f->lastPitch = 330.25f;
    return f;
}

// The two rows have different sizes, 3 and 0 against 1 and 1, so a reader that mixed up the rows
// or the two counts would lose its place in the data.
std::unique_ptr<PhonemeFunction> MakePhonemeFunction(int phoneme)
{
    auto f = std::make_unique<PhonemeFunction>();
    f->phoneme = static_cast<uint8_t>(phoneme);
    FillRow(f->rows[0], 3, 0, 2.0f);
    FillRow(f->rows[1], 1, 1, 4.0f);
    SetLine(f->pitch, 1.0f, 1.02f);
    f->period = 0.2;
    f->means[0] = {-20, 5, -0.0004f};
    f->means[1] = {-50, 0, 0};
    f->meanPitch = 196.0f;
    return f;
}

// Row 0 gain rises to 6 and row 1 gain to 12, so the rows can be told apart after the function is
// applied. The pitch line is constant at 1.1, which makes the expected pitch independent of the
// phase.
std::unique_ptr<VibratoFunction> MakeVibrato(uint8_t kind, double period)
{
    auto f = std::make_unique<VibratoFunction>();
    f->kind = kind;
    for (int row = 0; row < 2; ++row) {
        SetLine(f->gain[row], 0.0f, 6.0f * (row + 1));
        SetLine(f->slopeDepth[row], 0.0f, 1.0f);
        SetLine(f->slope[row], 0.0f, 0.0f);
    }
    SetLine(f->pitch, 1.1f, 1.1f);
    f->period = period;
    return f;
}

// Every number in values and words is different, so an exchanged position changes the output. The
// negative last word also shows whether the sign survives.
std::unique_ptr<NoteFunction> MakeNote(uint8_t kind)
{
    auto f = std::make_unique<NoteFunction>();
    f->kind = kind;
    for (auto& row : f->rows)
        for (CEnvelope& e : row)
            SetLine(e, 1.0f, 2.0f);
    SetLine(f->fourth, -1.0f, 1.0f);
    f->duration = 0.75;
    f->values = {{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}};
    f->words = {13, -14};
    return f;
}

// What a raw-list or chunk writer put in a file.
template <typename Write> std::string WriteFile(const testsupport::TempDir& dir, const char* name, Write write)
{
    // Returns the path rather than the bytes, because the callers pass it both to the Python
    // process and to the byte comparison. The file is closed before returning so that those
    // readers see the complete content.
    const std::string path = dir.file(name);
    auto file = CChunkFile::OpenFile(path, "wb");
    EXPECT_TRUE(file);
    EXPECT_EQ(write(file.get()), 0);
    file->Close();
    return path;
}

// Returns the reader's own status, or -1 when the file cannot be opened, so a caller that expects
// 0 also catches a missing file.
template <typename Read> int ReadFile(const std::string& path, Read read)
{
    auto file = CChunkFile::OpenFile(path, "rb");
    if (!file)
        return -1;
    return read(file.get());
}

std::string Script()
{
    return (testsupport::sourceDir() / "tests" / "support" / "singer_template_body.py").string();
}

// Registers the chunk types before each test and gives it a temporary folder of its own. A derived
// fixture that overrides SetUp has to call this one first, as TemplateFramesTest does.
class SingerTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        RegisterSingerDBChunks();
    }
    testsupport::TempDir dir_;
};

// Follows one template through additions, replacement, lookup, removal and deletion. The steps
// build on each other: later counts and indices depend on the earlier calls, so reordering them
// changes the expected values.
TEST_F(SingerTemplateTest, FunctionListsReplaceByPairOrPhonemeAndLeaveNullSlotsOnDelete)
{
    CSingerTemplate t;
    // A null function is refused with a code particular to its list, and nothing is added: the
    // later articulation count of 2 includes no null entry.
    EXPECT_EQ(t.SetArticulationFunction(nullptr, 0), 3);
    EXPECT_EQ(t.SetPhonemeFunction(nullptr, 0), 6);
    EXPECT_EQ(t.AddNoteFunction(nullptr, 0), 10);
    EXPECT_EQ(t.AddVibratoFunction(nullptr, 0), 11);
    // With copy = 0 the template takes over the released pointer, so the caller must not free it.
    EXPECT_EQ(t.SetArticulationFunction(MakeArticulation(9, 5, 1.0f).release(), 0), 0);
    EXPECT_EQ(t.SetArticulationFunction(MakeArticulation(1, 2, 1.0f).release(), 0), 0);
    // The pair 5-9 matches the stored 9-5 because order does not count. It therefore takes over
    // slot 0 instead of adding a third entry. With copy = 1 the unique_ptr still owns its object,
    // and the stored pointer must differ or the function would be freed twice.
    auto replacement = MakeArticulation(5, 9, 7.0f);
    EXPECT_EQ(t.SetArticulationFunction(replacement.get(), /*copy=*/1), 0);
    ASSERT_EQ(t.GetArticulationFunctionCount(), 2);
    EXPECT_EQ(t.GetArticulationFunction(0)->beginPhoneme, 5);
    EXPECT_NE(t.GetArticulationFunction(0), replacement.get());
    EXPECT_EQ(t.FindArticulationFunction(9, 5), 0);
    EXPECT_EQ(t.FindArticulationFunction(2, 1), 1);
    EXPECT_EQ(t.FindArticulationFunction(2, 3), -1);

    float minF, maxF, minA, maxA;
    // The expected range follows from seed 7: the frequency lines peak at 0.01 and 0.02, and the
    // amplitude lines run 7 to 0 and 7 to -7. Seeing 7 rather than 1 also proves that the
    // replacement's data is in use.
    EXPECT_EQ(t.GetArticulationFunctionRange(0, 9, 5, 1, &minF, &maxF, &minA, &maxA), 0);
    EXPECT_FLOAT_EQ(maxF, 0.02f);
    EXPECT_FLOAT_EQ(minA, -7.0f);
    EXPECT_FLOAT_EQ(maxA, 7.0f);
    // The call still succeeds here, and the output is overwritten with 0 instead of keeping the
    // 0.02 left by the previous call.
    EXPECT_EQ(t.GetArticulationFunctionRange(0, 9, 5, 2, &minF, &maxF, &minA, &maxA), 0);
    EXPECT_EQ(maxF, 0.0f);
    EXPECT_EQ(t.GetArticulationFunctionRange(0, 0x80, 5, 0, &minF, &maxF, &minA, &maxA), 2);

    t.SetPhonemeFunction(MakePhonemeFunction(4).release(), 0);
    t.SetPhonemeFunction(MakePhonemeFunction(4).release(), 0);
    EXPECT_EQ(t.GetPhonemeFunctionCount(), 1);
    EXPECT_EQ(t.RemovePhonemeFunction(3), 5);
    // Removal also ignores the order of the pair and takes the entry out of the list, so a second
    // removal finds nothing and returns 2.
    EXPECT_EQ(t.RemoveArticulationFunction(2, 1), 0);
    EXPECT_EQ(t.RemoveArticulationFunction(2, 1), 2);
    // Deleting by index frees the function but keeps its slot, so the count stays at 1 and the
    // other indices would not shift. Index 7 is out of range and is ignored. Code that walks the
    // list must therefore expect null entries, as the lookup below does.
    t.DeleteArticulationFunction(0);
    t.DeleteArticulationFunction(7);
    EXPECT_EQ(t.GetArticulationFunctionCount(), 1);
    EXPECT_EQ(t.GetArticulationFunction(0), nullptr);
    EXPECT_EQ(t.FindArticulationFunction(9, 5), -1);
}

TEST_F(SingerTemplateTest, AnEmptyBodyIsTwoZeroCounts)
{
    CSingerTemplate t;
    const std::string path = WriteFile(dir_, "empty.tem", [&](CChunkFile* f) { return t.Write(f); });
    const std::string bytes = testsupport::readFileBytes(path);
    // The stored length of 16 covers the 8-byte header as well as the two 4-byte counts. The
    // explicit size of 8 is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(bytes, std::string("TEM \x10\0\0\0", 8) + std::string(8, '\0'));
}

TEST_F(SingerTemplateTest, AFullBodyRoundTripsBitExactAgainstAPythonReader)
{
    REQUIRE_PEER("python3");
    CSingerTemplate t;
    t.SetArticulationFunction(MakeArticulation(1, 2, 1.5f).release(), 0);
    t.SetArticulationFunction(MakeArticulation(3, 1, -2.5f).release(), 0);
    t.SetPhonemeFunction(MakePhonemeFunction(7).release(), 0);
    t.AddNoteFunction(MakeNote(1).release(), 0); // not part of the chunk
    const std::string path = WriteFile(dir_, "full.tem", [&](CChunkFile* f) { return t.Write(f); });

    const testsupport::PeerResult read = testsupport::runPeer({"python3", Script(), "read", "tem", path});
    ASSERT_EQ(read.exitCode, 0) << read.out;
    // Floating-point fields are compared as the hex of their little-endian bytes, so rounding in a
    // printed decimal cannot hide a difference. For example, 196.0f is 0x43440000 and appears as
    // 00004443.
    for (const char* line :
         {"articulation.count 2\n", "articulation0.begin 1\n", "articulation1.begin 3\n", "articulation0.row0.n 2\n",
          "articulation0.row0.m 1\n", "articulation0.row1.n 0\n", "articulation0.duration 5f633937dd9abf3f\n",
          "phoneme.count 1\n", "phoneme0.phoneme 7\n", "phoneme0.row1.m 1\n", "phoneme0.meanPitch 00004443\n"})
        EXPECT_NE(read.out.find(line), std::string::npos) << line;

    // The peer parses the file and writes it anew. Equal bytes mean that it understood every
    // field, including those not listed above.
    const std::string again = dir_.file("python.tem");
    ASSERT_EQ(testsupport::runPeer({"python3", Script(), "rewrite", "tem", path, again}).exitCode, 0);
    EXPECT_EQ(testsupport::readFileBytes(again), testsupport::readFileBytes(path));

    // Read back here: the same functions, and the same bytes when written again; a row of n = 0 has no arrays.
    CSingerTemplate back;
    // Put in before the read so that a count of 0 afterwards shows the list was cleared, not
    // merely that it had been empty all along.
    back.AddVibratoFunction(MakeVibrato(2, 0.2).release(), 0);
    ASSERT_EQ(ReadFile(again, [&](CChunkFile* f) { return back.Read(f); }), 0);
    EXPECT_EQ(back.GetVibratoFunctionCount(), 0); // a "TEM " read replaces all four lists
    ASSERT_EQ(back.GetArticulationFunctionCount(), 2);
    EXPECT_EQ(back.GetArticulationFunction(1)->endPhoneme, 1);
    // Checking the capacity is stricter than checking the size: it shows that no storage was ever
    // allocated for the empty row.
    EXPECT_EQ(back.GetArticulationFunction(0)->rows[1].frequency.capacity(), 0u);
    EXPECT_EQ(back.GetArticulationFunction(0)->ends[1].lastSlope, 0.5f);
    const std::string third = WriteFile(dir_, "back.tem", [&](CChunkFile* f) { return back.Write(f); });
    EXPECT_EQ(testsupport::readFileBytes(third), testsupport::readFileBytes(path));
}

TEST_F(SingerTemplateTest, RawNoteAndVibratoListsRoundTripAgainstAPythonReader)
{
    REQUIRE_PEER("python3");
    CSingerTemplate t;
    t.AddNoteFunction(MakeNote(1).release(), 0);
    t.AddNoteFunction(MakeNote(3).release(), 0);
    t.AddVibratoFunction(MakeVibrato(1, 0.3).release(), 0);
    t.AddVibratoFunction(MakeVibrato(2, 0.2).release(), 0);
    // Wraps the member functions so that both kinds of list run through the same steps. The
    // template comes first in each signature because it is the object the member is called on.
    struct Kind {
        const char* name;
        std::function<int(CSingerTemplate&, CChunkFile*)> write, read;
        std::function<int(CSingerTemplate&)> count;
        const char* line;
    } kinds[] = {{"notes", &CSingerTemplate::WriteNoteFunctions, &CSingerTemplate::ReadNoteFunctions,
                  &CSingerTemplate::GetNoteFunctionCount, "note1.word1 -14\n"},
                 {"vibratos", &CSingerTemplate::WriteVibratoFunctions, &CSingerTemplate::ReadVibratoFunctions,
                  &CSingerTemplate::GetVibratoFunctionCount, "vibrato0.period 333333333333d33f\n"}};
    // For each list the path is C++ to Python and back to C++, and each of the three files must
    // hold the same bytes. The count of 2 is checked separately, after the read from the peer's
    // file.
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = WriteFile(dir_, kind.name, [&](CChunkFile* f) { return kind.write(t, f); });
        const testsupport::PeerResult read = testsupport::runPeer({"python3", Script(), "read", kind.name, path});
        ASSERT_EQ(read.exitCode, 0) << read.out;
        EXPECT_NE(read.out.find(kind.line), std::string::npos) << read.out;
        const std::string again = path + ".py";
        ASSERT_EQ(testsupport::runPeer({"python3", Script(), "rewrite", kind.name, path, again}).exitCode, 0);
        EXPECT_EQ(testsupport::readFileBytes(again), testsupport::readFileBytes(path));
        CSingerTemplate back;
        ASSERT_EQ(ReadFile(again, [&](CChunkFile* f) { return kind.read(back, f); }), 0);
        EXPECT_EQ(kind.count(back), 2);
        const std::string third = WriteFile(dir_, "third", [&](CChunkFile* f) { return kind.write(back, f); });
        EXPECT_EQ(testsupport::readFileBytes(third), testsupport::readFileBytes(path));
    }
}

// Every damaged form (cut anywhere, counts beyond the bytes or the limits, a record that is no "ENV ")
// is refused and leaves the template's functions as they were.
TEST_F(SingerTemplateTest, DamagedBodiesAndListsAreRefusedAndChangeNothing)
{
    CSingerTemplate source;
    source.SetArticulationFunction(MakeArticulation(1, 2, 1.5f).release(), 0);
    source.SetPhonemeFunction(MakePhonemeFunction(7).release(), 0);
    source.AddVibratoFunction(MakeVibrato(2, 0.2).release(), 0);
    const std::string body =
        testsupport::readFileBytes(WriteFile(dir_, "good.tem", [&](CChunkFile* f) { return source.Write(f); }));
    const std::string vibratos = testsupport::readFileBytes(
        WriteFile(dir_, "good.vib", [&](CChunkFile* f) { return source.WriteVibratoFunctions(f); }));

    // The target starts with the pair 4-5 and a vibrato of kind 1, while the source holds the pair
    // 1-2 and kind 2. A read that failed only after storing part of its data would therefore be
    // noticed. The template is new for each case, so one failure cannot affect the next.
    auto expectUnchanged = [&](const std::string& bytes, bool chunk) {
        const std::string path = dir_.file("bad");
        testsupport::writeFileBytes(path, bytes);
        CSingerTemplate t;
        t.SetArticulationFunction(MakeArticulation(4, 5, 1.0f).release(), 0);
        t.AddVibratoFunction(MakeVibrato(1, 0.1).release(), 0);
        const int result = ReadFile(path, [&](CChunkFile* f) { return chunk ? t.Read(f) : t.ReadVibratoFunctions(f); });
        EXPECT_NE(result, 0);
        EXPECT_EQ(t.GetArticulationFunctionCount(), 1);
        EXPECT_EQ(t.FindArticulationFunction(4, 5), 0);
        EXPECT_EQ(t.GetVibratoFunctionCount(), 1);
        EXPECT_EQ(t.GetVibratoFunction(0)->kind, 1);
    };
    // Starts just past the 8-byte header and stays below the full size, so each case has lost some
    // data. The step of 7 makes the cuts fall at varying offsets within the fields.
    for (size_t cut = 9; cut < body.size(); cut += 7) {
        SCOPED_TRACE(cut);
        std::string bytes = body.substr(0, cut);
        const int length = static_cast<int>(cut);
        // The header length counts the header itself, so it equals the cut. Without this patch a
        // mere length mismatch could cause the refusal, and the checks inside the body would go
        // untested.
        std::memcpy(&bytes[4], &length, 4); // a consistent header over the cut body
        expectUnchanged(bytes, true);
    }
    // The raw list has no header to adjust. The first cut, at one byte, falls inside the count
    // itself.
    for (size_t cut = 1; cut < vibratos.size(); cut += 5) {
        SCOPED_TRACE(cut);
        expectUnchanged(vibratos.substr(0, cut), false);
    }
    std::string huge = body;
    const int count = 0x7FFFFFFF;
    // The articulation count follows the tag and the length, hence offset 8. In the raw list
    // below, the count is at offset 0.
    std::memcpy(&huge[8], &count, 4);
    expectUnchanged(huge, true);
    std::string hugeList = vibratos;
    std::memcpy(&hugeList[0], &count, 4);
    expectUnchanged(hugeList, false);
    std::string notEnvelope = body;
    const size_t env = notEnvelope.find("ENV ");
    ASSERT_NE(env, std::string::npos);
    notEnvelope[env] = 'X';
    expectUnchanged(notEnvelope, true);
}

// Adds a phoneme model with two steady voiced regions, "a" as unit 1 and "e" as unit 2, both at
// pitch 100. The resonances move from 700 and 800 Hz to 900 and 1600 Hz, so one moves little and
// the other doubles.
class TemplateFramesTest : public SingerTemplateTest {
protected:
    void SetUp() override
    {
        SingerTemplateTest::SetUp();
        testsupport::AddUnits(dictionary_, {{"x"}, {"a"}, {"e"}});
        testsupport::TemplateRegionSpec a{1, CSmsRegion::kVoicedSteadyState, {100.0f}, 700.0f, 800.0f};
        testsupport::TemplateRegionSpec e{2, CSmsRegion::kVoicedSteadyState, {100.0f}, 900.0f, 1600.0f};
        auto* model = new CPhonemeModel(MakeTemplateTrack({a, e}).release(), 1);
        model->SetDictionary(&dictionary_, 0);
        // The template now owns the model, but the model only borrows the dictionary.
        template_.SetPhonemeModel(model, /*owned=*/1);
    }
    double ResonanceDb(const CSmsFrame& f, int j) const { return f.GetEpRRow(0).resonances[j]->GetAmplitudeDb(); }

    // Declared before the template, so it is destroyed after it and the borrowed pointer stays
    // valid while the model is torn down.
    CPhoneticDictionary dictionary_;
    CSingerTemplate template_;
};

TEST_F(TemplateFramesTest, AnArticulationWithoutFunctionDipsTheSecondResonanceWhenItMovesFar)
{
    CSmsFrame out;
    // Both ends hold the second resonance at -16 dB (800 and 1600 Hz).
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(template_.GetArticulationFrame(&out, t, 1, 0, 0, 100, 2, 0, 0, 100, 1, 1, 0, 1, 0), 0);
        // The dip is a triangle 20 dB deep with its tip at the middle: -16 dB at t = 0, -26 at
        // 0.25, -36 at 0.5 and -16 again at 1.
        EXPECT_NEAR(ResonanceDb(out, 1), -16.0 - 20.0 * (1.0 - 2.0 * std::fabs(0.5 - t)), 1e-9);
        EXPECT_NEAR(ResonanceDb(out, 0), -10.0, 1e-9); // 700 -> 900 Hz: no dip
        EXPECT_NEAR(out.GetEpRRow(0).resonances[1]->GetFrequency(), 800.0 + 800.0 * t, 1e-9);
        EXPECT_FLOAT_EQ(out.GetPitch(), 100.0f);
    }

    CSingerTemplate noModel;
    EXPECT_EQ(noModel.GetArticulationFrame(&out, 0.5f, 1, 0, 0, 100, 2, 0, 0, 100, 1, 1, 0, 1, 0), 7);
    EXPECT_EQ(template_.GetArticulationFrame(nullptr, 0.5f, 1, 0, 0, 100, 2, 0, 0, 100, 1, 1, 0, 1, 0), 8);
    // Comes last because it takes the dictionary away from the fixture's model, after which frames
    // can no longer be built.
    template_.GetPhonemeModel()->SetDictionary(nullptr, 0);
    EXPECT_EQ(template_.GetArticulationFrame(&out, 0.5f, 1, 0, 0, 100, 2, 0, 0, 100, 1, 1, 0, 1, 0), 13);
}

TEST_F(TemplateFramesTest, AnArticulationFunctionStoredTheOtherWayRoundRunsBackwards)
{
    // The function goes from "e" (2) to "a" (1); its first resonance rises 0 -> 10 dB over the way.
    auto f = MakeArticulation(2, 1, 0.0f);
    SetLine(*f->rows[0].amplitude[0], 0.0f, 10.0f);
    // Flat zero lines for frequency and pitch leave just the interpolation between the two
    // phonemes. That still runs forwards at 0.25: 700 + 0.25 * 200 = 750 Hz, and pitch 100 + 0.25
    // * 100 = 125.
    SetLine(*f->rows[0].frequency[0], 0.0f, 0.0f);
    SetLine(f->rows[0].gain, 0.0f, 4.0f);
    SetLine(f->pitch, 0.0f, 0.0f);
    template_.SetArticulationFunction(f.release(), 0);
    CSmsFrame out;
    template_.GetArticulationFrame(&out, 0.25f, 1, 0, 0, 100, 2, 0, 0, 200, 1, 1, 0, 1, 0);
    EXPECT_NEAR(ResonanceDb(out, 0), -10.0 + 7.5, 1e-6); // the function at 1 - 0.25
    EXPECT_NEAR(out.GetEpRRow(0).resonances[0]->GetFrequency(), 750.0, 1e-3);
    // The gain line is also read at 0.75, giving 4 * 0.75 = 3 on top of the template's -20.
    EXPECT_NEAR(out.GetEpRRow(0).excitationGain, -20.0 + 3.0, 1e-5);
    EXPECT_NEAR(out.GetPitch(), 125.0f, 1e-3);
    template_.GetArticulationFrame(&out, 0.25f, 1, 0, 0, 100, 2, 0, 0, 200, /*useGainFunction=*/0, 1, 0, 1, 0);
    EXPECT_NEAR(out.GetEpRRow(0).excitationGain, -20.0, 1e-5);
}

TEST_F(TemplateFramesTest, AVibratoWithOnlyALoopStartsAfterTimeZero)
{
    CSmsFrame frame;
    // The frame is changed in place by the calls below, so the gains are saved first. The calls
    // before the last successful one must leave it untouched, or the final sums would start from a
    // wrong base.
    template_.GetPhonemeFrame(&frame, 0.0, 1, 0, 0, 200.0f, 0, 0, 1, 1);
    const float gain = frame.GetEpRRow(0).excitationGain;
    const float gain1 = frame.GetEpRRow(1).excitationGain;
    EXPECT_EQ(template_.ApplyVibratoFunction(&frame, 0.3, 1.0, 0.5), 0); // no function: nothing
    EXPECT_EQ(frame.GetEpRRow(0).excitationGain, gain);
    template_.AddVibratoFunction(MakeVibrato(VibratoFunction::kLoop, 0.5).release(), 0);
    template_.ApplyVibratoFunction(&frame, 0.0, 1.0, 0.5);
    EXPECT_EQ(frame.GetEpRRow(0).excitationGain, gain);
    EXPECT_EQ(frame.GetPitch(), 200.0f);
    template_.ApplyVibratoFunction(&frame, 0.3, 2.0, 0.5); // phase frac(0.6 / 0.5) = 0.2
    // Depth 0.5 halves the effect: row 0 gains 0.6 and row 1 gains 1.2. The pitch factor 1.1 is
    // likewise halved to 1.05, giving 210.
    EXPECT_NEAR(frame.GetEpRRow(0).excitationGain, gain + 0.5 * 6.0 * 0.2, 1e-5);
    EXPECT_NEAR(frame.GetEpRRow(1).excitationGain, gain1 + 0.5 * 12.0 * 0.2, 1e-3);
    EXPECT_NEAR(frame.GetPitch(), 200.0 * 1.05, 1e-3);
    EXPECT_EQ(template_.ApplyVibratoFunction(nullptr, 0.3, 2.0, 0.5), 8);
}

TEST_F(TemplateFramesTest, APhonemeFunctionModulatesOnlyResonancesFromTheSeventhOn)
{
    // Eight resonances in the template of "a"; the function has ten (more than the frame).
    CSmsRegion* region = template_.GetPhonemeModel()->GetTemplates()->GetRegion(0);
    // Edits the stored template frame itself, so the frames requested later start from these eight
    // resonances at 500 to 4000 Hz.
    CSmsFrame* source = region->GetFrame(0);
    source->AllocateResonances(0, 8, 1);
    for (int j = 0; j < 8; ++j)
        source->GetEpRRow(0).resonances[j]->Set(500.0 * (j + 1), -10.0, 100.0);
    auto f = std::make_unique<PhonemeFunction>();
    f->phoneme = 1;
    // Creates the ten envelopes that the loop below overwrites through their pointers, so it has
    // to run first.
    FillRow(f->rows[0], 10, 0, 0.0f);
    for (int j = 0; j < 10; ++j) {
        SetLine(*f->rows[0].frequency[j], 1.0f, 1.5f);
        SetLine(*f->rows[0].amplitude[j], 0.0f, 6.0f);
    }
    f->period = 0.4;
    template_.SetPhonemeFunction(f.release(), 0);

    CSmsFrame out;
    ASSERT_EQ(template_.GetPhonemeFrame(&out, 0.2, 1, 0, 0, 100.0f, 0, 0, 1, 1), 0); // phase 1
    ASSERT_EQ(out.GetEpRRow(0).resonanceCount, 8);
    for (int j = 0; j < 8; ++j) {
        SCOPED_TRACE(j);
        // Index 6 is the seventh resonance: 3500 Hz becomes 5250 and -10 dB becomes -4. Index 5
        // stays at 3000 Hz and -10 dB.
        EXPECT_DOUBLE_EQ(out.GetEpRRow(0).resonances[j]->GetFrequency(), 500.0 * (j + 1) * (j >= 6 ? 1.5 : 1.0));
        EXPECT_DOUBLE_EQ(ResonanceDb(out, j), j >= 6 ? -4.0 : -10.0);
    }
    // In the second period the phase rests at 0.
    template_.GetPhonemeFrame(&out, 0.6, 1, 0, 0, 100.0f, 0, 0, 1, 1);
    // Time 0.6 is as far into its period as 0.2 was, yet the eighth resonance is back at 4000 Hz
    // instead of 6000.
    EXPECT_DOUBLE_EQ(out.GetEpRRow(0).resonances[7]->GetFrequency(), 4000.0);
    CSingerTemplate noModel;
    EXPECT_EQ(noModel.GetPhonemeFrame(&out, 0.2, 1, 0, 0, 100.0f, 0, 0, 1, 1), 7);
}

} // namespace
