// Re-analysis with the track's own pitch from the sinusoidal-track window, on a sung tone analysed in
// a sound-analysis workspace: the analysis parameters and the region layout are as they were
// afterwards, the EpR model of row 0 carries over, a sound file offered as parameters is refused with one
// message, and the region form works on region 0 and splits
// EpR and residual only into a separate residual track of the same duration.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "app/DrawingResources.h"
#include "app/WorkspaceFixture.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "resources/Resources.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "views/SinesWnd.h"

namespace {

struct Settings {
    std::vector<float> values;
    std::vector<std::pair<double, float>> pitch;
    bool operator==(const Settings&) const = default;
};

void PrintTo(const Settings& s, std::ostream* os)
{
    for (float v : s.values)
        *os << v << ' ';
    *os << "| pitch";
    for (const auto& [x, y] : s.pitch)
        *os << " (" << x << ", " << y << ')';
}

Settings Read(CSmsAnalysisParams& params)
{
    Settings s;
    for (unsigned id : {AnalysisParam::SineModel, AnalysisParam::PitchDetection, AnalysisParam::AttackReanalysis,
                        AnalysisParam::ResModel, AnalysisParam::SineUseResidualWindow})
        s.values.push_back(params.GetValue(id, 0.0f));
    CEnvelope* pitch = nullptr;
    if (params.GetEnvelope(AnalysisParam::DefaultPitch, &pitch) == 0 && pitch)
        for (int i = 0; i < pitch->GetPointCount(); ++i)
            s.pitch.emplace_back(pitch->GetPoints()[i].x, pitch->GetPoints()[i].y);
    return s;
}

std::vector<double> Layout(const CSmsTrack& track)
{
    std::vector<double> starts;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        starts.push_back(track.GetRegionStart(r));
    return starts;
}

} // namespace

TEST_F(WorkspaceFixture, ReanalysisWithTheTracksPitchKeepsParametersLayoutAndModel)
{
    REQUIRE_PEER("sox");
    resources::RegisterBitmaps();
    testsupport::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_EQ(testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", tone, "synth", "0.5", "sawtooth", "200",
                                    "lowpass", "3000", "vol", "0.4"})
                  .exitCode,
              0);
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    ASSERT_EQ(manager.LoadInputSound(&ws, tone), kWorkspaceOk);
    ASSERT_EQ(manager.AnalyzeWorkspace(&ws, &ws.SmsFile), kWorkspaceOk);
    ASSERT_NE(ws.AnalysisParams, nullptr);
    CSmsTrack* track = ws.SmsFile->GetTrack(0, 0);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetRegionCount(), 1);
    track->InsertRegion(0);
    const std::vector<double> layout = Layout(*track);
    const Settings before = Read(*ws.AnalysisParams);

    auto wnd = std::make_unique<CSinesWnd>(manager.Fonts.data(), manager.LevelColors.data(), kLevelColourCount, &frame);
    wnd->SetViewKind(2);
    ASSERT_EQ(wnd->Create(&frame.Frame().workArea()), 0);
    wnd->SetDataObject(track);
    CSmsFrame* modelled = track->GetRegion(1)->GetFrame(3);
    ASSERT_NE(modelled, nullptr);
    modelled->AllocateResonances(0, 1, 1);
    modelled->GetEpRRow(0).resonances[0]->Set(777.0, -7.0, 77.0);

    wnd->onCommand(CSinesWnd::kReanalyzeWithPitch);
    EXPECT_EQ(Read(*ws.AnalysisParams), before);
    EXPECT_EQ(Layout(*track), layout);
    const CSmsFrame* again = track->GetRegion(1)->GetFrame(3);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->HasResonances(0));
    EXPECT_DOUBLE_EQ(again->GetEpRRow(0).resonances[0]->GetFrequency(), 777.0);

    // Without parameters: asked for, the dialog cancelled, the layout as it was.
    auto kept = std::move(ws.AnalysisParams);
    wnd->onCommand(CSinesWnd::kReanalyzeWithPitch);
    EXPECT_EQ(h.messages().texts().back(), "You need to load analysis parameters!");
    EXPECT_EQ(Layout(*track), layout);
    ws.AnalysisParams = std::move(kept);

    // Parameters for re-analysis from a file that is no parameter file: the reader's one message says why,
    // and the set stays.
    const CSmsAnalysisParams* set = ws.AnalysisParams.get();
    h.messages().clear();
    h.prompts().expect("Open analysis parameters file", tone);
    wnd->onCommand(CSinesWnd::kLoadAnalysisParams);
    ASSERT_EQ(h.messages().texts().size(), 1u);
    EXPECT_EQ(h.messages().texts()[0].rfind(tone + " is not a parameter file: it is not text (byte ", 0), 0u);
    EXPECT_EQ(ws.AnalysisParams.get(), set);

    // The region form on a one-region track without a current region works on region 0; the split
    // messages follow the residual track the workspace names.
    track->MergeAllRegions(1);
    CSmsTrack* residual = nullptr;
    const auto copyTrack = [&] {
        const std::string copy = dir.file("copy.sms");
        ASSERT_EQ(ws.SmsFile->SaveTrack(copy.c_str(), track, CSmsFrame::kComponentBits, 0, nullptr), 0);
        ASSERT_EQ(ws.SmsFile->Load(copy.c_str(), 0, nullptr), 0);
        residual = ws.SmsFile->GetTrack(1, 0);
        ASSERT_NE(residual, nullptr);
    };
    const struct {
        TrackReference linked;
        const char* message;
    } cases[] = {
        {TrackReference{}, "There is no residual track --> No EpR/Residual split now..."},
        {TrackReference::Of(0, 0), "This track has not yet been splitted into EpR and Res!"},
        {TrackReference::Of(1, 0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "split");
        if (!c.message)
            copyTrack(); // a residual track of the re-analysed track's duration
        ws.LinkedTrack = c.linked;
        wnd->m_CurrentRegion = -1;
        h.messages().clear();
        wnd->onCommand(CSinesWnd::kReanalyzeRegion);
        EXPECT_EQ(wnd->m_CurrentRegion, 0);
        EXPECT_EQ(h.messages().texts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(Read(*ws.AnalysisParams), before);
        EXPECT_EQ(track->GetRegionCount(), 1);
    }
    // After the split the track keeps the sinusoids and the residual track the residual.
    ASSERT_NE(residual, nullptr);
    const CSmsFrame* sines = track->GetRegion(0)->GetFrame(10);
    const CSmsFrame* rest = residual->GetRegion(0)->GetFrame(10);
    ASSERT_NE(sines, nullptr);
    ASSERT_NE(rest, nullptr);
    EXPECT_GT(sines->GetSineCount(), 0);
    EXPECT_EQ(sines->GetResidualSize(), 0);
    EXPECT_EQ(rest->GetSineCount(), 0);
    EXPECT_GT(rest->GetResidualSize(), 0);
    EXPECT_DOUBLE_EQ(rest->GetTime(), sines->GetTime());
    wnd.reset();
}
