// The Voice Recognition commands and analysis-match-morph driven through the real application object
// and its menus: a ".phd" dictionary is loaded, a track of crafted codeword frames is cut by its ".pht"
// transcription (6010), labelled by aligning it to another file's segmentation (6016), and a tone is
// morphed with a segmented model recording (120).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "core/ChunkFile.h"
#include "core/WholeFile.h"
#include "platform/qt/Harness.h"
#include "recognition/Hmm.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

constexpr double kPeriod = 0.01;
// Units: SILENCE, ASPIRATION, a, b; one Mel symbol each.
const char* const kUnits[] = {"SILENCE", "ASPIRATION", "a", "b"};

void WriteDictionary(const std::string& path, const std::vector<int>& dimensions)
{
    CPhoneticDictionary dictionary;
    auto codebook = std::make_unique<CCodebook>();
    for (int m = 0; m < 5; ++m) {
        codebook->AllocateStream(static_cast<unsigned char>(m), dimensions[static_cast<size_t>(m)], 4);
        for (int k = 0; k < 4; ++k)
            codebook->GetStream(m).SetCodeword(
                k, std::vector<double>(static_cast<size_t>(dimensions[static_cast<size_t>(m)]), 10.0 * k));
    }
    const CCodebook* book = codebook.get();
    dictionary.SetCodebook(std::move(codebook));
    for (int u = 0; u < 4; ++u) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(kUnits[u]);
        const int states = u < 2 ? 2 : 3;
        unit->model = std::make_unique<CHmm>(states, book);
        for (int i = 0; i < states; ++i) {
            unit->model->Transition(i, i) = 0.7;
            if (i + 1 < states)
                unit->model->Transition(i, i + 1) = 0.3;
            for (int m = 0; m < 5; ++m)
                for (int s = 0; s < 4; ++s)
                    unit->model->Outputs(m, i)[s] = m == 2 ? (s == u ? 0.91 : 0.03) : 0.25;
        }
        dictionary.AddUnit(std::move(unit));
    }
    dictionary.SetFlags(dictionary.GetFlags() | CPhoneticDictionary::kModelsStored);
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(dictionary.Write(file.get()), 0);
}

// A one-track SMS file whose frames carry the Mel symbol of the unit of their stretch; regions as
// given (unit codes set when labelled).
void WriteTrack(const std::string& path, const std::vector<std::pair<int, int>>& stretches,
                const std::vector<int>& regionFrames, bool labelled)
{
    std::vector<int> symbols;
    for (const auto& [unit, frames] : stretches)
        symbols.insert(symbols.end(), static_cast<size_t>(frames), unit);
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(kPeriod);
    track->SetNyquistFrequency(22050.0f);
    size_t next = 0;
    for (size_t r = 0; r < regionFrames.size(); ++r) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(kPeriod);
        for (int k = 0; k < regionFrames[r]; ++k) {
            std::unique_ptr<CSmsFrame> frame = testsupport::MakeSmsFrame(k * kPeriod, 200.0f, 2);
            frame->AllocateCodebookIndices(5, 1);
            for (int m = 0; m < 5; ++m)
                frame->GetCodebookIndices()[m] = m == 2 ? symbols[next] : 0;
            ++next;
            region->AddFrameLarge(std::move(frame));
        }
        region->SetDuration(regionFrames[r] * kPeriod);
        if (labelled) {
            region->SetPhoneticUnit(static_cast<uint8_t>(stretches[r].first));
            region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
        }
        track->AddRegion(std::move(region), -1);
    }
    CSmsFile file;
    ASSERT_EQ(file.SaveTrack(path.c_str(), track.get(), 0xFFFFFFFu, 0, nullptr), 0);
}

class RecognitionCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.InitInstance({"--no-splash"})); }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    CSmsTrack* InputTrack() { return Current()->FindTrack(Current()->InputTrack); }
    void OpenSmsWithDictionary(const std::string& sms, const std::string& dictionary)
    {
        h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
        h.prompts().expect("Open file", sms);
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
        h.prompts().expect("Load Phonetic Dictionary file", dictionary);
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadPhoneticDictionary));
        ASSERT_NE(Current()->Dictionary, nullptr);
    }
    // (unit, start frame) of every region of the track.
    static std::vector<std::pair<int, int>> Layout(const CSmsTrack& track)
    {
        std::vector<std::pair<int, int>> layout;
        for (int r = 0; r < track.GetRegionCount(); ++r)
            layout.push_back({track.GetRegion(r)->GetPhoneticUnit(),
                              static_cast<int>(track.GetRegionStart(r) / kPeriod + 0.5)});
        return layout;
    }

    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

TEST_F(RecognitionCommands, SegmentateByTranscriptionCutsTheTrackIntoOneRegionPerUnit)
{
    const std::string sms = dir.file("take.sms");
    WriteTrack(sms, {{2, 12}, {3, 9}, {2, 15}}, {20, 16}, false);
    const std::string phd = dir.file("units.phd");
    WriteDictionary(phd, {1, 1, 1, 1, 1});
    const std::string pht = dir.file("take.pht");
    ASSERT_TRUE(wholefile::Write(pht.c_str(), "a b\n/ a comment\n\na\n"));
    OpenSmsWithDictionary(sms, phd);

    h.prompts().expect("Load Phonetic Transcription file", pht);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSegmentateByTranscription));
    EXPECT_EQ(h.messages().unscripted(), std::vector<std::string>{});
    const CSmsTrack& track = *InputTrack();
    EXPECT_EQ(Layout(track), (std::vector<std::pair<int, int>>{{2, 0}, {3, 12}, {2, 21}}));
    for (int r = 0; r < track.GetRegionCount(); ++r)
        EXPECT_TRUE(track.GetRegion(r)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);
    EXPECT_EQ(track.GetRegion(0)->GetFrame(0)->GetCodebookIndices(), nullptr); // index lists cleared

    // A name the dictionary lacks leaves the track as it is.
    ASSERT_TRUE(wholefile::Write(pht.c_str(), "a B a"));
    h.prompts().expect("Load Phonetic Transcription file", pht);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSegmentateByTranscription));
    EXPECT_EQ(h.messages().unscripted(),
              std::vector<std::string>{"Phonetic unit (B) not found in the dictionary " + pht});
    EXPECT_EQ(Layout(track), (std::vector<std::pair<int, int>>{{2, 0}, {3, 12}, {2, 21}}));
}

TEST_F(RecognitionCommands, AlignToAnotherSmsFileLabelsTheTrackAtTheDecidedChanges)
{
    const std::string sms = dir.file("take.sms");
    WriteTrack(sms, {{2, 10}, {3, 12}, {2, 10}}, {32}, false);
    const std::string reference = dir.file("model.sms");
    WriteTrack(reference, {{2, 8}, {3, 8}, {2, 8}}, {8, 8, 8}, true);
    const std::string phd = dir.file("units.phd");
    WriteDictionary(phd, {1, 1, 1, 1, 1});
    OpenSmsWithDictionary(sms, phd);

    h.prompts().expect("Open SMS files for alignment", reference);
    h.onModal(resources::kGetDataDialog, [](platform::Dialog& d) {
        d.setText(resources::kDataEdit, "1");
        d.click(resources::kIdOk);
    });
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kAlignToSmsFile));
    EXPECT_EQ(h.messages().unscripted(), std::vector<std::string>{});
    // The leading SILENCE position is decided first (its two states take two frames); then a, b and a
    // within a frame of where their symbols begin.
    const std::vector<std::pair<int, int>> layout = Layout(*InputTrack());
    ASSERT_EQ(layout.size(), 4u);
    EXPECT_EQ(layout[0].first, 0);
    const std::vector<std::pair<int, int>> truth = {{2, 0}, {3, 10}, {2, 22}};
    for (size_t k = 0; k < truth.size(); ++k) {
        EXPECT_EQ(layout[k + 1].first, truth[k].first) << k;
        EXPECT_NEAR(layout[k + 1].second, truth[k].second, 2) << k;
    }
}

TEST_F(RecognitionCommands, AnalysisMatchMorphMorphsWithTheRealProcessor)
{
    REQUIRE_PEER("sox");
    const std::string sound = dir.file("user.wav");
    ASSERT_EQ(testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", sound, "synth", "0.4", "sine",
                                    "220"})
                  .exitCode,
              0);
    const std::string morph = dir.file("morph.sms");
    WriteTrack(morph, {{0, 5}, {2, 20}, {3, 20}}, {5, 20, 20}, true);
    const std::string phd = dir.file("units.phd");
    WriteDictionary(phd, {1, 1, 12, 12, 2});

    h.prompts().expect("Open sound file", sound);
    h.prompts().expect("Open morph SMS file", morph);
    h.messages().expect("Do you want to load the input hybrid sound file?", kAnswerNo);
    app.onCommand(cmd::kOpenAnalysisMatchMorph);
    ASSERT_NE(Current(), nullptr);
    h.prompts().expect("Load Phonetic Dictionary file", phd);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadPhoneticDictionary));
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kAnalysisMatchMorph));
    EXPECT_EQ(h.messages().unscripted(), std::vector<std::string>{});
    CWorkspace& ws = *Current();
    ASSERT_NE(ws.OutputSound, nullptr);
    EXPECT_GT(ws.OutputSound->GetSampleCount(), 0);
    const CSmsTrack* input = ws.FindTrack(ws.InputTrack);
    ASSERT_NE(input, nullptr);
    EXPECT_GE(input->GetRegionCount(), 1);
    EXPECT_TRUE(input->GetRegion(0)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);
    EXPECT_NE(ws.FindTrack(ws.OutputTrack), nullptr);
}
