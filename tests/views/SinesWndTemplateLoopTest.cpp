// The sinusoidal-track window's real-time loop with a singer template in the workspace: the loop
// re-synthesises the current frame's unvoiced EpR model from the template track's residual, at the
// template's frame period and window value; the pitch table reaches the running loop.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "SinesTrackFixtures.h"
#include "app/DrawingResources.h"
#include "app/Workspace.h"
#include "app/WorkspaceFixture.h"
#include "core/SynthesisParams.h"
#include "resources/Resources.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/Sound.h"
#include "support/NullDevices.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/RealtimeWaveRing.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/SinesWnd.h"

namespace {

constexpr float kNyquist = 11025.0f;
constexpr double kTemplatePeriod = 256.0 / 22050.0;
constexpr float kTemplateWindow = 3.0f;
constexpr int kBins = 257;
constexpr float kRowOneGain = 6.0f;

// A residual loud between 2.8 and 3.2 kHz, 90 dB lower elsewhere, with fixed phases.
void FillResidual(CSmsFrame* frame, float offsetDb)
{
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kResidualBits;
    request.residualSize = kBins;
    frame->Allocate(request);
    for (int i = 0; i < kBins; ++i) {
        const double f = i * kNyquist / (kBins - 1);
        frame->GetResidualMagnitudes()[i] = (f > 2800.0 && f < 3200.0 ? -10.0f : -100.0f) + offsetDb;
        frame->GetResidualPhases()[i] = static_cast<float>(std::fmod(i * 2.39996, 6.2831853) - 3.1415927);
    }
}

// The template track: 30 frames of that residual, at the template's own period and window value.
std::unique_ptr<CSmsTrack> TemplateTrack(float offsetDb)
{
    auto track = sinestest::MakeTrack(30, kTemplatePeriod, kNyquist, [offsetDb](int k) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(k * kTemplatePeriod);
        FillResidual(frame.get(), offsetDb);
        return frame;
    });
    track->SetResidualModel(kTemplateWindow);
    return track;
}

// Level (dB) of x between lo and hi Hz: the summed power of its DFT bins there (Hann window).
double BandDb(const std::vector<double>& x, double rate, double lo, double hi)
{
    const int n = static_cast<int>(x.size());
    double power = 0.0;
    for (int k = static_cast<int>(lo * n / rate); k <= static_cast<int>(hi * n / rate); ++k) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / n);
            re += w * x[static_cast<std::size_t>(i)] * std::cos(2.0 * M_PI * k * i / n);
            im -= w * x[static_cast<std::size_t>(i)] * std::sin(2.0 * M_PI * k * i / n);
        }
        power += re * re + im * im;
    }
    return 10.0 * std::log10(power + 1e-30);
}

} // namespace

TEST_F(WorkspaceFixture, TheRegionLoopResynthesisesTheUnvoicedModelFromTheTemplateTrack)
{
    testsupport::NullDevices devices;
    resources::RegisterBitmaps();
    const int index = Create(kSoundAnalysisWorkspace);
    Activate(index);
    CWorkspace& ws = *manager.GetWorkspace(index);
    CSmsTrack* templates = TemplateTrack(0.0f).release();
    ws.SingerTemplate->SetPhonemeModel(new CPhonemeModel(templates, /*owned=*/1), /*owned=*/1);

    // The data track: harmonics of 250 Hz, and a flat unvoiced excitation of +6 dB.
    auto track = sinestest::MakeTrack(20, 0.01, kNyquist, [](int k) {
        std::vector<sinestest::Partial> partials;
        for (int i = 1; i <= 10; ++i)
            partials.push_back({250.0f * i, -20.0f});
        auto frame = sinestest::MakeFrame(k * 0.01, 250.0f, partials);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::ExcitationBit(1);
        frame->Allocate(request);
        frame->GetEpRRow(1).excitationGain = kRowOneGain;
        frame->GetEpRRow(1).excitationSlopeDepth = 0.0f;
        frame->GetEpRRow(1).excitationSlope = 0.0f;
        return frame;
    });
    auto wnd = std::make_unique<CSinesWnd>(manager.Fonts.data(), manager.LevelColors.data(), kLevelColourCount, &frame);
    wnd->SetViewKind(2);
    ASSERT_EQ(wnd->Create(&frame.Frame().workArea()), 0);
    wnd->SetDataObject(track.get());
    wnd->OnLinkedValueChanged(0.05, 0);
    wnd->onCommand(CSinesWnd::kPitchTable + 2);
    wnd->OnToolButton(0, CSinesWnd::kWaveItem);
    ASSERT_NE(wnd->WaveRing(), nullptr);
    wnd->OnChar('s');
    ASSERT_TRUE(wnd->RegionPlayerRunning());
    CPlaySmsRegionThread* player = wnd->RegionPlayer();
    EXPECT_EQ(player->epRSourceTrack, templates);
    EXPECT_DOUBLE_EQ(player->framePeriod, kTemplatePeriod);
    EXPECT_FLOAT_EQ(player->windowSizeFactor, kTemplateWindow);
    EXPECT_FLOAT_EQ(player->nyquist, kNyquist);
    // The pitch table: the one chosen before the start, then a new choice at once.
    EXPECT_EQ(player->tableSelector.load(), 2);
    wnd->onCommand(CSinesWnd::kPitchTable + 1);
    EXPECT_EQ(player->tableSelector.load(), 1);
    EXPECT_EQ(wnd->m_PitchTable, 1);
    ASSERT_TRUE(platform::testing::waitUntil([&] { return player->GetPasses() >= 60; }, 10000));
    const CRealtimeWaveRing::View view = wnd->WaveRing()->Read();
    wnd->OnChar('s');
    EXPECT_EQ(wnd->RegionPlayer(), nullptr);
    constexpr int kLength = 2048;
    const int ring = static_cast<int>(view.samples.size());
    std::vector<double> played(kLength);
    for (int i = 0; i < kLength; ++i)
        played[static_cast<std::size_t>(i)] =
            view.samples[static_cast<std::size_t>((view.writePos - kLength + i + 2 * ring) % ring)];

    // The same residual made from the template directly: its frames raised by the row-1 gain,
    // synthesised as residual only at the template's settings.
    auto raised = TemplateTrack(kRowOneGain);
    std::vector<double> direct(kLength);
    {
        using namespace SynthesisParam;
        CSynthesisParams params;
        params.TimeMode = 1;
        params.SynthesisOutput = CSmsSynthesizer::kSoundOutput;
        params.SamplingRate = 2.0f * kNyquist;
        params.SetParameter(FrameSize, 256.0f, 123456.0);
        params.WindowSize = kTemplateWindow;
        params.WindowType = 10;
        params.SetParameter(Type, 2.0f, 123456.0);
        std::unique_ptr<CSound> sound;
        {
            CSmsSynthesizer synthesizer(&params, nullptr, &sound, nullptr, nullptr, nullptr);
            synthesizer.SynthesizeTrack(raised.get(), nullptr);
        }
        ASSERT_NE(sound, nullptr);
        ASSERT_GE(sound->GetSampleCount(), kLength + 1024);
        std::vector<short> samples(kLength);
        sound->GetSoundData(samples.data(), kLength, 512);
        for (int i = 0; i < kLength; ++i)
            direct[static_cast<std::size_t>(i)] = samples[static_cast<std::size_t>(i)];
    }
    const double rate = 2.0 * kNyquist;
    const double playedBand = BandDb(played, rate, 2850.0, 3150.0);
    const double directBand = BandDb(direct, rate, 2850.0, 3150.0);
    EXPECT_NEAR(playedBand, directBand, 1.5);
    // Residual only: the frame's partials are gone.
    EXPECT_LT(BandDb(played, rate, 200.0, 300.0), playedBand - 40.0);
    EXPECT_LT(BandDb(played, rate, 700.0, 800.0), playedBand - 40.0);
    wnd.reset();
}
