// The EpR editor windows with real widgets offscreen: curves painted at the points the model computes
// (pens of width 1 and 5), presses, Ctrl-drags and releases through Qt's event delivery, the '.'
// deletion, and playback of the selection through the null device.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "epr/windows/ExcitationWnd.h"
#include "epr/windows/HoarsenessWnd.h"
#include "epr/windows/ResonanceAmplitudeWnd.h"
#include "epr/windows/ResonanceFrequencyWnd.h"
#include "gui/FakeViewManager.h"
#include "platform/Keys.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "resources/Resources.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsRegion.h"
#include "support/NullDevices.h"
#include "support/SmallTrack.h"
#include "synthesis/PlaySmsThread.h"

namespace {

namespace ui = platform::testing;
using platform::Colour;
using platform::MouseButton;

// Three seconds, 300 frames 10 ms apart; row 0 of each frame: 3 resonances at 500, 1500 and 2500 Hz
// (amplitudes 0, -10, -20 dB) and an excitation (gain -20, depth 10, slope -0.0001) with one
// excitation resonance at 300 Hz.
std::unique_ptr<CSmsTrack> EpRTrack()
{
    // One region per second at 10 ms a frame gives three regions of 100 frames each, the layout
    // Frame() counts on.
    auto track = testsupport::MakeSmallTrack({1.0, 1.0, 1.0}, 0.01);
    // The tolerance in the drag test takes 4000 Hz over the pane height as one pixel row, so it
    // has to change together with this value.
    track->SetNyquistFrequency(4000.0f);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < track->GetRegion(r)->GetFrameCount(); ++k) {
            CSmsFrame* f = track->GetRegion(r)->GetFrame(k);
            // The resonance objects are reached through pointers, so the row has to be allocated
            // before the loop below sets them.
            f->AllocateResonances(0, 3, 1);
            for (int i = 0; i < 3; ++i)
                f->GetEpRRow(0).resonances[i]->Set(500.0 + 1000.0 * i, -10.0 * i, 100.0);
            f->AllocateExcitationResonances(0, 1, 1);
            SmsEpRRow& e = f->GetEpRRow(0);
            e.excitationGain = -20.0f;
            e.excitationSlopeDepth = 10.0f;
            e.excitationSlope = -0.0001f;
            e.excitationResonances[0]->Set(300.0, -5.0, 200.0);
        }
    return track;
}

// Fixture for one editor window at a time. Make builds a fresh track and shows a window on it, At
// turns a time and a value into a client point of that window, and Paint returns its pixels. Tests
// change frames through Frame() or through the mouse and then look at both the data and the
// picture.
struct EpRCurveWndTest : ::testing::Test {
    EpRCurveWndTest() { resources::RegisterBitmaps(); }
    template <class W, class... A> W& Make(A... args)
    {
        // A test may call Make twice. The old window still points at the old track, so it has to
        // go before the next line replaces that track.
        wnd.reset();
        track = EpRTrack();
        // The arguments given to Make come first, such as the 3 of Make<CExcitationWnd>(3), and
        // two null pointers fill the remaining constructor parameters.
        auto w = std::make_unique<W>(args..., nullptr, nullptr);
        w->SetDataObject(track.get());
        w->Create(&h.host());
        w->MoveWindow(platform::Rect{0, 0, 605, 405}, true);
        w->ShowWindow(true);
        h.pump();
        // The reference is taken before the pointer moves into wnd. The window object itself stays
        // where it is, so the reference holds until the next Make or wnd.reset().
        W& shown = *w;
        wnd = std::move(w);
        return shown;
    }
    platform::Image Paint()
    {
        // Invalidating first and pumping afterwards lets the repaint run before the grab, so the
        // image shows the frames as they are now.
        wnd->Surface()->invalidateAll();
        h.pump();
        return wnd->Surface()->grab();
    }
    // Frame 150 is index 50 of region 1, at about 1.5 s. The split works while each region has
    // exactly 100 frames.
    CSmsFrame* Frame(int n) { return track->GetRegion(n / 100)->GetFrame(n % 100); }
    platform::Point At(double t, double v)
    {
        // The view is read anew on each call, so points fit the window made last. x lies one
        // column to the right of XOf(t), which is why checks on swept frames leave a margin at
        // both ends.
        const auto view = wnd->PaneView();
        return {view.XOf(t) + 1, view.YOf(v)};
    }

    // Members are destroyed in reverse order: the window goes first, then the track it reads, and
    // the harness that hosts it last.
    ui::Harness h;
    FakeViewManager manager;
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CEpRCurveWnd> wnd;
};

// Many frames per pixel column (4000 frames over 150 columns), with runs broken where frames lack a
// resonance: the curves the model reduces paint exactly the pixels of the polylines through every
// frame's point, in each mode of the resonance editors.
TEST(EpRCurvePixelsTest, ReducedCurvesPaintThePixelsOfThePolylinesThroughEveryFrame)
{
    // 2.0 s at 0.5 ms a frame gives the 4000 frames asserted below, all in one region.
    auto track = testsupport::MakeSmallTrack({2.0}, 0.0005);
    CSmsRegion* region = track->GetRegion(0);
    ASSERT_EQ(region->GetFrameCount(), 4000);
    for (int k = 0; k < region->GetFrameCount(); ++k) {
        CSmsFrame* f = region->GetFrame(k);
        // Frames 900 to 1199, 2100 to 2399 and 3300 to 3599 hold two resonances and the others
        // four, so the curves of resonances 2 and 3 break into four runs each while 0 and 1 run
        // through.
        const int n = (k / 300) % 4 == 3 ? 2 : 4;
        f->AllocateResonances(0, n, 1);
        // The frequency swings by 900 Hz either way with a period of about 17 frames, and a column
        // covers about 27 frames. Each full column therefore holds a whole swing, and a reduction
        // that lost a column's highest or lowest point would show in the pixels.
        for (int i = 0; i < n; ++i)
            f->GetEpRRow(0).resonances[static_cast<std::size_t>(i)]->Set(
                1500.0 + 1200.0 * i + 900.0 * std::sin(0.37 * k + i), -30.0 + 20.0 * std::sin(0.011 * k * (i + 1)),
                100.0);
        // The last 100 of each 700 frames get no excitation, a gap pattern with another period
        // than the resonance counts. It matters for absolute amplitudes, where the excitation
        // enters the value.
        if (k % 700 < 600) {
            f->AllocateExcitationResonances(0, 0, 1);
            SmsEpRRow& e = f->GetEpRRow(0);
            e.excitationGain = -20.0f;
            e.excitationSlopeDepth = 10.0f;
            e.excitationSlope = -0.0001f;
        }
    }
    struct Case {
        CEpRCurveModel::Quantity quantity;
        bool alternative;
    };
    for (const Case c :
         {Case{CEpRCurveModel::kResonanceFrequency, true}, Case{CEpRCurveModel::kResonanceFrequency, false},
          Case{CEpRCurveModel::kResonanceAmplitude, false}}) {
        CEpRCurveModel model(c.quantity);
        model.SetTrack(track.get());
        model.SetAlternative(c.alternative);
        CEpRCurveModel::View view;
        // The view is filled in by hand because no window exists here. The pane covers 150 x 200
        // pixels from (5, 5) in a 170 x 220 image, so 15 pixels remain at the right and bottom to
        // catch strokes that leave it.
        view.left = 5;
        view.top = 5;
        view.width = 150;
        view.height = 200;
        view.secondsPerPixel = 2.0 / view.width;
        // The model's limits are read after its track and mode are set, so the visible range is
        // the full range of this case.
        view.visibleTop = model.Top();
        view.visibleBottom = model.Bottom();
        platform::Image reduced(170, 220), every(170, 220);
        platform::ImagePainter a(reduced), b(every);
        // Both painters use the same single colour, so the order in which crossing curves are
        // drawn cannot make the images differ.
        a.setPen(Colour::rgb(255, 255, 255));
        b.setPen(Colour::rgb(255, 255, 255));
        std::size_t points = 0;
        for (const auto& curve : model.Curves(view, -1, -1)) {
            a.polyline(curve.points);
            points += curve.points.size();
        }
        // Walking resonances 0 to 3 is enough for the reference image, since the excitation rows
        // were allocated with zero resonances.
        for (int i = 0; i < 4; ++i) {
            std::vector<platform::Point> run;
            // Ends the current run at a gap. A run of one point has no segment and is dropped, and
            // clearing the points keeps the next run from being joined to this one across the gap.
            auto close = [&] {
                if (run.size() >= 2)
                    b.polyline(run);
                run.clear();
            };
            for (int k = 0; k < region->GetFrameCount(); ++k) {
                const CSmsFrame* f = region->GetFrame(k);
                double v = 0.0;
                if (model.ValueOf(*f, CEpRCurveModel::kResonances, i, &v))
                    run.push_back({view.XOf(f->GetTime()), view.YOf(v)});
                else
                    close();
            }
            // The last run reaches frame 3999 with no gap after it, so it still has to be drawn
            // here.
            close();
        }
        // Four points in each of 150 columns for four curves make 2400, plus a few where a gap
        // splits a column. The frames hold 16000 - 1800 = 14200 resonance points in all, so the
        // limit fails if the curves are not reduced.
        EXPECT_LT(points, 4000u); // reduced: at most four points per column and run
        int differing = 0, painted = 0;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 170; ++x) {
                differing += reduced.pixel(x, y) != every.pixel(x, y) ? 1 : 0;
                painted += every.pixel(x, y) != platform::Colour{} ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << c.quantity << " " << c.alternative;
        // Two blank images would also have no differing pixel. More than 4 * 150 = 600 painted
        // pixels shows that curves were really drawn.
        EXPECT_GT(painted, 4 * view.width);
    }
}

TEST_F(EpRCurveWndTest, CurvesArePaintedWithTheirPensAtTheModelsPoints)
{
    auto& w = Make<CResonanceAmplitudeWnd>();
    // Resonance 1 selected: width 5 in the amplitude editor; the others width 1.
    w.OnLButtonDown(0, At(0.5, -10.0).x, At(0.5, -10.0).y);
    w.OnLButtonUp(0, At(0.5, -10.0).x, At(0.5, -10.0).y);
    ASSERT_EQ(w.SelectedResonance(), 1);
    const platform::Image image = Paint();
    const auto view = w.PaneView();
    const auto curves = w.Model().Curves(view, 1, -1);
    // Three resonances and the one excitation resonance give four curves.
    ASSERT_EQ(curves.size(), 4u);
    for (const auto& c : curves) {
        const auto pen = w.PenOf(c.list, 0, c.selected);
        // The values are the same in all frames, so the curves are flat and the pixels above and
        // below the middle point measure the width of the pen.
        const platform::Point p = c.points[c.points.size() / 2];
        // The selected row carries the value cursor (an inverting dashed line) on its centre row.
        EXPECT_EQ(image.pixel(p.x, c.selected ? p.y + 1 : p.y), pen.colour) << c.list << " " << c.index;
        // A pen of width 5 centred on p.y covers the rows p.y - 2 to p.y + 2, and both outer rows
        // are checked.
        if (c.selected) {
            EXPECT_EQ(pen.width, 5);
            EXPECT_EQ(image.pixel(p.x, p.y + 2), pen.colour);
            EXPECT_EQ(image.pixel(p.x, p.y - 2), pen.colour);
        } else {
            EXPECT_EQ(pen.width, 1);
            EXPECT_NE(image.pixel(p.x, p.y + 3), pen.colour);
        }
    }
    EXPECT_EQ(w.PenOf(CEpRCurveModel::kResonances, 0, false).colour, Colour::fromWord(0xffffff));
    EXPECT_EQ(w.PenOf(CEpRCurveModel::kResonances, 0, true).colour, Colour::fromWord(0xffc8c8));
}

TEST_F(EpRCurveWndTest, PlainClickSelectsInTheFrequencyEditorAndCtrlDragWritesTheSweptFrames)
{
    auto& w = Make<CResonanceFrequencyWnd>();
    auto& s = *w.Surface();
    // A press and release at different points does not select; a plain click does.
    ui::press(s, MouseButton::Left, At(0.5, 1500.0));
    ui::release(s, MouseButton::Left, At(0.6, 1500.0));
    EXPECT_EQ(w.SelectedResonance(), -1);
    ui::press(s, MouseButton::Left, At(0.5, 1500.0));
    ui::release(s, MouseButton::Left, At(0.5, 1500.0));
    ASSERT_EQ(w.SelectedResonance(), 1);
    // Ctrl-drag from 1.0 s to 2.0 s in one move, at 2000 Hz.
    ui::press(s, MouseButton::Left, At(1.0, 2000.0), platform::kModControl);
    // No pointer event falls on the frames between the two ends, so the window has to fill the
    // whole span from this one move.
    ui::move(s, At(2.0, 2000.0), platform::kModControl, MouseButton::Left);
    ui::release(s, MouseButton::Left, At(2.0, 2000.0), platform::kModControl);
    // The pointer gives a whole pixel row, not exactly 2000 Hz. The value is read back from one
    // frame, checked to within one row, and then required exactly of the other swept frames.
    const double written = Frame(150)->GetEpRRow(0).resonances[1]->GetFrequency();
    EXPECT_NEAR(written, 2000.0, 4000.0 / w.PaneView().height + 1e-9);
    // The ends of the drag fall on pixel columns rather than on frames, so two frames at each end
    // are left out of the check.
    for (int n = 102; n <= 198; ++n)
        EXPECT_EQ(Frame(n)->GetEpRRow(0).resonances[1]->GetFrequency(), written) << n;
    // Frames before and after the sweep and the neighbouring resonance in a swept frame keep the
    // values from EpRTrack.
    EXPECT_EQ(Frame(50)->GetEpRRow(0).resonances[1]->GetFrequency(), 1500.0);
    EXPECT_EQ(Frame(250)->GetEpRRow(0).resonances[1]->GetFrequency(), 1500.0);
    EXPECT_EQ(Frame(150)->GetEpRRow(0).resonances[0]->GetFrequency(), 500.0);
    EXPECT_EQ(w.m_MouseMode, CChildWnd::kMouseNone);
    // The painted curve follows: the selected resonance row lies at 2000 Hz in the middle.
    const platform::Image image = Paint();
    // The point uses the value that was written instead of 2000, so it hits the exact row of the
    // curve.
    const platform::Point p = At(1.5, written);
    EXPECT_EQ(image.pixel(p.x, p.y), w.PenOf(CEpRCurveModel::kResonances, 0, true).colour);
}

TEST_F(EpRCurveWndTest, CtrlPressWithoutSelectionOrInTheRegionStripStartsNothing)
{
    auto& w = Make<CResonanceFrequencyWnd>();
    auto& s = *w.Surface();
    ui::press(s, MouseButton::Left, At(1.0, 2000.0), platform::kModControl);
    // Nothing is selected yet, so the drag has no resonance to write to.
    EXPECT_NE(w.m_MouseMode, CChildWnd::kMouseDrawDrag);
    ui::release(s, MouseButton::Left, At(1.0, 2000.0), platform::kModControl);
    w.OnLButtonDown(0, At(0.5, 1500.0).x, At(0.5, 1500.0).y);
    w.OnLButtonUp(0, At(0.5, 1500.0).x, At(0.5, 1500.0).y);
    ASSERT_EQ(w.SelectedResonance(), 1);
    const PlotPane& p = *w.GetPane(0);
    // With resonance 1 now selected, the place of the press is the one thing left to prevent a
    // drag: three pixels below the top of PlotRect lies the region strip.
    ui::press(s, MouseButton::Left, {p.PlotRect.left + 100, p.PlotRect.top + 3}, platform::kModControl);
    EXPECT_NE(w.m_MouseMode, CChildWnd::kMouseDrawDrag);
    ui::release(s, MouseButton::Left, {p.PlotRect.left + 100, p.PlotRect.top + 3}, platform::kModControl);
    // The mouse mode alone would not show a value written by the press itself, so all 300 frames
    // are compared.
    for (int n = 0; n < 300; ++n)
        ASSERT_EQ(Frame(n)->GetEpRRow(0).resonances[1]->GetFrequency(), 1500.0) << n;
}

TEST_F(EpRCurveWndTest, AmplitudePressClearsTheSelectionAndFarPressesSelectNothing)
{
    auto& w = Make<CResonanceAmplitudeWnd>();
    w.OnLButtonDown(0, At(0.5, -20.0).x, At(0.5, -20.0).y);
    w.OnLButtonUp(0, At(0.5, -20.0).x, At(0.5, -20.0).y);
    EXPECT_EQ(w.SelectedResonance(), 2);
    // -45 dB is 25 dB below resonance 2, the lowest curve, which is too far away for the press to
    // catch it.
    const int far = w.PaneView().YOf(-45.0);
    w.OnLButtonDown(0, At(0.5, -45.0).x, far);
    w.OnLButtonUp(0, At(0.5, -45.0).x, far);
    EXPECT_EQ(w.SelectedResonance(), -1);
    EXPECT_EQ(w.SelectedExcitationResonance(), -1);
    // The excitation resonance (-5 dB relative) is chosen when it is strictly nearer.
    w.OnLButtonDown(0, At(0.5, -5.0).x, At(0.5, -5.0).y);
    w.OnLButtonUp(0, At(0.5, -5.0).x, At(0.5, -5.0).y);
    // At -5 dB, resonances 0 and 1 both lie 5 dB away while the excitation resonance lies on the
    // point. Choosing it leaves no ordinary resonance selected.
    EXPECT_EQ(w.SelectedExcitationResonance(), 0);
    EXPECT_EQ(w.SelectedResonance(), -1);
    // Absolute mode through the list.
    w.ModeCombo()->choose(0);
    EXPECT_FALSE(w.Model().Alternative());
}

TEST_F(EpRCurveWndTest, DotRemovesTheSelectedResonanceFromTheRunAtTheTimeCursor)
{
    auto& w = Make<CResonanceFrequencyWnd>();
    // Without a third resonance, frames 40 and 260 bound the run of resonance 2 around 1.5 s to
    // frames 41 to 259.
    for (int n : {40, 260})
        Frame(n)->AllocateResonances(0, 2, 0);
    w.OnLButtonDown(0, At(1.5, 2500.0).x, At(1.5, 2500.0).y);
    w.OnLButtonUp(0, At(1.5, 2500.0).x, At(1.5, 2500.0).y);
    ASSERT_EQ(w.SelectedResonance(), 2);
    // The cursor picks the run that '.' deletes, so it has to be set before the key.
    w.SetTimeCursor(1.5, false, 0);
    w.OnChar('.');
    for (int n = 41; n < 260; ++n)
        ASSERT_EQ(Frame(n)->GetEpRRow(0).resonanceCount, 2) << n;
    // Frames 39 and 261 lie just beyond the gaps. They belong to other runs and keep their third
    // resonance.
    EXPECT_EQ(Frame(39)->GetEpRRow(0).resonanceCount, 3);
    EXPECT_EQ(Frame(261)->GetEpRRow(0).resonanceCount, 3);
    // The excitation windows leave '.' to the base.
    auto& gain = Make<CExcitationWnd>(0);
    gain.SetTimeCursor(1.5, false, 0);
    gain.OnChar('.');
    // Make built a new track, so a count of 3 is the untouched state and owes nothing to the
    // deletion above.
    EXPECT_EQ(Frame(150)->GetEpRRow(0).resonanceCount, 3);
}

TEST_F(EpRCurveWndTest, ExcitationAndHoarsenessDragsWriteOnlyWhatTheFramesHold)
{
    auto& pm = Make<CExcitationWnd>(3);
    // Frames 100 to 109 lose their excitation in the middle of the coming sweep, which must pass
    // over them without creating one.
    for (int n = 100; n < 110; ++n)
        Frame(n)->Clear(CSmsFrame::Excitation0, 0);
    auto& s = *pm.Surface();
    ui::press(s, MouseButton::Left, At(0.5, -6.0), platform::kModControl);
    ui::move(s, At(1.5, -6.0), platform::kModControl, MouseButton::Left);
    ui::release(s, MouseButton::Left, At(1.5, -6.0), platform::kModControl);
    // The drag writes the value of the pointer's pixel row, which is near -6 but not exactly it,
    // so the expected value is computed back from the same row.
    const double v = pm.PaneView().ValueAt(At(1.0, -6.0).y);
    for (int n = 52; n <= 148; ++n) {
        const CSmsFrame* f = Frame(n);
        if (n >= 100 && n < 110) {
            EXPECT_FALSE(f->HasExcitation(0));
            continue;
        }
        EXPECT_NEAR(CEpRCurveModel::PMOf(f->GetEpRRow(0).excitationSlope, f->GetEpRRow(0).excitationSlopeDepth), v,
                    1e-3)
            << n;
        EXPECT_LT(f->GetEpRRow(0).excitationSlope, 0.0f);
    }
    // The PM curve is painted in green where the frames hold the excitation.
    const platform::Image image = Paint();
    // 0.8 s lies inside the sweep and clear of the frames without excitation, which start at 1.0
    // s.
    const platform::Point p = At(0.8, v);
    EXPECT_EQ(image.pixel(p.x, p.y), pm.PenOf(CEpRCurveModel::kFrameValue, 0, false).colour);

    // This call destroys the first window and its track, so pm and s must not be used from here
    // on.
    auto& hoarse = Make<CHoarsenessWnd>();
    auto& hs = *hoarse.Surface();
    const PlotPane& pane = *hoarse.GetPane(0);
    ui::press(hs, MouseButton::Left, {At(0.5, 0).x, pane.PlotRect.top + 20}, platform::kModControl);
    // The first move ends above the plot and the second below it, where the value stops at the end
    // of its range. Each move writes its own value over the span since the previous point: frame
    // 55 gets 1 although the press was lower, and frame 65 gets 0.
    ui::move(hs, {At(0.6, 0).x, pane.PlotRect.top - 30}, platform::kModControl, MouseButton::Left);
    ui::move(hs, {At(0.7, 0).x, pane.PlotRect.bottom + 30}, platform::kModControl, MouseButton::Left);
    ui::release(hs, MouseButton::Left, {At(0.7, 0).x, pane.PlotRect.bottom + 30}, platform::kModControl);
    ASSERT_NE(Frame(55)->GetFeatures(), nullptr);
    EXPECT_EQ(Frame(55)->GetFeatures()->value[136], 1.0f);
    // The mask is compared as a whole, so a further bit set by the drag fails the test.
    EXPECT_EQ(Frame(55)->GetFeatures()->mask, 0x40000);
    EXPECT_EQ(Frame(65)->GetFeatures()->value[136], 0.0f);
    // Frame 90 lies after the end of the drag at 0.7 s, and frames that were not swept get no
    // feature block.
    EXPECT_EQ(Frame(90)->GetFeatures(), nullptr);
}

TEST_F(EpRCurveWndTest, PlayPassesTheSelectionAndPlayWhilePlayingDoesNothing)
{
    testsupport::NullDevices devices(platform::NullSoundOut::Mode::RealTime);
    auto& w = Make<CResonanceFrequencyWnd>();
    w.m_SelectionPresent = 1;
    w.m_SelXStart = 1.0;
    w.m_SelXEnd = 2.0;
    ASSERT_EQ(w.OnPlayButton(0), 1);
    CPlaySmsThread* player = w.Player();
    ASSERT_NE(player, nullptr);
    EXPECT_FLOAT_EQ(player->params.BeginSelectionTime, 1.0f);
    EXPECT_FLOAT_EQ(player->params.EndSelectionTime, 2.0f);
    // Playback runs on its own and may already have ended, so the refused second press is checked
    // just while the flag says it is running. The refusal returns 0 and keeps the same player.
    if (w.m_PlaybackRunning.load()) {
        EXPECT_EQ(w.OnPlayButton(0), 0);
        EXPECT_EQ(w.Player(), player);
    }
    // Space stops a running player; closing joins it.
    w.OnChar(' ');
    // The null devices are local to this test and end before the fixture's members do, so the
    // window and its player are closed here while the devices still exist.
    wnd.reset();
}

} // namespace

namespace {

// The points of every curve, for comparing two computations.
std::vector<std::vector<platform::Point>> PointsOf(const std::vector<CEpRCurveModel::Polyline>& curves)
{
    // The order of the curves is kept, so equal curves in a different order still compare as
    // different.
    std::vector<std::vector<platform::Point>> points;
    for (const auto& c : curves)
        points.push_back(c.points);
    return points;
}

} // namespace

// The resonance editors keep their curves between paints: an edit through each path that writes EpR
// rows or moves frames is drawn at the next paint (the kept curves equal those computed anew, and the
// pixels change), and a paint without an edit keeps the pixels.
TEST_F(EpRCurveWndTest, EveryWriterOfTheRowsInvalidatesTheKeptCurves)
{
    // An edit receives the fixture as an argument and captures nothing, because Make replaces the
    // window and track for each case.
    struct Case {
        const char* name;
        bool amplitude; // the amplitude editor in absolute mode, which adds the excitation
        std::function<void(EpRCurveWndTest&, CResonance* held)> edit;
    };
    const Case cases[] = {
        {"drag write", false,
         [](EpRCurveWndTest& t, CResonance*) {
             // WriteSpan takes pixel columns, so just the x of each point is used and the value 0
             // given to At has no effect.
             t.wnd->Model().WriteSpan(t.wnd->PaneView(), t.At(1.2, 0).x, t.At(1.6, 0).x, 1, -1, 3000.0);
         }},
        {"run deletion", false, [](EpRCurveWndTest& t, CResonance*) { t.wnd->Model().DeleteRun(1.5, 1, -1); }},
        {"held resonance", false, [](EpRCurveWndTest&, CResonance* held) { held->SetFrequency(3500.0); }},
        {"row count", false, [](EpRCurveWndTest& t, CResonance*) { t.Frame(150)->GetEpRRow(0).resonanceCount = 1; }},
        {"allocation", false,
         [](EpRCurveWndTest& t, CResonance*) {
             for (int n = 120; n < 180; ++n)
                 t.Frame(n)->AllocateResonances(0, 5, 1);
         }},
        {"clear", false,
         [](EpRCurveWndTest& t, CResonance*) {
             for (int n = 120; n < 180; ++n)
                 t.Frame(n)->Clear(CSmsFrame::Resonances0, 0);
         }},
        {"flags", false,
         [](EpRCurveWndTest& t, CResonance*) {
             // The row's values stay as they are and one flag changes, so a check that compared
             // values alone would miss this edit.
             for (int n = 120; n < 180; ++n)
                 t.Frame(n)->SetFlags(t.Frame(n)->GetFlags() & ~CSmsFrame::Excitation0);
         }},
        {"frame copy", false,
         [](EpRCurveWndTest& t, CResonance*) {
             CSmsFrame other;
             other.AllocateResonances(0, 3, 1);
             for (int i = 0; i < 3; ++i)
                 other.GetEpRRow(0).resonances[static_cast<std::size_t>(i)]->Set(3800.0, -60.0, 100.0);
             other.CopyTo(t.Frame(150), CSmsFrame::Resonances0, 0);
         }},
        {"frame time", false,
         [](EpRCurveWndTest& t, CResonance*) {
             // Halving the times moves points without changing a value. On a flat curve that could
             // go unseen, which is what the sawtooth below prevents.
             for (int k = 0; k < 100; ++k)
                 t.track->GetRegion(1)->GetFrame(k)->SetTime(0.5 * t.track->GetRegion(1)->GetFrame(k)->GetTime());
         }},
        {"frame removal", false,
         [](EpRCurveWndTest& t, CResonance*) { t.track->GetRegion(1)->DeleteFramesInRange(0.3, 0.7); }},
        {"frame added", false,
         [](EpRCurveWndTest& t, CResonance*) {
             auto f = std::make_unique<CSmsFrame>();
             // 0.995 lies half a step off the 10 ms grid, so the frame comes as an additional
             // point and does not share the time of an existing one.
             f->SetTime(0.995);
             f->AllocateResonances(0, 3, 1);
             for (int i = 0; i < 3; ++i)
                 f->GetEpRRow(0).resonances[static_cast<std::size_t>(i)]->Set(3800.0, -60.0, 100.0);
             t.track->GetRegion(2)->AddFrame(std::move(f));
         }},
        {"excitation gain", true,
         [](EpRCurveWndTest& t, CResonance*) {
             for (int n = 120; n < 180; ++n)
                 t.Frame(n)->GetEpRRow(0).excitationGain = -50.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two windows are different classes, and the casts give both branches the common base
        // type that the conditional needs. Each case starts with a new window and track, so no
        // edit carries over.
        CEpRCurveWnd& w = c.amplitude ? static_cast<CEpRCurveWnd&>(Make<CResonanceAmplitudeWnd>())
                                      : static_cast<CEpRCurveWnd&>(Make<CResonanceFrequencyWnd>());
        if (c.amplitude)
            w.OnModeChange(0);
        w.OnLButtonDown(0, At(1.5, 1500.0).x, At(1.5, 1500.0).y);
        w.OnLButtonUp(0, At(1.5, 1500.0).x, At(1.5, 1500.0).y);
        // A sawtooth in resonance 2 over the middle second, so that moved frames move pixels.
        for (int n = 100; n < 200; ++n)
            Frame(n)->GetEpRRow(0).resonances[2]->SetFrequency(2500.0 + 150.0 * (n % 10));
        // The pointer is fetched before the first paint. The held resonance case can then change
        // the value without going through the frame again, so the edit itself has to be noticed.
        CResonance* held = Frame(150)->GetEpRRow(0).resonances[1].get();
        const platform::Image before = Paint();
        EXPECT_TRUE(Paint() == before);
        c.edit(*this, held);
        const platform::Image after = Paint();
        EXPECT_FALSE(after == before);
        const auto view = w.PaneView();
        // Both calls get the same view and selection, so a difference can come just from curves
        // that were kept too long.
        const auto kept = PointsOf(w.Model().DrawnCurves(view, w.SelectedResonance(), -1));
        EXPECT_EQ(kept, PointsOf(w.Model().Curves(view, w.SelectedResonance(), -1)));
    }
}
