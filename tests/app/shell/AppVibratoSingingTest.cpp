// A vibrato template made the way a user makes one and then sung: a sox tone with a 5.5 Hz, 50-cent vibrato
// is analysed in the vibrato category of a copy of the demo singer, its cycle starts are placed as vibrato
// points in the pitch view by Shift-clicks, and "Add Vibrato Body" stores the region as the "normal"
// vibrato. The copy, opened afresh, sings a score whose long note asks for that vibrato through the voice
// synthesizer, and Praat hears the note's pitch oscillate at the template's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/shell/Lumeros2App.h"
#include "core/SynthesisParams.h"
#include "platform/ProgressSink.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/VibratoSegment.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/VibratoPhUWnd.h"
#include "singing/PerformanceModel.h"
#include "singing/VoiceSynthesizer.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/TempDir.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/SinesWnd.h"
#include "views/TrackCurveWnd.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;
namespace fs = std::filesystem;

namespace {

constexpr double kRate = 5.5;
constexpr double kDepthCents = 50.0;
constexpr int kOutputSineItem = 232;
constexpr int kPitchItem = 235;
constexpr int kPitchKind = 25;
constexpr int kVibratoUnitKind = 49;

// The longest region of the track.
int LongestRegion(const CSmsTrack& track)
{
    int best = -1;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        if (best < 0 || track.GetRegion(r)->GetDuration() > track.GetRegion(best)->GetDuration())
            best = r;
    return best;
}

// The EpR model of row 0 fitted to every frame of the region by the frame's own fit; frames at the tone's
// edges without a pitch take their nearest pitched neighbour's.
void ModelRegion(CSmsTrack& track, int index)
{
    CSmsRegion* region = track.GetRegion(index);
    const int n = region->GetFrameCount();
    const auto pitched = [&](int f) {
        const CSmsFrame* frame = region->GetFrame(f);
        return (frame->GetFlags() & CSmsFrame::Pitch) && frame->GetPitch() > 0.0f;
    };
    for (int f = 0; f < n; ++f) {
        CSmsFrame* frame = region->GetFrame(f);
        if (!pitched(f)) {
            int near = -1;
            for (int d = 1; d < n && near < 0; ++d)
                near = f - d >= 0 && pitched(f - d) ? f - d : f + d < n && pitched(f + d) ? f + d : -1;
            ASSERT_GE(near, 0);
            const float cents = region->GetFrame(near)->GetPitchInCents();
            frame->AllocatePitch(0);
            frame->SetStoredPitch(cents);
            frame->SetFlags(frame->GetFlags() | CSmsFrame::Pitch | CSmsFrame::PitchInCents);
        }
        frame->FitExcitation(0, track.GetNyquistFrequency(), 1, 1, 1);
        if (!frame->HasResonances(0)) {
            frame->AllocateResonances(0, 1, 1);
            frame->SetFlags(frame->GetFlags() | CSmsFrame::Resonances0);
        }
    }
}

class AppVibratoSinging : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
        h.onModal(resources::kGetChoiceDialog, [](Dialog& d) { d.click(resources::kIdOk); });
    }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Ws() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    bool Choose(int id)
    {
        const bool chosen = Frame().chooseMenuItem(id);
        h.pump();
        return chosen;
    }

    CStaticInit init;
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

TEST_F(AppVibratoSinging, AStoredVibratoBodyIsSungAtItsRate)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("praat");
    REQUIRE_PYTHON_MODULE("soundfile");
    const fs::path info = testsupport::CopyDemoSinger(LUMEROS_DEMO_SINGER, dir.path() / "dbs");
    h.prompts().expect("Open singer database", info.string());
    ASSERT_TRUE(Choose(cmd::kLoadSingerDatabase));
    ASSERT_TRUE(Ws()->SingerDB);
    const int language = Ws()->SingerDB->language;
    const int unitId = language == 1 || language == 3 ? 0 : 25;

    // The "normal" vibrato ID and the unit the engine looks up for the singer's language.
    h.messages().clear();
    h.messages().expect("Opening the Vibrato Workspace will make you lose the actual analysis data", kAnswerOk);
    ASSERT_TRUE(Choose(cmd::kViewVibratoDB));
    h.onModal(resources::kGetStringDialog, [](Dialog& d) {
        d.setText(resources::kDataEdit, "normal");
        d.click(resources::kIdOk);
    });
    ASSERT_TRUE(Choose(cmd::kNewDatabaseId));
    ASSERT_NE(Ws()->CurrentCategory, nullptr);

    // A 2 s sung tone whose pitch is 220 Hz + 50 sin(2 pi 5.5 t) cents at the singer's rate, analysed.
    const std::string made = dir.file("vibrato-44100.wav"), tone = dir.file("vibrato.wav");
    ASSERT_TRUE(testsupport::MakeSungTone(made, 220.0, kRate, kDepthCents, 2.0));
    const std::string singerRate = std::to_string(std::lround(Ws()->SingerDB->samplingRate));
    ASSERT_EQ(testsupport::runPeer({"sox", made, "-r", singerRate, tone}).exitCode, 0);
    h.prompts().expect("Open sound file for timber database creation", tone);
    ASSERT_TRUE(Choose(cmd::kDBLoadSound));
    ASSERT_TRUE(Choose(cmd::kDBAnalyzeSound));
    CSmsTrack* output = Ws()->FindTrack(Ws()->OutputTrack);
    ASSERT_NE(output, nullptr);
    const int region = LongestRegion(*output);
    ASSERT_GE(region, 0);
    ModelRegion(*output, region);

    ASSERT_TRUE(Choose(kOutputSineItem));
    auto* sines = dynamic_cast<CSinesWnd*>(Ws()->GetView(22));
    ASSERT_NE(sines, nullptr);
    sines->m_CurrentRegion = region;
    ASSERT_TRUE(Choose(kPitchItem));
    auto* pitch = dynamic_cast<CTrackCurveWnd*>(Ws()->GetView(kPitchKind));
    ASSERT_NE(pitch, nullptr);
    pitch->SetCurrentRegion(region);
    ASSERT_TRUE(pitch->InVibratoMode());
    auto* units = dynamic_cast<CVibratoPhUWnd*>(Ws()->GetView(kVibratoUnitKind));
    ASSERT_NE(units, nullptr);
    units->SelectUnit(unitId);

    // The cycle starts k / 5.5 s inside the region, Shift-clicked into the pitch view.
    const double start = output->GetRegionStart(region);
    const double end = start + output->GetRegion(region)->GetDuration();
    const PlotPane& pane = *pitch->GetPane(0);
    const double from = pane.XFrom + (pane.XTo - pane.XFrom) * pane.XOffset;
    const double width = (pane.XTo - pane.XFrom) / pane.XZoom;
    const int y = (pane.PlotRect.top + pane.PlotRect.bottom) / 2;
    const int before = pitch->GetVibratoPoints().GetCount();
    ASSERT_EQ(before, 1);
    EXPECT_NEAR(start * kRate, std::round(start * kRate), 0.05);
    int placed = 0;
    for (int k = static_cast<int>(std::round(start * kRate)) + 1; k / kRate <= end; ++k) {
        const int x =
            pane.PlotRect.left + static_cast<int>(std::lround((k / kRate - from) / width * pane.PlotRect.width()));
        pitch->OnLButtonDown(kModShift, x, y);
        pitch->OnLButtonUp(kModShift, x, y);
        ++placed;
    }
    ASSERT_GE(placed, 6);
    ASSERT_EQ(pitch->GetVibratoPoints().GetCount(), before + placed);

    h.messages().clear();
    ASSERT_TRUE(Choose(cmd::kAddVibratoBody));
    EXPECT_TRUE(h.messages().texts().empty());

    // The copy, opened afresh, holds the body part; the template's rate is that of its cycles.
    std::unique_ptr<CSingerDB> db = CSingerDB::Open(info.string());
    ASSERT_TRUE(db);
    CVibratoPhU* phu = nullptr;
    int segment = -1;
    ASSERT_EQ(db->GetVoiceDB()->FindVibrato("normal", unitId, 6000.0f, 1, &phu, &segment), 0);
    ASSERT_NE(phu, nullptr);
    const CVibratoSegment* body = phu->GetSegment(segment);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->curve, nullptr);
    const int n = body->curve->GetCount();
    const double templateRate = (n - 1) / (body->curve->GetValueAt(n - 1) - body->curve->GetValueAt(0));
    EXPECT_NEAR(templateRate, kRate, 0.1);

    // A score with a 2.1 s vibrato note at the template's own depth and rate, sung by the engine with the copy at the
    // default parameters.
    const std::string score = dir.file("vibrato.sco"), wav = dir.file("vibrato-sung.wav");
    std::ofstream(score) << "Score_Info{ Tempo: 0.011609977324263039 }\nInstrument_Info { CorvinVoice }\nbegin\n"
                            "t20 CorvinVoice NoteNumber: 62 Duration: t40 Lyrics: \"m a\"\n"
                            "t60 CorvinVoice NoteNumber: 64 Duration: t180 Lyrics: \"a\" VibratoType: \"normal\" "
                            "VibratoDepth: [0 1 1 1] VibratoRate: [0 1 1 1]\n"
                            "end\n";
    CPerformanceModel model;
    model.dictionary = db->GetDictionary();
    model.singerDB = db.get();
    model.SeedRandom(3);
    CScoreFile file;
    CScore built(&model);
    ASSERT_EQ(file.LoadScore(built, score.c_str()), 1);
    built.InsertNote(nullptr);
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::SynthesisOutput, static_cast<float>(CSmsSynthesizer::kSoundOutput),
                        CEnvelope::kWholeEnvelope);
    params.SetString(SynthesisParam::OutputSoundFile, wav.c_str());
    RecordingProgressSink progress;
    CVoiceSynthesizer engine;
    engine.SetSingerDB(db.get());
    engine.progress = &progress;
    ASSERT_EQ(engine.SynthesizeScore(&model, &params, nullptr, nullptr, nullptr), 0);

    const testsupport::PeerResult figures =
        testsupport::runPeer({testsupport::pythonWithModule("soundfile"),
                              (testsupport::sourceDir() / "tests" / "peers" / "sung_score.py").string(), wav, score});
    std::printf("template rate %.3f Hz\n%s", templateRate, figures.out.c_str());
    std::map<std::string, double> f;
    std::istringstream lines(figures.out);
    std::string name;
    for (double value = 0.0; lines >> name >> value;)
        f[name] = value;
    ASSERT_TRUE(f.count("vibrato_rate"));
    EXPECT_NEAR(f["vibrato_rate"], templateRate, 0.1 * templateRate);
    // An oscillation of about the tone's depth, not pitch noise.
    EXPECT_GT(f["vibrato_depth"], 0.5 * kDepthCents);
}
