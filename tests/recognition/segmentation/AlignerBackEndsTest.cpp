// The aligner back-ends with the stand-in programs: one recording goes from ".trans" to ".seg" through
// each back-end; the programs get exactly their argument vectors, working folders and input (no shell,
// no other process); failures, time-outs and stop requests end the row as "Err" without a ".seg".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SegmentationFixtures.h"
#include "platform/Launcher.h"
#include "platform/MessageSink.h"
#include "platform/TextOut.h"
#include "platform/qt/ProcessLauncher.h"
#include "recognition/segmentation/JuliusAligner.h"
#include "recognition/segmentation/JuliusJapaneseAligner.h"
#include "recognition/segmentation/SphinxAligner.h"

namespace fs = std::filesystem;
using segtest::RecordingRows;
using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

// The real launcher, with every program it starts listed.
class ListingLauncher : public platform::Launcher {
public:
    // Notes the program before forwarding, so one that then fails to start is listed too.
    bool start(const std::vector<std::string>& argv, const std::string& dir) override
    {
        Note(argv);
        return real_.start(argv, dir);
    }
    bool run(const std::vector<std::string>& argv, const std::string& dir, int ms, const platform::LaunchIo& io,
             platform::LaunchOutcome* outcome, const std::function<bool()>& stop) override
    {
        Note(argv);
        return real_.run(argv, dir, ms, io, outcome, stop);
    }
    std::vector<std::string> Programs() const
    {
        std::lock_guard lock(mutex_);
        return programs_;
    }

private:
    // Keeps argv[0] only. An empty vector still adds an empty string, so the list has one entry
    // for each launch and its length can be compared with the expected number of programs.
    void Note(const std::vector<std::string>& argv)
    {
        std::lock_guard lock(mutex_);
        programs_.push_back(argv.empty() ? std::string() : argv[0]);
    }
    platform::ProcessLauncher real_;
    // Mutable so that the const Programs() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> programs_;
};

// Base name of the ".wav", ".trans" and ".seg" files. It holds a space, quotes and characters that
// a shell would interpret, so a command line put together as one string would be split or
// expanded, while an argument vector carries the name through as it is.
const char* const kName = "a&b;c $(x) \"q\"";

} // namespace

class AlignerBackEnds : public testing::Test {
protected:
    // Builds the segmenter folder, the recording folder and one recording named kName. FAIL and
    // GTEST_SKIP both return from here, so without the peers the test body does not run.
    void SetUp() override
    {
        if (!testsupport::havePeer("espeak-ng") || !testsupport::havePeer("sox") || !testsupport::havePeer("perl")) {
            if (testsupport::underCI())
                FAIL() << "espeak-ng, sox or perl missing under CI";
            GTEST_SKIP() << "espeak-ng, sox or perl missing";
        }
        // The launcher is set globally but owned by the fixture, so TearDown has to reset it
        // before launcher_ is destroyed.
        platform::setLauncher(&launcher_);
        segmenter_ = segtest::MakeSegmenterFolder(dir_.path(), "segmenter folder");
        // The trailing slash is needed, because the paths are built by plain concatenation of
        // folder, name and extension.
        folder_ = (dir_.path() / "rec folder").string() + "/";
        fs::create_directories(folder_);
        ASSERT_TRUE(segtest::MakeVoice(dir_, folder_ + kName + ".wav", "ama"));
        // A test that wants another time-out or program changes programs_ before it constructs its
        // aligner, as the constructor is what receives them.
        programs_.timeOutMs = 20000;
    }
    void TearDown() override { platform::setLauncher(nullptr); }

    // Writes the transcription, appends a fresh row for it and runs the aligner on that row. row_
    // and log_ then describe the latest call only. The tests expect 0 for a segmented row and 1
    // for one that ends as "Err".
    int Segment(CPhoneticAligner& aligner, const std::string& transcription, const std::string& name = kName)
    {
        writeFileBytes(folder_ + name + ".trans", transcription);
        row_ = rows_.AddRow(name + ".trans", folder_);
        int result;
        {
            // The inner block ends the life of the log before the file is read back, so the read
            // does not meet a writer that is still open.
            platform::TextOut log;
            log.open(folder_ + "logFile.txt");
            result = aligner.SegmentFile(row_, segmenter_, &rows_, &log);
        }
        log_ = readFileBytes(folder_ + "logFile.txt");
        return result;
    }
    PhonemeSegmentList Seg(const std::string& name = kName) const
    {
        PhonemeSegmentList list;
        ReadSegmentationFile(folder_ + name + ".seg", &list);
        return list;
    }
    // The count is checked first and fatally, so the loop cannot index past the end of names. A
    // fatal failure leaves this helper only; the calling test goes on.
    void ExpectNames(const PhonemeSegmentList& list, const std::vector<std::string>& names) const
    {
        ASSERT_EQ(list.GetCount(), static_cast<int>(names.size()));
        for (int i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(list.entries[i].name, names[i]) << i;
    }

    testsupport::TempDir dir_;
    ListingLauncher launcher_;
    SegmenterPrograms programs_;
    RecordingRows rows_;
    std::string segmenter_, folder_, log_;
    int row_ = 0;
};

TEST_F(AlignerBackEnds, JuliusSegmentsARecordingWithOddCharactersFromArgumentVectors)
{
    CJuliusAligner aligner(programs_);
    // Only the first line supplies phonemes: the list checked at the end holds five symbols, and
    // "[a m] 1" adds none.
    ASSERT_EQ(Segment(aligner, "Sil a m a Sil\n[a m] 1\n"), 0) << log_;
    // The history holds the successive texts of the cell. Julius goes from three dots straight to
    // five; the Sphinx test also expects the step with four.
    EXPECT_EQ(rows_.History(row_, SegmentationRows::kSegmented),
              (std::vector<std::string>{".", "..", "...", ".....", "Yes"}));
    const PhonemeSegmentList list = Seg();
    // Five phonemes give seven segments, because a silence is added at each end beside the
    // transcription's own "Sil". Each segment lasts 0.1 s here, so the last one runs from 0.6 to
    // 0.7.
    ExpectNames(list, {"Sil", "Sil", "a", "m", "a", "Sil", "Sil"});
    for (int i = 0; i < list.GetCount(); ++i) {
        EXPECT_NEAR(list.entries[i].begin, i * 0.1, 1e-6);
        EXPECT_NEAR(list.entries[i].end, (i + 1) * 0.1, 1e-6);
    }
    EXPECT_EQ(log_, "\r\nProcessing file " + folder_ + kName + ".trans OK!\r\n");

    const std::string s = segmenter_;
    const std::string copy = s + "temp/audio.16k";
    const std::string t = std::string(kName) + ".trans";
    const std::vector<segtest::RecordedCall> calls = segtest::RecordedCalls(s);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].program, "perl");
    // The relative paths resolve against the working folder: from "script", "../temp/tmp" is
    // "temp/tmp" in the segmenter folder. Arguments and cwd therefore have to be changed together.
    // The recording's name stays inside a single argument.
    EXPECT_EQ(calls[0].argv,
              (std::vector<std::string>{"perl", s + "script/mk_seqmodel.pl", "-g", "../data/corvin.htkdic", "-startsil",
                                        "silB", "-endsil", "silE", s + "temp/" + t, "../temp/tmp"}));
    EXPECT_EQ(calls[0].cwd, s + "script");
    EXPECT_EQ(calls[1].program, "julius");
    EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"julius", "-lv", "1", "-h", "../data/hmmdefs", "-nlr",
                                                       "../temp/tmp.2gram", "-nrl", "../temp/tmp.3gram.rev", "-v",
                                                       "../temp/tmp.dict", "-palign", "-input", "rawfile", "-palign"}));
    EXPECT_EQ(calls[1].cwd, s + "temp");
    // The recogniser gets the recording through its input, as one line with the path of the copy.
    // The copy has a fixed name, so the odd characters do not appear there.
    EXPECT_EQ(calls[1].input, copy + "\n");
    EXPECT_EQ(calls[2].program, "deletetemp");
    // segmenter_ ends in a slash and the recorded working folder does not, hence the cut of one
    // character.
    EXPECT_EQ(calls[2].cwd, s.substr(0, s.size() - 1));
    // The launcher shows the programs as they were started: perl by its bare name, the other two
    // by their path in the segmenter folder. Exactly three entries also means that no shell was
    // started through it.
    EXPECT_EQ(launcher_.Programs(), (std::vector<std::string>{"perl", s + "julius", s + "deletetemp"}));
    // The phoneme list the script read (kept), the converted Catalan symbols one per line.
    EXPECT_EQ(readFileBytes(s + "temp/" + t), "silB\na:\nm\na:\nsilB\n");
    EXPECT_EQ(readFileBytes(s + "temp/tmp"), "");
    // The copy outlives a successful run, so the next recording can find it in place; the 48 kHz
    // test covers that case.
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(AlignerBackEnds, JuliusJapaneseConvertsAndNamesItsSilences)
{
    CJuliusJapaneseAligner aligner(programs_);
    // The transcription names no silence, yet six segments come out of four phonemes, with
    // "SILENCE" added at both ends.
    ASSERT_EQ(Segment(aligner, "J a X J\n"), 0) << log_;
    ExpectNames(Seg(), {"SILENCE", "J", "a", "X", "J", "SILENCE"});
    // "J" becomes "ny" before "a" but "n" at the end. "X" has no symbol and leaves an empty line,
    // so lines and phonemes still match one to one.
    EXPECT_EQ(readFileBytes(segmenter_ + "temp/" + kName + ".trans"), "ny\na:\n\nn\n");
}

TEST_F(AlignerBackEnds, SphinxJoinsTheTwoPhonesOfASplitPhoneme)
{
    CSphinxAligner aligner(programs_);
    // "tS" is aligned as the two phones T and S, at 0.1 to 0.2 and 0.2 to 0.3, which must come
    // back as one segment from 0.1 to 0.3. "i:" follows and ends at 0.4.
    ASSERT_EQ(Segment(aligner, "tS i:\n[tS i:]\n"), 0) << log_;
    EXPECT_EQ(rows_.History(row_, SegmentationRows::kSegmented),
              (std::vector<std::string>{".", "..", "...", "....", ".....", "Yes"}));
    const PhonemeSegmentList list = Seg();
    ExpectNames(list, {"Sil", "tS", "i:", "Sil"});
    EXPECT_NEAR(list.entries[1].begin, 0.1, 1e-6);
    EXPECT_NEAR(list.entries[1].end, 0.3, 1e-6);
    EXPECT_NEAR(list.entries[2].end, 0.4, 1e-6);
    // The whole transcription becomes the pronunciation of a single dictionary word, with a space
    // after each phone, the last one included.
    EXPECT_EQ(readFileBytes(segmenter_ + "temp/audio.dic"), "word\tT S IY ");
    EXPECT_EQ(readFileBytes(segmenter_ + "temp/audio.ctl"), "audio\n");
    EXPECT_EQ(readFileBytes(segmenter_ + "temp/audio.cor"), "*align_all*\nword\n");
    const std::vector<segtest::RecordedCall> calls = segtest::RecordedCalls(segmenter_);
    ASSERT_EQ(calls.size(), 2u);
    // The vector has one element, so the program gets no arguments. No perl step comes before it
    // either: the recogniser and the clean-up are the only two calls.
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"sphinx"}));
    EXPECT_EQ(calls[0].cwd, segmenter_ + "scripts");
    EXPECT_EQ(launcher_.Programs(),
              (std::vector<std::string>{segmenter_ + "scripts/sphinx2-align", segmenter_ + "deletetemp"}));
}

TEST_F(AlignerBackEnds, FailingProgramsEndTheRowAsErrWithoutASegmentation)
{
    struct Case {
        const char* name;
        const char* modeFile; // mode.<program> written into the segmenter folder
        const char* mode;
        std::string logged;
    };
    // The exit codes tell the programs apart: 3 comes from the recogniser, 2 from the script that
    // runs before it. In the "short" case two entries cannot cover the three phonemes of "a m a".
    const std::vector<Case> cases = {
        {"recogniser writes nothing", "mode.julius", "empty", "    ERROR: no output in "},
        {"recogniser fails", "mode.julius", "fail", "failed (exit code 3)"},
        {"recogniser writes garbage", "mode.julius", "garbage", "    ERROR: Failed to read segmentation"},
        {"recogniser aligns too few phones", "mode.julius", "short", "    ERROR: the alignment has 2 entries"},
        {"script fails", "mode.perl", "fail", "failed (exit code 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one segmenter folder, so the calls recorded by the previous case are
        // removed first.
        fs::remove_all(segmenter_ + "calls");
        writeFileBytes(segmenter_ + c.modeFile, c.mode);
        CJuliusAligner aligner(programs_);
        // Clears the way for the check below, which must speak about this case alone.
        fs::remove(folder_ + kName + ".seg");
        EXPECT_EQ(Segment(aligner, "a m a\n"), 1);
        EXPECT_EQ(rows_.GetCell(row_, SegmentationRows::kSegmented), "Err");
        EXPECT_FALSE(fs::exists(folder_ + kName + ".seg"));
        EXPECT_NE(log_.find(c.logged), std::string::npos) << log_;
        // Without this the mode would leak into later cases: the perl case would find the
        // recogniser still set to "short".
        fs::remove(segmenter_ + c.modeFile);
    }
}

TEST_F(AlignerBackEnds, AMissingProgramIsNamedWithItsSetting)
{
    // The folder "nowhere" is not created, so the path cannot exist.
    programs_.recogniser = (dir_.path() / "nowhere" / "julius").string();
    CJuliusAligner aligner(programs_);
    EXPECT_EQ(Segment(aligner, "a m a\n"), 1);
    EXPECT_EQ(rows_.GetCell(row_, SegmentationRows::kSegmented), "Err");
    EXPECT_NE(log_.find("    ERROR: program " + programs_.recogniser + " not found\r\n"), std::string::npos) << log_;
    // One box only: the failure is reported once, with the path and the setting where it can be
    // corrected.
    const std::vector<std::string> boxes = platform::defaultMessageSink().texts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(programs_.recogniser), std::string::npos);
    EXPECT_NE(boxes[0].find("Segmenter/Recogniser"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_ + kName + ".seg"));
}

TEST_F(AlignerBackEnds, AHangingRecogniserEndsAtTheTimeOutAndAStopEndsItAtOnce)
{
    writeFileBytes(segmenter_ + "mode.julius", "hang");
    programs_.timeOutMs = 1500;
    {
        CJuliusAligner aligner(programs_);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(Segment(aligner, "a m a\n"), 1);
        // The bound lies well above the 1.5 s time-out but below the 20 s from SetUp, so an
        // aligner that ignored the shorter value would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(12));
        EXPECT_EQ(rows_.GetCell(row_, SegmentationRows::kSegmented), "Err");
        // 1500 ms is logged in whole seconds, rounded down to 1.
        EXPECT_NE(log_.find("did not end within 1 s"), std::string::npos) << log_;
    }
    // Far beyond the 12 s bound, so only the stop request can end the second run in time.
    programs_.timeOutMs = 60000;
    CJuliusAligner aligner(programs_);
    // Segment blocks the test's thread, so the request has to come from another one. The delay
    // gives the recogniser time to be started and hang.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        rows_.stop = true;
    });
    const auto begin = std::chrono::steady_clock::now();
    // Must stay a non-fatal check: an ASSERT would return before the join, and destroying a
    // joinable std::thread ends the whole program.
    EXPECT_EQ(Segment(aligner, "a m a\n"), 1);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(12));
    EXPECT_NE(log_.find("stopped"), std::string::npos) << log_;
    EXPECT_FALSE(fs::exists(folder_ + kName + ".seg"));
}

TEST_F(AlignerBackEnds, A48kHzRecordingIsRefusedAndTheStaleCopyNeverAligned)
{
    ASSERT_TRUE(segtest::MakeVoice(dir_, folder_ + "high.wav", "ama", "48000"));
    // Plants the copy of an earlier recording. If the refusal left it there, a later step could
    // align the wrong sound with this transcription.
    writeFileBytes(segmenter_ + "temp/audio.16k", "stale copy of the previous recording");
    CJuliusAligner aligner(programs_);
    EXPECT_EQ(Segment(aligner, "a m a\n", "high"), 1);
    EXPECT_EQ(rows_.GetCell(row_, SegmentationRows::kSegmented), "Err");
    EXPECT_NE(log_.find("    ERROR: all the sounds must be at 44100 sampling rate 44100\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(segmenter_ + "temp/audio.16k"));
    EXPECT_FALSE(fs::exists(folder_ + "high.seg"));
    // The sampling rate is checked before the first program, so not even the script was started.
    EXPECT_TRUE(launcher_.Programs().empty());
}

TEST_F(AlignerBackEnds, ANameWithALineEndIsRefused)
{
    ASSERT_TRUE(segtest::MakeVoice(dir_, folder_ + "two\nlines.wav", "ama"));
    CJuliusAligner aligner(programs_);
    // The characters of kName are accepted, but a line end in the name is refused before any
    // program starts.
    EXPECT_EQ(Segment(aligner, "a m a\n", "two\nlines"), 1);
    EXPECT_EQ(rows_.GetCell(row_, SegmentationRows::kSegmented), "Err");
    EXPECT_NE(log_.find("control character"), std::string::npos);
    EXPECT_TRUE(launcher_.Programs().empty());
}
