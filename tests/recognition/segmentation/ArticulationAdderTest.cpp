// Articulations of a segmented espeak-ng recording go into a singer database and out again: the cut
// follows the boundary rules, the piece and its track are what the database reloads, markers name the
// samples, a second add asks before it replaces them, and a short segmentation fails its articulation.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SegmentationFixtures.h"
#include "core/SmsAnalysisParams.h"
#include "platform/MessageSink.h"
#include "recognition/segmentation/ArticulationAdder.h"
#include "recognition/segmentation/CorvinSegmentateAddThread.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/TinySingerDB.h"

namespace fs = std::filesystem;
using segtest::RecordingRows;
using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

const std::vector<testsupport::UnitSpec> kUnits = {{"Sil"}, {"a"}, {"m"}, {"t", 0, 1}, {"e"}};

PhonemeSegmentList List(std::vector<PhonemeSegment> entries)
{
    PhonemeSegmentList list;
    list.entries = std::move(entries);
    return list;
}

std::string SegText(const PhonemeSegmentList& list)
{
    std::ostringstream text;
    text << "nPhonemes " << list.GetCount() << "\nphoneme\t\tBeginTime\t\tEndTime\n" << std::string(51, '=') << "\n";
    for (const PhonemeSegment& entry : list.entries)
        text << entry.name << "\t\t" << entry.begin << "\t\t" << entry.end << "\n";
    return text.str();
}

} // namespace

class ArticulationAdder : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        db_ = testsupport::MakeSingerDB(dir_.path().string(), "singer", kUnits, 44100.0f, CSingerDB::kCatalan);
        ASSERT_EQ(db_->SaveFile(0), 0); // gives the dictionary the Catalan phoneme classes
        target_.db = db_.get();
        target_.params = &params_;
        period_ = 1.0 / params_.FrameRate;
    }

    bool MakeRecording()
    {
        if (!testsupport::havePeer("espeak-ng") || !testsupport::havePeer("sox"))
            return false;
        folder_ = (dir_.path() / "recordings").string() + "/";
        fs::create_directories(folder_);
        return segtest::MakeVoice(dir_, folder_ + "ama.wav", "ama ama");
    }

    // The recording's ".seg" and its transcription "a m a" with the articulations [a m] and [m a] in a row
    // of the list, which the adder serves.
    void PrepareRow(const PhonemeSegmentList& seg)
    {
        writeFileBytes(folder_ + "ama.seg", SegText(seg));
        writeFileBytes(folder_ + "ama.trans", "a m a\n[a m] 1\n[m a] 1\n");
        row_ = rows_.AddRow("ama.trans", folder_);
        adder_.rows = &rows_;
        adder_.target = target_;
    }

    // The samples of the unit that articulation begin - end names in a fresh copy of the saved database.
    int ReloadedSamples(const char* begin, const char* end, float* firstKey = nullptr) const
    {
        std::unique_ptr<CSingerDB> again = CSingerDB::Open((dir_.path() / "singer" / "singer.inf").string());
        if (!again)
            return -1;
        auto* category = dynamic_cast<CChunkArray*>(again->GetVoiceDB()->GetArticulationList()->FindChild(begin));
        auto* unit = category ? dynamic_cast<CArticulationUnit*>(category->FindChild(end)) : nullptr;
        if (unit && firstKey && unit->GetChildCount() > 0)
            *firstKey = unit->GetPhU(0)->key;
        return unit ? unit->GetChildCount() : 0;
    }

    CStaticInit init_;
    testsupport::TempDir dir_;
    std::unique_ptr<CSingerDB> db_;
    CSmsAnalysisParams params_;
    SegmentationDatabase target_;
    double period_ = 0.0;
    std::string folder_;
    RecordingRows rows_;
    CCorvinSegmentateAddThread adder_;
    int row_ = 0;
};

TEST_F(ArticulationAdder, BoundaryRulesOfThePhoneticGroups)
{
    const double p = period_;
    ArticulationTimes times;
    // Vowel, then an unvoiced plosive: the piece ends at the plosive, its transition at most 2p before it.
    ASSERT_TRUE(ComputeArticulationTimes(*db_, List({{"a", 0.2, 0.5}, {"t", 0.5, 0.6}}), 0, 1, p, &times));
    EXPECT_DOUBLE_EQ(times.f, 0.5);
    EXPECT_GE(times.t, 0.5 - 2 * p);
    EXPECT_LT(times.t, 0.5);
    // A start on silence lies no earlier than 4p (+1e-8 s) before the transition.
    ASSERT_TRUE(ComputeArticulationTimes(*db_, List({{"Sil", 0.0, 0.5}, {"a", 0.5, 0.8}}), 0, 1, p, &times));
    EXPECT_DOUBLE_EQ(times.t, 0.5);
    EXPECT_GE(times.s, times.t - 4 * p - 1e-8);
    EXPECT_LE(times.s, times.t - p);
    // An end on silence lies no later than 4p after the transition.
    ASSERT_TRUE(ComputeArticulationTimes(*db_, List({{"a", 0.0, 0.5}, {"Sil", 0.5, 2.0}}), 0, 1, p, &times));
    EXPECT_LE(times.f, times.t + 4 * p);
    // Indices outside the list, or a time that is no number, give no cut.
    EXPECT_FALSE(ComputeArticulationTimes(*db_, List({{"a", 0.0, 0.5}}), 0, 1, p, &times));
    EXPECT_FALSE(ComputeArticulationTimes(*db_, List({{"a", 0.0, 0.5}, {"m", 0.5, 0.6}}), 1, 1, p, &times));
    EXPECT_FALSE(ComputeArticulationTimes(*db_, List({{"a", 0.0, 0.5}, {"m", NAN, 0.6}}), 0, 1, p, &times));
}

TEST_F(ArticulationAdder, PitchReestimationFollowsThePartials)
{
    CSmsFrame frame;
    ASSERT_EQ(frame.AllocateSines(6, CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies, 1), 0);
    frame.AllocatePitch(0);
    frame.SetFlags(frame.GetFlags() | CSmsFrame::PitchInCents);
    frame.SetStoredPitch(-1200.0f); // 220 Hz, while the partials lie at twice it (relative values 2 (k + 1))
    for (int k = 0; k < 6; ++k)
        frame.GetFrequencies()[k] = 2.0f * (k + 1);
    frame.GetFrequencies()[3] = 0.0f; // no peak: not counted and left as it is
    ASSERT_TRUE(ReestimateFramePitch(&frame));
    EXPECT_NEAR(frame.GetPitch(), 440.0f, 1e-3);
    EXPECT_NEAR(frame.GetStoredPitch(), 0.0f, 1e-3);
    EXPECT_NEAR(frame.GetFrequencies()[0], 1.0f, 1e-6);
    EXPECT_NEAR(frame.GetFrequencies()[5], 6.0f, 1e-5);
    EXPECT_EQ(frame.GetFrequencies()[3], 0.0f);

    CSmsFrame absolute; // pitch in Hz: the partials are no multiples of it, nothing changes
    absolute.AllocateSines(2, CSmsFrame::SineFrequencies, 1);
    absolute.AllocatePitch(0);
    absolute.SetStoredPitch(220.0f);
    absolute.GetFrequencies()[0] = 220.0f;
    EXPECT_FALSE(ReestimateFramePitch(&absolute));
    EXPECT_EQ(absolute.GetStoredPitch(), 220.0f);
}

TEST_F(ArticulationAdder, AddsReloadsReplacesAndRemovesTheArticulationsOfARecording)
{
    if (!MakeRecording()) {
        if (testsupport::underCI())
            FAIL() << "espeak-ng or sox missing under CI";
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const PhonemeSegmentList seg =
        List({{"Sil", 0.0, 0.15}, {"a", 0.15, 0.3}, {"m", 0.3, 0.4}, {"a", 0.4, 0.6}, {"Sil", 0.6, 0.9}});
    PrepareRow(seg);
    RecordingRows& rows = rows_;
    CCorvinSegmentateAddThread& adder = adder_;
    const int row = row_;

    adder.AddArticulationsOfFile(row, /*ask=*/1);
    EXPECT_EQ(rows.GetCell(row, SegmentationRows::kAdded), "YES 2");
    float pitch = 0.0f, key = 0.0f;
    ASSERT_EQ(ReadArticulationMarker(folder_ + "ama.db0", &pitch), 0);
    EXPECT_GT(pitch, -3600.0f); // above 55 Hz
    EXPECT_LT(pitch, 1200.0f);
    ASSERT_EQ(ReloadedSamples("a", "m", &key), 1);
    EXPECT_EQ(key, pitch);
    EXPECT_EQ(ReloadedSamples("m", "a"), 1);
    EXPECT_TRUE(platform::defaultMessageSink().texts().empty());

    // The stored samples: four regions with the codes of entries b and e, their fields, and the pieces of
    // the recording from 0.3 s before s to 0.3 s after f (within one sample), as python-soundfile reads them.
    std::unique_ptr<CSingerDB> again = CSingerDB::Open((dir_.path() / "singer" / "singer.inf").string());
    ASSERT_TRUE(again);
    const std::string python = testsupport::pythonWithModule("soundfile");
    if (python.empty() && testsupport::underCI())
        ADD_FAILURE() << "python3 with soundfile missing under CI";
    for (const auto& [b, e] : {std::pair{"a", "m"}, std::pair{"m", "a"}}) {
        SCOPED_TRACE(std::string(b) + "-" + e);
        auto* category = dynamic_cast<CChunkArray*>(again->GetVoiceDB()->GetArticulationList()->FindChild(b));
        auto* unit = category ? dynamic_cast<CArticulationUnit*>(category->FindChild(e)) : nullptr;
        ASSERT_TRUE(unit);
        CPhU* phu = unit->GetPhU(0);
        EXPECT_EQ(phu->selectedRegion, 1);
        EXPECT_EQ(phu->gain, -10.0f);
        std::unique_ptr<CSmsTrack> track = phu->LoadEpRTrack(1);
        ASSERT_TRUE(track);
        ASSERT_EQ(track->GetRegionCount(), 4);
        EXPECT_EQ(track->GetRegion(1)->GetPhoneticUnit(), db_->GetDictionary()->FindUnit(b));
        EXPECT_EQ(track->GetRegion(2)->GetPhoneticUnit(), db_->GetDictionary()->FindUnit(e));
        EXPECT_TRUE(track->GetRegion(1)->GetRegionFlags() & 2);
        EXPECT_NEAR(phu->duration, track->GetRegion(1)->GetDuration() + track->GetRegion(2)->GetDuration(), 1e-9);
        // The key is the mean pitch (Hz, then cents) of regions 1 and 2.
        double sum = 0.0;
        int count = 0;
        for (int r = 1; r <= 2; ++r)
            for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i)
                if (const double hz = track->GetRegion(r)->GetFrame(i)->GetPitch(); hz > 1e-8) {
                    sum += hz;
                    ++count;
                }
        ASSERT_GT(count, 0);
        EXPECT_NEAR(phu->key, 1731.2340490668694 * std::log(sum / count / 440.0), 0.01);

        std::unique_ptr<CSound> piece = phu->LoadSound();
        ASSERT_TRUE(piece);
        const std::string pieceFile = dir_.file(std::string(b) + e + ".wav");
        CSound written(pieceFile.c_str());
        written.SetSampleRate(piece->GetSampleRate());
        std::vector<short> samples(static_cast<std::size_t>(piece->GetSampleCount()));
        piece->GetSoundData(samples.data(), piece->GetSampleCount(), 0);
        ASSERT_EQ(written.OpenForWriting(), 0);
        written.AppendSamples(samples.data(), static_cast<int>(samples.size()));
        written.CloseFile();

        ArticulationTimes times;
        const int first = b[0] == 'a' ? 1 : 2;
        ASSERT_TRUE(ComputeArticulationTimes(*db_, seg, first, first + 1, period_, &times));
        if (python.empty())
            continue;
        const std::string script =
            "import sys, numpy as np, soundfile as sf\n"
            "x,r=sf.read(sys.argv[1],dtype='int16'); y,_=sf.read(sys.argv[2],dtype='int16')\n"
            "s,f=float(sys.argv[3]),float(sys.argv[4]); n=len(x)\n"
            "a=max(0.0,s-0.3)*r; end=(f+0.3)*r; xz=np.concatenate([x,np.zeros(len(y)+2,dtype=x.dtype)])\n"
            "ok=[k for k in (int(a)-1,int(a),int(a)+1) if k>=0 and np.array_equal(y,xz[k:k+len(y)])]\n"
            "print(bool(ok) and abs(ok[0]+len(y)-end)<=1.5, a, len(y))\n";
        const testsupport::PeerResult result = testsupport::runPeer(
            {python, "-c", script, folder_ + "ama.wav", pieceFile, std::to_string(times.s), std::to_string(times.f)});
        EXPECT_EQ(result.out.substr(0, 4), "True") << result.out;
    }

    // Again with the question answered Yes: the first samples go (found by their markers), new ones come.
    platform::defaultMessageSink().expect("Do you want to overwrite already existing articulations?",
                                          platform::kAnswerYes);
    adder.AddArticulationsOfFile(row, /*ask=*/1);
    EXPECT_TRUE(platform::defaultMessageSink().unused().empty());
    EXPECT_EQ(rows.GetCell(row, SegmentationRows::kAdded), "YES 2");
    EXPECT_EQ(ReloadedSamples("a", "m"), 1);
    EXPECT_EQ(ReloadedSamples("m", "a"), 1);
    const std::vector<std::string> history = rows.History(row, SegmentationRows::kAdded);
    EXPECT_NE(std::find(history.begin(), history.end(), "...2"), history.end());

    // Without asking nothing is asked and nothing added.
    platform::defaultMessageSink().clear();
    adder.AddArticulationsOfFile(row, /*ask=*/0);
    EXPECT_TRUE(platform::defaultMessageSink().texts().empty());
    EXPECT_EQ(ReloadedSamples("a", "m"), 1);
    EXPECT_EQ(rows.GetCell(row, SegmentationRows::kAdded), "YES 2");

    // Removing takes the samples and the markers away.
    RemoveAddedArticulations(folder_, row, 2, &rows, target_);
    EXPECT_EQ(rows.GetCell(row, SegmentationRows::kAdded), "");
    EXPECT_FALSE(fs::exists(folder_ + "ama.db0"));
    EXPECT_FALSE(fs::exists(folder_ + "ama.db1"));
    EXPECT_EQ(ReloadedSamples("a", "m"), 0);
    EXPECT_EQ(ReloadedSamples("m", "a"), 0);
}

TEST_F(ArticulationAdder, AShortSegmentationFailsItsArticulationAndItsMarkerNamesNoSample)
{
    if (!MakeRecording()) {
        if (testsupport::underCI())
            FAIL() << "espeak-ng or sox missing under CI";
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    PrepareRow(List({{"Sil", 0.0, 0.15}, {"a", 0.15, 0.3}, {"m", 0.3, 0.4}}));
    RecordingRows& rows = rows_;
    CCorvinSegmentateAddThread& adder = adder_;
    const int row = row_;
    adder.AddArticulationsOfFile(row, 1);
    EXPECT_EQ(rows.GetCell(row, SegmentationRows::kAdded), "YES 1 (1 failed)");
    float pitch = 0.0f;
    ASSERT_EQ(ReadArticulationMarker(folder_ + "ama.db1", &pitch), 0);
    EXPECT_EQ(pitch, -FLT_MAX);
    EXPECT_EQ(CountAddedArticulations(folder_ + "ama", 2), 1);

    // A sample of key 0 from another recording stays when the no-pitch marker is removed.
    auto* category = dynamic_cast<CChunkArray*>(db_->GetVoiceDB()->GetArticulationList()->FindChild("m"));
    ASSERT_TRUE(category);
    auto unit = std::make_unique<CArticulationUnit>();
    unit->id = 1;
    unit->SetName("a");
    auto other = std::make_unique<CArticulationPhU>();
    other->key = 0.0f;
    other->SetModified(1);
    unit->AddChild(other.release());
    unit->SetModified(1);
    category->AddChild(unit.release());
    category->SetModified(1);
    ASSERT_EQ(db_->SaveFile(0), 0);
    RemoveAddedArticulations(folder_, row, 1, &rows, target_);
    EXPECT_EQ(ReloadedSamples("m", "a"), 1);
    EXPECT_EQ(ReloadedSamples("a", "m"), 0);
    EXPECT_FALSE(fs::exists(folder_ + "ama.db1"));
}
