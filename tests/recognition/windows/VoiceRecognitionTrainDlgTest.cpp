// The voice-recognition training dialog driven offscreen on espeak-ng speech analysed by the system: the
// ".pht" transcriptions of the database files, the fixed memory mode, removing rows with their
// temporary observation files, training in the worker until it stops by itself (the dictionary equals
// the one CHmmTrainer trains directly on the same collections) and Stop with its handshake.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>

#include "platform/ImageBook.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/CodebookGeneration.h"
#include "recognition/CodebookTrainer.h"
#include "recognition/HmmTrainer.h"
#include "recognition/windows/VoiceRecognitionTrainDlg.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "resources/Resources.h"
#include "smsmodel/StaticInit.h"
#include "support/AnalysedSpeech.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace fs = std::filesystem;
using namespace resources;

namespace {

// espeak-ng speech cut into four regions labelled a, b, c, a; its codebook; the description of a, b, c.
struct Material {
    Material()
    {
        ok = testsupport::MakeAnalysedSpeech(dir, wav, sms, 2, 3);
        if (!ok)
            return;
        CSmsFile collection;
        ok = collection.Load(sms.c_str(), 0, nullptr) == 0;
        // Stream order Energy, Delta Energy, Mel, Delta Mel, Voiceness.
        constexpr std::array<std::pair<int, int>, 5> shape = {{{1, 4}, {1, 4}, {12, 8}, {12, 8}, {2, 4}}};
        std::array<std::unique_ptr<CCodebookTrainer>, 5> trainers;
        std::array<const CCodebookTrainer*, CCodebook::kStreamCount> used{};
        for (int s = 0; ok && s < 5; ++s) {
            trainers[static_cast<size_t>(s)] = std::make_unique<CCodebookTrainer>(
                shape[static_cast<size_t>(s)].first, shape[static_cast<size_t>(s)].second, 0.01f, 0);
            ok = TrainCodebookStream(collection, s, *trainers[static_cast<size_t>(s)]) > 0;
            used[static_cast<size_t>(s)] = trainers[static_cast<size_t>(s)].get();
        }
        ok = ok && SaveChunkRecordFile(*BuildCodebook(used), codebook) == 0;
        testsupport::writeFileBytes(description, "nPhoneticUnits 3\na(3) b(3) c(3)\n");
    }
    // A database file: the speech under `name` with its ".pht" beside it.
    std::string Take(const std::string& name, const std::string& pht) const
    {
        const std::string path = dir.file(name);
        fs::copy_file(wav, path, fs::copy_options::overwrite_existing);
        testsupport::writeFileBytes(path.substr(0, path.size() - 4) + ".pht", pht);
        return path;
    }

    testsupport::TempDir dir;
    std::string wav = dir.file("speech.wav"), sms = dir.file("speech.sms");
    std::string codebook = dir.file("speech.cdb"), description = dir.file("units.txt");
    bool ok = false;
};

void LoadModels(ui::Harness& h, CVoiceRecognitionTrainDlg& d, const Material& m)
{
    h.prompts().expect("Load codebook", m.codebook);
    d.click(kLoadCodebook);
    h.prompts().expect("Load Phonetic Dictionary description file", m.description);
    d.click(kLoadDictionary);
}

// A dialog with its models, the estimation file and one database file; the estimation done.
void Prepare(ui::Harness& h, CVoiceRecognitionTrainDlg& d, const Material& m, const std::string& take, bool inMemory)
{
    d.createModeless();
    LoadModels(h, d, m);
    if (!inMemory) {
        d.CheckBox(kEstimationInMemory)->setChecked(false);
        d.CheckBox(kDatabaseInMemory)->setChecked(false);
    } else {
        d.CheckBox(kEstimationInMemory)->setChecked(true);
        d.CheckBox(kDatabaseInMemory)->setChecked(true);
    }
    h.prompts().expect("Open sms files for parameter estimation", m.sms);
    d.click(kAddEstimationFiles);
    h.prompts().expect("Load data base sound files", take);
    d.click(kAddDatabaseFiles);
    d.click(kParameterEstimation);
}

} // namespace

#define REQUIRE_MATERIAL(m)                                                                                            \
    REQUIRE_PEER("espeak-ng");                                                                                         \
    REQUIRE_PEER("sox");                                                                                               \
    ASSERT_TRUE((m).ok)

TEST(VoiceRecognitionTrainDlg, DatabaseFilesReadTheirTranscriptionsAndLeaveWithTheirTemporaryFiles)
{
    CStaticInit init;
    ui::Harness h;
    Material m;
    REQUIRE_MATERIAL(m);
    CVoiceRecognitionTrainDlg d(nullptr);
    d.createModeless();
    // Nothing before a codebook and a description.
    d.click(kAddDatabaseFiles);
    d.click(kParameterEstimation);
    d.click(kTrainStart);
    EXPECT_EQ(h.messages().texts(), (std::vector<std::string>{"Load a codebook first!", "Load a codebook first!",
                                                              "Estimate initial parameters first!"}));
    h.messages().clear();
    LoadModels(h, d, m);
    ASSERT_EQ(d.Dictionary().GetUnitCount(), 3);

    // Not in memory; a slash line and an empty line are skipped; an unknown unit refuses the file.
    const std::string good = m.Take("take.WAV", "a b\n/ a comment\n\nc\n");
    const std::string bad = m.Take("bad.wav", "a x c\n");
    const std::string second = m.Take("second.wav", "c b a\n");
    const std::string third = m.Take("third.wav", "b\n");
    h.prompts().expect("Load data base sound files", std::vector<std::string>{good, bad, second, third});
    d.click(kAddDatabaseFiles);
    EXPECT_EQ(h.messages().texts(),
              std::vector<std::string>{"Phonetic unit (x) not found in the dictionary " + m.dir.file("bad.pht")});
    ASSERT_EQ(d.DatabaseList()->rowCount(), 3);
    const auto* units = d.DatabaseCollection().GetTrack(0, 0)->GetTranscription();
    ASSERT_TRUE(units);
    EXPECT_EQ(*units, (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(d.DatabaseList()->cell(0, 5), "No");
    for (const std::string& path : {good, second, third})
        EXPECT_TRUE(fs::exists(path + ".sms.tmp")) << path;
    ASSERT_TRUE(d.DatabaseObservations());
    EXPECT_EQ(d.DatabaseObservations()->GetGenericCount(), 3);

    // The mode cannot change while the collection holds files.
    d.CheckBox(kDatabaseInMemory)->click();
    EXPECT_FALSE(d.CheckBox(kDatabaseInMemory)->isChecked());
    // Again the same file: refused by name.
    h.messages().clear();
    h.prompts().expect("Load data base sound files", good);
    d.click(kAddDatabaseFiles);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"File " + good + " already loaded!"});

    // Removing the second of three rows: the third's item data goes down by one, its file goes.
    d.DatabaseList()->setSelected(1, true);
    d.click(kRemoveDatabaseFiles);
    ASSERT_EQ(d.DatabaseList()->rowCount(), 2);
    EXPECT_EQ(d.DatabaseList()->rowData(1), 1);
    EXPECT_EQ(d.DatabaseList()->cell(1, 0), third);
    EXPECT_FALSE(fs::exists(second + ".sms.tmp"));
    EXPECT_TRUE(fs::exists(third + ".sms.tmp"));
    EXPECT_EQ(d.DatabaseCollection().GetGenericCount(), 2);
    EXPECT_EQ(*d.DatabaseCollection().GetTrack(1, 0)->GetTranscription(), std::vector<uint8_t>{1});
    // "Reset" does nothing.
    h.messages().clear();
    d.click(kTrainReset);
    EXPECT_TRUE(h.messages().texts().empty());

    // EXIT deletes the temporary files.
    d.click(platform::kIdOk);
    EXPECT_FALSE(d.isOpen());
    EXPECT_FALSE(fs::exists(good + ".sms.tmp"));
    EXPECT_FALSE(fs::exists(third + ".sms.tmp"));
}

TEST(VoiceRecognitionTrainDlg, TrainingStopsByItselfAndEqualsTheTrainerRunDirectly)
{
    CStaticInit init;
    ui::Harness h;
    Material m;
    REQUIRE_MATERIAL(m);
    const std::string take = m.Take("take.wav", "a b c a\n");
    CVoiceRecognitionTrainDlg trained(nullptr), direct(nullptr);
    Prepare(h, trained, m, take, /*inMemory=*/false);
    Prepare(h, direct, m, take, /*inMemory=*/false);
    ASSERT_TRUE(trained.Trainer());
    ASSERT_TRUE(h.messages().texts().empty()) << h.messages().texts()[0];

    trained.click(kTrainStart);
    EXPECT_TRUE(trained.IsRunning());
    ASSERT_TRUE(ui::waitUntil([&] { return !trained.IsRunning(); }, 600000));
    const auto& handled = trained.HandledMessages();
    ASSERT_GE(handled.size(), 2u);
    EXPECT_EQ(handled.back(), CTrainDataBaseThread::kTrainingDone);

    CHmmTrainer& trainer = *direct.Trainer();
    trainer.SetEstimationCollection(&direct.EstimationCollection(), direct.EstimationObservations());
    trainer.SetDatabaseCollection(&direct.DatabaseCollection(), direct.DatabaseObservations());
    trainer.Train(/*singlePass=*/0);
    const int passes = static_cast<int>(trainer.GetPassTotals().size());
    EXPECT_EQ(trained.Worker()->GetIterationCount(), passes);
    EXPECT_EQ(static_cast<int>(handled.size()), passes + 1);
    EXPECT_EQ(trained.text(kIterationText), std::to_string(passes));
    // The last pass gained 0.001 or less; every other one more.
    const std::vector<double>& totals = trainer.GetPassTotals();
    for (size_t p = 1; p + 1 < totals.size(); ++p)
        EXPECT_GT(totals[p] - totals[p - 1], 0.001) << p;

    const std::string a = m.dir.file("trained.phd"), b = m.dir.file("direct.phd");
    h.prompts().expect("Save Phonetic Dictionary file", a);
    trained.click(kSaveDictionary);
    h.prompts().expect("Save Phonetic Dictionary file", b);
    direct.click(kSaveDictionary);
    const std::string bytes = testsupport::readFileBytes(a);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, testsupport::readFileBytes(b));
    trained.click(platform::kIdOk);
    direct.click(platform::kIdOk);
}

TEST(VoiceRecognitionTrainDlg, StopFinishesTheIterationAndASecondExitCloses)
{
    CStaticInit init;
    ui::Harness h;
    Material m;
    REQUIRE_MATERIAL(m);
    const std::string take = m.Take("take.wav", "a b c a\n");
    CVoiceRecognitionTrainDlg d(nullptr);
    Prepare(h, d, m, take, /*inMemory=*/true);
    d.click(kTrainStart);
    d.click(platform::kIdOk); // Stop; the worker still runs, so the dialog stays
    EXPECT_TRUE(d.isOpen());
    EXPECT_TRUE(d.Worker()->IsStopping());
    // Collections cannot change meanwhile.
    d.click(kRemoveDatabaseFiles);
    ASSERT_TRUE(ui::waitUntil([&] { return !d.IsRunning(); }, 600000));
    EXPECT_EQ(d.HandledMessages(),
              (std::vector<unsigned>{CTrainDataBaseThread::kIterationDone, CTrainDataBaseThread::kTrainingDone}));
    EXPECT_EQ(d.text(kIterationText), "1");
    EXPECT_NE(d.text(kProbabilityText), "0");
    d.click(platform::kIdOk);
    EXPECT_FALSE(d.isOpen());
}

TEST(VoiceRecognitionTrainDlg, CaptionBitmapsCoverTheirControls)
{
    ui::Harness h;
    resources::RegisterBitmaps();
    CVoiceRecognitionTrainDlg d(nullptr);
    d.createModeless();
    h.pump();
    for (int id : {kEstimationCaptionBitmap, kDatabaseCaptionBitmap, kEstimationButtonsBitmap}) {
        ASSERT_NE(d.surface(id), nullptr) << id;
        const Image shown = d.surface(id)->snapshot();
        ASSERT_FALSE(shown.isNull()) << id;
        const Image bitmap = ImageBook::get(id);
        ASSERT_FALSE(bitmap.isNull()) << id;
        Image expected(shown.width(), shown.height());
        {
            ImagePainter p(expected);
            p.stretch(bitmap, expected.rect());
        }
        EXPECT_EQ(shown, expected) << id;
        // The picture is drawn, not a plain field.
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differing += shown.pixel(x, y) != shown.pixel(0, 0);
        EXPECT_GT(differing, shown.width()) << id;
    }
}
