// Re-analysis of the whole track with its own pitch from the sinusoidal-track window, on a sung tone
// analysed in a sound-analysis workspace: the analysis parameters and the region layout are as they
// were afterwards, and the EpR model of row 0 carries over.
#include <gtest/gtest.h>

#include <memory>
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

    wnd.reset();
}
