/*
 * Puts SMS files through save and load and compares what comes back, both as bytes of the header
 * block and as frames, and also covers damaged input and saves that fail. Tracks built in memory
 * go into generics, CSmsFile::Save writes them into a temporary folder, and Load brings them back
 * in full or as stubs that fetch their frames from an open file. SetUp registers the chunk types
 * before the body of a test runs. The handle a stub load hands out is closed by the test, after
 * the last read through the stubs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/ChunkFile.h"
#include "core/ChunkRegistry.h"
#include "core/CoreChunks.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/ChunkBytes.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

using namespace testsupport;
using testsupport::MakeSmallTrack;
using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

class SmsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CChunkRegistry::ReadChunk, used in ReadDamaged, makes an object from a record's tag, so
        // the chunk types have to be registered before a test body runs.
        RegisterCoreChunks();
        RegisterSmsModelChunks();
    }

    // A small track of two regions saved at `path`, then loaded in full and lazily (*open receives
    // the file the stubs read from).
    void SaveAndLoadBoth(const std::string& path, CSmsFile* full, CSmsFile* lazy, std::FILE** open);

    // The framework builds a new fixture object for each test, so file names such as good.sms or
    // bad.sms can be used in several tests without meeting each other.
    TempDir dir;
};

int IntAt(const std::string& bytes, size_t offset)
{
    // The four bytes are taken in the machine's own byte order. The caller has to see to it that
    // offset + 4 lies within the string.
    int v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

double DoubleAt(const std::string& bytes, size_t offset)
{
    // Copied rather than read through a cast pointer because the doubles of the header block start
    // at offsets such as 20 and 36, which are not multiples of 8.
    double v = 0;
    std::memcpy(&v, bytes.data() + offset, 8);
    return v;
}

// A generic of the given layout holding the tracks.
std::unique_ptr<CSmsGeneric> Generic(int layout, std::vector<std::unique_ptr<CSmsTrack>> tracks)
{
    // The layout code is passed in and not derived from the number of tracks, so the caller must
    // make them agree: 1 for one track, 2 for two. Save answers kBadLayout when they differ.
    auto generic = std::make_unique<CSmsGeneric>();
    generic->SetLayoutCode(layout);
    for (auto& track : tracks)
        generic->AppendTrack(std::move(track));
    return generic;
}

std::vector<std::unique_ptr<CSmsTrack>> Tracks(std::unique_ptr<CSmsTrack> a, std::unique_ptr<CSmsTrack> b = nullptr)
{
    // Filled by push_back because a braced list would copy its elements, and unique_ptr can only
    // be moved. A null b is left out, so a one-track generic does not get an empty second entry.
    std::vector<std::unique_ptr<CSmsTrack>> tracks;
    tracks.push_back(std::move(a));
    if (b)
        tracks.push_back(std::move(b));
    return tracks;
}

// Every frame of both tracks, compared by time, pitch, partials and residual.
void SmsFileTest::SaveAndLoadBoth(const std::string& path, CSmsFile* full, CSmsFile* lazy, std::FILE** open)
{
    // A failed ASSERT leaves only this helper and not the test that called it. Callers therefore
    // check HasFatalFailure before they touch the loaded objects or the handle.
    CSmsFile file;
    file.AppendGeneric(Generic(1, Tracks(MakeSmallTrack({0.2, 0.1}, 0.01, 6, 4))));
    ASSERT_EQ(file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    // Both objects read the same file, so a difference found between them later comes from the way
    // of loading. With 0 the frames are read at once and no handle is needed; with 1 the file
    // stays open for the stubs and the caller has to close it.
    ASSERT_EQ(full->Load(path.c_str(), 0, nullptr), 0);
    ASSERT_EQ(lazy->Load(path.c_str(), 1, open), 0);
    ASSERT_NE(*open, nullptr);
}

// Walks both tracks region by region, and either of them may hold stubs. Of the partials it
// compares the magnitudes and of the residual the size. The counts are checked with ASSERT because
// the loops run by the counts of a and index b with them.
void ExpectSameFrames(const CSmsTrack& a, const CSmsTrack& b)
{
    ASSERT_EQ(a.GetRegionCount(), b.GetRegionCount());
    for (int i = 0; i < a.GetRegionCount(); ++i) {
        const CSmsRegion* ra = a.GetRegion(i);
        const CSmsRegion* rb = b.GetRegion(i);
        ASSERT_EQ(ra->GetFrameCount(), rb->GetFrameCount()) << i;
        for (int j = 0; j < ra->GetFrameCount(); ++j) {
            CSmsFrame loadedA, loadedB;
            // A region with a frame file holds stubs, which know their time but carry no partials,
            // so the record is first read into a local frame. The comma expression does the
            // loading and then yields that frame's address. The locals last for one pass of the
            // loop, and so do fa and fb.
            const CSmsFrame* fa = ra->GetFrameFile() ? (ra->LoadStub(ra->GetFrame(j), &loadedA), &loadedA)
                                                      : ra->GetFrame(j);
            const CSmsFrame* fb = rb->GetFrameFile() ? (rb->LoadStub(rb->GetFrame(j), &loadedB), &loadedB)
                                                      : rb->GetFrame(j);
            EXPECT_NEAR(fa->GetTime(), fb->GetTime(), 1e-12);
            // Reading a record turns the pitch into cents and GetPitch gives Hz again, so a loaded
            // pitch can differ from the original by rounding. Magnitudes make no such trip here
            // and are compared exactly.
            EXPECT_NEAR(fa->GetPitch(), fb->GetPitch(), 1e-3);
            ASSERT_EQ(fa->GetSineCount(), fb->GetSineCount());
            for (int k = 0; k < fa->GetSineCount(); ++k)
                EXPECT_EQ(fa->GetMagnitudes()[k], fb->GetMagnitudes()[k]);
            ASSERT_EQ(fa->GetResidualSize(), fb->GetResidualSize());
        }
    }
}

TEST_F(SmsFileTest, GenericAndTrackListsInsertAndRemoveByIndex)
{
    CSmsFile file;
    // Index -1 appends and 0 inserts in front, so the order becomes front, first, second.
    CSmsGeneric* first = file.AddNewGeneric(-1);
    CSmsGeneric* second = file.AddNewGeneric(-1);
    CSmsGeneric* front = file.AddNewGeneric(0);
    EXPECT_EQ(file.GetGeneric(0), front);
    EXPECT_EQ(file.GetGeneric(1), first);
    EXPECT_EQ(file.GetLastGeneric(), second);
    // Three generics are held, so 4 leaves a gap behind the end for an insert and 3 is one past
    // the last for a removal. Replacing does not take -1 as the last element, unlike adding and
    // looking up.
    EXPECT_EQ(file.InsertGeneric(4, std::make_unique<CSmsGeneric>()), CSmsFile::kBadIndex);
    EXPECT_EQ(file.RemoveGeneric(3), CSmsFile::kBadIndex);
    EXPECT_EQ(file.ReplaceGeneric(-1, std::make_unique<CSmsGeneric>()), CSmsFile::kBadIndex);
    // Here -1 means the last generic and its last track. The last generic is second, which has no
    // tracks yet, so the answer is null and not a track of another generic.
    EXPECT_EQ(file.GetTrack(-1, -1), nullptr);

    CSmsTrack* a = second->AddNewTrack(-1);
    CSmsTrack* b = second->AddNewTrack(-1);
    EXPECT_EQ(file.GetTrack(-1, -1), b);
    std::unique_ptr<CSmsTrack> taken;
    // With an out-parameter the removed track passes to the caller instead of being destroyed, so
    // b still points to a live object in the next check.
    EXPECT_EQ(second->RemoveTrack(1, &taken), 0);
    EXPECT_EQ(taken.get(), b);
    EXPECT_EQ(second->GetTrack(0), a);
    EXPECT_EQ(second->GetHeldTrackCount(), 1);
    // One track is left, so index 1, which was valid a moment ago, is now out of range.
    EXPECT_EQ(second->RemoveTrack(1), CSmsGeneric::kBadIndex);
    EXPECT_EQ(second->InsertTrack(3, std::make_unique<CSmsTrack>()), CSmsGeneric::kBadIndex);
    // The layout code is not itself the number of tracks: code 3 stands for four tracks, while 0
    // and 4 stand for none.
    const int tracksOfLayout[] = {0, 1, 2, 4, 0};
    for (int code = 0; code < 5; ++code)
        EXPECT_EQ(CSmsGeneric::TrackCountOfLayout(code), tracksOfLayout[code]) << code;
}

TEST_F(SmsFileTest, EmptyTrackGivesTheSpecifiedHeaderBlock)
{
    CSmsFile file;
    file.AppendGeneric(Generic(1, Tracks(std::make_unique<CSmsTrack>())));
    const std::string path = dir.file("empty.sms");
    ASSERT_EQ(file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);

    CSmsTrack track;
    // The expected track record comes from a fresh track through WriteRecord, so this test fixes
    // the bytes around that record and not the ones inside it.
    const std::string generic = Record("GEN ", Byte(1) + WriteRecord(track));
    // The 20 is the length of the header block after it: 4 bytes track count, 4 track number, 8
    // duration and 4 frame count. Without frames there are no index entries, and no padding
    // follows. The last Int32(1) before the generic is the number of generics.
    const std::string body = Int32(20) + Int32(1) + Int32(0) + Float64(0.0) + Int32(0) + Int32(1) + generic;
    EXPECT_EQ(readFileBytes(path), Record("SMS2", body));
    // Save writes to a neighbouring .new file and renames it over the target, so nothing of that
    // name may be left after a success.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST_F(SmsFileTest, HeaderBlockIndexesEveryFrame)
{
    CSmsFile file;
    file.AppendGeneric(Generic(1, Tracks(MakeSmallTrack({0.1, 0.1, 0.1}, 0.01))));
    const std::string path = dir.file("three.sms");
    ASSERT_EQ(file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    const std::string bytes = readFileBytes(path);
    // Offset 8 lies behind the record's tag and length. The fields of the block follow from offset
    // 12, and the three regions of 0.1 s at a step of 0.01 s give 30 frames.
    ASSERT_EQ(IntAt(bytes, 8), 500);
    EXPECT_EQ(IntAt(bytes, 12), 1);  // tracks
    EXPECT_EQ(IntAt(bytes, 16), 0);  // track number
    EXPECT_NEAR(DoubleAt(bytes, 20), 0.3, 1e-12);
    EXPECT_EQ(IntAt(bytes, 28), 30); // frames
    for (int f = 0; f < 30; ++f) {
        // The entries start after the 20 bytes of fields, at 12 + 20 = 32. Each is a 4-byte record
        // offset and an 8-byte time, so the entry of frame 10 is at 152.
        const size_t entry = 32 + 12 * static_cast<size_t>(f);
        const int offset = IntAt(bytes, entry);
        ASSERT_GT(offset, 0);
        // The offset counts from the start of the file and points at the record's tag, not at its
        // body.
        EXPECT_EQ(bytes.substr(static_cast<size_t>(offset), 4), "FRM ") << f;
        // Times in the index run on from the start of the track. Frame 10 is the first of the
        // second region and has 0.1 here, while in memory a frame's time starts again at 0 in each
        // region.
        EXPECT_NEAR(DoubleAt(bytes, entry + 4), 0.01 * f, 1e-12) << f;
    }
    // 380 bytes used, the rest of the 500 is zero padding.
    EXPECT_EQ(bytes.substr(12 + 380, 120), std::string(120, '\0'));
    // The count of generics comes right behind the padded block, at 512, so a reader has to skip
    // the stored length and not just the bytes in use.
    EXPECT_EQ(IntAt(bytes, 12 + 500), 1); // generics
}

TEST_F(SmsFileTest, GenericsAndFramesRoundTrip)
{
    CSmsFile file;
    file.AppendGeneric(Generic(1, Tracks(MakeSmallTrack({0.2, 0.1}, 0.01, 5, 8))));
    // Two tracks need layout code 2. Together with the first generic the file now holds three
    // tracks, which are numbered 0, 1 and 2.
    file.AppendGeneric(Generic(2, Tracks(MakeSmallTrack({0.05}, 0.01, 3), MakeSmallTrack({0.07, 0.03}, 0.01))));
    const std::string path = dir.file("round.sms");
    ASSERT_EQ(file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);

    CSmsFile back;
    ASSERT_EQ(back.Load(path.c_str(), 0, nullptr), 0);
    ASSERT_EQ(back.GetGenericCount(), 2);
    EXPECT_EQ(back.GetGeneric(1)->GetLayoutCode(), 2);
    ExpectSameFrames(*file.GetTrack(0, 0), *back.GetTrack(0, 0));
    ExpectSameFrames(*file.GetTrack(1, 0), *back.GetTrack(1, 0));
    // Asking with -1 for both gives the last track of the last generic, the same one as index 1, 1
    // below.
    ExpectSameFrames(*file.GetTrack(1, 1), *back.GetTrack(-1, -1));
    // The number runs through the whole file and does not start again in each generic, so the
    // second track of the second generic is 2. Its frames carry the same number.
    EXPECT_EQ(back.GetTrack(1, 1)->GetTrackNumber(), 2);
    EXPECT_EQ(back.GetTrack(1, 1)->GetRegion(0)->GetFrame(0)->GetTrackNumber(), 2);
    EXPECT_EQ(back.GetTrack(5, 0), nullptr);

    // Loading again appends.
    ASSERT_EQ(back.Load(path.c_str(), 0, nullptr), 0);
    EXPECT_EQ(back.GetGenericCount(), 4);
}

TEST_F(SmsFileTest, SelectorWritesOneGeneric)
{
    CSmsFile file;
    file.AppendGeneric(Generic(1, Tracks(MakeSmallTrack({0.05}, 0.01))));
    file.AppendGeneric(Generic(1, Tracks(MakeSmallTrack({0.02, 0.02}, 0.01))));
    SelectorRecord selector;
    // Index 1 picks the second generic. It has two regions where the first has one, so the region
    // count below tells which of them was written.
    selector.index = 1;
    const std::string one = dir.file("one.sms");
    ASSERT_EQ(file.Save(one.c_str(), 0, nullptr, 0, &selector, 1, 0x0FFFFFFF), 0);
    CSmsFile back;
    ASSERT_EQ(back.Load(one.c_str(), 0, nullptr), 0);
    ASSERT_EQ(back.GetGenericCount(), 1);
    EXPECT_EQ(back.GetTrack(0, 0)->GetRegionCount(), 2);

    // With two generics, index 2 names none of them, and Save then writes them all instead of
    // failing.
    selector.index = 2;
    const std::string all = dir.file("all.sms");
    ASSERT_EQ(file.Save(all.c_str(), 0, nullptr, 0, &selector, 1, 0x0FFFFFFF), 0);
    CSmsFile both;
    ASSERT_EQ(both.Load(all.c_str(), 0, nullptr), 0);
    EXPECT_EQ(both.GetGenericCount(), 2);
}

TEST_F(SmsFileTest, FrequenciesAreLeftOutUnlessAsked)
{
    CSmsFile file;
    file.AppendGeneric(Generic(1, Tracks(MakeSmallTrack({0.02}, 0.01, 4))));
    const std::string path = dir.file("nofreq.sms");
    // The sixth argument is 0 here and 1 in the other saves. It leaves the frequencies out even
    // though the component mask that follows still has their bit, 0x2, set.
    ASSERT_EQ(file.Save(path.c_str(), 0, nullptr, 0, nullptr, 0, 0x0FFFFFFF), 0);
    CSmsFile back;
    ASSERT_EQ(back.Load(path.c_str(), 0, nullptr), 0);
    const CSmsFrame* frame = back.GetTrack(0, 0)->GetRegion(0)->GetFrame(0);
    EXPECT_NE(frame->GetMagnitudes(), nullptr);
    EXPECT_EQ(frame->GetFrequencies(), nullptr);
}

TEST_F(SmsFileTest, DiskCacheKeepsStubsThatReadLikeAFullLoad)
{
    const std::string path = dir.file("cache.sms");
    CSmsFile full;
    CSmsFile lazy;
    std::FILE* open = nullptr;
    SaveAndLoadBoth(path, &full, &lazy, &open);
    ASSERT_FALSE(HasFatalFailure());
    const CSmsRegion* stubs = lazy.GetTrack(0, 0)->GetRegion(1);
    // The region keeps the very handle that Load gave out and has no copy of its own, so closing
    // it cuts the stubs off from their data.
    EXPECT_EQ(stubs->GetFrameFile(), open);
    // A stub has no partials in memory, but its time is known. That time counts from the start of
    // its region: the stub at 0.23 s in the track answers 0.03.
    EXPECT_EQ(stubs->GetFrame(0)->GetMagnitudes(), nullptr);
    EXPECT_NEAR(stubs->GetFrame(3)->GetTime(), 0.03, 1e-12);
    ExpectSameFrames(*full.GetTrack(0, 0), *lazy.GetTrack(0, 0));
    // Lookups at any time answer alike, in regions and across the gap between them.
    for (double t : {0.0, 0.013, 0.1, 0.195, 0.1999, 0.2, 0.2501, 0.29, 0.35}) {
        // Region 0 has its last frame at 0.19 and region 1 starts at 0.2, so 0.195 and 0.1999 fall
        // between the two. The last frame of the track is at 0.29, and 0.35 lies behind the
        // track's end at 0.3.
        CSmsFrame a, b;
        const unsigned set = 0x3F;
        ASSERT_EQ(full.GetTrack(0, 0)->GetFrameAtTime(t, &a, 0x0FFFFFFF, &set, 3, 44100, 1.0f, nullptr, 0), 0);
        ASSERT_EQ(lazy.GetTrack(0, 0)->GetFrameAtTime(t, &b, 0x0FFFFFFF, &set, 3, 44100, 1.0f, nullptr, 0), 0);
        EXPECT_EQ(a.GetFlags(), b.GetFlags()) << t;
        // Exact equality is wanted here: both tracks start from the same stored bytes, so the same
        // arithmetic has to give the same bits.
        EXPECT_EQ(a.GetStoredPitch(), b.GetStoredPitch()) << t;
        ASSERT_EQ(a.GetSineCount(), b.GetSineCount()) << t;
        for (int k = 0; k < a.GetSineCount(); ++k) {
            EXPECT_EQ(a.GetMagnitudes()[k], b.GetMagnitudes()[k]) << t;
            EXPECT_EQ(a.GetFrequencies()[k], b.GetFrequencies()[k]) << t;
            EXPECT_EQ(a.GetPhases()[k], b.GetPhases()[k]) << t;
        }
        ASSERT_EQ(a.GetResidualSize(), b.GetResidualSize()) << t;
        for (int k = 0; k < a.GetResidualSize(); ++k)
            EXPECT_EQ(a.GetResidualMagnitudes()[k], b.GetResidualMagnitudes()[k]) << t;
    }

    // Nothing writes into a file that stubs read from: another file saved over its path (the same layout,
    // other magnitudes) replaces it by a rename, so the stubs (read through the reading thread's block of
    // the file) go on giving their own frames.
    auto track = MakeSmallTrack({0.2, 0.1}, 0.01, 6, 4);
    // Only values change, so the record offsets the stubs hold would also fit the new file. Stubs
    // that read the wrong file would then show up as magnitudes 10 higher, not as a read error.
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i)
            track->GetRegion(r)->GetFrame(i)->GetMagnitudes()[0] += 10.0f;
    CSmsFile other;
    other.AppendGeneric(Generic(1, Tracks(std::move(track))));
    ASSERT_EQ(other.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    CSmsFile reloaded;
    ASSERT_EQ(reloaded.Load(path.c_str(), 0, nullptr), 0);
    EXPECT_EQ(reloaded.GetTrack(0, 0)->GetRegion(0)->GetFrame(0)->GetMagnitudes()[0],
              full.GetTrack(0, 0)->GetRegion(0)->GetFrame(0)->GetMagnitudes()[0] + 10.0f);
    EXPECT_EQ(stubs->GetFrameFile(), open);
    ExpectSameFrames(*full.GetTrack(0, 0), *lazy.GetTrack(0, 0));

    // Saved again with the disk cache: the new file replaces the one the stubs come from.
    std::FILE* saved = nullptr;
    // The stubs are the source of this save, so the old handle must stay open until Save is done.
    // Afterwards they read through the new handle and the old one can be closed.
    ASSERT_EQ(lazy.Save(path.c_str(), 1, &saved, 0, nullptr, 1, 0x0FFFFFFF), 0);
    std::fclose(open);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(lazy.GetTrack(0, 0)->GetRegion(0)->GetFrameFile(), saved);
    ExpectSameFrames(*full.GetTrack(0, 0), *lazy.GetTrack(0, 0));
    std::fclose(saved);
}

// Lookups of a lazily loaded track go to the file before any stub has become a frame object.
TEST_F(SmsFileTest, LazyLookupsReadTheFileBeforeStubsBecomeFrames)
{
    // Up to the end of the lookups the test asks the lazy track for nothing but frames at a time.
    // Reaching for its regions and frames first would leave the path that reads straight from the
    // file untested.
    CSmsFile full;
    CSmsFile lazy;
    std::FILE* open = nullptr;
    SaveAndLoadBoth(dir.file("lazy.sms"), &full, &lazy, &open);
    ASSERT_FALSE(HasFatalFailure());
    for (double t : {0.0, 0.013, 0.1999, 0.2501, 0.35}) {
        CSmsFrame a, b;
        ASSERT_EQ(full.GetTrack(0, 0)->GetFrameAtTime(t, &a, 0x0FFFFFFF, nullptr, 3, 44100, 1.0f, nullptr, 0), 0);
        ASSERT_EQ(lazy.GetTrack(0, 0)->GetFrameAtTime(t, &b, 0x0FFFFFFF, nullptr, 3, 44100, 1.0f, nullptr, 0), 0);
        EXPECT_EQ(a.GetFlags(), b.GetFlags()) << t;
        EXPECT_EQ(a.GetTime(), b.GetTime()) << t;
        ASSERT_EQ(a.GetSineCount(), b.GetSineCount()) << t;
        for (int k = 0; k < a.GetSineCount(); ++k)
            EXPECT_EQ(a.GetMagnitudes()[k], b.GetMagnitudes()[k]) << t;
    }
    // The stubs then stand as frames of the track with their times and record positions.
    const CSmsRegion* region = lazy.GetTrack(0, 0)->GetRegion(1);
    ASSERT_EQ(region->GetFrameCount(), full.GetTrack(0, 0)->GetRegion(1)->GetFrameCount());
    for (int i = 0; i < region->GetFrameCount(); ++i) {
        EXPECT_EQ(region->GetFrame(i)->GetTime(), full.GetTrack(0, 0)->GetRegion(1)->GetFrame(i)->GetTime());
        EXPECT_EQ(region->GetFrame(i)->GetTrackNumber(), full.GetTrack(0, 0)->GetRegion(1)->GetFrame(i)->GetTrackNumber());
        // Position 0 belongs to the file's own header, so no frame record can start there and a
        // value above 0 shows that the position was filled in.
        EXPECT_GT(region->GetFrame(i)->GetStreamOffset(), 0);
    }
    // The stubs are dropped while their file is still open, and only then is the handle closed.
    lazy.RemoveAllGenerics();
    std::fclose(open);
}

TEST_F(SmsFileTest, ForeignFileFailsAndLeavesTheObjectUnchanged)
{
    const std::string wave = dir.file("sound.wav");
    writeFileBytes(wave, "RIFF" + Int32(36) + "WAVEfmt " + Int32(16) + std::string(16, '\x01') + "data" + Int32(0));
    CSmsFile file;
    // One generic is held before the load, so the checks below can tell an object left as it was
    // from one that was emptied.
    file.AppendGeneric(Generic(1, Tracks(std::make_unique<CSmsTrack>())));
    testing::internal::CaptureStderr();
    // A file that opens but has the wrong tag gives kBadFile and a message. A file that is not
    // there gives kCannotOpen at the end of the test.
    EXPECT_EQ(file.Load(wave.c_str(), 0, nullptr), CSmsFile::kBadFile);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error! Unknown file format with id RIFF\n");
    EXPECT_EQ(file.GetGenericCount(), 1);
    EXPECT_EQ(file.GetTag(), ChunkTag("SMS2"));
    EXPECT_EQ(file.Load(dir.file("missing.sms").c_str(), 0, nullptr), CSmsFile::kCannotOpen);
}

TEST_F(SmsFileTest, CountsThatDoNotFitTheFileFailTheLoad)
{
    CSmsFile source;
    source.AppendGeneric(Generic(1, Tracks(MakeSmallTrack({0.03}, 0.01, 2))));
    const std::string good = dir.file("good.sms");
    ASSERT_EQ(source.Save(good.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    const std::string bytes = readFileBytes(good);
    // The length of the header block is needed to find the count of generics, which sits at 12 +
    // length.
    const int length = IntAt(bytes, 8);
    // Overwrites four bytes in a copy and leaves the size as it was, so each case differs from the
    // good file in one field. Offset 8 is the block length, 28 the frame count and 32 the first
    // frame's record offset.
    auto patched = [&](size_t offset, int value) {
        std::string b = bytes;
        const std::string v = Int32(value);
        b.replace(offset, 4, v);
        return b;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"header block beyond the file", patched(8, 0x7FFFFFF0)},
        {"negative header block", patched(8, -20)},
        {"generic count beyond the file", patched(12 + static_cast<size_t>(length), 1 << 27)},
        {"frame count beyond the block", patched(28, 1 << 26)},
        {"negative frame count", patched(28, -3)},
        {"frame offset outside the file", patched(32, -100)},
        {"truncated file", bytes.substr(0, bytes.size() - 30)},
        {"empty file", ""},
        {"header only", bytes.substr(0, 6)},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("bad.sms");
        writeFileBytes(path, c.bytes);
        CSmsFile file;
        EXPECT_EQ(file.Load(path.c_str(), 0, nullptr), CSmsFile::kBadFile) << c.what;
        // Nothing read before the error may stay: in the truncated file, for example, the front
        // part is still intact, but the object ends up empty.
        EXPECT_EQ(file.GetGenericCount(), 0) << c.what;
    }
}

TEST_F(SmsFileTest, FailedSaveLeavesTheOldFile)
{
    const std::string path = dir.file("old.sms");
    writeFileBytes(path, "old contents");
    CSmsFile file;
    file.AppendGeneric(Generic(1, Tracks(MakeSmallTrack({0.02}, 0.01))));
    // The new file cannot be created beside the old one.
    std::filesystem::create_directory(path + ".new");
    EXPECT_EQ(file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), CSmsFile::kCannotOpen);
    EXPECT_EQ(readFileBytes(path), "old contents");
    // The directory has to go, or it could still be the cause of the next failure, which is meant
    // to come from the layout alone.
    std::filesystem::remove(path + ".new");

    // A generic whose layout code does not name its tracks is not written.
    file.GetGeneric(0)->SetLayoutCode(2);
    EXPECT_EQ(file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), CSmsFile::kBadLayout);
    EXPECT_EQ(readFileBytes(path), "old contents");
}

TEST_F(SmsFileTest, SaveTrackWritesOneBorrowedTrack)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.04, 0.02}, 0.01, 2);
    const std::string path = dir.file("track.sms");
    CSmsFile writer;
    // A null track is answered with its own code, and the same path is then written normally.
    EXPECT_EQ(writer.SaveTrack(path.c_str(), nullptr, 0x0FFFFFFF, 0, nullptr), CSmsFile::kNullTrack);
    ASSERT_EQ(writer.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
    // The track is only lent for the save. If the writer kept it, it would be destroyed twice,
    // since the unique_ptr above still owns it.
    EXPECT_EQ(writer.GetGenericCount(), 0);
    CSmsFile back;
    ASSERT_EQ(back.Load(path.c_str(), 0, nullptr), 0);
    EXPECT_EQ(back.GetGeneric(0)->GetLayoutCode(), 1);
    ExpectSameFrames(*track, *back.GetTrack(0, 0));
    // The track is still the caller's, and a file that cannot be created is reported.
    EXPECT_EQ(track->GetTotalFrameCount(), 6);
    EXPECT_EQ(writer.SaveTrack(dir.file("no/such/folder.sms").c_str(), track.get(), 0x0FFFFFFF, 0, nullptr),
              CSmsFile::kCannotOpen);
}

// A loaded file saved, loaded and saved again gives the bytes of its first save.
void ExpectSavedAgainAsSaved(CSmsFile* loaded, const TempDir& dir)
{
    // The comparison starts with the first save and not with the file that was loaded, so that
    // file may have another form. What is shown is that a further load and save changes no byte.
    const std::string first = dir.file("first.sms");
    const std::string second = dir.file("second.sms");
    ASSERT_EQ(loaded->Save(first.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    CSmsFile back;
    ASSERT_EQ(back.Load(first.c_str(), 0, nullptr), 0);
    ASSERT_EQ(back.Save(second.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    EXPECT_EQ(readFileBytes(second), readFileBytes(first));
}

TEST_F(SmsFileTest, FramesAtARegionsStartLoadInTheOrderTheyWereSaved)
{
    // Frames at a region's start are put before all others as they arrive: a frame added there later
    // stands first, and loading must not swap it with the one it stands before.
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.04, 0.02}, 0.01, 2);
    for (int i = 0; i < track->GetRegionCount(); ++i) {
        // A frame at 5e-9 s also counts as lying at the start, so it goes before the one at 0
        // although its time is later. Each region then begins with pitches 400 + i and 300 + i, an
        // order that sorting by time would not give.
        track->GetRegion(i)->AddFrame(MakeSmsFrame(0.0, 300.0f + static_cast<float>(i), 2, 0));
        track->GetRegion(i)->AddFrame(MakeSmsFrame(5e-9, 400.0f + static_cast<float>(i), 2, 0));
        ASSERT_EQ(track->GetRegion(i)->GetFrame(0)->GetPitch(), 400.0f + static_cast<float>(i));
    }
    const std::string path = dir.file("start.sms");
    CSmsFile writer;
    ASSERT_EQ(writer.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
    CSmsFile full, lazy;
    std::FILE* open = nullptr;
    ASSERT_EQ(full.Load(path.c_str(), 0, nullptr), 0);
    ASSERT_EQ(lazy.Load(path.c_str(), 1, &open), 0);
    // The full load and the stub load are both compared with the original order, because the first
    // takes frames from their records and the second from the header-block index.
    ExpectSameFrames(*track, *full.GetTrack(0, 0));
    ExpectSameFrames(*track, *lazy.GetTrack(0, 0));
    ExpectSavedAgainAsSaved(&full, dir);
    lazy.RemoveAllGenerics();
    std::fclose(open);
}

TEST_F(SmsFileTest, RegionsThatKeepTheirFramesInTheirRecordSaveThemOnceInAnSmsFile)
{
    // A region flagged to hold its frames in its own record (as templates store them) keeps them in the
    // SMS file's frame block only: each frame is read once and the file reads back as it was written.
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.04, 0.02}, 0.01, 2);
    // The flag is added to those already set, so the other properties of the region stay as they
    // were.
    for (int i = 0; i < track->GetRegionCount(); ++i)
        track->GetRegion(i)->SetRegionFlags(track->GetRegion(i)->GetRegionFlags() | CSmsRegion::kHasFrames);
    const std::string path = dir.file("inline.sms");
    CSmsFile writer;
    ASSERT_EQ(writer.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
    // Saving must not clear the flag on the caller's regions, even though the frames do not go
    // into the region records of this file.
    EXPECT_NE(track->GetRegion(0)->GetRegionFlags() & CSmsRegion::kHasFrames, 0);
    CSmsFile back;
    ASSERT_EQ(back.Load(path.c_str(), 0, nullptr), 0);
    // The track has 4 + 2 = 6 frames. Frames stored or read in both places would show up here as a
    // larger count.
    ASSERT_EQ(back.GetTrack(0, 0)->GetTotalFrameCount(), track->GetTotalFrameCount());
    ExpectSameFrames(*track, *back.GetTrack(0, 0));
    ExpectSavedAgainAsSaved(&back, dir);
}

TEST_F(SmsFileTest, OlderFormContainerReadsItsFramesInOrder)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.02, 0.01}, 0.01, 2);
    // The older track header, its regions, then the frames with absolute times.
    std::string regions;
    for (int i = 0; i < track->GetRegionCount(); ++i)
        regions += WriteRecord(*track->GetRegion(i));
    // The record is put together by hand because WriteRecord gives the current form of a track.
    // The closing Int32(2) matches the two region records that follow.
    const std::string trackRecord =
        Record("GTRK", Int32(0) + Float32(22050.0f) + Float64(0.01) + Float32(2.0f) + Int32(2) + regions);
    std::string frames;
    for (int i = 0; i < track->GetRegionCount(); ++i)
        for (int j = 0; j < track->GetRegion(i)->GetFrameCount(); ++j) {
            CSmsFrame* frame = track->GetRegion(i)->GetFrame(j);
            // In memory the time counts from the start of the region, so the region's start is
            // added for writing: the first frame of region 1 goes out as 0.02. It is taken off
            // again afterwards because the same track is compared with the loaded one below.
            frame->SetTime(frame->GetTime() + track->GetRegionStart(i));
            frames += WriteRecord(*frame);
            frame->SetTime(frame->GetTime() - track->GetRegionStart(i));
        }
    const std::string path = dir.file("old.sms");
    // In this form the frames follow the generic as records of their own, without a header block,
    // so the loader has to find the region of each frame by its time.
    writeFileBytes(path, Record("FORM", "SMS " + Record("GEN ", Byte(1) + trackRecord) + frames));

    CSmsFile file;
    ASSERT_EQ(file.Load(path.c_str(), 0, nullptr), 0);
    ASSERT_NE(file.GetTrack(0, 0), nullptr);
    // The object keeps its own tag after reading the older container.
    EXPECT_EQ(file.GetTag(), ChunkTag("SMS2"));
    ExpectSameFrames(*track, *file.GetTrack(0, 0));
}

} // namespace

namespace {

// What a damaged file gives, read as an SMS file (in full and with stubs) and as a chunk file.
struct DamagedSmsOutcome {
    // The -1 stands until a read has taken place, and ReadDamaged uses -2 when no chunk object
    // could be made.
    int loadResult = -1;
    int stubLoadResult = -1;
    int chunkReadResult = -1;
    long long largestIndex = 0;    // buckets of the largest time index built
    long long indexAllowance = 0;  // what the tracks held allows for it
};

// Called after each way of reading, also after a failed one. Both maxima are carried on from call
// to call, so one outcome covers everything that was read from the file.
void NoteIndex(const CSmsFile& file, DamagedSmsOutcome* outcome)
{
    for (int g = 0; g < file.GetGenericCount(); ++g) {
        for (int t = 0; t < file.GetGeneric(g)->GetHeldTrackCount(); ++t) {
            const CSmsTrack* track = file.GetTrack(g, t);
            outcome->largestIndex = std::max<long long>(outcome->largestIndex, track->GetBucketCount());
            // The allowance grows with the regions and frames held and not with the duration. Two
            // regions and five frames allow 64 + 4 * 7 = 92 buckets, however long the track is.
            outcome->indexAllowance = std::max<long long>(
                outcome->indexAllowance, 64 + 4LL * (track->GetRegionCount() + track->GetTotalFrameCount()));
        }
    }
}

DamagedSmsOutcome ReadDamaged(const std::string& path)
{
    DamagedSmsOutcome outcome;
    {
        CSmsFile file;
        outcome.loadResult = file.Load(path.c_str(), 0, nullptr);
        NoteIndex(file, &outcome);
    }
    {
        CSmsFile file;
        std::FILE* open = nullptr;
        outcome.stubLoadResult = file.Load(path.c_str(), 1, &open);
        NoteIndex(file, &outcome);
        // After a failed load the handle may be null, so it is tested before closing. The generics
        // go first because their stubs refer to the file.
        file.RemoveAllGenerics();
        if (open)
            std::fclose(open);
    }
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    std::unique_ptr<CChunk> chunk = CChunkRegistry::ReadChunk(file.get());
    // Here the object is chosen by the tag in the file and then reads its own body, so the same
    // checks are reached without going through CSmsFile::Load.
    outcome.chunkReadResult = chunk ? chunk->Read(file.get()) : -2;
    if (const auto* sms = dynamic_cast<const CSmsFile*>(chunk.get()))
        NoteIndex(*sms, &outcome);
    return outcome;
}

} // namespace

// Files damaged in their times and durations (infinite, huge, many long regions): each loads or
// fails with its error code at once, and no time index grows beyond what the tracks hold.
TEST_F(SmsFileTest, DamagedTimesAndDurationsLoadOrFailWithinBounds)
{
    const struct {
        const char* name;
        int load;  // in full and with stubs
        int chunk; // read as a chunk file
    } cases[] = {
        // Regions of 1.4e161 s, then a header block that does not fit.
        {"chunkfile-region-duration-timeindex.bin", CSmsFile::kBadFile, kChunkBadRecord},
        // A frame at 1e30 s in a track of 0.01 s.
        {"smsfile-frame-time-timeindex.bin", CSmsFile::kBadFile, kChunkBadRecord},
        // 100 regions of 600000 s without frames: a long, empty track.
        {"smsfile-many-long-regions-timeout.bin", 0, 0},
        // One region of 1e30 s without frames.
        {"smsfile-region-duration-timeindex.bin", 0, 0},
        // A header-block entry that puts a frame at 1e30 s.
        {"smsfile-stub-time-timeindex.bin", CSmsFile::kBadFile, kChunkBadRecord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (testsupport::sourceDir() / "tests/smsmodel/fixtures/sms-damaged" / c.name).string();
        ASSERT_TRUE(std::filesystem::exists(path));
        // Messages of the failing loads are caught and dropped to keep the test output readable.
        // Each capture has to be ended before the next pass, since only one can be active at a
        // time.
        testing::internal::CaptureStderr();
        const DamagedSmsOutcome outcome = ReadDamaged(path);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome.loadResult, c.load);
        EXPECT_EQ(outcome.stubLoadResult, c.load);
        EXPECT_EQ(outcome.chunkReadResult, c.chunk);
        EXPECT_LE(outcome.largestIndex, outcome.indexAllowance);
    }
}

// Times and durations that are not finite, negative, or put a frame outside its track fail the load;
// a finite long duration loads with a time index bounded by what the track holds.
TEST_F(SmsFileTest, TimesAndDurationsAreCheckedOnLoad)
{
    CSmsFile source;
    source.AppendGeneric(Generic(1, Tracks(MakeSmallTrack({0.03, 0.02}, 0.01, 2))));
    const std::string good = dir.file("good.sms");
    ASSERT_EQ(source.Save(good.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    const std::string bytes = readFileBytes(good);
    // The duration is the first field behind the tag and length of a region record. In a frame
    // record a 4-byte track number comes before the time, hence 12.
    const size_t regionDuration = bytes.find("RGN ") + 8;
    const size_t frameTime = bytes.find("FRM ") + 12;
    // 12 is where the block's fields begin, 4 the track count, 16 the number, duration and frame
    // count of the track, and the last 4 the record offset of the entry, which makes 36.
    const size_t stubTime = 12 + 4 + 16 + 4; // the first frame-index entry's time
    // Makes sure the computed offsets hit the time of the same frame in both places before
    // anything is overwritten there.
    ASSERT_EQ(DoubleAt(bytes, stubTime), DoubleAt(bytes, frameTime));
    auto patched = [&](size_t offset, double value) {
        std::string b = bytes;
        b.replace(offset, 8, Float64(value));
        return b;
    };
    const double nan = std::nan(""), inf = HUGE_VAL;
    for (const size_t offset : {regionDuration, frameTime, stubTime}) {
        for (const double value : {nan, -inf, inf, -1.0}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " value " << value);
            const std::string path = dir.file("bad.sms");
            writeFileBytes(path, patched(offset, value));
            CSmsFile file;
            EXPECT_EQ(file.Load(path.c_str(), 0, nullptr), CSmsFile::kBadFile);
            if (offset == frameTime)
                continue; // stubs take their times from the header block, not from the records
            std::FILE* open = nullptr;
            EXPECT_EQ(file.Load(path.c_str(), 1, &open), CSmsFile::kBadFile);
            // A failed stub load gives no handle out, so there is nothing for the caller to close.
            EXPECT_EQ(open, nullptr);
        }
    }
    // A frame far beyond its track fails; a region of 1e12 s without more frames loads, bounded.
    for (const size_t offset : {frameTime, stubTime}) {
        // 1e12 is finite and positive, so only the comparison with the track's length of 0.05 s
        // can reject it. Each field is tried with the kind of load that uses it.
        const std::string path = dir.file("late.sms");
        writeFileBytes(path, patched(offset, 1e12));
        CSmsFile file;
        std::FILE* open = nullptr;
        EXPECT_EQ(file.Load(path.c_str(), offset == stubTime, &open), CSmsFile::kBadFile) << offset;
    }
    const std::string path = dir.file("long.sms");
    writeFileBytes(path, patched(regionDuration, 1e12));
    CSmsFile file;
    ASSERT_EQ(file.Load(path.c_str(), 0, nullptr), 0);
    const CSmsTrack* track = file.GetTrack(0, 0);
    // Neighbouring doubles near 1e12 are about 0.00012 apart, so the sum cannot be expected to be
    // closer than that.
    EXPECT_NEAR(track->GetDuration(), 1e12 + 0.02, 1e-3);
    EXPECT_LE(track->GetBucketCount(), 64 + 4 * (2 + 5));
    // The small index must still find the right region: 1e12 + 0.01 falls into the second one,
    // which is only 0.02 s long, and 5e11 into the stretched first one.
    int index = -1;
    EXPECT_EQ(track->GetRegionIndexAtTime(1e12 + 0.01, &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(track->GetRegionIndexAtTime(5e11, &index), 0);
    EXPECT_EQ(index, 0);
}
