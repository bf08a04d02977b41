// "Segmentate by phonetic transcription..." (6010) on real voice, driven through the real application
// object: espeak-ng sings vowels and consonant-vowel syllables, each alone (sox makes them 44.1 kHz and
// trims their silences); a codebook is trained from their analyses with the codebook generation, and the
// unit models by the HMM trainer (flat start, then training until it stops by itself). A phrase joined
// by sox from separately sung pieces, so every join is known, is opened, analysed and cut by its ".pht";
// the regions must change unit within 3 frames of the joins.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/SmsAnalyzer.h"
#include "app/shell/Lumeros2App.h"
#include "core/ChunkFile.h"
#include "core/SmsAnalysisParams.h"
#include "core/WholeFile.h"
#include "platform/qt/Harness.h"
#include "recognition/CodebookGeneration.h"
#include "recognition/CodebookTrainer.h"
#include "recognition/Hmm.h"
#include "recognition/HmmTrainer.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/TrackAlignment.h"
#include "resources/Resources.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/PictureDump.h"
#include "support/TempDir.h"
#include "views/SinesWnd.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

constexpr unsigned kMelAnalysisId = 80;
constexpr int kSinesView = 2;       // the input track's sines window
constexpr int kBoundaryColour = 40; // the region strip's dashed boundary lines
const char* const kCloseQuestion = "Do you want to close the current workspace and open a new workspace?";
constexpr double kSilence = 0.1; // sox pads the training files and the phrase with this much silence

// Units in dictionary order; pauses have 2 states, the others 3.
const std::vector<std::string> kUnits = {"SILENCE", "ASPIRATION", "a", "e", "i", "o", "m", "l", "s", "t"};
const std::vector<std::string> kVowels = {"a", "e", "i", "o"};
const std::vector<std::string> kConsonants = {"m", "l", "s", "t"};

int UnitCode(const std::string& name)
{
    return static_cast<int>(std::find(kUnits.begin(), kUnits.end(), name) - kUnits.begin());
}

// One sung piece: its units (a vowel, or a consonant and a vowel) and the trimmed recording.
struct Piece {
    std::vector<std::string> units;
    std::string path;
};

// espeak-ng (Spanish, female variant, monotone, slow) sings the units' letters with the vowel held;
// sox makes it 44.1 kHz mono 16-bit, trims the silences on both sides and levels it, repeatably (-R).
bool Sing(const testsupport::TempDir& dir, const std::vector<std::string>& units, int pitch, Piece* piece)
{
    std::string text;
    std::string name;
    for (const std::string& u : units)
        name += u;
    text = name + units.back() + units.back();
    const std::string raw = dir.file("raw-" + name + "-" + std::to_string(pitch) + ".wav");
    piece->units = units;
    piece->path = dir.file(name + "-" + std::to_string(pitch) + ".wav");
    return testsupport::runPeer({"espeak-ng", "-v", "es+f2", "-s", "90", "-p", std::to_string(pitch), "-m", "-w", raw,
                                 "<speak><prosody range=\"0\">" + text + "</prosody></speak>"})
                   .exitCode == 0 &&
           testsupport::runPeer({"sox", "-R",        raw,       "-r",      "44100", "-c",   "1",       "-b",
                                 "16",  piece->path, "silence", "1",       "0.01",  "0.5%", "reverse", "silence",
                                 "1",   "0.01",      "0.5%",    "reverse", "gain",  "-n",   "-3"})
                   .exitCode == 0;
}

// sox joins the files in order and pads the whole with kSilence on both sides.
bool Join(const std::vector<std::string>& pieces, const std::string& path)
{
    std::vector<std::string> argv = {"sox", "-R"};
    argv.insert(argv.end(), pieces.begin(), pieces.end());
    argv.insert(argv.end(), {path, "pad", std::to_string(kSilence), std::to_string(kSilence)});
    return testsupport::runPeer(argv).exitCode == 0;
}

double Seconds(const std::string& path)
{
    CSound sound(path.c_str());
    if (sound.Open(0) != 0 || sound.GetSampleRate() <= 0)
        return 0.0;
    return static_cast<double>(sound.GetSampleCount()) / sound.GetSampleRate();
}

// The analysis the application makes of a sound (its parameters with Mel analysis on).
void SetAnalysis(CSmsAnalysisParams& params)
{
    params.TimeMode = 2;
    params.SetParameter(kMelAnalysisId, 1.0f, 0.0f);
}

// Analyses the sound into a new generic of the collection, its track merged into one region.
CSmsTrack* Analyse(const std::string& path, CSmsFile& collection)
{
    CSound sound(path.c_str());
    if (sound.Open(1) != 0)
        return nullptr;
    CSmsAnalysisParams params;
    SetAnalysis(params);
    CSmsRegionAnalyzer analyzer(sound.GetSampleRate(), &params);
    const int before = collection.GetGenericCount();
    analyzer.AnalyzeSound(&sound, &collection, /*showProgress=*/0, nullptr);
    if (collection.GetGenericCount() != before + 1)
        return nullptr;
    CSmsTrack* track = collection.GetTrack(before, 0);
    if (track && track->GetRegionCount() > 1)
        track->MergeAllRegions(1);
    return track;
}

// The codebook the codebook generation trains from the collection's analyses: stream dimension and
// codeword count in stream order (Energy, Delta Energy, Mel, Delta Mel, Voiceness).
constexpr std::array<std::pair<int, int>, 5> kCodebookShape = {{{1, 8}, {1, 8}, {12, 32}, {12, 16}, {2, 8}}};

std::unique_ptr<CCodebook> TrainCodebook(const CSmsFile& collection)
{
    std::vector<std::unique_ptr<CCodebookTrainer>> trainers;
    std::array<const CCodebookTrainer*, CCodebook::kStreamCount> used{};
    for (int s = 0; s < CCodebook::kStreamCount; ++s) {
        const auto [dimension, count] = kCodebookShape[static_cast<size_t>(s)];
        trainers.push_back(std::make_unique<CCodebookTrainer>(dimension, count, 0.01f, 0));
        if (TrainCodebookStream(collection, s, *trainers.back()) <= 0)
            return nullptr;
        used[static_cast<size_t>(s)] = trainers.back().get();
    }
    return BuildCodebook(used);
}

// A training file: pieces joined by sox and padded with silence.
using Take = std::vector<const Piece*>;

// Cuts a training track into SILENCE, the units of its pieces and SILENCE: pads and joins are known; a
// syllable's consonant gets a guessed first 30 % of the syllable (the training moves it).
void CutForFlatStart(CSmsTrack& track, const Take& take)
{
    std::vector<double> edges = {kSilence};
    std::vector<int> codes = {UnitCode("SILENCE")};
    double t = kSilence;
    for (const Piece* piece : take) {
        const double seconds = Seconds(piece->path);
        if (piece->units.size() == 2)
            edges.push_back(t + 0.3 * seconds);
        t += seconds;
        edges.push_back(t);
        for (const std::string& u : piece->units)
            codes.push_back(UnitCode(u));
    }
    codes.push_back(UnitCode("SILENCE"));
    for (size_t k = 0; k < edges.size(); ++k) {
        track.InsertRegion(static_cast<int>(k));
        track.MoveRegionBoundary(static_cast<int>(k), 1, edges[k]);
    }
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        CSmsRegion* region = track.GetRegion(r);
        region->SetPhoneticUnit(static_cast<uint8_t>(codes[static_cast<size_t>(r)]));
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
    }
}

std::vector<uint8_t> Transcription(const Take& take)
{
    std::vector<uint8_t> units = {static_cast<uint8_t>(UnitCode("SILENCE"))};
    for (const Piece* piece : take)
        for (const std::string& u : piece->units)
            units.push_back(static_cast<uint8_t>(UnitCode(u)));
    units.push_back(static_cast<uint8_t>(UnitCode("SILENCE")));
    return units;
}

// Trains a dictionary on the takes and writes it as ".phd".
void TrainDictionary(const testsupport::TempDir& dir, const std::vector<Take>& takes, const std::string& phd,
                     std::vector<double>* passTotals)
{
    CSmsFile collection;
    for (size_t k = 0; k < takes.size(); ++k) {
        const std::string path = dir.file("take-" + std::to_string(k) + ".wav");
        std::vector<std::string> paths;
        for (const Piece* piece : takes[k])
            paths.push_back(piece->path);
        ASSERT_TRUE(Join(paths, path));
        ASSERT_NE(Analyse(path, collection), nullptr) << path;
    }
    std::unique_ptr<CCodebook> codebook = TrainCodebook(collection);
    ASSERT_NE(codebook, nullptr);

    CPhoneticDictionary dictionary;
    const CCodebook* book = codebook.get();
    dictionary.SetCodebook(std::move(codebook));
    for (const std::string& name : kUnits) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(name);
        unit->unvoiced = name == "s" || name == "t" || name == "ASPIRATION";
        unit->model = std::make_unique<CHmm>(name == "SILENCE" || name == "ASPIRATION" ? 2 : 3, book);
        dictionary.AddUnit(std::move(unit));
    }
    dictionary.SetFlags(dictionary.GetFlags() | CPhoneticDictionary::kModelsStored);

    for (int g = 0; g < collection.GetGenericCount(); ++g) {
        CSmsTrack& track = *collection.GetTrack(g, 0);
        track.ComputeVQIndices(book);
        CutForFlatStart(track, takes[static_cast<size_t>(g)]);
    }
    CHmmTrainer trainer(&dictionary, CTrackAlignment::kStreams);
    ASSERT_EQ(trainer.EstimateInitialModels(&collection, nullptr, nullptr), 0);
    // Training proper: every file by its transcription alone, until a pass gains 0.001 or less.
    for (int g = 0; g < collection.GetGenericCount(); ++g) {
        CSmsTrack& track = *collection.GetTrack(g, 0);
        track.MergeAllRegions(1);
        const std::vector<uint8_t> units = Transcription(takes[static_cast<size_t>(g)]);
        track.SetTranscription(std::make_unique<std::vector<uint8_t>>(units));
    }
    trainer.SetDatabaseCollection(&collection, nullptr);
    ASSERT_EQ(trainer.Train(0), 0);
    EXPECT_EQ(trainer.GetRefusals(), std::vector<std::string>{});
    *passTotals = trainer.GetPassTotals();

    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(phd, "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(dictionary.Write(file.get()), 0);
}

class RecognitionVoice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.InitInstance({"--no-splash"})); }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }

    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

TEST_F(RecognitionVoice, SegmentateByTranscriptionCutsAJoinedPhraseAtItsJoins)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    // Training material: every vowel and every consonant-vowel syllable at two pitches, each alone and
    // in three joined phrases per pitch.
    std::vector<Piece> sungPieces;
    sungPieces.reserve(64);
    std::vector<Take> training;
    for (int pitch : {35, 65}) {
        const size_t first = sungPieces.size();
        for (const std::string& v : kVowels) {
            sungPieces.emplace_back();
            ASSERT_TRUE(Sing(dir, {v}, pitch, &sungPieces.back()));
        }
        for (const std::string& c : kConsonants)
            for (const std::string& v : kVowels) {
                sungPieces.emplace_back();
                ASSERT_TRUE(Sing(dir, {c, v}, pitch, &sungPieces.back()));
            }
        for (size_t k = first; k < sungPieces.size(); ++k)
            training.push_back({&sungPieces[k]});
        // Phrases of other orders than the tested one; indices among this pitch's pieces: vowels 0-3
        // (a e i o), then syllable (consonant c, vowel v) at 4 + 4c + v.
        auto cv = [&](int c, int v) { return &sungPieces[first + 4 + static_cast<size_t>(c * 4 + v)]; };
        auto v = [&](int v) { return &sungPieces[first + static_cast<size_t>(v)]; };
        training.push_back({v(3), cv(3, 1), v(1), cv(2, 2), v(2), cv(1, 0), v(0), cv(0, 3)});
        training.push_back({v(2), cv(0, 3), v(0), cv(3, 1), v(3), cv(1, 2), v(1), cv(2, 0)});
        training.push_back({v(1), cv(1, 3), v(3), cv(0, 1), v(0), cv(2, 3), v(2), cv(3, 2)});
    }
    const std::string phd = dir.file("units.phd");
    std::vector<double> passTotals;
    TrainDictionary(dir, training, phd, &passTotals);
    if (HasFatalFailure())
        return;
    // The training ran passes until one gained too little.
    ASSERT_GE(passTotals.size(), 2u);

    // The phrase, at a pitch the training never heard: a ma e la o sa i ta.
    const std::vector<std::vector<std::string>> sung = {{"a"}, {"m", "a"}, {"e"}, {"l", "a"},
                                                        {"o"}, {"s", "a"}, {"i"}, {"t", "a"}};
    std::vector<Piece> pieces(sung.size());
    std::vector<std::string> paths;
    for (size_t k = 0; k < sung.size(); ++k) {
        ASSERT_TRUE(Sing(dir, sung[k], 50, &pieces[k]));
        paths.push_back(pieces[k].path);
    }
    const std::string phrase = dir.file("phrase.wav");
    ASSERT_TRUE(Join(paths, phrase));
    // Known boundaries: the end of the leading pad, every join, the start of the trailing pad; each with
    // the index of the region that starts there.
    std::string text = "SILENCE";
    std::vector<std::pair<double, int>> known;
    double t = kSilence;
    int region = 1;
    for (const Piece& piece : pieces) {
        known.push_back({t, region});
        for (const std::string& u : piece.units)
            text += " " + u;
        region += static_cast<int>(piece.units.size());
        t += Seconds(piece.path);
    }
    known.push_back({t, region});
    text += " SILENCE\n";
    const std::string pht = dir.file("phrase.pht");
    ASSERT_TRUE(wholefile::Write(pht.c_str(), text));

    // As a user: open the phrase, analyse it with Mel analysis on, save the analysis, open it as an SMS
    // file, load the dictionary and segmentate.
    h.prompts().expect("Open file", phrase);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    ASSERT_NE(Current(), nullptr);
    Current()->AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    SetAnalysis(*Current()->AnalysisParams);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kAnalyze));
    ASSERT_NE(Current()->SmsFile, nullptr);
    const std::string sms = dir.file("phrase.sms");
    h.prompts().expect("Save output SMS file", sms);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSaveOutputSmsFile));
    h.messages().expect(kCloseQuestion, kAnswerYes);
    h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
    h.prompts().expect("Open file", sms);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    ASSERT_EQ(Current()->WorkspaceType, kSmsFileWorkspace);
    h.prompts().expect("Load Phonetic Dictionary file", phd);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadPhoneticDictionary));
    ASSERT_NE(Current()->Dictionary, nullptr);
    h.prompts().expect("Load Phonetic Transcription file", pht);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSegmentateByTranscription));
    EXPECT_EQ(h.messages().unscripted(), std::vector<std::string>{});

    const CSmsTrack& track = *Current()->FindTrack(Current()->InputTrack);
    ASSERT_EQ(track.GetRegionCount(), region + 1);
    // The frames keep their analysis (sines and features); only their index lists are gone.
    int framesWithSines = 0, framesWithFeatures = 0, framesWithIndices = 0;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        for (int k = 0; k < track.GetRegion(r)->GetFrameCount(); ++k) {
            const CSmsFrame* frame = track.GetRegion(r)->GetFrame(k);
            framesWithSines += frame->GetSineCount() > 0;
            framesWithFeatures += frame->GetFeatures() != nullptr;
            framesWithIndices += frame->GetCodebookIndices() != nullptr;
        }
    EXPECT_GT(framesWithSines, track.GetTotalFrameCount() / 2);
    EXPECT_EQ(framesWithFeatures, track.GetTotalFrameCount());
    EXPECT_EQ(framesWithIndices, 0);
    const double period = track.GetFramePeriod();
    double sum = 0.0;
    double worst = 0.0;
    std::string errors;
    for (const auto& [time, r] : known) {
        const double error = (track.GetRegionStart(r) - time) / period;
        char entry[32];
        std::snprintf(entry, sizeof entry, " %+.1f", error);
        errors += entry;
        sum += std::fabs(error);
        worst = std::max(worst, std::fabs(error));
        EXPECT_LE(std::fabs(error), 3.0) << "boundary at " << time << " s (region " << r << ")";
    }

    // The input track's sines window (open with the SMS file) draws the regions in its strip: a dashed
    // line below the strip at every boundary.
    h.pump();
    auto* sines = dynamic_cast<CSinesWnd*>(Current()->GetView(kSinesView));
    ASSERT_NE(sines, nullptr);
    ASSERT_EQ(sines->m_pDataObject, &track);
    ASSERT_TRUE(sines->m_RegionsShown);
    const platform::Image image = sines->Surface()->snapshot();
    testsupport::DumpPicture(image, "segmentated_phrase");
    const PlotPane& pane = *sines->GetPane(0);
    const platform::Colour dash = sines->DrawingColour(kBoundaryColour);
    for (int r = 1; r < track.GetRegionCount(); ++r) {
        const int x =
            static_cast<int>(std::lround(pane.PlotRect.left + (track.GetRegionStart(r) / pane.XTo - pane.XOffset) *
                                                                  pane.PlotRect.width() * pane.XZoom));
        int dashes = 0;
        for (int y = pane.PlotRect.top + CChildWnd::kStripHeight; y < pane.PlotRect.bottom; ++y)
            for (int dx = -1; dx <= 1; ++dx)
                dashes += image.pixel(x + dx, y) == dash;
        EXPECT_GT(dashes, 10) << "no boundary line drawn for region " << r << " at x " << x;
    }
    std::printf("boundary errors (frames):%s; mean %.2f, max %.2f; training passes %zu\n", errors.c_str(),
                sum / static_cast<double>(known.size()), worst, passTotals.size());
}
