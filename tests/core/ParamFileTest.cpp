// Text parameter files: reading into sets and writing sets back.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/ParamFile.h"
#include "core/ParamSetList.h"
#include "platform/MessageSink.h"
#include "support/TempDir.h"

namespace {

class ParamFileTest : public testing::Test {
protected:
    // Sets read from `text` as a file of that kind; fails the test when the file is not read.
    std::unique_ptr<CParamSetList> Read(const std::string& text, int kind = 2)
    {
        const std::string path = dir_.file("params.txt");
        testsupport::writeFileBytes(path, text);
        std::unique_ptr<CParamSetList> list;
        EXPECT_EQ(CParamFile(path.c_str(), kind).ReadParams(&list), 0);
        return list;
    }

    template <typename Set> std::string Write(const Set& set)
    {
        const std::string path = dir_.file("written.txt");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        int result;
        if constexpr (std::is_same_v<Set, CSynthesisParams>)
            result = CParamFile::WriteSynthesisParams(&set, file);
        else
            result = CParamFile::WriteAnalysisParams(&set, file);
        EXPECT_EQ(result, 0);
        std::fclose(file);
        return testsupport::readFileBytes(path);
    }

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
    EXPECT_EQ(Points(set, 1), (PointList{{0.0, 0.5f}, {1.0, 0.8f}}));
    EXPECT_FLOAT_EQ(float(set->GetValue(1, 0.5)), 0.65f);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ParamFileTest, SeparatorsAndSingleValues)
{
    auto list = Read("Amp = 0.5\nFrameSize=1000\nWindowType;12.7\n/ a comment\nAmpSine 0.25 0.3\n");
    CSynthesisParams* set = list->GetSynthesisSet(0);
    EXPECT_EQ(Points(set, 1), (PointList{{0.0, 0.5f}, {1.0, 0.5f}}));
    EXPECT_EQ(set->FrameSize, 512);
    EXPECT_EQ(set->WindowType, 12);
    // One pair: the constant of its value, then the point.
    EXPECT_EQ(Points(set, 2), (PointList{{0.0, 0.3f}, {0.25, 0.3f}, {1.0, 0.3f}}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ParamFileTest, DuplicatedTimeIsNudged)
{
    auto list = Read("Amp 0 1 0 2\n");
    const PointList points = Points(list->GetSynthesisSet(0), 1);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (std::pair<double, float>{0.0, 1.0f}));
    EXPECT_DOUBLE_EQ(points[1].first, double(0.0f + 1e-6f));
    EXPECT_EQ(points[1].second, 2.0f);
}

TEST_F(ParamFileTest, ListLineInterpolatesBetweenIndices)
{
    auto list = Read("AmpSineList 0 1 4 2\n");
    CSynthesisParams* set = list->GetSynthesisSet(0);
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
    auto list = Read("\nAmp 0 0.2 1 0.4\nFrameSize 256\n\n\nAmp 0.5 0.9\n\n");
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetKind(), CParamSetList::kSynthesis);
    EXPECT_EQ(list->GetSynthesisSet(0)->FrameSize, 256);
    EXPECT_EQ(list->GetSynthesisSet(1)->FrameSize, 512);
    EXPECT_EQ(Points(list->GetSynthesisSet(0), 1), (PointList{{0.0, 0.2f}, {1.0, 0.4f}}));
    // Applied in the first block already, so the second block's point joins the defaults.
    EXPECT_EQ(Points(list->GetSynthesisSet(1), 1), (PointList{{0.0, 1.0f}, {0.5, 0.9f}, {1.0, 1.0f}}));
}

TEST_F(ParamFileTest, UnknownKeywordsAreReportedByLineAndSkipped)
{
    auto list = Read("FrameSize 256\n#Amp 0.5\n   ;\nAmp\namp 0.2\nWindowType 3\n");
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"wrong sms parameter in line 2\n", "wrong sms parameter in line 3\n",
                                        "wrong sms parameter in line 5\n"}));
    CSynthesisParams* set = list->GetSynthesisSet(0);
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
    ASSERT_EQ(b->GetCount(), 2);
    EXPECT_EQ(Points(a->GetSynthesisSet(0), 1), Points(b->GetSynthesisSet(0), 1));
    std::string textA, textB;
    a->GetSynthesisSet(0)->GetString(231, &textA);
    b->GetSynthesisSet(0)->GetString(231, &textB);
    EXPECT_EQ(textA, "out.wav");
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
    for (int i = 0; i < 20; ++i)
        sweeps += " 0 1 65535 2";
    auto list = Read("AmpSineList 0 1 100000 2\nTimeStretchSpecBandCut 1e9 5\nAmp 0 nan\nAmp 0 1e39\n" + sweeps +
                     "\nFreqSineList 2 5\n");
    EXPECT_EQ(Messages().size(), 5u);
    CSynthesisParams* set = list->GetSynthesisSet(0);
    CEnvelope* ampSineList = nullptr;
    set->GetEnvelope(14, &ampSineList);
    EXPECT_EQ(ampSineList->GetSampleCount(), 400);
    EXPECT_EQ(set->IsUntouched(14), 1);
    EXPECT_EQ(set->IsUntouched(1), 1);
    EXPECT_DOUBLE_EQ(set->GetValue(132, 3), 22050.0);
    EXPECT_DOUBLE_EQ(set->GetValue(21, 2), 5.0);
}

TEST_F(ParamFileTest, AnalysisFileFillsAnalysisSets)
{
    auto list = Read("FrameRate 170\nMagThreshold 0 -60 1 -80\nInputSoundFile voice.wav\nPitchMode 7\n", 1);
    ASSERT_EQ(list->GetKind(), CParamSetList::kAnalysis);
    CSmsAnalysisParams* set = list->GetAnalysisSet(0);
    EXPECT_NEAR(set->FrameRate, 170.27027f, 1e-4);
    EXPECT_FLOAT_EQ(set->GetValue(3, 0.5f), -70.0f);
    std::string text;
    EXPECT_EQ(set->GetString(59, &text), 0);
    EXPECT_EQ(text, "voice.wav");
    EXPECT_EQ(set->PitchMode, 2);
    EXPECT_EQ(list->GetSynthesisSet(0), nullptr);
}

TEST_F(ParamFileTest, MissingFileAndBadKind)
{
    std::unique_ptr<CParamSetList> list;
    const std::string path = dir_.file("missing.txt");
    EXPECT_EQ(CParamFile(path.c_str(), 2).ReadParams(&list), 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{"wrong score file: " + path + "\n"});
    testsupport::writeFileBytes(path, "Amp 1\n");
    EXPECT_EQ(CParamFile(path.c_str(), 3).ReadParams(&list), 1);
    EXPECT_EQ(list, nullptr);
}

TEST_F(ParamFileTest, FreshSetsWriteOnlyWhatTheDefaultsTouched)
{
    EXPECT_EQ(Write(CSynthesisParams()), "TimeStretchSpecBandCut\n"
                                         "TimeStretchSpecBandWindowType\n"
                                         "TimeStretchSpecBandWindowSize\n"
                                         "HLNLeadVoice_TimbreMapping 0 0.000000 1 1.000000\n"
                                         "HLNVoice1_TimbreMapping 0 0.000000 1 1.000000\n"
                                         "HLNVoice2_TimbreMapping 0 0.000000 1 1.000000\n"
                                         "HLNVoice3_TimbreMapping 0 0.000000 1 1.000000\n"
                                         "HLNVoice4_TimbreMapping 0 0.000000 1 1.000000\n");
    EXPECT_EQ(Write(CSmsAnalysisParams()), "");
    EXPECT_EQ(CParamFile::WriteSynthesisParams(nullptr, stdout), 2);
    CSynthesisParams set;
    EXPECT_EQ(CParamFile::WriteSynthesisParams(&set, nullptr), 2);
    EXPECT_EQ(CParamFile::WriteAnalysisParams(nullptr, stdout), 2);
}

TEST_F(ParamFileTest, WrittenLinesOfChangedParameters)
{
    CSynthesisParams set;
    set.SetParameter(1, 0.5f, 123456.0);
    set.SetParameter(1, 0.75f, 0.25);
    set.SetParameter(245, 1024, 0);
    set.SetParameter(241, 1, 0);
    set.SetString(231, "out.wav"); // strings are not written
    const std::string text = Write(set);
    EXPECT_EQ(text.substr(0, text.find("TimeStretch")), "Amp 0 0.500000 0.250000 0.750000 1 0.500000\n");
    EXPECT_NE(text.find("\nHybridize 1.000000\nFrameSize 1024.000000\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("out.wav"), std::string::npos);
}

TEST_F(ParamFileTest, WriteThenReadRoundTrips)
{
    CSynthesisParams set;
    set.SetParameter(1, 0.5f, 123456.0);
    set.SetParameter(1, 0.75f, 0.25);
    set.SetParameter(1, 2.5f, 0.875);
    set.SetParameter(66, 12, 0.5);   // an integer envelope
    set.SetParameter(30, 0.3f, 0.5); // a default ramp, changed
    set.SetParameter(232, 22050, 0);
    set.SetParameter(249, 3e9f, 0);
    set.SetParameter(258, 1.5f, 0);
    set.SetParameter(248, 6, 0);
    set.SetParameter(235, 0, 0); // differs from the default 1000
    const std::string path = dir_.file("roundtrip.txt");
    testsupport::writeFileBytes(path, Write(set));
    std::unique_ptr<CParamSetList> list;
    ASSERT_EQ(CParamFile(path.c_str(), 2).ReadParams(&list), 0);
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(list->GetCount(), 1);
    CSynthesisParams* back = list->GetSynthesisSet(0);
    for (unsigned id : {1u, 66u, 30u, 185u})
        EXPECT_EQ(Points(back, id), Points(&set, id)) << id;
    for (unsigned id = 231; id < 265; ++id)
        EXPECT_EQ(back->GetValue(id, 0), set.GetValue(id, 0)) << id;

    CSmsAnalysisParams analysis;
    analysis.SetParameter(3, -60.0f, 123456.0f);
    analysis.SetParameter(3, -50.0f, 0.5f);
    analysis.SetParameter(54, 100, 0);
    analysis.SetParameter(61, 5, 0);
    analysis.SetParameter(11, 4.0f, 0.3f);
    testsupport::writeFileBytes(path, Write(analysis));
    ASSERT_EQ(CParamFile(path.c_str(), 1).ReadParams(&list), 0);
    CSmsAnalysisParams* analysisBack = list->GetAnalysisSet(0);
    for (unsigned id = 0; id < 90; ++id) {
        for (float t : {0.0f, 0.3f, 0.5f, 0.9f})
            EXPECT_EQ(analysisBack->GetValue(id, t), analysis.GetValue(id, t)) << id << " at " << t;
        EXPECT_EQ(analysisBack->IsUntouched(id), analysis.IsUntouched(id)) << id;
    }
}
