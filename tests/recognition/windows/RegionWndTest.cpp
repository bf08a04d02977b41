// The segmentation region windows offscreen: the confidence lanes against the pane mapping, the
// cursor text and columns without a classification record; the region info window's descriptors,
// the phoneme distance of the "Kesu" preset chosen in dialog 135, the vertical zoom kept per
// descriptor, Ctrl-drawing of "Amplitude" and "Smooth ..." of the band energies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "analysis/PhonemePresetTable.h"
#include "gui/FakeViewManager.h"
#include "platform/Keys.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "recognition/RegionDescriptors.h"
#include "recognition/windows/PhonemePresetsDlg.h"
#include "recognition/windows/RegionConfidenceWnd.h"
#include "recognition/windows/RegionInfoWnd.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

using platform::Colour;
using platform::Point;
using platform::Rect;

namespace {

// Seconds per frame, about 5.8 ms. Track spaces its frames by it and the tests turn frame numbers
// into times with it, which Column then turns into pixels, so synthetic data and checked pixels
// share one clock: frame 50 starts at about 0.290 s.
constexpr double T = 256.0 / 44100.0;

// frames frames of period T; fill(k, frame) sets frame k. A frame carries a feature record and,
// unless `classified` says no, a classification record.
std::unique_ptr<CSmsTrack> Track(
    int frames, const std::function<void(int, CSmsFrame&)>& fill,
    const std::function<bool(int)>& classified = [](int) { return true; })
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(T);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(T);
    for (int k = 0; k < frames; ++k) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(k * T);
        // The records must exist before fill runs, because the callbacks write straight into them.
        // Where classified(k) is false the classification bit is left out, so a callback used with
        // such frames has to test GetClassification() first.
        frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Features | (classified(k) ? CSmsFrame::Classification : 0u)});
        fill(k, *frame);
        region->AddFrameLarge(std::move(frame));
    }
    // The duration covers the last frame too: 100 frames give 100 * T, although the last one
    // starts at 99 * T.
    region->SetDuration(frames * T);
    track->AddRegion(std::move(region), -1);
    return track;
}

// Hosts one region window offscreen. A test builds a track, passes it to Open, then changes window
// state and calls Paint to get the pixels. R and Column read the live pane, so they are only
// usable after Open.
template <class Wnd> struct RegionFixture : ::testing::Test {
    RegionFixture() { resources::RegisterBitmaps(); }
    ~RegionFixture() override
    {
        // The answerer and the key state live outside the fixture, so they would carry over into
        // the next test. An answerer may also hold references to locals of a test body that has
        // already ended.
        platform::setPopupAnswerer(nullptr);
        platform::KeyState::reset();
    }
    // The track is passed as a plain pointer and stays owned by the test, which must keep it alive
    // while it uses the window.
    Wnd& Open(CSmsTrack* data)
    {
        wnd = std::make_unique<Wnd>();
        wnd->Create(&h.host());
        wnd->SetDataObject(data);
        wnd->MoveWindow(Rect{0, 0, 605, 405}, true);
        wnd->ShowWindow(true);
        h.pump();
        return *wnd;
    }
    platform::Image Paint()
    {
        // The redraw is requested first and the events pumped after it, so that the snapshot shows
        // the current state and not the previous picture.
        wnd->RedrawAll();
        h.pump();
        return wnd->Surface()->snapshot();
    }
    const Rect& R() const { return wnd->m_Panes[0].PlotRect; }
    // Assumes the time axis starts at 0 and truncates to a whole pixel. If XTo is 100 * T, frame
    // 50 lands at half the plot width.
    int Column(double t) const { return R().left + static_cast<int>(t / wnd->m_Panes[0].XTo * R().width()); }

    // Members are destroyed in reverse order, so the window goes first, while the view manager and
    // the harness that hosts it still exist.
    platform::testing::Harness h;
    FakeViewManager manager;
    std::unique_ptr<Wnd> wnd;
};

using ConfidenceTest = RegionFixture<CRegionConfidenceWnd>;
using InfoTest = RegionFixture<CRegionInfoWnd>;

} // namespace

TEST_F(ConfidenceTest, LanesSitAtTheirValuePlusElevenTenthsPerLane)
{
    // Every lane at 1.0; frames 40 .. 59 without a classification record.
    auto track = Track(
        100,
        [](int, CSmsFrame& f) {
            // Frames 40 to 59 have no record to fill, so the pointer must be tested here.
            if (f.GetClassification())
                f.GetClassification()->score.fill(1.0f);
        },
        [](int k) { return k < 40 || k >= 60; });
    Open(track.get());
    const platform::Image image = Paint();
    const int H = R().height();
    // The axis runs from -0.1 at the bottom to 7.8 at the top, a span of 7.9. Value 7.8 gives row
    // 0 of the plot, and 7.6 lies about 2.5 % of the height below it.
    const auto row = [&](double v) { return R().top + static_cast<int>(H - (v + 0.1) * H / 7.9); };
    const int x = Column(20 * T);
    // Lane 6 at 1.0 lies at 7.6, inside the range up to 7.8.
    EXPECT_EQ(image.pixel(x, row(7.6)), Colour::rgb(0, 255, 0));
    EXPECT_EQ(image.pixel(x, row(1.0)), Colour::rgb(255, 181, 94));
    EXPECT_EQ(image.pixel(x, row(1.0 + 1.1 * 4)), Colour::rgb(200, 50, 50));
    // The columns without a record draw nothing.
    const int gap = Column(50 * T);
    for (int y = R().top + 8; y < R().bottom; ++y)
        ASSERT_EQ(image.pixel(gap, y), Colour::rgb(0, 0, 0)) << y;

    std::string text;
    // The text undoes the lane offset: 7.4 - 6 * 1.1 = 0.8 in lane 6. Below, 1.05 is still under
    // 1.1, so it belongs to lane 0 and is reported unchanged.
    wnd->FormatCursorText(1.25, 7.4, 0, &text);
    EXPECT_EQ(text, "SILENCE, 1.2500 sec, 0.8000 Confidence");
    wnd->FormatCursorText(0.5, 1.05, 0, &text);
    EXPECT_EQ(text, "VOICED ATTACK, 0.5000 sec, 1.0500 Confidence");
}

TEST_F(ConfidenceTest, PlayStopAndTheRegionStripButton)
{
    auto track = Track(50, [](int, CSmsFrame& f) { f.GetClassification()->score.fill(0.5f); });
    Open(track.get());
    ASSERT_EQ(wnd->m_RegionsShown, 1);
    wnd->OnPlayButton(2);
    h.pump();
    EXPECT_EQ(wnd->m_RegionsShown, 0);
    wnd->OnPlayButton(0);
    wnd->OnPlayButton(1);
    // Only the state after the stop is checked, so the test does not depend on how far playback
    // got.
    wnd->StopPlayback();
    EXPECT_EQ(wnd->m_PlaybackRunning.load(), 0);
}

TEST(PhonemePresets, KesuDistancesAndSmoothing)
{
    const CPhonemePresetTable table;
    ASSERT_EQ(table.GetCount(), 3);
    EXPECT_STREQ(table.GetPreset(0).name, "Banu");
    EXPECT_STREQ(table.GetPreset(1).name, "Orsik");
    const PhonemePreset& kesu = table.GetPreset(2);
    ASSERT_EQ(kesu.count, 2);
    // The 13 coefficients not listed are zero-initialised, so only the first six matter until
    // inside[8] is set below.
    float inside[19] = {150, -100, -50, 0, 10, -50};
    const auto d = CPhonemePresetTable::ClassDistances(kesu, inside);
    EXPECT_EQ(d[5], 0.0f); // "I"
    // "A": coefficient 2 lies 50 below its box, coefficient 4 lies 90 above it.
    EXPECT_EQ(d[1], 50.0f * 50.0f + 90.0f * 90.0f);
    // A class without a box in this preset gets the marker value, which keeps it apart from a real
    // distance of 0.
    EXPECT_EQ(d[2], CPhonemePresetTable::kNoDistance);
    inside[8] = 3.0f; // a coefficient past the sixth adds to the distance
    EXPECT_EQ(CPhonemePresetTable::ClassDistances(kesu, inside)[5], 9.0f);
    EXPECT_NEAR(CRegionDescriptors::BandEdges()[25], 5000.0, 1e-6);

    struct Case {
        int frames;
        std::vector<int> changed;
    };
    // The first and last frames must keep their values, so with 3 frames only frame 1 may change.
    for (const Case& c : {Case{4, {1, 2}}, Case{3, {1}}, Case{6, {1, 2, 3, 4}}}) {
        auto track = Track(c.frames, [](int k, CSmsFrame& f) {
            // The values grow with the square of k because averaging neighbours evenly would leave
            // a straight ramp unchanged. In band 20, frame 1 holds 30 while its neighbours 20 and
            // 60 average 40, so smoothing shows.
            for (int b = 11; b <= 50; ++b)
                f.GetFeatures()->value[static_cast<std::size_t>(b)] = static_cast<float>(k * k * 10 + b);
        });
        CRegionDescriptors::SmoothBandEnergies(*track->GetRegion(0));
        for (int k = 0; k < c.frames; ++k) {
            const bool changed = std::find(c.changed.begin(), c.changed.end(), k) != c.changed.end();
            EXPECT_EQ(track->GetRegion(0)->GetFrame(k)->GetFeatures()->value[20] != float(k * k * 10 + 20), changed)
                << c.frames << " " << k;
        }
    }
}

TEST_F(InfoTest, KesuPresetChosenWithPDrawsTheIAndACurvesOnly)
{
    // These are the coefficients of the preset test above, so "I" has distance 0 and "A" has 10600
    // in every frame.
    auto track = Track(100, [](int, CSmsFrame& f) {
        const float c[6] = {150, -100, -50, 0, 10, -50};
        for (int j = 0; j < 6; ++j)
            f.GetFeatures()->value[static_cast<std::size_t>(92 + j)] = c[j];
    });
    Open(track.get());
    // The answer has to be registered before the key is sent, since the key opens the modal
    // dialog.
    h.onModal(CPhonemePresetsDlg::kDialogId, [](platform::Dialog& d) {
        d.setComboSelection(CPhonemePresetsDlg::kPresetCombo, 2);
        d.click(platform::kIdOk);
    });
    wnd->OnChar('P');
    h.pump();
    EXPECT_EQ(wnd->GetPreset(), 2);
    wnd->DescriptorList()->choose(CRegionDescriptors::kPhonemeDistance);
    h.pump();
    EXPECT_EQ(wnd->GetDescriptor(), CRegionDescriptors::kPhonemeDistance);
    platform::Image image = Paint();
    // "A" (pen 69) at 10600 in 10000 .. -200 is above the pane; zoomed to 500 .. -520 "I" (pen 73)
    // lies at 0, and no other class has a curve.
    const int H = R().height();
    const int x = Column(50 * T);
    // Zoom 10 cuts the span of 10200 to 1020, and the offset moves the top down by 9500, from
    // 10000 to 500. That puts the bottom at -520, the range the row formula below uses.
    wnd->m_Panes[0].YZoom = 10.0;
    wnd->m_Panes[0].YOffset = 9500.0 / 10200.0;
    image = Paint();
    const auto row = [&](double v) { return R().top + static_cast<int>(H - (v + 520.0) * H / 1020.0); };
    EXPECT_EQ(image.pixel(x, row(0.0)), wnd->DrawingColour(73));
    // Class k is drawn with pen 68 + k, so the skipped k = 5 is "I" with pen 73. "A" is k = 1, and
    // its 10600 stays far above the zoomed range.
    for (int k = 0; k < CPhonemePresetTable::kClassCount; ++k) {
        if (k == 5)
            continue;
        int n = 0;
        for (int y = R().top + 8; y < R().bottom - 12; ++y)
            n += image.pixel(x, y) == wnd->DrawingColour(68 + k);
        EXPECT_EQ(n, 0) << k;
    }
    wnd->m_Panes[0].YZoom = 1.0;
    wnd->m_Panes[0].YOffset = 0.0;
    image = Paint();
    std::string text;
    // The nearest class comes from the frame at that time, not from the cursor's height: "I" is at
    // 0 there, although the cursor value is 10.
    wnd->FormatCursorText(50 * T, 10.0, 0, &text);
    EXPECT_NE(text.find("Phoneme Distance, Near Phoneme I"), std::string::npos) << text;
    // Cancelling the dialog gives the first preset.
    h.onModal(CPhonemePresetsDlg::kDialogId, [](platform::Dialog& d) { d.click(platform::kIdCancel); });
    wnd->OnChar('p');
    EXPECT_EQ(wnd->GetPreset(), 0);
}

TEST_F(InfoTest, EachDescriptorKeepsItsOwnVerticalZoom)
{
    auto track = Track(50, [](int, CSmsFrame&) {});
    Open(track.get());
    wnd->DescriptorList()->choose(10);
    h.pump();
    Paint();
    wnd->m_Panes[0].YZoom = 4.0;
    wnd->m_Panes[0].YOffset = 0.25;
    Paint();
    wnd->DescriptorList()->choose(12);
    h.pump();
    // A descriptor not zoomed before starts at 1.0 and does not inherit the 4.0 just set for
    // descriptor 10.
    EXPECT_EQ(wnd->m_Panes[0].YZoom, 1.0);
    Paint();
    wnd->m_Panes[0].YZoom = 2.0;
    Paint();
    wnd->DescriptorList()->choose(10);
    h.pump();
    EXPECT_EQ(wnd->m_Panes[0].YZoom, 4.0);
    EXPECT_EQ(wnd->m_Panes[0].YOffset, 0.25);
    wnd->DescriptorList()->choose(12);
    h.pump();
    EXPECT_EQ(wnd->m_Panes[0].YZoom, 2.0);
}

TEST_F(InfoTest, CtrlDrawingChangesOnlyAmplitudeAndSmoothNeedsBankEnergies)
{
    // Word 6 is the amplitude. The flat -40 differs from the -35 drawn later, so touched and
    // untouched frames can be told apart.
    auto track = Track(100, [](int, CSmsFrame& f) { f.GetFeatures()->value[6] = -40.0f; });
    Open(track.get());
    const auto amplitudes = [&] {
        std::vector<float> v;
        for (int k = 0; k < 100; ++k)
            v.push_back(track->GetRegion(0)->GetFrame(k)->GetFeatures()->value[6]);
        return v;
    };
    const std::vector<float> before = amplitudes();
    // Both points share the row at half height, so the drag draws a level line from frame 20 to
    // frame 60.
    const Point a{Column(20 * T), R().top + R().height() / 2}, b{Column(60 * T), R().top + R().height() / 2};
    // Descriptor 2 has to come first: its check compares with the original amplitudes, which the
    // drag on kAmplitude then changes.
    for (int descriptor : {2, CRegionDescriptors::kAmplitude}) {
        wnd->DescriptorList()->choose(descriptor);
        h.pump();
        Paint();
        platform::testing::press(*wnd->Surface(), platform::MouseButton::Left, a, platform::kModControl);
        platform::testing::move(*wnd->Surface(), b, platform::kModControl, platform::MouseButton::Left);
        platform::testing::release(*wnd->Surface(), platform::MouseButton::Left, b, platform::kModControl);
        h.pump();
        if (descriptor == 2)
            EXPECT_EQ(amplitudes(), before);
    }
    const std::vector<float> after = amplitudes();
    // The middle of 20 .. -90 is -35.
    EXPECT_NEAR(after[40], -35.0f, 0.5f);
    // Frames 5 and 90 lie outside the dragged span and must stay exactly equal, while frame 40
    // gets a tolerance because a pixel row only approximates a value.
    EXPECT_EQ(after[5], -40.0f);
    EXPECT_EQ(after[90], -40.0f);
    // "Smooth ..." only with "Bank filter energy".
    std::optional<platform::MenuItem> shown;
    // The answerer keeps a copy of the menu for checking and picks the smooth command each time,
    // whichever descriptor is shown.
    platform::setPopupAnswerer([&](const platform::MenuItem& popup, Point) {
        shown = popup;
        return CRegionInfoWnd::kSmoothCommand;
    });
    // A single spike in word 30, one of the band energies: any averaging with lower neighbours
    // must bring it below 100.
    track->GetRegion(0)->GetFrame(50)->GetFeatures()->value[30] = 100.0f;
    wnd->ShowContextMenu(Point{100, 100});
    h.pump();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->items.at(0).text, "Smooth ...");
    // kAmplitude is still selected here, so the chosen command must leave the band energies alone.
    // The same choice takes effect only after the switch to kBankFilterEnergy.
    EXPECT_EQ(track->GetRegion(0)->GetFrame(50)->GetFeatures()->value[30], 100.0f);
    wnd->DescriptorList()->choose(CRegionDescriptors::kBankFilterEnergy);
    h.pump();
    wnd->ShowContextMenu(Point{100, 100});
    h.pump();
    EXPECT_LT(track->GetRegion(0)->GetFrame(50)->GetFeatures()->value[30], 100.0f);
}
