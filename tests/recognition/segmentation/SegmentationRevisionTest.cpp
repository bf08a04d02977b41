// The revision dialog's model over a folder tree with the stand-in aligners: the list in natural order
// with its columns, the segmentation worker over the rows not showing "Yes", one worker at a time, a
// stop between rows, a hanging aligner ending as "Err", and the revised save from the preview tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "SegmentationFixtures.h"
#include "platform/MessageSink.h"
#include "platform/qt/ProcessLauncher.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/segmentation/SegmentationRevision.h"
#include "recognition/segmentation/SegmenterPrograms.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/UnitDictionary.h"
#include "support/WaitUntil.h"

namespace fs = std::filesystem;
using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

// Three phonemes and two articulations that share the "m". With silence on both sides a full
// segmentation has five entries, which is why Seg(5) shows "Yes" in the list and shorter ones
// "Bad?".
constexpr const char* kTrans = "a m a\n[a m] 1\n[m a] 1\n";

// Builds a ".seg" text with entries of 0.08 s each. The mark of a revised file goes before the
// rule, where the reader looks for it. Lines end in a bare LF while the program writes CR LF, so a
// file that was written again would differ from this text.
std::string Seg(int entries, bool revised = false)
{
    std::string text = revised ? "REVISED!\n" : "";
    text +=
        "nPhonemes " + std::to_string(entries) + "\nphoneme\t\tBeginTime\t\tEndTime\n" + std::string(51, '=') + "\n";
    const char* names[] = {"Sil", "a", "m", "a", "Sil"};
    for (int i = 0; i < entries; ++i)
        text += std::string(names[i % 5]) + "\t\t" + std::to_string(i * 0.08) + "\t\t" +
                std::to_string((i + 1) * 0.08) + "\n";
    return text;
}

} // namespace

class SegmentationRevision : public testing::Test {
protected:
    void SetUp() override
    {
        // A missing peer skips the tests on a developer's machine but fails them under CI, where a
        // skip could go unnoticed.
        if (!testsupport::havePeer("sox") || !testsupport::havePeer("perl")) {
            if (testsupport::underCI())
                FAIL() << "sox or perl missing under CI";
            GTEST_SKIP() << "sox or perl missing";
        }
        platform::setLauncher(&launcher_);
        // The sink is shared by the whole process, and the tests compare all its texts, so
        // messages from an earlier test must go.
        platform::defaultMessageSink().clear();
        segmenter_ = segtest::MakeSegmenterFolder(dir_.path(), "segmenter");
        folder_ = (dir_.path() / "recordings").string() + "/";
        fs::create_directories(folder_ + "sub");
        SegmenterPrograms programs;
        programs.timeOutMs = 20000;
        SetSegmenterPrograms(programs);
    }
    void TearDown() override
    {
        // The launcher is a member of the fixture and dies with it, so the global pointer must be
        // reset here. The program settings are global too and would carry a short time-out into
        // the next test.
        platform::setLauncher(nullptr);
        SetSegmenterPrograms(SegmenterPrograms());
    }

    // A half-second tone at 44.1 kHz with its transcription.
    void Recording(const std::string& base, const std::string& transExtension = ".trans")
    {
        // 0.5 s at 44100 Hz is 22050 samples, the number checked later in the preview.
        ASSERT_EQ(testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", folder_ + base + ".wav",
                                        "synth", "0.5", "sine", "220"})
                      .exitCode,
                  0);
        writeFileBytes(folder_ + base + transExtension, kTrans);
    }

    std::unique_ptr<CSegmentationRevision> Model(int type = 2)
    {
        // The list is filled here, so files added after this call are not in its rows; the tests
        // write theirs first.
        auto model = std::make_unique<CSegmentationRevision>(folder_, segmenter_, SegmentationDatabase{}, type);
        model->FillList(folder_);
        return model;
    }

    testsupport::TempDir dir_;
    platform::ProcessLauncher launcher_;
    std::string segmenter_, folder_;
};

TEST_F(SegmentationRevision, FillsTheListFromTheTreeInNaturalOrderWithItsColumns)
{
    Recording("take10");
    Recording("take2");
    Recording("sub/inner");
    Recording("UPPER", ".TRANS");
    writeFileBytes(folder_ + "lonely.trans", kTrans); // no recording beside it: no row
    writeFileBytes(folder_ + "take2.seg", Seg(5, true));
    writeFileBytes(folder_ + "take10.seg", Seg(3));
    writeFileBytes(folder_ + "take2.db1", "pitch 6000.000000");
    const auto model = Model();
    ASSERT_EQ(model->GetRowCount(), 4);
    const std::vector<std::string> names = {model->GetCell(0, 0), model->GetCell(1, 0), model->GetCell(2, 0),
                                            model->GetCell(3, 0)};
    // Numbers are compared by value, so take2 comes before take10, and case is ignored, since by
    // plain bytes "UPPER" would come first. The file from the subfolder is sorted by its name, not
    // by its path.
    EXPECT_EQ(names, (std::vector<std::string>{"inner.trans", "take2.trans", "take10.trans", "UPPER.TRANS"}));
    EXPECT_EQ(model->GetCell(0, 1), folder_ + "sub/");
    EXPECT_EQ(model->GetCell(1, 1), folder_);
    EXPECT_EQ(model->GetCell(1, 2), "0.5");
    EXPECT_EQ(model->GetCell(1, 3), "a m a");
    EXPECT_EQ(model->GetCell(1, 4), "2");
    EXPECT_EQ(model->GetCell(1, 5), "a-m , m-a");
    EXPECT_EQ(model->GetCell(1, 6), "Yes");
    EXPECT_EQ(model->GetCell(1, 7), "Yes");
    // One marker file, take2.db1, lies beside the recording, hence the 1.
    EXPECT_EQ(model->GetCell(1, 8), "YES 1");
    EXPECT_EQ(model->GetCell(2, 6), "Bad?");
    EXPECT_EQ(model->GetCell(2, 7), "");
    EXPECT_EQ(model->GetCell(0, 6), "");
    // Without a back-end the transcription columns stay empty.
    const auto none = Model(7);
    EXPECT_EQ(none->GetCell(1, 3), "");
    EXPECT_EQ(none->StartWorker(CSegmentationRevision::kSegmenting, {}), CSegmentationRevision::kNothing);
}

TEST_F(SegmentationRevision, SegmentsEveryRowNotShowingYesOneWorkerAtATime)
{
    for (const char* name : {"r1", "r2", "r3", "r4"})
        Recording(name);
    writeFileBytes(folder_ + "r2.seg", Seg(2)); // "Bad?"
    writeFileBytes(folder_ + "r4.seg", Seg(5)); // "Yes": left alone
    const auto model = Model();
    ASSERT_EQ(model->GetRowCount(), 4);
    // The rows now show nothing, "Bad?", "Err" and "Yes", so one run covers each state the worker
    // has to tell apart.
    model->SetCell(2, SegmentationRows::kSegmented, "Err");
    // The callback may run on the worker's thread, so the list it fills is locked. It is set
    // before the start, so that no change is missed.
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> changes;
    model->onCellChanged = [&](int row, int column) {
        std::lock_guard lock(mutex);
        if (column == SegmentationRows::kSegmented)
            changes.emplace_back(row, model->GetCell(row, column));
    };
    ASSERT_EQ(model->StartWorker(CSegmentationRevision::kSegmenting, {}), CSegmentationRevision::kStarted);
    // Starting the same worker again does nothing and says nothing, while starting another kind is
    // refused with a message. The exact list of texts below proves both.
    EXPECT_EQ(model->StartWorker(CSegmentationRevision::kSegmenting, {}), CSegmentationRevision::kNothing);
    EXPECT_EQ(model->StartWorker(CSegmentationRevision::kAdding, {}), CSegmentationRevision::kOtherRunning);
    EXPECT_EQ(platform::defaultMessageSink().texts(),
              (std::vector<std::string>{"Another thread is already running... Stop it first!"}));
    // Everything below reads changes without the lock, which is allowed only once the workers have
    // ended.
    model->JoinWorkers();
    EXPECT_FALSE(model->IsRunning(CSegmentationRevision::kSegmenting));
    EXPECT_EQ(model->ExitRefusal(), nullptr);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model->GetCell(row, SegmentationRows::kSegmented), "Yes") << row;
    // The bytes are unchanged, so the row that showed "Yes" was not written again.
    EXPECT_EQ(readFileBytes(folder_ + "r4.seg"), Seg(5));
    std::vector<std::string> first;
    for (const auto& [row, text] : changes)
        if (row == 0)
            first.push_back(text);
    // The progress as the user sees it in the first row, from the first dot to the final "Yes".
    EXPECT_EQ(first, (std::vector<std::string>{".", "..", "...", ".....", "Yes"}));
    EXPECT_NE(readFileBytes(folder_ + "logFile.txt").find("Processing file " + folder_ + "r3.trans OK!"),
              std::string::npos);
}

TEST_F(SegmentationRevision, AStopEndsTheWalkBetweenRowsAndAHangingAlignerEndsAsErr)
{
    Recording("h1");
    Recording("h2");
    writeFileBytes(segmenter_ + "mode.julius", "hang");
    SegmenterPrograms programs;
    // The hanging aligner runs until the time-out, so a short one keeps the test quick while
    // leaving time to stop the worker.
    programs.timeOutMs = 1500;
    SetSegmenterPrograms(programs);
    const auto model = Model();
    ASSERT_EQ(model->StartWorker(CSegmentationRevision::kSegmenting, {}), CSegmentationRevision::kStarted);
    // While the worker runs, the model gives the reason why the dialog may not close; a null
    // pointer means that it may.
    EXPECT_STREQ(model->ExitRefusal(), "Segmentation is running! Stop it first...");
    // Stopped while the first recording is under way: that one still finishes (at the time-out).
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !model->GetCell(0, SegmentationRows::kSegmented).empty(); }));
    // The stop is sent only after the first row has shown progress. Sent earlier, it could end the
    // walk before any recording was begun, and the first row would not reach "Err".
    model->StopWorker(CSegmentationRevision::kSegmenting);
    model->JoinWorkers();
    EXPECT_EQ(model->GetCell(0, SegmentationRows::kSegmented), "Err");
    // The second row was never begun, so its cell is still empty.
    EXPECT_EQ(model->GetCell(1, SegmentationRows::kSegmented), "");
    EXPECT_EQ(model->ExitRefusal(), nullptr);
    EXPECT_FALSE(fs::exists(folder_ + "h1.seg"));
}

TEST_F(SegmentationRevision, TheRevisedSaveWritesOneEntryMorePerSegmentedRowOrRefusesAnUnnamedRegion)
{
    Recording("v1");
    Recording("v2");
    writeFileBytes(folder_ + "v1.seg", Seg(5));
    writeFileBytes(folder_ + "v2.seg", Seg(5));
    CPhoneticDictionary dictionary;
    // The units get the codes 0, 1 and 2 in this order; the expected codes of the regions below
    // depend on it.
    testsupport::AddUnits(dictionary, {{"Sil"}, {"a"}, {"m"}});
    const auto model = Model();
    model->BuildPreview({0, 1}, &dictionary);
    ASSERT_EQ(model->GetViewedRows().size(), 2u);
    CSmsTrack* track = model->GetViewedRows()[0].track;
    ASSERT_TRUE(track);
    ASSERT_TRUE(model->GetViewedRows()[0].sound);
    EXPECT_EQ(model->GetViewedRows()[0].sound->GetSampleCount(), 22050);
    // Five entries of 0.08 s end at 0.4 s, but the recording lasts 0.5 s. The sixth region fills
    // the rest, with the code of silence.
    ASSERT_EQ(track->GetRegionCount(), 6);
    const double half = track->GetFramePeriod() / 2 + 1e-9; // boundaries snap to the frame grid
    const std::vector<int> codes = {0, 1, 2, 1, 0, 0};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(track->GetRegion(r)->GetPhoneticUnit(), codes[static_cast<size_t>(r)]) << r;
        EXPECT_NEAR(track->GetRegionStart(r), r * 0.08, half) << r;
    }
    // The second row's region names no unit: refused, its old file kept.
    model->GetViewedRows()[1].track->GetRegion(2)->SetPhoneticUnit(200);
    // The result is 1 because one row was refused, yet the other row is still saved, as the checks
    // of v1.seg show.
    EXPECT_EQ(model->SaveRevised(&dictionary), 1);
    EXPECT_EQ(readFileBytes(folder_ + "v2.seg"), Seg(5));
    EXPECT_EQ(model->GetCell(1, SegmentationRows::kRevised), "");
    ASSERT_EQ(platform::defaultMessageSink().texts().size(), 1u);
    EXPECT_NE(platform::defaultMessageSink().texts()[0].find(folder_ + "v2.wav"), std::string::npos);

    PhonemeSegmentList list;
    ASSERT_EQ(ReadSegmentationFile(folder_ + "v1.seg", &list), 0);
    EXPECT_EQ(list.revised, 1);
    ASSERT_EQ(list.GetCount(), 6);
    // The extra entry is the closing region, from 0.4 s to the end of the recording at 0.5 s.
    EXPECT_EQ(list.entries[5].name, "Sil");
    EXPECT_NEAR(list.entries[5].begin, 0.4, half);
    EXPECT_NEAR(list.entries[5].end, 0.5, 1e-6);
    // rfind with position 0 tests only the start of the text: the mark must be the very first
    // line.
    EXPECT_EQ(readFileBytes(folder_ + "v1.seg").rfind("REVISED!\r\n", 0), 0u);
    EXPECT_EQ(model->GetCell(0, SegmentationRows::kRevised), "Yes");
    EXPECT_FALSE(fs::exists(folder_ + "v1.seg.new"));
}
