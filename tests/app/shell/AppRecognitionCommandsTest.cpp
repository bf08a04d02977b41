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
#include "recognition/ChunkRecordFile.h"
#include "recognition/Hmm.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "resources/WorkspaceMenus.h"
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

// Runs the voice recognition commands on small files whose right answer is known in advance.
// WriteDictionary writes four units, each tied to one symbol, and WriteTrack writes frames that
// carry those symbols, so a model matches exactly where its symbol stands. The fixture opens such
// files through the menus with queued answers and reads the result with Layout as pairs of unit
// and start frame. This period of 10 ms links the two: WriteTrack spaces the frames by it, and
// Layout divides by it to turn seconds back into frame numbers.
constexpr double kPeriod = 0.01;
// Units: SILENCE, ASPIRATION, a, b; one Mel symbol each.
const char* const kUnits[] = {"SILENCE", "ASPIRATION", "a", "b"};

// The list needs five dimensions, one for each stream. A failed ASSERT leaves this function alone,
// so a caller would notice a missing file when it tries to load it.
void WriteDictionary(const std::string& path, const std::vector<int>& dimensions)
{
    CPhoneticDictionary dictionary;
    auto codebook = std::make_unique<CCodebook>();
    for (int m = 0; m < 5; ++m) {
        codebook->AllocateStream(static_cast<unsigned char>(m), dimensions[static_cast<size_t>(m)], 4);
        // All values of codeword k are 10 * k: codeword 2 is 20 in every dimension, so a feature
        // of 20 is nearest to symbol 2.
        for (int k = 0; k < 4; ++k)
            codebook->GetStream(m).SetCodeword(
                k, std::vector<double>(static_cast<size_t>(dimensions[static_cast<size_t>(m)]), 10.0 * k));
    }
    // The models keep this plain pointer. Moving the unique_ptr does not move the codebook itself,
    // so the pointer stays good for as long as the dictionary owns the codebook.
    const CCodebook* book = codebook.get();
    dictionary.SetCodebook(std::move(codebook));
    for (int u = 0; u < 4; ++u) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(kUnits[u]);
        // The states stand in a row, so a unit needs at least as many frames as it has states: two
        // for SILENCE and ASPIRATION, three for a and b.
        const int states = u < 2 ? 2 : 3;
        unit->model = std::make_unique<CHmm>(states, book);
        for (int i = 0; i < states; ++i) {
            // A state stays with 0.7 and moves on with 0.3. The last state has no next one, so its
            // row adds up to 0.7.
            unit->model->Transition(i, i) = 0.7;
            if (i + 1 < states)
                unit->model->Transition(i, i + 1) = 0.3;
            // Stream 2 alone tells the units apart: 0.91 for the unit's own symbol and 0.03 for
            // the three others, 1.0 in all. The other streams give 0.25 to each symbol and favour
            // no unit.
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
    // The stretches become one symbol per frame, whatever the regions are. Stretches of 12, 9 and
    // 15 give 36 symbols for regions of 20 and 16 frames, and the stretches must cover at least as
    // many frames as the regions because the index is not checked below.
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
            // Frame times start again at 0 in each region, while the symbol index runs on through
            // the whole track.
            std::unique_ptr<CSmsFrame> frame = testsupport::MakeSmsFrame(k * kPeriod, 200.0f, 2);
            frame->AllocateCodebookIndices(5, 1);
            for (int m = 0; m < 5; ++m)
                frame->GetCodebookIndices()[m] = m == 2 ? symbols[next] : 0;
            ++next;
            region->AddFrameLarge(std::move(frame));
        }
        // The duration has to agree with the frame count, since region starts are later read in
        // seconds: 20 frames make 0.2 s.
        region->SetDuration(regionFrames[r] * kPeriod);
        if (labelled) {
            // Region r takes the unit of stretch r, so a labelled track needs regions that match
            // the stretches one for one. The flag is set with the unit, because the number alone
            // does not mark the region as labelled.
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
    // The track is looked up again on each call through the workspace's handle, so it also finds a
    // track that a command has put in place of the old one.
    CSmsTrack* InputTrack() { return Current()->FindTrack(Current()->InputTrack); }
    void OpenSmsWithDictionary(const std::string& sms, const std::string& dictionary)
    {
        // Opening an SMS file asks for its sound. The tests work on frames alone, so the answer is
        // No.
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
        // The start is rounded, not cut off: 0.12 / 0.01 may come out just below 12, and adding
        // 0.5 before the cast still gives 12.
        for (int r = 0; r < track.GetRegionCount(); ++r)
            layout.push_back({track.GetRegion(r)->GetPhoneticUnit(),
                              static_cast<int>(track.GetRegionStart(r) / kPeriod + 0.5)});
        return layout;
    }

    // The order matters at the end: the application is destroyed first, then the folder with its
    // files, then the harness.
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

// The track arrives with a boundary at frame 20 that fits no unit. The command has to drop it and
// cut where the symbols change, at 12 and at 12 + 9 = 21.
TEST_F(RecognitionCommands, SegmentateByTranscriptionCutsTheTrackIntoOneRegionPerUnit)
{
    const std::string sms = dir.file("take.sms");
    WriteTrack(sms, {{2, 12}, {3, 9}, {2, 15}}, {20, 16}, false);
    const std::string phd = dir.file("units.phd");
    WriteDictionary(phd, {1, 1, 1, 1, 1});
    const std::string pht = dir.file("take.pht");
    // The line that starts with a slash and the empty line are passed over, so the file names
    // three units: a, b, a.
    ASSERT_TRUE(wholefile::Write(pht.c_str(), "a b\n/ a comment\n\na\n"));
    OpenSmsWithDictionary(sms, phd);

    h.prompts().expect("Load Phonetic Transcription file", pht);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSegmentateByTranscription));
    // Messages that no test line announced are collected as unscripted, so an empty list means
    // that the command ran without complaint.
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

// The take is one unlabelled region of 32 frames, and the reference has the same units in the same
// order with other lengths. The labels therefore have to come from the reference, while the
// boundaries come from the take's own symbols.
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
    // The handler is registered before the command, because the dialog is modal and the command
    // does not return until it is closed.
    h.onModal(resources::kGetDataDialog, [](platform::Dialog& d) {
        d.setText(resources::kDataEdit, "1");
        d.click(resources::kIdOk);
    });
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kAlignToSmsFile));
    EXPECT_EQ(h.messages().unscripted(), std::vector<std::string>{});
    // The leading SILENCE position is decided first (its two states take two frames); then a, b and a
    // within a frame of where their symbols begin.
    const std::vector<std::pair<int, int>> layout = Layout(*InputTrack());
    // Four regions are expected for three units, because a SILENCE region comes first.
    ASSERT_EQ(layout.size(), 4u);
    EXPECT_EQ(layout[0].first, 0);
    const std::vector<std::pair<int, int>> truth = {{2, 0}, {3, 10}, {2, 22}};
    for (size_t k = 0; k < truth.size(); ++k) {
        EXPECT_EQ(layout[k + 1].first, truth[k].first) << k;
        // The real changes are at frames 10 and 22, the sums of the stretch lengths. Two frames of
        // tolerance leave room for those that the leading SILENCE takes.
        EXPECT_NEAR(layout[k + 1].second, truth[k].second, 2) << k;
    }
}

// This test runs the whole chain on a recorded tone, so it checks that labels and output exist
// rather than exact boundaries.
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
    // The input frames come from a real sound here and not from prepared symbols, so the codewords
    // of streams 2, 3 and 4 get 12, 12 and 2 values instead of one.
    WriteDictionary(phd, {1, 1, 12, 12, 2});

    // The command asks for the sound first and the morph file second, and then about the hybrid
    // sound, so its three answers are queued together.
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
    // The tone had no labels of its own, so a unit on its first region shows that the matching
    // step ran.
    EXPECT_TRUE(input->GetRegion(0)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);
    EXPECT_NE(ws.FindTrack(ws.OutputTrack), nullptr);
}

// Three commands work on one track in turn, and the later ones use the regions that the first has
// made. Between them the test changes the unit of region 2 by hand to reach the special cases.
TEST_F(RecognitionCommands, TranscriptionAndSegmentationFilesRoundTrip)
{
    const std::string phd = dir.file("units.phd");
    WriteDictionary(phd, {1, 1, 1, 1, 1});
    const std::string model = dir.file("model.sms");
    WriteTrack(model, {{2, 8}, {3, 6}, {1, 5}, {2, 9}}, {8, 6, 5, 9}, true);
    const std::string take = dir.file("take.sms");
    WriteTrack(take, {{2, 30}}, {10, 10, 10}, false);
    OpenSmsWithDictionary(take, phd);

    // 6013: the model's boundaries and units, the first merge of the three regions included.
    h.prompts().expect("Open SMS files get segmentation", model);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadSegmentationFromSms));
    // The starts are running sums of the model's lengths: 0, 8, 14 and 19. The model has 28 frames
    // and the take 30, so the last region keeps the two extra frames and has 11 instead of 9.
    EXPECT_EQ(Layout(*InputTrack()), (std::vector<std::pair<int, int>>{{2, 0}, {3, 8}, {1, 14}, {2, 19}}));
    for (int r = 0; r < InputTrack()->GetRegionCount(); ++r)
        EXPECT_TRUE(InputTrack()->GetRegion(r)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);
    EXPECT_EQ(InputTrack()->GetTotalFrameCount(), 30);

    // 6011: each name and one blank; a region without a unit is left out.
    InputTrack()->GetRegion(2)->SetPhoneticUnit(255);
    const std::string pht = dir.file("saved.pht");
    h.prompts().expect("Save Phonetic Transcription file", pht);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSavePhoneticTranscription));
    std::string text;
    ASSERT_TRUE(wholefile::Read(pht.c_str(), &text));
    EXPECT_EQ(text, "a b a ");

    // 6017: the SILENCE and ASPIRATION regions (255 counts as neither here) lose their frames.
    InputTrack()->GetRegion(2)->SetPhoneticUnit(1);
    const std::string quiet = dir.file("quiet.sms");
    h.prompts().expect("Save morph SMS file", quiet);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSaveTrackWithoutSilences));
    EXPECT_EQ(h.messages().unscripted(), std::vector<std::string>{});
    CSmsFile saved;
    ASSERT_EQ(saved.Load(quiet.c_str(), 0, nullptr), 0);
    const CSmsTrack& copy = *saved.GetTrack(0, 0);
    ASSERT_EQ(copy.GetRegionCount(), 4);
    // The emptied region stays in its place with no frames, so the count of regions is still 4
    // while the total drops from 30 to 25.
    EXPECT_EQ(copy.GetTotalFrameCount(), 30 - 5);
    EXPECT_EQ(copy.GetRegion(2)->GetFrameCount(), 0);
    const CSmsFrame* kept = copy.GetRegion(0)->GetFrame(0);
    EXPECT_TRUE(kept->GetFlags() & CSmsFrame::Pitch);
    EXPECT_FALSE(kept->GetFlags() & CSmsFrame::CodebookIndices); // 0x10000 is in the cleared mask
    EXPECT_EQ(InputTrack()->GetTotalFrameCount(), 30);           // the workspace's track is untouched
}

// The take is rewritten with features in place of symbols, so the symbols in the output can come
// from quantizing alone. A damaged codebook is tried first, then a good one.
TEST_F(RecognitionCommands, CodebookObservationsKeepOnlyTheIndexLists)
{
    const std::string phd = dir.file("units.phd");
    WriteDictionary(phd, {1, 1, 1, 1, 1});
    const std::string take = dir.file("take.sms");
    WriteTrack(take, {{2, 4}, {3, 5}}, {4, 5}, true);
    // Frames whose Mel feature is 10 x their symbol.
    {
        CSmsFile file;
        ASSERT_EQ(file.Load(take.c_str(), 0, nullptr), 0);
        CSmsTrack* track = file.GetTrack(0, 0);
        for (int r = 0; r < track->GetRegionCount(); ++r)
            for (int k = 0; k < track->GetRegion(r)->GetFrameCount(); ++k) {
                CSmsFrame* frame = track->GetRegion(r)->GetFrame(k);
                frame->CreateFeatures(1);
                frame->GetFeatures()->mask |= 1 << 12; // the cepstrum block
                // The feature is set to the codeword's own value: symbol 2 becomes 20.0 and symbol
                // 3 becomes 30.0, so the nearest codeword gives the symbol back.
                frame->GetFeatures()->value[static_cast<size_t>(CCodebook::GetStreamWord(CCodebook::Mel, 0))] =
                    10.0f * static_cast<float>(frame->GetCodebookIndices()[CCodebook::Mel]);
                // The list is cleared after the line above has read it; the other order would
                // leave no symbol to build the feature from.
                frame->Clear(CSmsFrame::CodebookIndices, 0);
            }
        ASSERT_EQ(file.SaveTrack(take.c_str(), track, 0xFFFFFFFu, 0, nullptr), 0);
    }
    CPhoneticDictionary dictionary;
    {
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(phd, "rb");
        ASSERT_EQ(dictionary.Read(file.get()), 0);
    }
    const std::string cdb = dir.file("book.cdb");
    // The streams have one dimension in this dictionary, so one variance is given to each before
    // the codebook is saved on its own.
    for (int m = 0; m < CCodebook::kStreamCount; ++m)
        dictionary.GetCodebook()->GetStream(m).SetVariances({1.0});
    ASSERT_EQ(SaveChunkRecordFile(*dictionary.GetCodebook(), cdb), 0);
    OpenSmsWithDictionary(take, phd);

    // A damaged codebook stops the command with a message.
    const std::string bad = dir.file("bad.cdb");
    ASSERT_TRUE(wholefile::Write(bad.c_str(), "CODB"));
    // One answer is enough here, because the command stops at the codebook and does not go on to
    // ask for an output file.
    h.prompts().expect("Open codebook file", bad);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSaveCodebookObservations));
    EXPECT_EQ(h.messages().unscripted(), std::vector<std::string>{"Cannot read the codebook " + bad});

    const std::string out = dir.file("observations.sms");
    h.prompts().expect("Open codebook file", cdb);
    h.prompts().expect("Save quantized observations SMS file", out);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSaveCodebookObservations));
    CSmsFile saved;
    ASSERT_EQ(saved.Load(out.c_str(), 0, nullptr), 0);
    const CSmsTrack& track = *saved.GetTrack(0, 0);
    EXPECT_EQ(Layout(track), (std::vector<std::pair<int, int>>{{2, 0}, {3, 4}}));
    EXPECT_EQ(track.GetRegion(1)->GetRegionFlags(), CSmsRegion::kHasPhoneticUnit);
    ASSERT_EQ(track.GetTotalFrameCount(), 9);
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < track.GetRegion(r)->GetFrameCount(); ++k) {
            const CSmsFrame* frame = track.GetRegion(r)->GetFrame(k);
            // The top four bits are masked out. In the rest the codebook flag has to stand alone,
            // so pitch and features must be gone from the frame.
            EXPECT_EQ(frame->GetFlags() & 0x0FFFFFFFu, CSmsFrame::CodebookIndices);
            // Region 0 was written with symbol 2 and region 1 with symbol 3, which is 2 + r.
            EXPECT_EQ(frame->GetCodebookIndices()[CCodebook::Mel], 2 + r);
        }
}

// The file without a track stands between two good ones, so the test shows that the command
// reports it and goes on instead of stopping there.
TEST_F(RecognitionCommands, TranscriptionsOfManyFilesSkipAFileWithoutGenerics)
{
    const std::string phd = dir.file("units.phd");
    WriteDictionary(phd, {1, 1, 1, 1, 1});
    const std::string first = dir.file("one.sms");
    WriteTrack(first, {{2, 3}, {3, 3}}, {3, 3}, true);
    const std::string empty = dir.file("two.sms");
    {
        CSmsFile none;
        // The track count is 0 and the track list null, which gives a readable file with nothing
        // in it.
        ASSERT_EQ(none.Save(empty.c_str(), 0, nullptr, 0, nullptr, 1, 0xFFFFFFFu), 0);
    }
    const std::string third = dir.file("three.sms");
    WriteTrack(third, {{0, 3}, {2, 3}}, {3, 3}, true);

    // No workspace has been opened, so the command is sent straight to the application and asks
    // for the dictionary itself before the list of files.
    h.prompts().expect("Load Phonetic Dictionary file", phd);
    h.prompts().expect("Open sms files for parameter estimation", std::vector<std::string>{first, empty, third});
    app.onCommand(cmd::kWriteTranscriptionsFromSms);
    EXPECT_EQ(h.messages().unscripted(), std::vector<std::string>{"No Generics in the file " + empty});
    std::string text;
    // Each transcription is written beside its SMS file, with the same name and the extension
    // .pht.
    ASSERT_TRUE(wholefile::Read(dir.file("one.pht").c_str(), &text));
    EXPECT_EQ(text, "a b ");
    ASSERT_TRUE(wholefile::Read(dir.file("three.pht").c_str(), &text));
    EXPECT_EQ(text, "SILENCE a ");
    // The skipped file must not leave even an empty transcription behind.
    EXPECT_FALSE(wholefile::Read(dir.file("two.pht").c_str(), &text));
}

// The menu is read from the resources without opening a workspace. A state of 0xFFFFFFFF means
// that the menu lacks the item, so this checks presence and not whether the item is enabled.
TEST_F(RecognitionCommands, SoundAnalysisWorkspaceLoadsItsDictionaryFromVoiceRecognition)
{
    const platform::MenuModel menu = resources::LoadWorkspaceMenu(resources::kSoundAnalysisMenu);
    for (int id : {cmd::kLoadPhoneticDictionary, cmd::kSaveCodebookObservations, cmd::kSavePhoneticTranscription,
                   cmd::kLoadSegmentationFromSms, cmd::kWriteTranscriptionsFromSms, cmd::kSaveTrackWithoutSilences})
        EXPECT_NE(menu.state(id), 0xFFFFFFFFu) << id;
}
