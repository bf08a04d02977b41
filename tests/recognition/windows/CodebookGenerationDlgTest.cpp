// The codebook generation dialog driven offscreen on espeak-ng speech analysed by the system: files in
// the list, refused settings, Start with no stream, five streams trained at once on frames left on disk
// with the graphs and displays painted from what the workers posted, and the saves, whose codebook
// equals the one made by the trainers run directly.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/qt/Harness.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/CodebookGeneration.h"
#include "recognition/CodebookTrainer.h"
#include "recognition/windows/CodebookGenerationDlg.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "smsmodel/StaticInit.h"
#include "support/AnalysedSpeech.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
using namespace resources;

namespace {

const Colour kGreen = Colour::rgb(0, 255, 0);
const Colour kRed = Colour::rgb(255, 0, 0);
const Colour kWhite = Colour::rgb(255, 255, 255);

int Count(const Image& image, Colour c)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == c ? 1 : 0;
    return n;
}

// Symbols per stream in the dialog's order (Mel, Delta Energy, Delta Mel, Voiceness, Energy).
constexpr std::array<int, 5> kSymbols = {16, 8, 8, 4, 8};
constexpr int kCoefficients = 12;

void SetStreams(CCodebookGenerationDlg& d)
{
    for (int s = 0; s < 5; ++s) {
        d.setText(kCodebookStreams[s].symbols, std::to_string(kSymbols[static_cast<size_t>(s)]));
        if (kCodebookStreams[s].coefficients != 0)
            d.setText(kCodebookStreams[s].coefficients, std::to_string(kCoefficients));
    }
}

} // namespace

TEST(CodebookGenerationDlg, TrainsFiveStreamsOnDiskAndSavesTheDirectCodebook)
{
    REQUIRE_PEER("espeak-ng");
    REQUIRE_PEER("sox");
    CStaticInit init;
    ui::Harness h;
    testsupport::TempDir dir;
    const std::string sms = dir.file("speech.sms");
    ASSERT_TRUE(testsupport::MakeAnalysedSpeech(dir, dir.file("speech.wav"), sms, 0, 1));

    CCodebookGenerationDlg d;
    d.createModeless();
    // The defaults, and validation of what the fields hold.
    EXPECT_EQ(d.text(1117), "128");
    EXPECT_EQ(d.text(1103), "12");
    EXPECT_TRUE(d.CheckBox(kCodebookLoadInMemory)->isChecked());
    d.setText(1103, "20");
    d.click(kTrainStart);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Please enter an integer between 0 and 19."});
    EXPECT_FALSE(d.Job().IsRunning());
    h.messages().clear();

    // Files left on disk.
    d.CheckBox(kCodebookLoadInMemory)->click();
    EXPECT_FALSE(d.CheckBox(kCodebookLoadInMemory)->isChecked());
    SetStreams(d);
    h.prompts().expect("Open sms files", std::vector<std::string>{sms, dir.file("speech.wav")});
    d.click(kCodebookAddFiles);
    ASSERT_EQ(d.List()->rowCount(), 1);
    EXPECT_EQ(d.List()->cell(0, 0), sms);
    EXPECT_EQ(d.List()->cell(0, 5), "No");
    EXPECT_EQ(d.List()->rowData(0), 0);
    EXPECT_NE(d.text(kCodebookStatus).find("1 generics"), std::string::npos);

    // No stream enabled: no worker.
    d.setText(1103, "0");
    d.setText(1107, "0");
    for (int id : {1106, 1144, 1054})
        d.CheckBox(id)->click();
    d.click(kTrainStart);
    EXPECT_FALSE(d.Job().IsRunning());
    EXPECT_FALSE(d.Job().HasTrainer());
    for (int id : {1106, 1144, 1054})
        d.CheckBox(id)->click();
    SetStreams(d);

    h.pump();
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(d.text(kCodebookStreams[s].distortion), "??") << s;
    d.click(kTrainStart);
    EXPECT_TRUE(d.Job().IsRunning());
    d.click(kTrainStart); // while running: only resumes
    ASSERT_TRUE(ui::waitUntil([&] { return !d.Job().IsRunning(); }, 600000));
    h.pump();

    // The trainers run directly on the same collection, in memory.
    CSmsFile collection;
    ASSERT_EQ(collection.Load(sms.c_str(), 0, nullptr), 0);
    const std::array<int, 5> streams = {CCodebook::Mel, CCodebook::DeltaEnergy, CCodebook::DeltaMel,
                                        CCodebook::Voiceness, CCodebook::Energy};
    const std::array<int, 5> dimensions = {kCoefficients, 1, kCoefficients, 2, 1};
    std::array<std::unique_ptr<CCodebookTrainer>, 5> direct;
    std::array<const CCodebookTrainer*, CCodebook::kStreamCount> byStream{};
    for (size_t s = 0; s < 5; ++s) {
        direct[s] = std::make_unique<CCodebookTrainer>(dimensions[s], kSymbols[s], 0.01f, 0);
        ASSERT_GT(TrainCodebookStream(collection, streams[s], *direct[s]), 0);
        byStream[static_cast<size_t>(streams[s])] = direct[s].get();
        const int stream = static_cast<int>(s);
        EXPECT_EQ(d.text(kCodebookStreams[s].pass), std::to_string(direct[s]->GetPassCount())) << s;
        EXPECT_NE(d.text(kCodebookStreams[s].distortion), "??") << s;
        // The graph shows the curve once two passes were reported; the displays the codewords.
        const Image graph = d.surface(kCodebookStreams[s].graph)->snapshot();
        if (d.Graph(stream).GetValues().size() > 1) {
            EXPECT_GT(Count(graph, kGreen), 0) << s;
        }
        const Image display = d.surface(kCodebookStreams[s].displays[0])->snapshot();
        EXPECT_GT(Count(display, kRed), 0) << s;
        EXPECT_GT(Count(display, kWhite), 0) << s;
    }
    // Dimensions beyond the trained twelve draw nothing but the background (no pair there).
    const std::string saved = dir.file("dialog.cdb"), expected = dir.file("direct.cdb");
    h.prompts().expect("Save codebook", saved);
    d.click(kCodebookSave);
    ASSERT_EQ(SaveChunkRecordFile(*BuildCodebook(byStream), expected), 0);
    EXPECT_EQ(testsupport::readFileBytes(saved), testsupport::readFileBytes(expected));

    // The report names the file and its size in Kbytes.
    const std::string report = dir.file("report.txt");
    h.prompts().expect("Save codebook", report);
    d.click(kCodebookSave);
    const std::string text = testsupport::readFileBytes(report);
    EXPECT_EQ(text.rfind("Number of files = 1\r\n     File name = " + sms + "\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("**** 12 MEL ****"), std::string::npos);

    // Removing the row empties the collection; Reset with nothing running returns at once.
    d.List()->setSelected(0, true);
    d.click(kCodebookRemoveFiles);
    EXPECT_EQ(d.List()->rowCount(), 0);
    d.click(kTrainReset);
    EXPECT_TRUE(h.messages().texts().empty());
    d.endDialog(kIdOk);
}

TEST(CodebookGenerationDlg, SaveWithoutTrainingSaysSo)
{
    CStaticInit init;
    ui::Harness h;
    CCodebookGenerationDlg d;
    d.createModeless();
    d.click(kCodebookSave);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"No codebook generated"});
    EXPECT_TRUE(h.prompts().entries().empty());
    d.endDialog(kIdOk);
}

// Speech analysed at the default settings has no mel data: before anything trains, the dialog names
// that file, the streams it lacks and why. No starts nothing; Yes trains only the streams every file
// holds (Voiceness), and the saved codebook holds nothing of the others. With no stream left to
// train, it says so and starts nothing.
TEST(CodebookGenerationDlg, FilesWithoutMelDataAreNamedBeforeTraining)
{
    REQUIRE_PEER("espeak-ng");
    REQUIRE_PEER("sox");
    CStaticInit init;
    ui::Harness h;
    testsupport::TempDir dir;
    const std::string mel = dir.file("mel.sms"), plain = dir.file("default.sms");
    ASSERT_TRUE(testsupport::MakeAnalysedSpeech(dir, dir.file("mel.wav"), mel, 0, 1));
    ASSERT_TRUE(testsupport::MakeAnalysedSpeech(dir, dir.file("default.wav"), plain, 0, 1, /*melAnalysis=*/false));

    CCodebookGenerationDlg d;
    d.createModeless();
    SetStreams(d);
    h.prompts().expect("Open sms files", std::vector<std::string>{mel, plain});
    d.click(kCodebookAddFiles);
    ASSERT_EQ(d.List()->rowCount(), 2);

    const std::string named = "These files hold no data for some streams, which are not trained:\n" + plain +
                              ": no Mel, Delta Energy, Delta Mel, Energy data: its frames hold no mel cepstra (it was "
                              "analysed with MelAnalysis off).\n";
    h.messages().expect(named + "Train the other streams?", kAnswerNo);
    d.click(kTrainStart);
    EXPECT_FALSE(d.Job().IsRunning());
    EXPECT_FALSE(d.Job().HasTrainer());

    h.messages().expect(named + "Train the other streams?", kAnswerYes);
    d.click(kTrainStart);
    ASSERT_TRUE(ui::waitUntil([&] { return !d.Job().IsRunning(); }, 600000));
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(d.Job().GetTrainer(s) != nullptr, s == 3) << s; // Voiceness only
    const std::string saved = dir.file("voiceness.cdb");
    h.prompts().expect("Save codebook", saved);
    d.click(kCodebookSave);
    CCodebook codebook;
    ASSERT_EQ(LoadChunkRecordFile(codebook, saved), 0);
    for (int s = 0; s < CCodebook::kStreamCount; ++s)
        EXPECT_EQ(codebook.GetStream(s).GetDimension() > 0, s == CCodebook::Voiceness) << s;

    // Only the mel streams asked for: nothing can be trained.
    for (int id : {1106, 1144, 1054})
        d.CheckBox(id)->click();
    const std::string melOnly = "These files hold no data for some streams, which are not trained:\n" + plain +
                                ": no Mel, Delta Mel data: its frames hold no mel cepstra (it was analysed with "
                                "MelAnalysis off).\nNo stream can be trained.";
    h.messages().expect(melOnly, kAnswerOk);
    d.click(kTrainStart);
    EXPECT_FALSE(d.Job().IsRunning());
    EXPECT_TRUE(h.messages().unscripted().empty());
    EXPECT_EQ(h.messages().texts().size(), 3u);
    d.endDialog(kIdOk);
}
