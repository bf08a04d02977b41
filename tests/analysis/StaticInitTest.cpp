/*
 * Checks the start-up object's step order and the chunk registry that it fills. One test traces
 * the slot functions through construction and destruction; another looks up two tags from inside
 * the slots to see when they become registered. The remaining two write and read back a record of
 * each buildable class, and offer a second class for tags already taken. The registry is reached
 * through static calls, so a factory left in it can change the result of a later test.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "core/Chunk.h"
#include "core/ChunkFile.h"
#include "core/ChunkRegistry.h"
#include "core/FftPlanTable.h"
#include "smsmodel/StaticInit.h"
#include "support/TempDir.h"

namespace {

// Copies the tag's four bytes in memory order; the explicit length keeps a trailing space, as in
// "HMM ", and needs no terminator.
std::string TagText(int tag)
{
    return std::string(reinterpret_cast<const char*>(&tag), 4);
}

// A stand-in for a chunk class of a later library.
class LaterChunk : public CChunk {
public:
    // The object's own tag stays "HMM " whatever tag its factory is registered under.
    LaterChunk() : CChunk(ChunkTag("HMM ")) {}
    static std::unique_ptr<CChunk> CreateObject() { return std::make_unique<LaterChunk>(); }
};

// The classes this library and core register; the other tags wait for their libraries.
const int kBuiltTags[] = {ChunkTag("ARR "), ChunkTag("ENV "), ChunkTag("RESO"), ChunkTag("SMS2"),
                          ChunkTag("FRM "), ChunkTag("GEN "), ChunkTag("GTRK"), ChunkTag("RGN "),
                          ChunkTag("SND "), ChunkTag("CODB")};

bool IsBuilt(int tag)
{
    for (int built : kBuiltTags)
        if (built == tag)
            return true;
    return false;
}

} // namespace

TEST(StaticInit, BuildsEveryStepInOrderAndDestroysBackwards)
{
    // Must outlive init, whose destruction still appends to it through the captured references.
    std::vector<std::string> trace;
    CStaticInit::Slots slots;
    for (int step = 0; step < CStaticInit::kStepCount; ++step)
        slots.objects[step] = [&trace, step] {
            trace.push_back("build " + std::to_string(step));
            // The returned function is the step's undo, run when init is destroyed.
            return std::function<void()>([&trace, step] { trace.push_back("destroy " + std::to_string(step)); });
        };
    {
        CStaticInit init(slots);
        ASSERT_EQ(trace.size(), static_cast<size_t>(CStaticInit::kStepCount));
        // The spectral engine's table comes from the living object.
        EXPECT_EQ(CStaticInit::SpectralPlanTable().GetSize(10), 1024);
        EXPECT_NE(&CStaticInit::SpectralPlanTable(), &CStaticInit::ResidualPlanTable());
    }
    std::vector<std::string> expected;
    for (int step = 0; step < CStaticInit::kStepCount; ++step)
        expected.push_back("build " + std::to_string(step));
    // With three steps the whole trace would read build 0, 1, 2, destroy 2, 1, 0.
    for (int step = CStaticInit::kStepCount - 1; step >= 0; --step)
        expected.push_back("destroy " + std::to_string(step));
    EXPECT_EQ(trace, expected);
}

TEST(StaticInit, RegistersEachTagAtItsStep)
{
    // "HMM " ends the early registrations, "SND " is the last of all.
    CChunkRegistry::SetFactory(ChunkTag("HMM "), nullptr);
    // Both entries are emptied first; a factory already there would make Find succeed from step 0.
    CChunkRegistry::SetFactory(ChunkTag("SND "), nullptr);
    std::vector<std::pair<bool, bool>> seen; // (HMM, SND) registered when each step's slot runs
    CStaticInit::Slots slots;
    slots.chunkClasses.push_back({ChunkTag("HMM "), &LaterChunk::CreateObject});
    for (int step = 0; step < CStaticInit::kStepCount; ++step)
        slots.objects[step] = [&seen] {
            seen.emplace_back(CChunkRegistry::Find(ChunkTag("HMM ")) != nullptr,
                              CChunkRegistry::Find(ChunkTag("SND ")) != nullptr);
            return std::function<void()>();
        };
    CStaticInit init(slots);
    for (int step = 0; step < CStaticInit::kStepCount; ++step) {
        // The comparison includes the step itself, so a step registers its tags before its slot
        // runs.
        EXPECT_EQ(seen[step].first, step >= CStaticInit::kEarlyRegistrations) << step;
        EXPECT_EQ(seen[step].second, step >= CStaticInit::kSoundRegistration) << step;
    }
    // The 38 tags stay in table order and the ranges of the four registration steps cover them once.
    int covered = 0;
    for (int step = 0; step < CStaticInit::kStepCount; ++step) {
        const auto [first, last] = CStaticInit::RegistrationRange(static_cast<CStaticInit::Step>(step));
        // Ranges are half open. An empty one is compared with itself and passes; any other must
        // start where the last one ended, so after 0 to 5 the next starts at 5.
        EXPECT_EQ(first, last == first ? first : covered) << step;
        covered += last - first;
    }
    EXPECT_EQ(covered, CChunkRegistry::kTagCount);
    EXPECT_EQ(TagText(CChunkRegistry::GetTagAt(0)), "MS2D");
    EXPECT_EQ(TagText(CChunkRegistry::GetTagAt(29)), "HMM ");
    EXPECT_EQ(TagText(CChunkRegistry::GetTagAt(30)), "PHDC");
    EXPECT_EQ(TagText(CChunkRegistry::GetTagAt(37)), "SND ");
    auto later = CChunkRegistry::Create(ChunkTag("HMM "));
    ASSERT_TRUE(later);
    EXPECT_TRUE(dynamic_cast<LaterChunk*>(later.get()));
    // Taken out again because the reading test expects no object for a tag outside kBuiltTags.
    CChunkRegistry::SetFactory(ChunkTag("HMM "), nullptr);
}

TEST(StaticInit, ReadingCreatesEveryClassBuiltSoFarAndNothingElse)
{
    CStaticInit init;
    testsupport::TempDir dir;
    const std::string path = dir.file("all.bin");
    std::vector<std::string> written;
    {
        auto file = CChunkFile::OpenFile(path, "wb");
        ASSERT_TRUE(file);
        for (int i = 0; i < CChunkRegistry::kTagCount; ++i) {
            const int tag = CChunkRegistry::GetTagAt(i);
            auto object = CChunkRegistry::Create(tag);
            ASSERT_EQ(object != nullptr, IsBuilt(tag)) << TagText(tag);
            if (!object)
                continue;
            EXPECT_EQ(object->GetTag(), tag);
            ASSERT_EQ(object->Write(file.get()), 0) << TagText(tag);
            // The type names are kept in file order, which the reading loop below follows.
            written.push_back(typeid(*object).name());
        }
        // Two records no reader creates: the lazy-array placeholder and a tag outside the table.
        for (int tag : {ChunkTag("EMPT"), ChunkTag("QQQQ")}) {
            CChunk placeholder(tag);
            ASSERT_EQ(placeholder.Write(file.get()), 0);
        }
        ASSERT_EQ(file->Close(), 0);
    }
    auto file = CChunkFile::OpenFile(path, "rb");
    ASSERT_TRUE(file);
    for (const std::string& type : written) {
        // ReadChunk picks the class from the record's tag; the object's own Read then takes the
        // contents, leaving the file at the next record.
        auto object = CChunkRegistry::ReadChunk(file.get());
        ASSERT_TRUE(object);
        EXPECT_EQ(typeid(*object).name(), type);
        ASSERT_EQ(object->Read(file.get()), 0) << type;
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(CChunkRegistry::ReadChunk(file.get()));
        // With no object to read the contents, the record has to be skipped to reach the next.
        ASSERT_EQ(file->SkipChunk(), 0);
    }
    // Catches a tag in kBuiltTags that the registry's table lacks, which the writing loop would
    // never visit.
    EXPECT_EQ(written.size(), std::size(kBuiltTags));
}

TEST(StaticInit, TheFirstClassOfferedForATagWins)
{
    // A later library that offers a class for a tag of core or of the model keeps the earlier one.
    CStaticInit::Slots slots;
    slots.chunkClasses.push_back({ChunkTag("ENV "), &LaterChunk::CreateObject});
    slots.chunkClasses.push_back({ChunkTag("FRM "), &LaterChunk::CreateObject});
    CStaticInit init(slots);
    for (int tag : {ChunkTag("ENV "), ChunkTag("FRM ")}) {
        auto object = CChunkRegistry::Create(tag);
        ASSERT_TRUE(object) << TagText(tag);
        EXPECT_FALSE(dynamic_cast<LaterChunk*>(object.get())) << TagText(tag);
        // A LaterChunk would answer "HMM " here.
        EXPECT_EQ(object->GetTag(), tag);
    }
}
