// Text parameter files: reading into sets and writing sets back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/ParamFile.h"
#include "core/ParamKeywords.h"
#include "core/ParamSetList.h"
#include "platform/MessageSink.h"
#include "support/ParamSetCompare.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

// Gives the tests a directory for their files and the two directions of the format: Read turns
// text into sets, and Write turns one set into text. Chaining them as Read(Write(set)) gives the
// round trips further down.
class ParamFileTest : public testing::Test {
protected:
    // Sets read from `text` as a file of that kind; fails the test when the file is not read.
    std::unique_ptr<CParamSetList> Read(const std::string& text, int kind = 2)
    {
        // A second Read in the same test overwrites this file. Lists read earlier stay usable,
        // which the line end test relies on when it compares two of them.
        const std::string path = dir_.file("params.txt");
        testsupport::writeFileBytes(path, text);
        std::unique_ptr<CParamSetList> list;
        // Kind 2 reads synthesis sets and kind 1 analysis sets. A failed expectation does not stop
        // the test, so the caller may then get a null list.
        EXPECT_EQ(CParamFile(path.c_str(), kind).ReadParams(&list), 0);
        return list;
    }

    // The writer is chosen at compile time from the type of the set: anything other than
    // CSynthesisParams goes to the analysis writer.
    template <typename Set> std::string Write(const Set& set)
    {
        const std::string path = dir_.file("written.txt");
        // Binary mode keeps line ends as the writer produced them, so texts can be compared byte
        // for byte.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        int result;
        if constexpr (std::is_same_v<Set, CSynthesisParams>)
            result = CParamFile::WriteSynthesisParams(&set, file);
        else
            result = CParamFile::WriteAnalysisParams(&set, file);
        EXPECT_EQ(result, 0);
        // Closing flushes the buffered text; reading the file back before this could give a
        // shortened result.
        std::fclose(file);
        return testsupport::readFileBytes(path);
    }

    // Lists the points of an envelope in their stored order as pairs of time and value. The id
    // must belong to an envelope, since the pointer is used without a check.
    static std::vector<std::pair<double, float>> Points(CSynthesisParams* set, unsigned id)
    {
        CEnvelope* envelope = nullptr;
        set->GetEnvelope(id, &envelope);
        std::vector<std::pair<double, float>> points;
        for (int i = 0; i < envelope->GetPointCount(); ++i) {
            double x;
            float y;
            envelope->GetPoint(i, &x, &y);
            points.emplace_back(x, y);
        }
        return points;
    }

    static std::vector<std::string> Messages() { return platform::defaultMessageSink().texts(); }

    testsupport::TempDir dir_;
};

using PointList = std::vector<std::pair<double, float>>;

} // namespace

TEST_F(ParamFileTest, EnvelopeLineGivesTheConstantThenThePoints)
{
    auto list = Read("Amp 0 0.5 1 0.8\n");
    ASSERT_EQ(list->GetCount(), 1);
    CSynthesisParams* set = list->GetSynthesisSet(0);
    // The numbers are pairs of time and value. The constant 0.5 puts points at both ends, and the
    // given points at 0 and 1 then replace them, so two points remain, not four.
    EXPECT_EQ(Points(set, 1), (PointList{{0.0, 0.5f}, {1.0, 0.8f}}));
    // Halfway between the points: 0.5 + 0.5 * (0.8 - 0.5) = 0.65.
    EXPECT_FLOAT_EQ(float(set->GetValue(1, 0.5)), 0.65f);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ParamFileTest, SeparatorsAndSingleValues)
{
    // An equals sign or a semicolon separates a keyword from its value just as a blank does, and a
    // line starting with a slash is passed over without a message.
    auto list = Read("Amp = 0.5\nFrameSize=1000\nWindowType;12.7\n/ a comment\nAmpSine 0.25 0.3\n");
    CSynthesisParams* set = list->GetSynthesisSet(0);
    EXPECT_EQ(Points(set, 1), (PointList{{0.0, 0.5f}, {1.0, 0.5f}}));
    // The 1000 from the file is not kept: the set holds 512, as a set without a FrameSize line
    // does, and no message is given.
    EXPECT_EQ(set->FrameSize, 512);
    // The fraction is cut off, not rounded: 12.7 gives 12.
    EXPECT_EQ(set->WindowType, 12);
    // One pair: the constant of its value, then the point.
    EXPECT_EQ(Points(set, 2), (PointList{{0.0, 0.3f}, {0.25, 0.3f}, {1.0, 0.3f}}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ParamFileTest, DuplicatedTimeIsNudged)
{
    auto list = Read("Amp 0 1 0 2\n");
    const PointList points = Points(list->GetSynthesisSet(0), 1);
    // The point at 0, the nudged one just after it, and the end point at 1 that the constant left
    // behind.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (std::pair<double, float>{0.0, 1.0f}));
    // The sum is made in float and then widened. A plain double 1e-6 has other low bits and might
    // not compare equal.
    EXPECT_DOUBLE_EQ(points[1].first, double(0.0f + 1e-6f));
    EXPECT_EQ(points[1].second, 2.0f);
}

TEST_F(ParamFileTest, ListLineInterpolatesBetweenIndices)
{
    auto list = Read("AmpSineList 0 1 4 2\n");
    CSynthesisParams* set = list->GetSynthesisSet(0);
    // Between index 0 and index 4 the value rises from 1 to 2, so by 0.25 per entry. Index 5 lies
    // past the last pair and keeps its default of 1.
    const double expected[] = {1, 1.25, 1.5, 1.75, 2, 1};
    for (int k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(set->GetValue(14, k), expected[k]) << k;

    // In an analysis file a list is read like an envelope (and this one ignores points).
    auto analysis = Read("PhonemeTypeList 0 1 4 2\n", 1);
    EXPECT_EQ(analysis->GetAnalysisSet(0)->GetValue(48, 2), 0.0f);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ParamFileTest, BlocksFillOneSetEach)
{
    // Blank lines separate the blocks. The leading one and the run of several add no empty sets,
    // so two sets come out.
    auto list = Read("\nAmp 0 0.2 1 0.4\nFrameSize 256\n\n\nAmp 0.5 0.9\n\n");
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetKind(), CParamSetList::kSynthesis);
    EXPECT_EQ(list->GetSynthesisSet(0)->FrameSize, 256);
    // A value from the first block does not carry over: the second set starts from the defaults.
    EXPECT_EQ(list->GetSynthesisSet(1)->FrameSize, 512);
    EXPECT_EQ(Points(list->GetSynthesisSet(0), 1), (PointList{{0.0, 0.2f}, {1.0, 0.4f}}));
    // Applied in the first block already, so the second block's point joins the defaults.
    EXPECT_EQ(Points(list->GetSynthesisSet(1), 1), (PointList{{0.0, 1.0f}, {0.5, 0.9f}, {1.0, 1.0f}}));
}

TEST_F(ParamFileTest, UnknownKeywordsAreReportedByLineAndSkipped)
{
    // Keywords are case sensitive. If amp matched Amp, its 0.2 would clear the untouched flag of
    // parameter 1, which is checked below.
    auto list = Read("FrameSize 256\n#Amp 0.5\n   ;\nAmp\namp 0.2\nWindowType 3\n");
    EXPECT_EQ(Messages(), std::vector<std::string>{"wrong sms parameter in line 2\nand in 2 more lines, which were "
                                                   "skipped too\n"});
    CSynthesisParams* set = list->GetSynthesisSet(0);
    // Good lines before and after the wrong ones still take effect.
    EXPECT_EQ(set->FrameSize, 256);
    EXPECT_EQ(set->WindowType, 3);
    EXPECT_EQ(set->IsUntouched(1), 1); // a keyword without values changes nothing
}

TEST_F(ParamFileTest, CrLfFileParsesLikeLfFile)
{
    const std::string lf = "Amp 0 0.5 1 0.8\nOutputSoundFile out.wav\n\nFrameSize 128\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto a = Read(lf);
    auto b = Read(crlf);
    ASSERT_EQ(a->GetCount(), 2);
    // The line holding just a carriage return must still count as blank, or both blocks would end
    // up in one set.
    ASSERT_EQ(b->GetCount(), 2);
    EXPECT_EQ(Points(a->GetSynthesisSet(0), 1), Points(b->GetSynthesisSet(0), 1));
    std::string textA, textB;
    a->GetSynthesisSet(0)->GetString(231, &textA);
    b->GetSynthesisSet(0)->GetString(231, &textB);
    EXPECT_EQ(textA, "out.wav");
    // A carriage return left on the line would show up here as an extra character at the end of
    // the name.
    EXPECT_EQ(textB, "out.wav");
    EXPECT_EQ(b->GetSynthesisSet(1)->FrameSize, 128);
}

TEST_F(ParamFileTest, StringsTakeTheLastWord)
{
    auto list = Read("OutputSoundFile first.wav second.wav\nInputSoundFile voice.wav\n");
    std::string text;
    EXPECT_EQ(list->GetSynthesisSet(0)->GetString(231, &text), 0);
    EXPECT_EQ(text, "second.wav");
    EXPECT_EQ(Messages(), std::vector<std::string>{"wrong sms parameter in line 2\n"}); // an analysis keyword
}

TEST_F(ParamFileTest, LongFilesAndAFinalLineWithoutLineEndAreRead)
{
    // The loop adds 3429 comment lines of 35 characters, so the two parameters stand more than
    // 120000 bytes into the file. The last of them ends with the file itself.
    std::string text;
    while (text.size() < 120000)
        text += "/ padding of a long parameter file\n";
    text += "FrameSize 2048\nWindowType 5";
    auto list = Read(text);
    EXPECT_EQ(list->GetSynthesisSet(0)->FrameSize, 2048);
    EXPECT_EQ(list->GetSynthesisSet(0)->WindowType, 5);
}

TEST_F(ParamFileTest, UnsafeNumbersAreRefused)
{
    // Twenty sweeps over the whole reach ask for too much interpolation.
    std::string sweeps = "AmpSineList";
    // One sweep spans 65536 entries, so twenty of them ask for about 1.3 million although the
    // indices themselves stay the same.
    for (int i = 0; i < 20; ++i)
        sweeps += " 0 1 65535 2";
    auto list = Read("AmpSineList 0 1 100000 2\nTimeStretchSpecBandCut 1e9 5\nAmp 0 nan\nAmp 0 1e39\n" + sweeps +
                     "\nFreqSineList 2 5\n");
    EXPECT_EQ(Messages(), std::vector<std::string>{"wrong sms parameter in line 1\nand in 4 more lines, which were "
                                                   "skipped too\n"});
    CSynthesisParams* set = list->GetSynthesisSet(0);
    CEnvelope* ampSineList = nullptr;
    set->GetEnvelope(14, &ampSineList);
    // The refused lines must not have enlarged the array on their way to being refused.
    EXPECT_EQ(ampSineList->GetSampleCount(), 400);
    EXPECT_EQ(set->IsUntouched(14), 1);
    EXPECT_EQ(set->IsUntouched(1), 1);
    // The last default band edge is still in place, so the line with the time 1e9 left nothing
    // behind.
    EXPECT_DOUBLE_EQ(set->GetValue(132, 3), 22050.0);
    // Reading goes on after the refused lines, so this last one is applied.
    EXPECT_DOUBLE_EQ(set->GetValue(21, 2), 5.0);
}

TEST_F(ParamFileTest, AnalysisFileFillsAnalysisSets)
{
    auto list = Read("FrameRate 170\nMagThreshold 0 -60 1 -80\nInputSoundFile voice.wav\nPitchMode 7\n", 1);
    ASSERT_EQ(list->GetKind(), CParamSetList::kAnalysis);
    CSmsAnalysisParams* set = list->GetAnalysisSet(0);
    // The stored rate is not the 170 of the file but a nearby adjusted one, hence the comparison
    // with a tolerance.
    EXPECT_NEAR(set->FrameRate, 170.27027f, 1e-4);
    // Halfway between -60 and -80.
    EXPECT_FLOAT_EQ(set->GetValue(3, 0.5f), -70.0f);
    std::string text;
    EXPECT_EQ(set->GetString(59, &text), 0);
    EXPECT_EQ(text, "voice.wav");
    // The 7 from the file is not kept; the set holds 2, and the read still succeeds.
    EXPECT_EQ(set->PitchMode, 2);
    // Asking a list for a set of the other kind gives null, so the kind decides which getter is
    // usable.
    EXPECT_EQ(list->GetSynthesisSet(0), nullptr);
}

TEST_F(ParamFileTest, MissingFileAndBadKind)
{
    std::unique_ptr<CParamSetList> list;
    const std::string path = dir_.file("missing.txt");
    EXPECT_EQ(CParamFile(path.c_str(), 2).ReadParams(&list), 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{"wrong score file: " + path + "\n"});
    // The file now exists with a good line, so the unknown kind 3 is the one reason left for the
    // refusal below.
    testsupport::writeFileBytes(path, "Amp 1\n");
    EXPECT_EQ(CParamFile(path.c_str(), 3).ReadParams(&list), 1);
    EXPECT_EQ(list, nullptr);
}

// A file chosen by mistake gives one message, not one per line: a sound file is refused before any
// line is read, a text without a single parameter line is refused after one message, and a parameter
// file with wrong lines keeps its good ones and names the first wrong line and how many follow.
TEST_F(ParamFileTest, AFileThatIsNoParameterFileGivesOneMessage)
{
    const std::string wav = dir_.file("voice.wav");
    // Without sox the test is skipped on a developer machine but fails under CI, where a skip
    // could go unnoticed.
    if (!testsupport::havePeer("sox")) {
        if (testsupport::underCI())
            FAIL() << "sox missing under CI";
        GTEST_SKIP() << "sox missing";
    }
    ASSERT_EQ(
        testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", wav, "synth", "3", "sine", "220"})
            .exitCode,
        0);
    std::string score;
    // All 2000 lines start with an unknown word, which gives the first line plus 1999 more in the
    // expected message.
    for (int i = 0; i < 2000; ++i)
        score += "note " + std::to_string(60 + i % 12) + " 0.5\n";
    const std::string scorePath = dir_.file("score.txt");
    testsupport::writeFileBytes(scorePath, score);
    const std::string mixedPath = dir_.file("mixed.txt");
    // One good line at the very end turns the same text from a refused file into an accepted one,
    // while the message stays the same.
    testsupport::writeFileBytes(mixedPath, score + "FrameSize 256\n");
    // The message is just the beginning of the expected text, because the one for a sound file
    // continues with details that are not compared.
    struct Case {
        const char* name;
        std::string path;
        int kind;
        int result;
        std::string message;
    } cases[] = {
        {"sound file as analysis parameters", wav, 1, 1, wav + " is not a parameter file: it is not text (byte "},
        {"sound file as synthesis parameters", wav, 2, 1, wav + " is not a parameter file: it is not text (byte "},
        {"score text", scorePath, 2, 1,
         "wrong sms parameter in line 1\nand in 1999 more lines, which were skipped too\n"},
        {"score text with one parameter", mixedPath, 2, 0,
         "wrong sms parameter in line 1\nand in 1999 more lines, which were skipped too\n"},
    };
    for (const Case& c : cases) {
        // Clears the texts of the previous case, so the count of one below applies to this file
        // alone.
        platform::defaultMessageSink().clear();
        std::unique_ptr<CParamSetList> list;
        EXPECT_EQ(CParamFile(c.path.c_str(), c.kind).ReadParams(&list), c.result) << c.name;
        // A list is handed out exactly when the read returns 0.
        EXPECT_EQ(list != nullptr, c.result == 0) << c.name;
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << c.name << ": " << messages[0];
    }
    std::unique_ptr<CParamSetList> list;
    ASSERT_EQ(CParamFile(mixedPath.c_str(), 2).ReadParams(&list), 0);
    EXPECT_EQ(list->GetSynthesisSet(0)->FrameSize, 256);
}

TEST_F(ParamFileTest, FreshSetsWriteOnlyWhatTheDefaultsTouched)
{
    // List parameters are written as pairs of index and value, the same form the reader takes. The
    // analysis set below has no such defaults and writes nothing at all.
    EXPECT_EQ(Write(CSynthesisParams()), "TimeStretchSpecBandCut 0 250 1 600 2 1500 3 22050\n"
                                         "TimeStretchSpecBandWindowType 0 1 1 1 2 1 3 1\n"
                                         "TimeStretchSpecBandWindowSize 0 4 1 4 2 4 3 4\n"
                                         "HLNLeadVoice_TimbreMapping 0 0 1 1\n"
                                         "HLNVoice1_TimbreMapping 0 0 1 1\n"
                                         "HLNVoice2_TimbreMapping 0 0 1 1\n"
                                         "HLNVoice3_TimbreMapping 0 0 1 1\n"
                                         "HLNVoice4_TimbreMapping 0 0 1 1\n");
    EXPECT_EQ(Write(CSmsAnalysisParams()), "");
    // A missing set or a missing file gives 2, distinct from the 1 for a failed write.
    EXPECT_EQ(CParamFile::WriteSynthesisParams(nullptr, stdout), 2);
    CSynthesisParams set;
    EXPECT_EQ(CParamFile::WriteSynthesisParams(&set, nullptr), 2);
    EXPECT_EQ(CParamFile::WriteAnalysisParams(nullptr, stdout), 2);
    // A file that refuses the text fails the save.
    std::FILE* full = std::fopen("/dev/full", "wb");
    // This device can be opened but fails writes as if the disk were full. Such a short text may
    // sit in the stdio buffer, so the writer has to flush before returning to notice the failure.
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(CParamFile::WriteSynthesisParams(&set, full), 1);
    std::fclose(full);
}

TEST_F(ParamFileTest, WrittenLinesOfChangedParameters)
{
    CSynthesisParams set;
    // A time far outside the curve sets the constant: the expected line has 0.5 at both ends. The
    // next call adds a single point at 0.25.
    set.SetParameter(1, 0.5f, 123456.0);
    set.SetParameter(1, 0.75f, 0.25);
    // With six decimals this value would be written as zero; the expected text keeps it as 4e-07.
    set.SetParameter(2, 4e-7f, 123456.0);
    set.SetParameter(14, 5, 3);
    set.SetParameter(245, 1024, 0);
    set.SetParameter(241, 1, 0);
    set.SetParameter(233, 4e-7f, 0);
    // Exactly representable as a float but above the largest int, so it must be written as an
    // unsigned number.
    set.SetParameter(249, 3e9f, 0);
    set.SetString(231, "out.wav");
    set.SetString(239, "My Music/take \"2\"; a=b\\c.sms");
    std::string ampSineList = "AmpSineList";
    // The writer breaks a long list after 64 entries and repeats the keyword, since a line is read
    // on its own. The 400 entries make six full lines and one of 16.
    for (int i = 0; i < 400; ++i) {
        ampSineList += " " + std::to_string(i) + (i == 3 ? " 5" : " 1");
        if (i % 64 == 63)
            ampSineList += "\nAmpSineList";
    }
    const std::string text = Write(set);
    // Compares the text before and after the default lines; the defaults between them are covered
    // by the test of fresh sets.
    EXPECT_EQ(text.substr(0, text.find("TimeStretch")), "Amp 0 0.5 0.25 0.75 1 0.5\n"
                                                        "AmpSine 0 4e-07 1 4e-07\n" +
                                                            ampSineList + "\n");
    // The lines follow the parameter ids (231, 233, 239, 241, 245, 249), not the order of the
    // calls above. A plain name stays bare, while one with blanks, quotes or separators is quoted,
    // with its quotes and backslashes escaped.
    EXPECT_EQ(text.substr(text.find("OutputSoundFile")), "OutputSoundFile out.wav\n"
                                                         "BeginEventTime 4e-07\n"
                                                         "InputSmsFile \"My Music/take \\\"2\\\"; a=b\\\\c.sms\"\n"
                                                         "Hybridize 1\n"
                                                         "FrameSize 1024\n"
                                                         "SynAttributeFlags 3000000000\n");
}

// Values that the lossy form of the writer lost: entries of sampled parameters, texts and
// numbers below the sixth decimal.
TEST_F(ParamFileTest, ValuesOnceLostComeBack)
{
    CSynthesisParams synthesis;
    synthesis.SetParameter(14, 5, 3);
    synthesis.SetString(231, "out.wav");
    synthesis.SetParameter(1, 4e-7f, 123456.0);
    auto list = Read(Write(synthesis));
    CSynthesisParams* back = list->GetSynthesisSet(0);
    EXPECT_EQ(back->GetValue(14, 3), 5.0);
    // A neighbour of the changed entry keeps its default, so the indices did not shift on the way.
    EXPECT_EQ(back->GetValue(14, 2), 1.0);
    std::string text;
    EXPECT_EQ(back->GetString(231, &text), 0);
    EXPECT_EQ(text, "out.wav");
    EXPECT_EQ(back->GetValue(1, 0.5), double(4e-7f));

    CSmsAnalysisParams analysis;
    analysis.SetParameter(47, 3, 0);
    analysis.SetParameter(55, 4e-7f, 0);
    // The text carries no mark of its kind, so the caller has to pass 1 for analysis parameters.
    auto analysisList = Read(Write(analysis), 1);
    EXPECT_EQ(analysisList->GetAnalysisSet(0)->GetValue(47, 0), 3.0f);
    EXPECT_EQ(analysisList->GetAnalysisSet(0)->GetValue(55, 0), 4e-7f);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ParamFileTest, QuotedTextsAreReadWhole)
{
    // The second line has escapes as two characters each in the file: quote, backslash, n and r
    // are decoded, while the unknown \x keeps its backslash. An unclosed quote falls back to plain
    // words, so the last word counts, and a plain word after a quoted one wins.
    auto list = Read("OutputSoundFile \"My Music/out put.wav\"\n"
                     "InputSmsFile first.sms \"a \\\"b\\\" \\\\ \\n\\r \\x\"\n"
                     "OutputSmsFile \"unclosed value\n"
                     "LoopSmsFile \"one\" two\n");
    CSynthesisParams* set = list->GetSynthesisSet(0);
    std::string text;
    set->GetString(231, &text);
    EXPECT_EQ(text, "My Music/out put.wav");
    set->GetString(239, &text);
    EXPECT_EQ(text, "a \"b\" \\ \n\r \\x");
    set->GetString(251, &text);
    EXPECT_EQ(text, "value");
    set->GetString(257, &text);
    EXPECT_EQ(text, "two");
    EXPECT_TRUE(Messages().empty());
}

namespace {

// Every parameter of the set set to something other than its default: envelopes a new constant
// and inner points, or a value per sample; scalars the first candidate that changes them; texts a
// name, some of them with blanks, quotes, separators and backslashes.
template <typename Set> void ChangeEveryParameter(Set* set)
{
    // Holds the defaults against which a changed scalar is recognised.
    const Set fresh;
    for (unsigned id = 0; id < unsigned(Set::kParamCount); ++id) {
        const typename Set::Descriptor& row = *Set::GetDescriptor(id);
        if (row.IsEnvelope()) {
            const CEnvelope* envelope = nullptr;
            set->GetEnvelope(id, &envelope);
            const float lo = envelope->GetRangeMin(), hi = envelope->GetRangeMax();
            if (envelope->IsSampleArray()) {
                // The fractional parts of multiples of 0.618034 spread over the range (0.618,
                // 0.236, 0.854 and so on), so neighbouring samples differ and a shifted or dropped
                // entry is noticed.
                for (int i = 0; i < envelope->GetSampleCount(); ++i)
                    set->SetParameter(id, lo + (hi - lo) * std::fmod(0.618034f * float(i + 1), 1.0f), i);
            } else {
                // The constant comes first, at 70 percent of the range, and the points at 0.3 and
                // 0.6 are then laid over it. The last value lies so close to the lower end that it
                // tests small numbers too.
                set->SetParameter(id, lo + (hi - lo) * 0.7f, 123456.0);
                set->SetParameter(id, lo + (hi - lo) * 0.3183099f, 0.3f);
                set->SetParameter(id, lo + 4e-7f, 0.6f);
            }
        } else if (row.type == kParamScalar) {
            // Some scalars cut or adjust what they are given: a whole number with default 0 turns
            // 4e-7 back into 0. The candidates are therefore tried until the value read back
            // differs from the default. If none does, nothing fails here, but the count in the
            // round trip test comes out too low.
            for (float candidate : {4e-7f, 0.3183099f * row.maximum, 1.0f, 0.0f, 7.0f, 3e9f}) {
                set->SetParameter(id, candidate, 0);
                if (set->GetValue(id, 0) != fresh.GetValue(id, 0))
                    break;
            }
        } else {
            // Odd ids get a name that can stand bare, even ids one that needs quotes and escapes.
            const std::string name = id % 2 ? "take_" + std::to_string(id) + ".wav"
                                            : "My Music/\"take\" " + std::to_string(id) + "; a=b\\c.sms";
            set->SetString(id, name.c_str());
        }
    }
}

// The number of ids whose value, curve, untouched flag or text differs between the two sets.
template <typename Set> int CountChanged(const Set& a, const Set& b)
{
    // The comparisons are joined into one yes or no, so an id adds at most 1 however many of its
    // aspects differ.
    int changed = 0;
    for (unsigned id = 0; id < unsigned(Set::kParamCount); ++id) {
        std::string textA, textB;
        changed += a.GetValue(id, 0.3) != b.GetValue(id, 0.3) ||
                   testsupport::ParamCurveOf(a, id) != testsupport::ParamCurveOf(b, id) ||
                   a.IsUntouched(id) != b.IsUntouched(id) || a.GetString(id, &textA) != b.GetString(id, &textB) ||
                   textA != textB;
    }
    return changed;
}

} // namespace

TEST_F(ParamFileTest, EveryParameterRoundTrips)
{
    CSynthesisParams synthesis;
    // The count that follows matters for the round trip: a parameter left at its default would
    // compare equal even if it were not written at all.
    ChangeEveryParameter(&synthesis);
    // All 265 but the five unconfigured Harmonizer4 envelopes, which ignore values.
    EXPECT_EQ(CountChanged(synthesis, CSynthesisParams()), 260);
    const std::string synthesisText = Write(synthesis);
    auto synthesisList = Read(synthesisText);
    // The written text must contain no blank line between parameters, as that would start a second
    // set.
    ASSERT_EQ(synthesisList->GetCount(), 1);
    EXPECT_EQ(testsupport::FirstParamDifference(*synthesisList->GetSynthesisSet(0), synthesis), "");
    // Writing the set just read must give the same text again, so repeated loading and saving does
    // not drift.
    EXPECT_EQ(Write(*synthesisList->GetSynthesisSet(0)), synthesisText);

    CSmsAnalysisParams analysis;
    ChangeEveryParameter(&analysis);
    // All 90 but the two unconfigured envelopes.
    EXPECT_EQ(CountChanged(analysis, CSmsAnalysisParams()), 88);
    const std::string analysisText = Write(analysis);
    // The same round trip for analysis parameters, which need kind 1 on reading.
    auto analysisList = Read(analysisText, 1);
    ASSERT_EQ(analysisList->GetCount(), 1);
    EXPECT_EQ(testsupport::FirstParamDifference(*analysisList->GetAnalysisSet(0), analysis), "");
    EXPECT_EQ(Write(*analysisList->GetAnalysisSet(0)), analysisText);

    EXPECT_TRUE(Messages().empty());
    // Every line stays within what the format allows.
    for (const std::string* text : {&synthesisText, &analysisText}) {
        // Walks from one line end to the next; the length leaves out the line end itself. The
        // breaks in long lists are what keeps sampled parameters under the limit.
        std::size_t start = 0;
        for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LT(end - start, 4000u);
    }
}
