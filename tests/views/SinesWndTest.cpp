// The sinusoidal-track window offscreen: its panes by their pixels, its tool buttons, sliders and
// keys on the frame model, and its two players on the null sound device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SinesTrackFixtures.h"
#include "analysis/SmsAnalyzer.h"
#include "app/DrawingResources.h"
#include "core/SmsAnalysisParams.h"
#include "gui/FloatSliderCtrl.h"
#include "gui/SharedDrawing.h"
#include "platform/Keys.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/RingMovesOn.h"
#include "support/TempDir.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/PlaySmsThread.h"
#include "synthesis/RealtimeWaveRing.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/SinesWnd.h"

using platform::Colour;
using sinestest::AddEpR;
using sinestest::MakeFrame;
using sinestest::MakeTrack;

namespace {

constexpr double kPeriod = 0.01;
constexpr float kNyquist = 1000.0f;

// 100 frames over 1 s: a steady partial at 500 Hz, -40 dB; one at 200 Hz, -12.5 dB, only in frames
// 20 .. 29; with epr each frame has a row-0 EpR model (excitation and a resonance at 300 Hz), from
// which the denormalised partials then take their magnitudes.
std::unique_ptr<CSmsTrack> KnownTrack(bool epr)
{
    return MakeTrack(100, kPeriod, kNyquist, [epr](int k) {
        std::vector<sinestest::Partial> partials = {{500.0f, -40.0f}};
        if (k >= 20 && k < 30)
            partials.push_back({200.0f, -12.5f});
        auto frame = MakeFrame(k * kPeriod, 100.0f, partials);
        if (epr)
            AddEpR(frame.get(), 0, -30.0f, 10.0f, -0.002f, 300.0, -10.0, 100.0);
        return frame;
    });
}

struct SinesWndFixture : ::testing::Test {
    SinesWndFixture()
    {
        resources::RegisterBitmaps();
        platform::KeyState::reset();
        for (int i = 0; i < 4; ++i)
            fonts[static_cast<std::size_t>(i)] = gui::SharedFont(i);
        wnd = std::make_unique<CSinesWnd>(fonts.data(), levels.data(), kLevelColourCount, nullptr);
        wnd->SetViewKind(2);
        wnd->m_CaptionText = "Sines - test";
        wnd->Create(&h.host());
        wnd->MoveWindow(platform::Rect{0, 0, 605, 405}, true);
        wnd->ShowWindow(true);
        track = KnownTrack(false);
        wnd->SetDataObject(track.get());
        h.pump();
    }
    ~SinesWndFixture() override
    {
        wnd.reset();
        platform::KeyState::reset();
    }

    PlotPane& pane(int i) { return wnd->m_Panes[static_cast<std::size_t>(i)]; }
    platform::Image Snapshot()
    {
        h.pump();
        return wnd->Surface()->snapshot();
    }
    void Redraw()
    {
        wnd->RedrawPanes(CChildWnd::kDrawFull);
        h.pump();
    }
    // Pane 0: the row of frequency f, the column of time t.
    int TrackRow(double f)
    {
        const PlotPane& p = pane(0);
        return static_cast<int>(p.PlotRect.bottom - f * p.PlotRect.height() / kNyquist);
    }
    int TrackColumn(double t) { return static_cast<int>(t / 1.0 * pane(0).PlotRect.width() + 1e-9); }
    // Pane 1: the pixel of frequency f and of value v (dB).
    int SpectrumX(double f)
    {
        return pane(1).PlotRect.left + static_cast<int>(f / kNyquist * pane(1).PlotRect.width());
    }
    int SpectrumY(double v)
    {
        const PlotPane& p = pane(1);
        return static_cast<int>(p.PlotRect.bottom - (v + 140.0) * p.PlotRect.height() / 140.0);
    }
    void UseEpRTrack()
    {
        track = KnownTrack(true);
        wnd->SetDataObject(track.get());
        h.pump();
    }
    void ShowSpectrum()
    {
        wnd->OnToolButton(0, CSinesWnd::kSpectrumItem);
        h.pump();
    }
    void SetMode(int mode)
    {
        wnd->ModeCombo()->choose(mode);
        h.pump();
    }

    platform::testing::Harness h;
    std::array<platform::Font, 4> fonts;
    std::array<Colour, kLevelColourCount> levels = BuildLevelColours();
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CSinesWnd> wnd;
};

} // namespace

TEST_F(SinesWndFixture, ANewWindowShowsTheTrackPaneAndOnePaneStaysVisible)
{
    EXPECT_FALSE(pane(0).Hidden);
    EXPECT_TRUE(pane(1).Hidden);
    EXPECT_TRUE(wnd->ItemOn(CSinesWnd::kTracksItem));
    EXPECT_FALSE(wnd->ItemOn(CSinesWnd::kSpectrumItem));
    // Item 0 while item 1 is off does nothing.
    wnd->OnToolButton(0, CSinesWnd::kTracksItem);
    EXPECT_FALSE(pane(0).Hidden);
    ShowSpectrum();
    EXPECT_FALSE(pane(1).Hidden);
    EXPECT_GT(pane(1).PlotRect.height(), 0);
    wnd->OnToolButton(0, CSinesWnd::kTracksItem);
    EXPECT_TRUE(pane(0).Hidden);
    wnd->OnToolButton(0, CSinesWnd::kSpectrumItem); // the only pane left stays
    EXPECT_FALSE(pane(1).Hidden);
    EXPECT_EQ(wnd->ModeCombo()->current(), 1);
    EXPECT_EQ(wnd->ModeCombo()->textAt(0), "Zone points");
}

// The tool item of a drop-down list also holds the room of its dropped list; the box itself keeps
// to the tool strip and leaves the track pane below it uncovered.
TEST_F(SinesWndFixture, TheModeBoxKeepsToTheToolStrip)
{
    Redraw();
    const int strip = wnd->m_ToolStripRect.height();
    ASSERT_GT(strip, 0);
    EXPECT_GT(wnd->ModeCombo()->clientRect().height(), 0);
    EXPECT_LE(wnd->ModeCombo()->clientRect().height(), strip);
}

TEST_F(SinesWndFixture, TheColourGainSliderSetsTheEndOfTheLevelCurve)
{
    EXPECT_EQ(wnd->GainSlider()->Slider().position(), 6);
    EXPECT_FLOAT_EQ(wnd->m_LevelCurve.GetValue(0.0), 0.0f);
    EXPECT_FLOAT_EQ(wnd->m_LevelCurve.GetValue(1.0), 1.0f);
    EXPECT_FLOAT_EQ(wnd->m_LevelCurve.GetValue(0.5), 0.5f);
    for (auto [position, gain] : {std::pair{0, 0.5f}, {6, 1.0f}, {12, 2.0f}}) {
        wnd->GainSlider()->Slider().setPosition(position);
        wnd->OnSliderScroll(CSinesWnd::kGainSliderId, position);
        EXPECT_NEAR(wnd->m_LevelCurve.GetValue(1.0), gain, 1e-6) << position;
        EXPECT_FLOAT_EQ(wnd->m_LevelCurve.GetValue(0.0), 0.0f);
    }
    wnd->EnhanceSlider()->Slider().setPosition(300);
    wnd->OnSliderScroll(CSinesWnd::kEnhanceSliderId, 300);
    EXPECT_EQ(wnd->m_EnhanceValue, 300);
}

TEST_F(SinesWndFixture, WithoutATrackThereIsNoCurrentFrameAndKeysDoNothing)
{
    CSinesWnd empty(fonts.data(), levels.data(), kLevelColourCount, nullptr);
    ASSERT_EQ(empty.Create(&h.host()), 0);
    EXPECT_EQ(empty.m_pCurrentFrame, nullptr);
    for (int key : {'r', '.', 'a', 'w', 'd', 'c', 'v', 's', '5'})
        empty.OnChar(key);
    empty.OnToolButton(0, CSinesWnd::kLoopItem);
    empty.OnPlayButton(0);
    EXPECT_EQ(empty.RegionPlayer(), nullptr);
    EXPECT_EQ(empty.TrackPlayer(), nullptr);
    EXPECT_NE(wnd->m_pCurrentFrame, nullptr);
}

TEST_F(SinesWndFixture, TrackPaneColoursPartialsByLevelAndReversesTheRampInTheSelection)
{
    const platform::Image image = Snapshot();
    const PlotPane& p = pane(0);
    const int y500 = TrackRow(500.0);
    const int x = p.PlotRect.left + TrackColumn(0.6);
    // -40 dB with the identity curve: ramp colour 120.
    EXPECT_EQ(image.pixel(x, y500), levels[120]);
    EXPECT_EQ(image.pixel(x, y500 - 5), Colour::fromWord(0x000000));
    // The partial of frames 20 .. 29 at -12.5 dB: colour 175, and nothing before it appears.
    const int y200 = TrackRow(200.0);
    EXPECT_EQ(image.pixel(p.PlotRect.left + TrackColumn(0.25), y200), levels[175]);
    EXPECT_EQ(image.pixel(p.PlotRect.left + TrackColumn(0.1), y200), Colour::fromWord(0x000000));
    // Its first column is a single pixel, not a line from the bottom.
    const int first = p.PlotRect.left + TrackColumn(0.2);
    for (int y = y200 + 1; y < p.PlotRect.bottom; ++y) {
        if (y != y500) {
            ASSERT_EQ(image.pixel(first, y), Colour::fromWord(0x000000)) << y;
        }
    }

    // A selection of 0.4 .. 0.8 s: the gradient behind, the ramp reversed (200 - 120).
    wnd->m_SelectionPresent = 1;
    wnd->m_SelXStart = 0.4;
    wnd->m_SelXEnd = 0.8;
    Redraw();
    const platform::Image selected = Snapshot();
    EXPECT_EQ(selected.pixel(x, y500), levels[80]);
    const int h = p.PlotRect.height();
    const int j = h - 10;
    const double t = static_cast<double>(j) / h;
    EXPECT_EQ(selected.pixel(x, p.PlotRect.top + j),
              Colour::rgb(static_cast<int>(73.6 * t), static_cast<int>(73.0 * t + 15.0), static_cast<int>(67.2 * t)));
    EXPECT_EQ(selected.pixel(p.PlotRect.left + TrackColumn(0.2), p.PlotRect.top + j), Colour::fromWord(0x000000));
}

TEST_F(SinesWndFixture, TheCoarsePictureDrawsEveryFifteenthColumnAsLines)
{
    const PlotPane& p = pane(0);
    wnd->OnToolButton(0, CSinesWnd::kCoarseItem);
    EXPECT_TRUE(wnd->ItemOn(CSinesWnd::kCoarseItem));
    const platform::Image image = Snapshot();
    // The steady partial is still one line; the short one falls between two drawn columns unless a
    // multiple of 15 lands in its frames.
    const int y500 = TrackRow(500.0);
    for (int c = 1; c < 15 * (p.PlotRect.width() / 15); ++c)
        ASSERT_EQ(image.pixel(p.PlotRect.left + c - 1, y500), levels[120]) << c;
    int drawn = 0;
    for (int c = 0; c < p.PlotRect.width(); ++c)
        drawn += image.pixel(p.PlotRect.left + c, TrackRow(200.0)) == levels[175];
    bool hit = false;
    for (int c = 0; c < p.PlotRect.width(); c += 15) {
        const double tc = static_cast<double>(c) / p.PlotRect.width();
        hit = hit || (tc >= 0.2 && tc < 0.3);
    }
    EXPECT_EQ(drawn == 0, !hit);
    EXPECT_EQ(drawn % 15 == 0 || drawn == 1, true) << drawn;
}

TEST_F(SinesWndFixture, TheSpectrumPaneDrawsPeaksAndTheEpRModelByMode)
{
    UseEpRTrack();
    ShowSpectrum();
    SetMode(0);
    platform::Image image = Snapshot();
    // The peak of the 500 Hz partial: a 4 x 4 square with a lighter 2 x 2 centre.
    const int px = SpectrumX(500.0), py = SpectrumY(-40.0);
    EXPECT_EQ(image.pixel(px - 2, py - 2), Colour::fromWord(0x5050C8));
    EXPECT_EQ(image.pixel(px, py), Colour::fromWord(0x7878FF));

    SetMode(1);
    image = Snapshot();
    // The resonance at its centre: amplitude + E(F).
    const double e = -30.0 + 10.0 * (std::exp(-0.002 * 300.0) - 1.0);
    const int rx = SpectrumX(300.0), ry = SpectrumY(-10.0 + e);
    EXPECT_EQ(image.pixel(rx, ry), Colour::fromWord(0xFFFFFF));
    wnd->SelectResonance(0, false);
    Redraw();
    image = Snapshot();
    EXPECT_EQ(image.pixel(rx - 2, ry - 2), Colour::fromWord(0xFFC8C8)); // highlighted in mode 1
    SetMode(2);
    image = Snapshot();
    EXPECT_NE(image.pixel(rx - 2, ry - 2), Colour::fromWord(0xFFC8C8)); // not in mode 2

    // The excitation curve in mode 2 at a dashed column: 4 pixels thick with no excitation
    // resonance selected, 3 with one selected.
    const int column = 15;
    const int cx = pane(1).PlotRect.left + column;
    const double ec = -30.0 + 10.0 * (std::exp(-0.002 * column * kNyquist / pane(1).PlotRect.width()) - 1.0);
    const int ey = SpectrumY(ec);
    auto thickness = [&](const platform::Image& im) {
        int n = 0;
        for (int y = ey - 3; y <= ey + 3; ++y)
            n += im.pixel(cx, y) == wnd->DrawingColour(10) || im.pixel(cx, y) == wnd->DrawingColour(8) ||
                 im.pixel(cx, y) == wnd->DrawingColour(9);
        return n;
    };
    wnd->SelectExcitationResonance(-1, false);
    Redraw();
    image = Snapshot();
    EXPECT_EQ(image.pixel(cx, ey), wnd->DrawingColour(10));
    EXPECT_EQ(image.pixel(cx, ey + 2), wnd->DrawingColour(8));
    EXPECT_EQ(thickness(image), 4);
    wnd->SelectExcitationResonance(0, false);
    Redraw();
    EXPECT_EQ(thickness(Snapshot()), 3);

    // Past the track: the background alone in the plot area.
    wnd->m_CurrentTime = 5.0;
    Redraw();
    image = Snapshot();
    EXPECT_EQ(image.pixel(px, py), Colour::fromWord(0x000000));
    EXPECT_EQ(image.pixel(rx, ry), Colour::fromWord(0x000000));
}

TEST_F(SinesWndFixture, KeysEditTheResonancesOfTheCurrentFrame)
{
    UseEpRTrack();
    ShowSpectrum();
    CSmsFrame* frame = wnd->m_pCurrentFrame;
    ASSERT_NE(frame, nullptr);
    // A shape so that a resonance can be added at its strongest unexplained peak.
    SmsFrameAllocRequest shape;
    shape.mask = CSmsFrame::SpectralShape;
    frame->Allocate(shape);
    CEnvelope* env = frame->GetSpectralShape();
    env->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 200.0f,
                   -60.0f, 1, 0, 0);
    env->AddPoint(0.1, -20.0f);
    env->AddPoint(0.7, -5.0f);
    env->AddPoint(0.9, -70.0f);
    SmsEpRRow& row = frame->GetEpRRow(0);
    ASSERT_EQ(row.resonanceCount, 1);
    wnd->OnChar('r');
    ASSERT_EQ(row.resonanceCount, 2);
    // None was selected: resonance 0 is; the new one lies above the first, so no sorting is needed.
    EXPECT_EQ(wnd->SelectedResonance(), 0);
    // A new one below the last keeps the selection after sorting.
    row.resonances[1]->Set(900.0, -20.0, 100.0);
    wnd->OnChar('r');
    ASSERT_EQ(row.resonanceCount, 3);
    const double added = row.resonances[static_cast<std::size_t>(wnd->SelectedResonance())]->GetFrequency();
    EXPECT_LT(added, 900.0);
    for (int j = 1; j < row.resonanceCount; ++j)
        EXPECT_LE(row.resonances[static_cast<std::size_t>(j - 1)]->GetFrequency(),
                  row.resonances[static_cast<std::size_t>(j)]->GetFrequency());
    // '.' removes the selected one and moves the selection one down.
    const int selected = wnd->SelectedResonance();
    wnd->OnChar('.');
    EXPECT_EQ(row.resonanceCount, 2);
    EXPECT_EQ(wnd->SelectedResonance(), selected - 1);
    // A digit selects a resonance in mode 1.
    wnd->OnChar('1');
    EXPECT_EQ(wnd->SelectedResonance(), 1);
    // 'd' clears the row-0 model even while the unvoiced row is shown.
    wnd->RowCombo()->choose(1);
    EXPECT_EQ(wnd->Row(), 1);
    wnd->OnChar('d');
    EXPECT_EQ(frame->GetFlags() & 0xE00000u, 0u);
}

TEST_F(SinesWndFixture, ADigitWithAZonePointSelectedSetsItsValue)
{
    ShowSpectrum();
    CSmsFrame* frame = wnd->m_pCurrentFrame;
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape | CSmsFrame::ZonePoints;
    frame->Allocate(request);
    CEnvelope* zones = frame->GetZonePoints();
    zones->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 100.0f,
                     0.0f, 1, 0, 0);
    zones->AddPoint(0.3, 1.0f);
    zones->AddPoint(0.6, 2.0f);
    wnd->m_SelectedItem = 2;
    wnd->SelectResonance(-1, false);
    wnd->OnChar('7');
    EXPECT_FLOAT_EQ(zones->GetValueAt(2), 7.0f);
    EXPECT_EQ(wnd->SelectedResonance(), -1);
    // 'i' removes the zone points.
    wnd->OnChar('i');
    EXPECT_EQ(frame->GetZonePoints(), nullptr);
}

TEST_F(SinesWndFixture, ArrowKeysStepFramesAndCycleModesAndLettersToggle)
{
    ShowSpectrum();
    platform::KeyState::setDown(platform::key::kShift, true);
    wnd->OnKeyUp(platform::key::kLeft);
    EXPECT_NEAR(wnd->m_CurrentTime, kPeriod, 1e-12); // not below one frame period
    wnd->OnKeyUp(platform::key::kRight);
    wnd->OnKeyUp(platform::key::kRight);
    EXPECT_NEAR(wnd->m_CurrentTime, 3 * kPeriod, 1e-12);
    ASSERT_NE(wnd->m_pCurrentFrame, nullptr);
    EXPECT_NEAR(wnd->m_pCurrentFrame->GetTime(), 3 * kPeriod, 1e-9);
    platform::KeyState::setDown(platform::key::kShift, false);
    wnd->m_DisplayMode = 0;
    wnd->OnKeyUp(platform::key::kUp);
    EXPECT_EQ(wnd->m_DisplayMode, 2);
    wnd->OnKeyUp(platform::key::kUp);
    EXPECT_EQ(wnd->m_DisplayMode, 1);
    wnd->m_DisplayMode = 0;
    wnd->OnKeyUp(platform::key::kDown);
    EXPECT_EQ(wnd->m_DisplayMode, 1);
    wnd->OnKeyUp(platform::key::kDown);
    EXPECT_EQ(wnd->m_DisplayMode, 2);
    EXPECT_EQ(wnd->ModeCombo()->current(), 2);
    wnd->OnChar('q');
    EXPECT_EQ(wnd->m_SnapToFrames, 0);
    wnd->OnChar('z');
    EXPECT_EQ(wnd->m_InterpolateFrames, 1);
    // Typed through the window: Shift+'T' toggles the harmonic grid.
    platform::testing::keyDown(*wnd->Surface(), platform::key::kShift, platform::kModShift);
    platform::testing::keyDown(*wnd->Surface(), 'T', platform::kModShift);
    platform::testing::keyUp(*wnd->Surface(), 'T', platform::kModShift);
    platform::testing::keyUp(*wnd->Surface(), platform::key::kShift);
    h.pump();
    EXPECT_EQ(wnd->m_HarmonicGrid, 1);
}

TEST_F(SinesWndFixture, CopyAndPasteTheShapeOverASelectionWithTheLevelDifference)
{
    // Every frame gets a flat shape at -50 dB and a level of -10 dB; frame 10 a level of -4 dB.
    for (int k = 0; k < 100; ++k) {
        CSmsFrame* f = track->GetRegion(0)->GetFrame(k);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SpectralShape | CSmsFrame::Level;
        f->Allocate(request);
        f->GetSpectralShape()->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues,
                                         CEnvelope::kLinear, -200.0f, 200.0f, -50.0f, 1, 0, 0);
        f->GetSpectralShape()->AddPoint(0.5, k == 10 ? -20.0f : -50.0f);
        f->SetLevel(k == 10 ? -4.0f : -10.0f);
    }
    wnd->m_DisplayMode = 0;
    wnd->m_CurrentTime = 10 * kPeriod;
    wnd->OnChar('c');
    wnd->m_SelectionPresent = 1;
    wnd->m_SelXStart = 0.5;
    wnd->m_SelXEnd = 0.6;
    wnd->OnChar('v');
    for (int k : {50, 55, 60}) {
        const CEnvelope* shape = track->GetRegion(0)->GetFrame(k)->GetSpectralShape();
        EXPECT_NEAR(shape->GetValue(0.5), -20.0f + 6.0f, 1e-4) << k; // interior point raised by the level step
    }
    EXPECT_NEAR(track->GetRegion(0)->GetFrame(49)->GetSpectralShape()->GetValue(0.5), -50.0f, 1e-4);
    EXPECT_NEAR(track->GetRegion(0)->GetFrame(61)->GetSpectralShape()->GetValue(0.5), -50.0f, 1e-4);
}

TEST_F(SinesWndFixture, TheTrackPlayerGetsTheWindowsSettings)
{
    testsupport::NullDevices devices;
    track->SetNyquistFrequency(11025.0f);
    track->SetFramePeriod(256.0 / 22050.0);
    wnd->m_EnhanceValue = 40;
    wnd->m_SelectionPresent = 1;
    wnd->m_SelXStart = 0.2;
    wnd->m_SelXEnd = 0.5;
    platform::KeyState::setDown(platform::key::kShift, true);
    ASSERT_EQ(wnd->OnPlayButton(0), 1);
    platform::KeyState::setDown(platform::key::kShift, false);
    CPlaySmsThread* player = wnd->TrackPlayer();
    ASSERT_NE(player, nullptr);
    wnd->OnPlayButton(1);
    ASSERT_TRUE(platform::testing::waitUntil([&] { return wnd->m_PlaybackRunning.load() == 0; }, 5000));
    // The parameters are read once the player has ended: its run writes into them.
    using namespace SynthesisParam;
    EXPECT_EQ(player->params.GetValue(Type, 0.3), 7.0);
    EXPECT_EQ(player->params.SamplingRate, 22050.0f);
    EXPECT_EQ(player->params.FrameSize, 256);
    EXPECT_EQ(player->params.SynthesisOutput, 2);
    EXPECT_EQ(player->params.GetValue(Enhance, 0.3), 40.0);
    EXPECT_NEAR(player->params.BeginSelectionTime, 0.2, 1e-6);
    EXPECT_NEAR(player->params.EndSelectionTime, 0.5, 1e-6);
    // Without Shift: Type 1.
    ASSERT_EQ(wnd->OnPlayButton(0), 1);
    wnd->StopPlayback();
    EXPECT_EQ(wnd->TrackPlayer()->params.GetValue(Type, 0.3), 1.0);
}

TEST_F(SinesWndFixture, TheRegionPlayerLoopsTheCurrentFrameAndFollowsEdits)
{
    testsupport::NullDevices devices;
    // 250 partials at 100 Hz in frame 0, 250 Hz elsewhere.
    auto many = MakeTrack(20, kPeriod, 11025.0f, [](int k) {
        std::vector<sinestest::Partial> partials;
        const float pitch = k == 0 ? 100.0f : 250.0f;
        for (int i = 0; i < 250; ++i)
            partials.push_back({pitch * (i + 1) > 11000.0f ? 0.0f : pitch * (i + 1), -30.0f - i * 0.1f});
        return MakeFrame(k * kPeriod, pitch, partials);
    });
    wnd->SetDataObject(many.get());
    const auto region = wnd->MakeCurrentFrameRegion();
    ASSERT_EQ(region->GetFrameCount(), 1);
    EXPECT_EQ(region->GetFrame(0)->GetSineCount(), 200);
    EXPECT_EQ(region->GetFrame(0)->GetTime(), 0.0);
    wnd->OnToolButton(0, CSinesWnd::kWaveItem);
    ASSERT_NE(wnd->WaveRing(), nullptr);
    wnd->OnChar('s');
    ASSERT_TRUE(wnd->RegionPlayerRunning());
    EXPECT_TRUE(wnd->ItemOn(CSinesWnd::kLoopItem));
    CPlaySmsRegionThread* player = wnd->RegionPlayer();
    EXPECT_EQ(player->phaseAlign.load(), 1);
    EXPECT_FLOAT_EQ(player->nyquist, 11025.0f);
    EXPECT_DOUBLE_EQ(player->framePeriod, kPeriod);
    EXPECT_FLOAT_EQ(player->windowSizeFactor, 2.0f);
    ASSERT_TRUE(platform::testing::waitUntil([&] { return player->GetPasses() >= 5; }, 5000));
    EXPECT_NEAR(player->GetLastPitch(), 100.0f, 2.0f);
    // The waveform frame's ring receives the samples.
    EXPECT_TRUE(testsupport::RingMovesOn(*wnd->WaveRing()));
    // Item 9 reaches the running player.
    wnd->OnToolButton(0, CSinesWnd::kPhaseAlignItem);
    EXPECT_EQ(player->phaseAlign.load(), 0);
    // The time moves to another frame: the player gets it as a new one-frame region.
    wnd->OnLinkedValueChanged(5 * kPeriod, 0);
    ASSERT_TRUE(platform::testing::waitUntil([&] { return std::fabs(player->GetLastPitch() - 250.0f) < 5.0f; }, 5000));
    // The waveform frame's samples repeat at the frame's pitch (22050 / 250 samples), once the ring
    // holds only the new frame's sound.
    const int passes = player->GetPasses();
    ASSERT_TRUE(platform::testing::waitUntil([&] { return player->GetPasses() >= passes + 40; }, 5000));
    {
        const CRealtimeWaveRing::View view = wnd->WaveRing()->Read();
        const int n = static_cast<int>(view.samples.size());
        std::vector<double> x(2048);
        for (int i = 0; i < 2048; ++i)
            x[static_cast<std::size_t>(i)] =
                view.samples[static_cast<std::size_t>((view.writePos - 2048 + i + 2 * n) % n)];
        auto correlation = [&](int lag) {
            double xy = 0.0, xx = 0.0;
            for (int i = 0; i + lag < 2048; ++i) {
                xy += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i + lag)];
                xx += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
            }
            return xx > 0.0 ? xy / xx : 0.0;
        };
        double best = 0.0;
        for (int lag = 30; lag <= 400; ++lag)
            best = std::max(best, correlation(lag));
        int period = 0;
        for (int lag = 30; lag <= 400 && !period; ++lag)
            if (correlation(lag) > 0.9 * best)
                period = lag;
        EXPECT_GT(best, 0.5);
        // A whole number of periods of 250 Hz (not of the 100 Hz frame played before).
        const double periods = period / (22050.0 / 250.0);
        EXPECT_NEAR(periods, std::round(periods), 0.05) << period;
        EXPECT_GE(std::round(periods), 1.0);
    }
    // 's' again stops and joins it.
    wnd->OnChar('s');
    EXPECT_EQ(wnd->RegionPlayer(), nullptr);
    EXPECT_FALSE(wnd->ItemOn(CSinesWnd::kLoopItem));
    // Closing the window while both players run leaves nothing running.
    wnd->OnChar('s');
    ASSERT_EQ(wnd->OnPlayButton(0), 1);
    ASSERT_TRUE(wnd->RegionPlayerRunning());
    wnd.reset();
    SUCCEED();
}

// The analysis leaves a frame's magnitudes as a spectral shape and a level. The loop of such a frame
// sounds its partials in every display mode; once the frame has a voiced EpR model, the model modes
// play the model alone.
TEST_F(SinesWndFixture, TheLoopOfAnAnalysedFrameSoundsItsPartialsAndAModelledFrameItsModel)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("praat");
    REQUIRE_NUMPY();
    testsupport::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(testsupport::MakeSungTone(tone, 165.0, 0.0, 0.0, 0.6));
    CSound sound(tone.c_str());
    ASSERT_EQ(sound.Open(1), 0);
    CSmsAnalysisParams analysis;
    analysis.TimeMode = 2;
    CSmsRegionAnalyzer analyzer(sound.GetSampleRate(), &analysis);
    CSmsFile file;
    ASSERT_EQ(analyzer.AnalyzeSound(&sound, &file, 0, nullptr), 0);
    CSmsTrack* analysed = file.GetTrack(0, 0);
    ASSERT_NE(analysed, nullptr);
    wnd->SetDataObject(analysed);
    wnd->OnLinkedValueChanged(0.3, 0);
    const CSmsFrame* current = wnd->m_pCurrentFrame;
    ASSERT_NE(current, nullptr);
    ASSERT_NEAR(current->GetPitch(), 165.0f, 3.0f);
    const unsigned shapeForm = CSmsFrame::SpectralShape | CSmsFrame::Level;
    ASSERT_EQ(current->GetFlags() & (CSmsFrame::SineMagnitudes | shapeForm), shapeForm);

    // The magnitudes a frame gets as the loop's transformer rebuilds them (Type 1, no enhancement).
    const float nyquist = analysed->GetNyquistFrequency();
    auto rebuilt = [&](const CSmsFrame& frame) {
        CSmsFrame copy;
        frame.CopyTo(&copy, CSmsFrame::kComponentBits, 1);
        copy.Denormalize(0x7, 128, 0.0f, nullptr, nyquist, nyquist, 0.0f, nullptr, 0.0f, 0, 1, 1);
        std::vector<float> magnitudes;
        if (copy.GetMagnitudes())
            magnitudes.assign(copy.GetMagnitudes(), copy.GetMagnitudes() + copy.GetSineCount());
        return magnitudes;
    };
    auto trackFrame = [&] {
        CSmsFrame frame;
        analysed->GetFrameAtTime(wnd->m_CurrentTime, &frame, CSmsFrame::kComponentBits, nullptr, 128, 44100, 1.0f,
                                 nullptr, 1);
        return rebuilt(frame);
    };
    const std::vector<float> partials = trackFrame();
    ASSERT_GE(partials.size(), 8u);
    for (int mode : {0, 1, 2}) {
        SetMode(mode);
        const auto region = wnd->MakeCurrentFrameRegion();
        ASSERT_EQ(region->GetFrameCount(), 1);
        const std::vector<float> looped = rebuilt(*region->GetFrame(0));
        // The loop takes at most the window's 200 sinusoids.
        ASSERT_EQ(looped.size(), std::min<std::size_t>(partials.size(), 200)) << mode;
        for (std::size_t k = 0; k < looped.size(); ++k)
            EXPECT_NEAR(looped[k], partials[k], 1e-3f) << mode << " " << k;
    }

    // The loop in the "Resonances" mode, measured: Praat's pitch is the frame's; numpy's levels of
    // the first harmonics (the power of each harmonic's band, which the pitch jitter spreads) are the
    // frame's partials and those of the tone itself around the frame's time.
    SetMode(1);
    {
        testsupport::NullDevices devices;
        wnd->OnChar('s');
        ASSERT_TRUE(wnd->RegionPlayerRunning());
        ASSERT_TRUE(platform::testing::waitUntil([&] { return wnd->RegionPlayer()->GetPasses() >= 120; }, 10000));
        wnd->OnChar('s');
        const std::vector<std::int16_t> played = devices.record->stream();
        constexpr std::size_t kSpan = 16384;
        ASSERT_GT(played.size(), 22050u);
        const std::string bytes(reinterpret_cast<const char*>(played.data()), played.size() * sizeof(std::int16_t));
        const std::string wav = dir.file("loop.wav");
        ASSERT_EQ(testsupport::runPeer(
                      {"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "1", "-L", "-", wav}, bytes)
                      .exitCode,
                  0);
        const double pitch = testsupport::praatMedianPitch(wav, 0.0, 0.0, dir.path().string());
        EXPECT_NEAR(pitch, current->GetPitch(), 0.02 * current->GetPitch());
        const std::string toneBytes =
            testsupport::runPeer({"sox", tone, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"}).out;
        const auto* toneSamples = reinterpret_cast<const std::int16_t*>(toneBytes.data());
        const std::size_t toneCount = toneBytes.size() / sizeof(std::int16_t);
        const auto toneStart = static_cast<std::size_t>(wnd->m_CurrentTime * 44100.0) - kSpan / 2;
        ASSERT_LE(toneStart + kSpan, toneCount);
        std::vector<double> input = {pitch};
        input.insert(input.end(), played.end() - kSpan, played.end());
        input.insert(input.end(), toneSamples + toneStart, toneSamples + toneStart + kSpan);
        const std::vector<double> levels = testsupport::runNumpy(R"(
import sys, numpy as np
v = np.array(sys.stdin.read().split(), float)
pitch, signals = v[0], v[1:].reshape(2, -1)
for x in signals:
    w = np.hanning(len(x))
    power = np.abs(np.fft.rfft(x * w)) ** 2
    hz = np.fft.rfftfreq(len(x), 1 / 44100)
    for k in range(1, 9):
        band = (hz > (k - 0.4) * pitch) & (hz < (k + 0.4) * pitch)
        print(20 * np.log10(np.sqrt(4 * power[band].sum() / (len(x) * (w * w).sum())) / 32768))
)",
                                                                 testsupport::formatNumbers(input));
        ASSERT_EQ(levels.size(), 16u);
        for (std::size_t k = 0; k < 8; ++k) {
            EXPECT_NEAR(levels[k], partials[k], 1.0) << "harmonic " << k + 1;
            EXPECT_NEAR(levels[k], levels[8 + k], 1.0) << "harmonic " << k + 1;
        }
    }

    // The voiced EpR model estimated on the frame ('a'): the model modes loop it without the shape
    // and the level, so the loop's magnitudes are the model's.
    wnd->OnChar('a');
    ASSERT_TRUE(wnd->m_pCurrentFrame->TakesMagnitudesFromEpRModel());
    const std::vector<float> model = trackFrame();
    for (int mode : {1, 2}) {
        SetMode(mode);
        const auto region = wnd->MakeCurrentFrameRegion();
        const CSmsFrame* frame = region->GetFrame(0);
        EXPECT_EQ(frame->GetFlags() & (CSmsFrame::SpectralShape | CSmsFrame::NormalizedFrequencies), 0u) << mode;
        EXPECT_EQ(frame->GetLevel(), -FLT_MAX) << mode;
        const std::vector<float> looped = rebuilt(*frame);
        ASSERT_EQ(looped.size(), std::min<std::size_t>(model.size(), 200)) << mode;
        for (std::size_t k = 0; k < looped.size(); ++k)
            EXPECT_NEAR(looped[k], model[k], 1e-3f) << mode << " " << k;
    }
}

TEST_F(SinesWndFixture, ASelectionChangeRedrawsTheTouchedColumnsAsAFullRedrawWould)
{
    wnd->m_SelectionPresent = 1;
    wnd->m_SelXStart = 0.2;
    wnd->m_SelXEnd = 0.4;
    Redraw();
    wnd->m_PrevSelXStart = 0.2;
    wnd->m_PrevSelXEnd = 0.4;
    wnd->m_SelXEnd = 0.5;
    wnd->RedrawPanes(CChildWnd::kDrawSelection);
    const platform::Image partial = Snapshot();
    Redraw();
    const platform::Image full = Snapshot();
    const platform::Rect r = pane(0).PlotRect;
    int differing = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            differing += partial.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(differing, 0);
    // The newly selected columns show the gradient.
    EXPECT_NE(partial.pixel(r.left + TrackColumn(0.45), r.bottom - 5), Colour::fromWord(0x000000));
}
