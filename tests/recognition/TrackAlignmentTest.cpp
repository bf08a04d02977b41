// The steps of segmenting a track by its transcription on real speech: the quantisation of the
// preparation gives every frame the indices the frame's own quantiser gives, and the batched region
// edits of the merge and the state collapse leave the track exactly as the same edits made one by one.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/WholeFile.h"
#include "recognition/HmmTrainer.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/TrackAlignment.h"
#include "core/VectorLimit.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsByteForm.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/AnalysedSpeech.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

// espeak-ng speech analysed with Mel analysis, in 2^splits regions of units 0, 1, 2 in turn.
class SegmentationSteps : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PEER("espeak-ng");
        REQUIRE_PEER("sox");
        sms_ = dir_.file("speech.sms");
        ASSERT_TRUE(testsupport::MakeAnalysedSpeech(dir_, dir_.file("speech.wav"), sms_, 4, 3));
    }
    void TearDown() override { CCodebook::LimitVectors(VectorLimit::k512BitVectors); }

    // A fresh copy of the speech file.
    std::unique_ptr<CSmsFile> Load() const
    {
        auto file = std::make_unique<CSmsFile>();
        EXPECT_EQ(file->Load(sms_.c_str(), 0, nullptr), 0);
        return file;
    }

    // The track as saved (frames, regions and their statistics).
    std::string Saved(CSmsFile& file, const std::string& name) const
    {
        const std::string path = dir_.file(name);
        EXPECT_EQ(file.SaveTrack(path.c_str(), file.GetTrack(0, 0), 0xFFFFFFFu, 0, nullptr), 0);
        std::string bytes;
        EXPECT_TRUE(wholefile::Read(path.c_str(), &bytes));
        return bytes;
    }

    testsupport::TempDir dir_;
    std::string sms_;
};

// Codewords taken from the track's frames (vectors exactly on a codeword), with repeated codewords
// (equal sums) and, in the one-dimensional streams, neighbours a rounding apart.
std::unique_ptr<CCodebook> CodebookOf(const CSmsTrack& track)
{
    const int dimensions[] = {1, 1, 12, 12, 2};
    const int counts[] = {64, 64, 128, 128, 2};
    std::vector<const CSmsFrame*> frames;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        for (int k = 0; k < track.GetRegion(r)->GetFrameCount(); ++k)
            if (track.GetRegion(r)->GetFrame(k)->GetFeatures())
                frames.push_back(track.GetRegion(r)->GetFrame(k));
    auto codebook = std::make_unique<CCodebook>();
    if (frames.empty())
        return codebook;
    for (int s = 0; s < CCodebook::kStreamCount; ++s) {
        codebook->AllocateStream(static_cast<unsigned char>(s), dimensions[s], counts[s]);
        CodebookStream& stream = codebook->GetStream(s);
        std::vector<double> x(static_cast<size_t>(dimensions[s]));
        std::vector<double> variances(x.size(), 1e-3);
        for (int j = 0; j < counts[s]; ++j) {
            const size_t from = static_cast<size_t>(j) * 7 % frames.size();
            CCodebook::GetStreamVector(*frames[from]->GetFeatures(), s, dimensions[s], x.data());
            if (j % 9 == 8) // a repeat of the codeword before
                x.assign(stream.GetCodeword(j - 1), stream.GetCodeword(j - 1) + dimensions[s]);
            if (dimensions[s] == 1 && j % 9 == 4)
                x[0] = std::nextafter(stream.GetCodeword(j - 1)[0], 1e300);
            stream.SetCodeword(j, x);
            for (size_t d = 0; d < x.size(); ++d)
                variances[d] += x[d] * x[d] / counts[s];
        }
        stream.SetVariances(variances);
    }
    return codebook;
}

TEST_F(SegmentationSteps, PreparationQuantisesEveryFrameAsTheFramesOwnQuantiser)
{
    for (const int vectors : {SmsByteForm::kSse2, SmsByteForm::kAvx2, VectorLimit::k512BitVectors}) {
        CCodebook::LimitVectors(vectors);
        auto prepared = Load();
        auto reference = Load();
        CPhoneticDictionary dictionary;
        dictionary.SetCodebook(CodebookOf(*prepared->GetTrack(0, 0)));
        const std::vector<unsigned char> units = {0, 1, 2};
        CSmsTrack* track = CTrackAlignment::PrepareSegmentation(*prepared, 0, units, dictionary);
        ASSERT_NE(track, nullptr);
        CSmsTrack* expected = reference->GetTrack(0, 0);
        CHmmTrainer::MergeIntoLastRegion(*expected);
        ASSERT_EQ(track->GetRegionCount(), 1);
        ASSERT_EQ(expected->GetRegionCount(), 1);
        const CSmsRegion* got = track->GetRegion(0);
        const CSmsRegion* want = expected->GetRegion(0);
        ASSERT_EQ(got->GetFrameCount(), want->GetFrameCount());
        ASSERT_GT(got->GetFrameCount(), 100);
        int hits = 0;
        for (int k = 0; k < got->GetFrameCount(); ++k) {
            CSmsFrame* frame = want->GetFrame(k);
            frame->ComputeVQIndices(dictionary.GetCodebook(), 0);
            const int32_t* a = got->GetFrame(k)->GetCodebookIndices();
            const int32_t* b = frame->GetCodebookIndices();
            ASSERT_EQ(a != nullptr, b != nullptr) << k;
            if (!a)
                continue;
            EXPECT_EQ(got->GetFrame(k)->GetFlags(), frame->GetFlags()) << k;
            for (int s = 0; s < CCodebook::kStreamCount; ++s) {
                EXPECT_EQ(a[s], b[s]) << "vectors " << vectors << " frame " << k << " stream " << s;
                hits += a[s] >= 0;
            }
        }
        EXPECT_GT(hits, got->GetFrameCount() * 4);
        EXPECT_EQ(Saved(*prepared, "prepared.sms"), Saved(*reference, "reference.sms"));
    }
}

// Statistics and region features of every region, exactly.
void ExpectSameRegions(const CSmsTrack& got, const CSmsTrack& want)
{
    ASSERT_EQ(got.GetRegionCount(), want.GetRegionCount());
    EXPECT_EQ(got.GetDuration(), want.GetDuration());
    for (int r = 0; r < got.GetRegionCount(); ++r) {
        const CSmsRegion& a = *got.GetRegion(r);
        const CSmsRegion& b = *want.GetRegion(r);
        EXPECT_EQ(got.GetRegionStart(r), want.GetRegionStart(r)) << r;
        EXPECT_EQ(a.GetDuration(), b.GetDuration()) << r;
        ASSERT_EQ(a.GetFrameCount(), b.GetFrameCount()) << r;
        for (int k = 0; k < a.GetFrameCount(); ++k)
            ASSERT_EQ(a.GetFrame(k)->GetTime(), b.GetFrame(k)->GetTime()) << r << " " << k;
        const auto& s = a.GetStatistics();
        const auto& t = b.GetStatistics();
        EXPECT_EQ(s.pitch, t.pitch) << r;
        EXPECT_EQ(s.level, t.level) << r;
        EXPECT_EQ(s.zeroCrossingRate, t.zeroCrossingRate) << r;
        EXPECT_EQ(s.pitchError, t.pitchError) << r;
        EXPECT_EQ(s.cepstrum, t.cepstrum) << r;
        EXPECT_EQ(s.bandEnergies, t.bandEnergies) << r;
        EXPECT_EQ(s.scores, t.scores) << r;
        ASSERT_EQ(a.GetRegionFeatures() != nullptr, b.GetRegionFeatures() != nullptr) << r;
        if (a.GetRegionFeatures()) {
            const RegionFeatures& f = *a.GetRegionFeatures();
            const RegionFeatures& g = *b.GetRegionFeatures();
            EXPECT_EQ(f.AvgPitch, g.AvgPitch) << r;
            EXPECT_EQ(f.PitchInterval, g.PitchInterval) << r;
            EXPECT_EQ(f.Duration, g.Duration) << r;
            EXPECT_EQ(f.PitchSlope, g.PitchSlope) << r;
            EXPECT_EQ(f.EnergySlope, g.EnergySlope) << r;
        }
    }
}

// Cuts a one-region track at the given times, left to right, with units 0, 1, 2 in turn.
void Cut(CSmsTrack& track, const std::vector<double>& times)
{
    for (size_t i = 0; i < times.size(); ++i) {
        track.InsertRegion(static_cast<int>(i));
        track.MoveRegionBoundary(static_cast<int>(i), 1, times[i]);
    }
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        track.GetRegion(r)->SetPhoneticUnit(static_cast<uint8_t>(r % 3));
        track.GetRegion(r)->SetRegionFlags(track.GetRegion(r)->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
    }
}

TEST_F(SegmentationSteps, BatchedMergeAndCollapseLeaveTheTrackAsSingleEditsDo)
{
    auto batched = Load();
    auto single = Load();
    CSmsTrack* a = batched->GetTrack(0, 0);
    CSmsTrack* b = single->GetTrack(0, 0);
    ASSERT_EQ(a->GetRegionCount(), 16);

    // The merge: halving rounds, each region giving its frames to its right neighbour.
    CHmmTrainer::MergeIntoLastRegion(*a);
    while (b->GetRegionCount() > 1)
        for (int r = b->GetRegionCount() - 2; r >= 0; r -= 2)
            b->RemoveRegion(r, 1);
    ExpectSameRegions(*a, *b);
    EXPECT_EQ(Saved(*batched, "merged-a.sms"), Saved(*single, "merged-b.sms"));

    // A state segmentation with regions of one frame, of none (two cuts at one time) and long ones.
    const double p = a->GetFramePeriod();
    const double end = a->GetDuration();
    std::vector<double> times;
    for (double t = 3 * p; t < end - 4 * p; t += (times.size() % 4 == 0 ? 1 : times.size() % 4 == 1 ? 9 : 23) * p) {
        times.push_back(t);
        if (times.size() % 7 == 3)
            times.push_back(t); // an empty region
    }
    ASSERT_GT(times.size(), 20u);
    Cut(*a, times);
    Cut(*b, times);
    ExpectSameRegions(*a, *b);

    // The collapse with three states per unit: FinishSegmentation against the removals one by one.
    CPhoneticDictionary dictionary;
    for (const char* name : {"a", "b", "c"}) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(name);
        unit->model = std::make_unique<CHmm>(3, nullptr);
        dictionary.AddUnit(std::move(unit));
    }
    ASSERT_EQ(dictionary.GetUnitStateCount(0), 3);
    CTrackAlignment::FinishSegmentation(*a, dictionary, true);
    for (int j = 0; j < b->GetRegionCount(); ++j)
        for (int m = 1; m < 3 && j + 1 < b->GetRegionCount(); ++m)
            b->RemoveRegion(j, 1);
    for (int r = 0; r < b->GetRegionCount(); ++r)
        for (int k = 0; k < b->GetRegion(r)->GetFrameCount(); ++k)
            b->GetRegion(r)->GetFrame(k)->Clear(CSmsFrame::CodebookIndices, 0);
    ASSERT_LT(a->GetRegionCount(), static_cast<int>(times.size()) / 2);
    ExpectSameRegions(*a, *b);
    EXPECT_EQ(Saved(*batched, "collapsed-a.sms"), Saved(*single, "collapsed-b.sms"));
}

// A trainer pass that refuses the track leaves the merged region, whose statistics and features the
// preparation left to the pass's cuts: finishing brings them up to date as a plain merge leaves them.
TEST_F(SegmentationSteps, FinishingARefusedPassLeavesTheMergedRegionUpToDate)
{
    auto prepared = Load();
    auto reference = Load();
    CPhoneticDictionary dictionary;
    dictionary.SetCodebook(CodebookOf(*prepared->GetTrack(0, 0)));
    CSmsTrack* track = CTrackAlignment::PrepareSegmentation(*prepared, 0, {0, 1, 2}, dictionary);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetRegionCount(), 1);
    CTrackAlignment::FinishSegmentation(*track, dictionary, /*collapseStates=*/false);
    CSmsTrack* expected = reference->GetTrack(0, 0);
    CHmmTrainer::MergeIntoLastRegion(*expected);
    ExpectSameRegions(*track, *expected);
}

} // namespace
