// Unit and PhU bodies against an independent reader and writer (tests/support/singerdb_bodies.py, Python's
// struct module): what this code writes reads there field for field, bit for bit, and what the Python
// writer makes reads here the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "core/ChunkFile.h"
#include "core/ChunkRegistry.h"
#include "core/Envelope.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/NoteToNoteUnit.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VibratoUnit.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

// Carries unit records through files between the C++ classes and a Python script, in both
// directions. One test fills units, writes them and compares the fields the script prints. The
// other lets the script build files from JSON and reads them through the chunk registry.
// Floating-point fields travel as hex of their bytes, so a difference in one bit shows. Optional
// fields are governed by bit masks, and both tests check that a field without its bit is neither
// stored nor read.
template <typename T> std::string Hex(const T& value)
{
    unsigned char bytes[sizeof(T)];
    // The bytes are taken in memory order, so 1.5f gives 0000c03f on a little-endian machine.
    // Comparing bytes avoids any rounding through decimal text.
    std::memcpy(bytes, &value, sizeof(T));
    std::string out;
    // Two digits and the terminating zero.
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string Script()
{
    return (testsupport::sourceDir() / "tests" / "support" / "singerdb_bodies.py").string();
}

// Runs the script on the file and turns its output, one "name value" pair per line, into a map. A
// failed run is recorded, but the map is still returned, so the comparisons after it fail as well.
std::map<std::string, std::string> ReadWithPython(const std::string& path)
{
    const testsupport::PeerResult result = testsupport::runPeer({"python3", Script(), "read", path});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        // The split is at the first space only, so a value such as "0 1" stays whole. A name
        // without a value gets an empty string.
        fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return fields;
}

// An ASSERT leaves this helper only, not the test that called it. The chunk stays the caller's,
// which lets a stack object be written.
void WriteChunk(CChunk* chunk, const std::string& path)
{
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(chunk->Write(file.get()), 0);
    // Closing is checked too, because buffered data may reach the disk only then.
    ASSERT_EQ(file->Close(), 0);
}

// The registry creates an object of the class that fits the tag, and the object's own Read then
// fills it. The classes must be registered beforehand. Failure at any step gives null, which the
// callers' casts turn into a failed assertion.
std::unique_ptr<CChunk> ReadChunk(const std::string& path)
{
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    if (!file)
        return nullptr;
    std::unique_ptr<CChunk> chunk = CChunkRegistry::ReadChunk(file.get());
    if (!chunk || chunk->Read(file.get()) != 0)
        return nullptr;
    return chunk;
}

// Writes the envelope as a record of its own and returns that whole file as hex. The tests use it
// both as the expected content of a segment's curve and as input for the script. Each call
// overwrites curve.env in the given folder.
std::string EnvelopeRecordHex(CEnvelope* envelope, const testsupport::TempDir& dir)
{
    const std::string path = dir.file("curve.env");
    WriteChunk(envelope, path);
    std::string hex;
    for (unsigned char b : testsupport::readFileBytes(path)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::unique_ptr<CEnvelope> Curve()
{
    auto curve = std::make_unique<CEnvelope>();
    curve->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -100.0f, 100.0f,
                     0.0f, 2, /*uniformSpacing=*/0, /*floorGuard=*/0);
    // 12.5 is exact in binary, so the test that reads the curve back can compare without a
    // tolerance.
    curve->AddPoint(0.25, 12.5f);
    return curve;
}

} // namespace

class BodiesPeer : public testing::Test {
protected:
    // Registration comes before any test body, because ReadChunk depends on it to find the class
    // for a tag.
    void SetUp() override
    {
        REQUIRE_PEER("python3");
        RegisterSingerDBChunks();
    }
    CStaticInit init_;
    testsupport::TempDir dir_;
};

TEST_F(BodiesPeer, WhatThisCodeWritesReadsInPython)
{
    CStationaryUnit unit;
    unit.id = 3;
    unit.residualSource = 7;
    unit.eprSource = -2;
    for (int k = 0; k < 2; ++k) {
        auto phu = std::make_unique<CStationaryPhU>();
        // The durations, 0.1 and 0.1 + 1/3, have no exact binary form, so any detour through
        // shorter text or a float would change the bytes.
        phu->duration = 0.1 + k / 3.0;
        // Gives -1 and then 0, so the sign of the 16-bit field is tested as well.
        phu->selectedRegion = static_cast<int16_t>(k - 1);
        phu->key = -1234.567f + k;
        phu->gain = -17.3f;
        // Four different bytes, so a wrong byte order or width would come out as another number.
        phu->reserved = 0x01020304;
        phu->flags = 9 + k;
        phu->SetName(k ? "second" : "first");
        // The unit takes over the object; the comparisons below fetch it back through GetChildAt.
        unit.AddChild(phu.release());
    }
    WriteChunk(&unit, dir_.file("unit"));
    auto f = ReadWithPython(dir_.file("unit"));
    EXPECT_EQ(f["unit.tag"], "STAu");
    EXPECT_EQ(f["unit.container"], "0 0");
    EXPECT_EQ(f["unit.id"], "3");
    EXPECT_EQ(f["unit.residualSource"], "7");
    EXPECT_EQ(f["unit.eprSource"], "-2");
    EXPECT_EQ(f["unit.count"], "2");
    for (int k = 0; k < 2; ++k) {
        const auto* phu = dynamic_cast<CStationaryPhU*>(unit.GetChildAt(k));
        const std::string p = "phu" + std::to_string(k) + ".";
        EXPECT_EQ(f[p + "name"], k ? "second" : "first");
        EXPECT_EQ(f[p + "tag"], "STAp");
        EXPECT_EQ(f[p + "container"], "0 1");
        EXPECT_EQ(f[p + "duration"], Hex(phu->duration));
        EXPECT_EQ(f[p + "selectedRegion"], std::to_string(phu->selectedRegion));
        EXPECT_EQ(f[p + "key"], Hex(phu->key));
        EXPECT_EQ(f[p + "gain"], Hex(phu->gain));
        EXPECT_EQ(f[p + "reserved"], std::to_string(phu->reserved));
        EXPECT_EQ(f[p + "flags"], std::to_string(phu->flags));
    }

    CArticulationUnit articulation;
    articulation.id = 4;
    articulation.residualModel = 1;
    articulation.aliasFlag = 1;
    // 0x102 is 258 and needs more than one byte, so a field cut to eight bits would come back as
    // 2.
    articulation.aliasBegin = 0x102;
    articulation.aliasEnd = 5;
    WriteChunk(&articulation, dir_.file("articulation"));
    f = ReadWithPython(dir_.file("articulation"));
    EXPECT_EQ(f["unit.tag"], "ARTu");
    // The four numbers are joined without separators: 1, 1, 258 and 5 give 112585.
    EXPECT_EQ(f["unit.residualModel"] + f["unit.aliasFlag"] + f["unit.aliasBegin"] + f["unit.aliasEnd"], "112585");

    CNoteToNoteUnit notes;
    auto note = std::make_unique<CNoteToNotePhU>();
    note->key = 100.0f;
    note->endPitch = 350.5f;
    // The interval is the end pitch less the key, 350.5 - 100. All three are fields of their own,
    // and the test sets them by hand.
    note->interval = 250.5f;
    note->extra1 = -1;
    note->extra2 = 42;
    notes.AddChild(note.release());
    WriteChunk(&notes, dir_.file("notes"));
    f = ReadWithPython(dir_.file("notes"));
    EXPECT_EQ(f["phu0.interval"], Hex(250.5f));
    EXPECT_EQ(f["phu0.endPitch"], Hex(350.5f));
    EXPECT_EQ(f["phu0.extra1"] + "," + f["phu0.extra2"], "-1,42");

    CVibratoUnit vibrato;
    auto bare = std::make_unique<CVibratoPhU>();
    bare->flags = 0;
    bare->value2 = 3.0f; // not stored without its bit
    vibrato.AddChild(bare.release());
    // The flags are left as constructed, which is 15 in the file: all four value bits are on, so
    // all four values are stored.
    auto full = std::make_unique<CVibratoPhU>();
    full->value1 = 1.5f;
    full->value4 = -2.25f;
    auto curve = Curve();
    VibratoSegmentDesc desc;
    desc.part = CVibratoSegment::kBody;
    desc.region = 2;
    desc.startTime = 0.75;
    desc.duration = 1.125;
    desc.pitch = 120.5f;
    desc.startRate = 5.5f;
    desc.endRate = 6.25f;
    desc.deviation1 = 30.0f;
    desc.deviation2 = 35.0f;
    // The descriptor gets a plain pointer. The curve stays owned here, serves both segments and is
    // written once more at the end for the comparison.
    desc.curve = curve.get();
    desc.gain = -20.0f;
    desc.gainDepth1 = desc.gainDepth2 = 1.75f;
    full->AddSegment(std::make_unique<CVibratoSegment>(desc));
    auto masked = std::make_unique<CVibratoSegment>(desc);
    // 0x13 is 1 + 2 + 16, the bits for region, part and pitch. The other fields are set from the
    // same descriptor but must stay out of the file.
    masked->mask = 0x0013;
    masked->part = CVibratoSegment::kAttack;
    full->AddSegment(std::move(masked));
    vibrato.AddChild(full.release());
    WriteChunk(&vibrato, dir_.file("vibrato"));
    f = ReadWithPython(dir_.file("vibrato"));
    EXPECT_EQ(f["phu0.vibratoFlags"], "0");
    // The absence is tested with count, since looking a name up with brackets would add it with an
    // empty value.
    EXPECT_EQ(f.count("phu0.value2"), 0u);
    EXPECT_EQ(f["phu0.children"], "");
    EXPECT_EQ(f["phu1.vibratoFlags"], "15");
    EXPECT_EQ(f["phu1.value1"], Hex(1.5f));
    EXPECT_EQ(f["phu1.value4"], Hex(-2.25f));
    // Sorted by part: the attack (mask 0x0013) first.
    EXPECT_EQ(f["phu1.segment0.mask"], "19");
    EXPECT_EQ(f["phu1.segment0.name"], "default");
    EXPECT_EQ(f["phu1.segment0.region"] + "," + f["phu1.segment0.part"], "2,0");
    EXPECT_EQ(f["phu1.segment0.pitch"], Hex(120.5f));
    EXPECT_EQ(f.count("phu1.segment0.startTime"), 0u);
    // 0x3FFF has 14 bits set, one for each field a segment can store, the curve included.
    EXPECT_EQ(f["phu1.segment1.mask"], std::to_string(0x3FFF));
    EXPECT_EQ(f["phu1.segment1.startTime"], Hex(0.75));
    EXPECT_EQ(f["phu1.segment1.duration"], Hex(1.125));
    EXPECT_EQ(f["phu1.segment1.gainDepth2"], Hex(1.75f));
    EXPECT_EQ(f["phu1.segment1.spare"], "0");
    // The curve inside a segment is a complete envelope record, byte for byte what the envelope
    // writes when saved alone.
    EXPECT_EQ(f["phu1.segment1.curve"], EnvelopeRecordHex(curve.get(), dir_));
}

TEST_F(BodiesPeer, WhatPythonWritesReadsHere)
{
    auto curve = Curve();
    // The JSON names just the fields whose bits are set. The value flags of 10 are 2 + 8, so
    // value2 and value4 are present; segment mask 19 brings region, part and pitch, and 16383
    // brings all 14 fields.
    const std::string spec = R"({"tag": "VIBu", "id": 6, "phus": [
        {"name": "bare", "tag": "VIBp", "duration": 0.3, "selectedRegion": 2, "key": -700.25, "gain": -3.5,
         "reserved": 0, "vibratoFlags": 0, "segments": []},
        {"name": "full", "tag": "VIBp", "duration": 1.0, "selectedRegion": 1, "key": 10.0, "gain": 0.0,
         "reserved": 5, "vibratoFlags": 10, "value2": 4.5, "value4": -1.0, "segments": [
           {"mask": 19, "region": 1, "part": 0, "pitch": 99.5},
           {"mask": 16383, "region": 3, "part": 2, "startTime": 0.5, "duration": 0.25, "pitch": 101.0, "gain": -9.0,
            "spare": 7, "startRate": 5.0, "endRate": 6.0, "deviation1": 1.0, "deviation2": 2.0, "gainDepth1": 0.5,
            "gainDepth2": 0.75, "curve": ")" +
                             EnvelopeRecordHex(curve.get(), dir_) + R"("}]}]})";
    testsupport::writeFileBytes(dir_.file("spec.json"), spec);
    ASSERT_EQ(testsupport::runPeer({"python3", Script(), "write", dir_.file("vib"), dir_.file("spec.json")}).exitCode,
              0);
    std::unique_ptr<CChunk> read = ReadChunk(dir_.file("vib"));
    auto* unit = dynamic_cast<CVibratoUnit*>(read.get());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->id, 6);
    ASSERT_EQ(unit->GetChildCount(), 2);
    const CVibratoPhU* bare = unit->GetVibratoPhU(0);
    EXPECT_STREQ(bare->GetName(), "bare");
    // Exact comparison is right here: Python and C++ both turn 0.3 into the nearest double, and
    // the file keeps its bits.
    EXPECT_EQ(bare->duration, 0.3);
    EXPECT_EQ(bare->selectedRegion, 2);
    EXPECT_EQ(bare->key, -700.25f);
    EXPECT_EQ(bare->gain, -3.5f);
    EXPECT_EQ(bare->flags, 0);
    EXPECT_EQ(bare->GetSegmentCount(), 0);
    const CVibratoPhU* full = unit->GetVibratoPhU(1);
    EXPECT_EQ(full->reserved, 5);
    EXPECT_EQ(full->value2, 4.5f);
    EXPECT_EQ(full->value4, -1.0f);
    // The bit for value1 is off, so the member keeps its constructed 0.
    EXPECT_EQ(full->value1, 0.0f);
    ASSERT_EQ(full->GetSegmentCount(), 2);
    const CVibratoSegment* a = full->GetSegment(0);
    EXPECT_EQ(a->mask, 0x13);
    EXPECT_EQ(a->region, 1);
    EXPECT_EQ(a->pitch, 99.5f);
    // The mask leaves the start time out, and it stays 0 without shifting the fields read after
    // it.
    EXPECT_EQ(a->startTime, 0.0);
    const CVibratoSegment* b = full->GetSegment(1);
    EXPECT_EQ(b->part, 2);
    EXPECT_EQ(b->startTime, 0.5);
    EXPECT_EQ(b->spare, 7);
    EXPECT_EQ(b->gainDepth2, 0.75f);
    // 0.25 is where Curve put its point, so the nested record was read to the end and in the right
    // place.
    EXPECT_EQ(b->curve->GetValue(0.25), 12.5f);

    const std::string stationary = R"({"tag": "STAu", "id": 1, "residualSource": -1, "eprSource": 4, "phus": [
        {"name": "s", "tag": "STAp", "duration": 2.5, "selectedRegion": 1, "key": 300.0, "gain": -6.0,
         "reserved": 9, "flags": 3}]})";
    testsupport::writeFileBytes(dir_.file("spec2.json"), stationary);
    ASSERT_EQ(testsupport::runPeer({"python3", Script(), "write", dir_.file("sta"), dir_.file("spec2.json")}).exitCode,
              0);
    read = ReadChunk(dir_.file("sta"));
    auto* sta = dynamic_cast<CStationaryUnit*>(read.get());
    ASSERT_NE(sta, nullptr);
    EXPECT_EQ(sta->eprSource, 4);
    EXPECT_EQ(sta->residualSource, -1);
    const auto* phu = dynamic_cast<const CStationaryPhU*>(sta->GetChildAt(0));
    ASSERT_NE(phu, nullptr);
    EXPECT_EQ(phu->flags, 3);
    EXPECT_EQ(phu->duration, 2.5);

    // The earlier layout: no eprSource, read with the legacy flag.
    const std::string old = R"({"tag": "STAu", "id": 1, "residualSource": 6, "eprSource": 0, "phus": []})";
    testsupport::writeFileBytes(dir_.file("spec3.json"), old);
    ASSERT_EQ(testsupport::runPeer({"python3", Script(), "write", dir_.file("old"), dir_.file("spec3.json")}).exitCode,
              0);
    std::string bytes = testsupport::readFileBytes(dir_.file("old"));
    // Four bytes at offset 24 are cut from a record that the script wrote in the current layout,
    // which leaves the shorter one.
    bytes.erase(24, 4); // the eprSource field
    const int length = static_cast<int>(bytes.size());
    // The length at offset 4 counts the whole record, tag and length included. It has to shrink
    // with the data, or it would reach four bytes past the end.
    std::memcpy(bytes.data() + 4, &length, 4);
    testsupport::writeFileBytes(dir_.file("old"), bytes);
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(dir_.file("old"), "rb");
    // The flag belongs to the file object and must be set before Read, because the record itself
    // is not marked as the shorter layout.
    file->legacyLayout = 1;
    CStationaryUnit legacy;
    ASSERT_EQ(legacy.Read(file.get()), 0);
    EXPECT_EQ(legacy.residualSource, 6);
    // The script's eprSource was 0, so -1 is what Read leaves when the field isn't stored.
    EXPECT_EQ(legacy.eprSource, -1);
}
