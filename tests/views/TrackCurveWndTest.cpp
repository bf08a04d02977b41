/*
 * Runs the track-curve window on a synthetic one-second track and checks what it draws, reads out,
 * plays and writes back into the frames. Make builds the track and the window, Paint gives the
 * picture, and Row and Column turn a value and a time into the pixel to inspect or click. Mouse
 * tests go the other way too, using the window's own pixel-to-value conversion to learn what a
 * click really meant. Level tests paint before they compute rows, because the dB axis gets its
 * final range at the first drawing. Keys and the popup answerer are shared state, so the tests
 * that set them also put them back.
 */
#include "views/TrackCurveWnd.h"

#include "synthesis/PlaySmsThread.h"

#include <cfloat>
#include <cmath>

#include "ViewFixture.h"
#include "core/SynthesisParams.h"
#include "platform/Keys.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/TrackCurve.h"
#include "support/NullDevices.h"
#include "support/RulerReading.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "synthesis/PlaySmsThread.h"
#include "synthesis/SynthesisParamIds.h"

using platform::Colour;

namespace {

constexpr Colour kGreen = Colour::rgb(0, 255, 0);

// One second, 100 frames 10 ms apart: 0 semitones, then 12, with frames 40 .. 44 unvoiced;
// the region's average pitch is 3 semitones.
std::unique_ptr<CSmsTrack> PitchTrack()
{
    auto track = testsupport::MakeSmallTrack({1.0}, 0.01, 4);
    track->SetNyquistFrequency(22050.0f);
    for (int j = 0; j < 100; ++j) {
        CSmsFrame* f = track->GetRegion(0)->GetFrame(j);
        // Pitch is in Hz: 440 is 0 semitones, 880 is 12, and 0 marks an unvoiced frame. The
        // unvoiced range is tested first because frames 40 to 44 are also below 50.
        f->SetStoredPitch(j >= 40 && j < 45 ? 0.0f : j < 50 ? 440.0f : 880.0f);
        // Levels fall from -20 to -69.5 dB with a different value in each frame, so a test can
        // tell exactly which frames an edit touched.
        f->SetLevel(-20.0f - 0.5f * static_cast<float>(j));
    }
    // The statistics hold the pitch in cents: 300 is 3 semitones.
    track->GetRegion(0)->GetStatistics().pitch = 300.0f;
    return track;
}

struct TrackCurveWndTest : ViewFixture<CTrackCurveWnd> {
    // Builds a fresh track and window. The display type is set on the shown window, and
    // LayoutPanes then sets up the axes for that type before a test reads them.
    CTrackCurveWnd& Make(int type, int kind = 5)
    {
        track = PitchTrack();
        auto w = std::make_unique<CTrackCurveWnd>();
        w->SetDataObject(track.get());
        w->SetViewKind(kind);
        w->m_ViewKind = static_cast<unsigned char>(kind);
        CTrackCurveWnd& shown = Show(std::move(w));
        shown.SetDisplayType(type);
        shown.LayoutPanes(true);
        return shown;
    }
    const PlotPane& P() { return *wnd->GetPane(0); }
    // The row of value v in the pane as the curve draws it.
    int Row(double v, double top, double bottom)
    {
        const int h = P().PlotRect.height();
        // With 384 rows and a range of 96 to -96 there are 2 rows per semitone: 12 semitones give
        // 383 - 216 = row 167 of the pane. The bottom value falls on the last row, while the top
        // value itself falls one row above the pane.
        return P().PlotRect.top + (h - 1) - static_cast<int>((v - bottom) * (h / (top - bottom)));
    }
    // Assumes that the pane shows exactly the one second of the track. A time between two columns
    // goes to the right one.
    int Column(double t) { return P().PlotRect.left + static_cast<int>(std::ceil(t / (1.0 / P().PlotRect.width()))); }
    std::unique_ptr<CSmsTrack> track;
};

} // namespace

TEST_F(TrackCurveWndTest, DbTypesTakeMinus90FromConfigurationAndMinus140AtTheFirstDrawing)
{
    for (int type : {1, 4}) {
        Make(type);
        EXPECT_EQ(P().YFrom, 0.0);
        EXPECT_EQ(P().YTo, -90.0) << type;
        EXPECT_EQ(P().YUnit, "Db");
        // The axis is checked on both sides of this call, since the first drawing is what lowers
        // its end from -90 to -140.
        Paint();
        EXPECT_EQ(P().YTo, -140.0) << type;
        EXPECT_EQ(P().DataYEnd, -140.0);
    }
}

TEST_F(TrackCurveWndTest, PitchCurveLiesOnItsSemitonesAndUnvoicedFramesOnTheBottomEdge)
{
    Make(TrackCurve::kPitch);
    const platform::Image shot = Paint();
    EXPECT_EQ(P().YFrom, 96.0);
    EXPECT_EQ(P().YTo, -96.0);
    EXPECT_EQ(shot.pixel(Column(0.2), Row(0.0, 96, -96)), kGreen);
    EXPECT_EQ(shot.pixel(Column(0.7), Row(12.0, 96, -96)), kGreen);
    // 0.42 s lies in the unvoiced frames 40 to 44, whose curve sits at -96, the last row of the
    // pane.
    EXPECT_EQ(shot.pixel(Column(0.42), Row(-96.0, 96, -96)), kGreen);
    // Guards against a column that is green from top to bottom, which would pass the checks above.
    EXPECT_NE(shot.pixel(Column(0.2), Row(12.0, 96, -96)), kGreen);
    // The region's average pitch, 3 semitones, in drawing colour 14.
    EXPECT_EQ(shot.pixel(Column(0.2), Row(3.0, 96, -96)), Colour::rgb(120, 120, 255));
}

// What a user reads off the semitone ruler where the curve runs is the curve's pitch (0 and 12
// semitones), within a pixel, at the full range and after two zooms of the y range.
TEST_F(TrackCurveWndTest, TheRulerReadsThePitchTheCurveIsDrawnAt)
{
    Make(TrackCurve::kPitch);
    Paint();
    for (int zoom = 0; zoom <= 2; ++zoom) {
        if (zoom > 0) {
            // Half the shown range about 6 semitones, lower end first (the axis runs from 96 down to -96).
            const testsupport::ShownRange before = testsupport::ShownY(*wnd, 0);
            // A quarter of the width on each side halves the range: 192 gives -42 to 54, then 96
            // gives -18 to 30. Both still contain 0 and 12 semitones, so the curve stays visible
            // at the two times read.
            const double half = before.Width() / 4.0;
            wnd->SetYRange(6.0 - half, 6.0 + half, false, 0);
            const testsupport::ShownRange after = testsupport::ShownY(*wnd, 0);
            ASSERT_NEAR(after.lo, 6.0 - half, 1e-9) << "zoom " << zoom;
            ASSERT_NEAR(after.hi, 6.0 + half, 1e-9) << "zoom " << zoom;
        }
        const platform::Image shot = Paint();
        const testsupport::RulerReading ruler = testsupport::ReadYRuler(shot, *wnd, 0);
        // Semitones per pixel at the current zoom, so the tolerance below shrinks along with the
        // range.
        const double perPixel = std::abs(wnd->YPixelToValue(1, 0) - wnd->YPixelToValue(0, 0));
        for (auto [t, semitones] : {std::pair{0.2, 0.0}, std::pair{0.7, 12.0}}) {
            int row = -1;
            for (int y = P().PlotRect.top; y < P().PlotRect.bottom; ++y)
                if (shot.pixel(Column(t), y) == kGreen)
                    row = y;
            // The row stays -1 if the column has no green pixel. The test stops here instead of
            // reading the ruler at a row that does not exist.
            ASSERT_GE(row, 0) << zoom;
            EXPECT_NEAR(testsupport::ValueAt(ruler, row), semitones, 1.5 * perPixel) << "zoom " << zoom;
        }
    }
}

TEST_F(TrackCurveWndTest, SineLevelCurveFollowsTheFrames)
{
    Make(TrackCurve::kSineLevel);
    const platform::Image shot = Paint();
    for (double t : {0.1, 0.5, 0.9}) {
        // The frame nearest to t: 0.5 s gives frame 50 and -20 - 25 = -45 dB.
        const double level = -20.0 - 0.5 * std::floor(t * 100.0 + 0.5);
        const int x = Column(t);
        bool found = false;
        // One row either way is accepted, to allow for rounding between the level and its pixel.
        for (int dy = -1; dy <= 1; ++dy)
            found |= shot.pixel(x, Row(level, 0, -140) + dy) == Colour::rgb(255, 150, 103);
        EXPECT_TRUE(found) << t;
    }
}

TEST_F(TrackCurveWndTest, ReadoutNamesTheNote)
{
    Make(TrackCurve::kPitch);
    std::string text;
    // The note is the nearest semitone to the cursor: -0.4 rounds to 0, the A at 440 Hz, and -0.6
    // further down rounds to -1, the G# below it.
    wnd->FormatCursorText(0.5, -0.4, 0, &text);
    EXPECT_NE(text.find("NOTE A"), std::string::npos) << text;
    // "NOTE A" is also the beginning of "NOTE A#", so the sharp has to be ruled out separately.
    EXPECT_EQ(text.find("NOTE A#"), std::string::npos) << text;
    wnd->FormatCursorText(0.5, -0.6, 0, &text);
    EXPECT_NE(text.find("NOTE G# / Ab"), std::string::npos) << text;
}

TEST_F(TrackCurveWndTest, LinkedFrequencyIsConvertedOnlyInKinds5And25)
{
    for (int kind : {5, 25, 15}) {
        Make(TrackCurve::kPitch, kind);
        wnd->SetValueCursor(880.0, false, 0);
        // In kinds 5 and 25 the linked value is taken as Hz: 880 is one octave above 440, which is
        // 12 semitones.
        const double expected = kind == 15 ? 880.0 : 12.0;
        // Kind 15 places 880 unconverted: off the 96 .. -96 axis, so its pixel is outside the pane.
        const int pixel = P().ValueCursorPixel;
        // For 12 semitones this is 84 / 192 = 0.4375 of the pane height. For an unconverted 880 it
        // is about -4.1 heights, far above the pane.
        const int expectedPixel = static_cast<int>((96.0 - expected) / 192.0 * P().PlotRect.height() + 0.5);
        EXPECT_NEAR(pixel, expectedPixel, 1) << kind;
    }
}

TEST_F(TrackCurveWndTest, PlayUsesTheTrackRateHopAndTheSelection)
{
    testsupport::NullDevices devices;
    // Each entry holds the display type, whether Shift is down, and the synthesis type expected.
    // Shift alone turns display type 2 from synthesis type 1 into 7.
    for (auto [type, shift, expectedType] : std::vector<std::tuple<int, bool, float>>{
             {1, false, 1.0f}, {2, false, 1.0f}, {4, false, 6.0f}, {2, true, 7.0f}}) {
        Make(type);
        wnd->m_SelectionPresent = 1;
        wnd->m_SelXStart = 0.25;
        wnd->m_SelXEnd = 0.5;
        // Shift is held only around OnPlayButton, and is released before anything else can read
        // it.
        platform::KeyState::setDown(platform::key::kShift, shift);
        ASSERT_EQ(wnd->OnPlayButton(0), 1);
        platform::KeyState::setDown(platform::key::kShift, false);
        CPlaySmsThread* player = wnd->GetPlayer();
        ASSERT_NE(player, nullptr);
        // Space stops while playing.
        wnd->OnKeyDown(platform::key::kSpace);
        // The player object can still be read after StopPlayer, which is what the parameter checks
        // below rely on.
        wnd->StopPlayer();
        EXPECT_EQ(wnd->m_PlaybackRunning.load(), 0);
        // The parameters are read once the player has ended: its run writes into them.
        using namespace SynthesisParam;
        EXPECT_EQ(player->params.GetValue(Type, 0.0), expectedType);
        // Twice the Nyquist frequency of 22050 Hz that PitchTrack gives the track.
        EXPECT_EQ(player->params.SamplingRate, 44100.0f);
        EXPECT_EQ(player->params.FrameSize, 256);
        EXPECT_EQ(player->params.SynthesisOutput, 2);
        EXPECT_FLOAT_EQ(player->params.BeginSelectionTime, 0.25f);
        EXPECT_FLOAT_EQ(player->params.EndSelectionTime, 0.5f);
    }
}

TEST_F(TrackCurveWndTest, PlayFromTheTimeCursorAndSpaceStarts)
{
    testsupport::NullDevices devices;
    Make(TrackCurve::kPitch);
    wnd->SetTimeCursor(0.5, false, 0);
    wnd->OnKeyDown(platform::key::kSpace);
    ASSERT_NE(wnd->GetPlayer(), nullptr);
    wnd->StopPlayer();
    // Playback begins at the time cursor when there is no selection. The tolerance is one 10 ms
    // frame.
    EXPECT_NEAR(wnd->GetPlayer()->params.BeginSelectionTime, 0.5f, 0.01f);
}

// A single mouse move crosses about 40 frames, so the window itself has to fill in those between
// the two positions, whichever way the drag goes.
TEST_F(TrackCurveWndTest, QuickCtrlDragWritesEveryFrameBetweenBothWays)
{
    for (bool leftToRight : {true, false}) {
        Make(TrackCurve::kSineLevel);
        // Without this first drawing the axis would still end at -90, and a row computed for -140
        // would stand for another level.
        Paint();
        const int y = Row(-70.0, 0, -140);
        const int a = Column(0.2), b = Column(0.6);
        const int from = leftToRight ? a : b, to = leftToRight ? b : a;
        // The row is a whole pixel, so it stands for a level near -70 and not exactly on it. The
        // frames are compared with the level the window reads from that row.
        const double v = wnd->YPixelToValue(y - P().PlotRect.top, 0);
        wnd->OnLButtonDown(platform::kModControl, from, y);
        wnd->OnMouseMove(platform::kModControl, to, y);
        wnd->OnLButtonUp(0, to, y);
        EXPECT_EQ(wnd->m_MouseMode, 0);
        const double t0 = wnd->XPixelToValue(a - P().PlotRect.left, 0);
        const double t1 = wnd->XPixelToValue(b - P().PlotRect.left, 0);
        for (int j = 0; j < 100; ++j) {
            const float level = track->GetRegion(0)->GetFrame(j)->GetLevel();
            const double t = j * 0.01;
            // Frames within one 10 ms step of either end are left unchecked, since whether the
            // stroke includes them depends on rounding.
            if (t >= t0 + 0.01 && t <= t1 - 0.01)
                EXPECT_FLOAT_EQ(level, static_cast<float>(v)) << j << " " << leftToRight;
            // Outside the stroke each frame must keep the level PitchTrack gave it.
            if (t < t0 - 0.011 || t > t1 + 0.011)
                EXPECT_FLOAT_EQ(level, -20.0f - 0.5f * j) << j;
        }
    }
}

TEST_F(TrackCurveWndTest, AltDrawHalvesSinesAndTheNoPitchKeyWritesNoPitch)
{
    Make(TrackCurve::kPitch);
    Paint();
    CSmsFrame* f = track->GetRegion(0)->GetFrame(20);
    const float before = f->GetFrequencies()[0];
    const int x = Column(0.2);
    const int y = Row(12.0, 96, -96);
    wnd->OnLButtonDown(platform::kModControl | platform::kModAlt, x, y);
    wnd->OnLButtonUp(0, x, y);
    const double written = wnd->YPixelToValue(y - P().PlotRect.top, 0);
    EXPECT_NEAR(f->GetPitch(), 440.0 * std::exp2(written / 12.0), 0.01);
    // With Alt the sines move opposite to the pitch: raising it from 440 to about 880 Hz
    // multiplies the first sine's frequency by 440 / 880, about one half.
    EXPECT_NEAR(f->GetFrequencies()[0] / before, 440.0f / f->GetPitch(), 1e-4);
    // While D is down the same stroke writes pitch 0, the unvoiced value, whatever the row. The
    // key is released after the stroke because its state is shared.
    platform::KeyState::setDown('D', true);
    wnd->OnLButtonDown(platform::kModControl, x, y);
    wnd->OnMouseMove(platform::kModControl, x, y);
    wnd->OnLButtonUp(0, x, y);
    platform::KeyState::setDown('D', false);
    EXPECT_EQ(f->GetPitch(), 0.0f);
}

TEST_F(TrackCurveWndTest, VibratoPointsAndDepthMarks)
{
    // The workspace type and category are set before the window is built. The assertion on
    // InVibratoMode below stops the test if they, together with the current region, do not switch
    // the mode on.
    manager.workspace.type = 7;
    manager.category = 3;
    Make(TrackCurve::kPitch);
    wnd->SetCurrentRegion(0);
    ASSERT_TRUE(wnd->InVibratoMode());
    // The region already has one point before any click, so the counts below start from 1.
    EXPECT_EQ(wnd->GetVibratoPoints().GetCount(), 1);
    const int y = Row(0.0, 96, -96);
    // Shift-click far from every point adds one; a second click within 10 pixels deletes it.
    wnd->OnLButtonDown(platform::kModShift, Column(0.5), y);
    wnd->OnLButtonUp(platform::kModShift, Column(0.5), y);
    EXPECT_EQ(wnd->GetVibratoPoints().GetCount(), 2);
    wnd->OnLButtonDown(platform::kModShift, Column(0.5) + 3, y);
    wnd->OnLButtonUp(platform::kModShift, Column(0.5) + 3, y);
    EXPECT_EQ(wnd->GetVibratoPoints().GetCount(), 1);
    // Outside the current region nothing is added.
    wnd->OnLButtonDown(platform::kModShift, P().PlotRect.right + 2, y);
    wnd->OnLButtonUp(platform::kModShift, P().PlotRect.right + 2, y);
    EXPECT_EQ(wnd->GetVibratoPoints().GetCount(), 1);
    // The begin mark (depth 0, at the average) grabbed and dragged below the average: a positive depth.
    const int xs = P().PlotRect.left;
    wnd->OnLButtonDown(0, xs + 2, Row(3.0, 96, -96));
    EXPECT_EQ(wnd->GetActiveDepthMarker(), 2);
    wnd->OnMouseMove(0, xs + 2, Row(1.0, 96, -96));
    wnd->OnLButtonUp(0, xs + 2, Row(1.0, 96, -96));
    // Depth is in cents below the average: with the pointer at about 1 semitone it is 300 - 100 =
    // 200. The value is read back from the pixel because the row is rounded.
    EXPECT_NEAR(wnd->GetBeginVibratoDepth(), 300.0 - 100.0 * wnd->YPixelToValue(Row(1.0, 96, -96) - P().PlotRect.top, 0),
                1e-3);
    EXPECT_EQ(wnd->GetActiveDepthMarker(), 1);
    // The marks: the begin triangle in colour 14, its line in pen 12.
    const platform::Image shot = Paint();
    // The mark is also drawn mirrored above the average: a depth of 200 cents gives (300 + 200) *
    // 0.01 = 5 semitones.
    const int upper = Row((300.0 + wnd->GetBeginVibratoDepth()) * 0.01, 96, -96);
    EXPECT_EQ(shot.pixel(xs + 1, upper), Colour::rgb(120, 120, 255));
    EXPECT_EQ(shot.pixel(Column(0.5), upper), Colour::rgb(26, 10, 174));
}

TEST_F(TrackCurveWndTest, SmoothAndSavePitchFromTheCommands)
{
    testsupport::TempDir dir;
    Make(TrackCurve::kPitch);
    h.prompts().expect("Save Pitch file", dir.file("pitch.txt"));
    // Saving comes before smoothing, so the file holds the pitch as PitchTrack made it.
    wnd->onCommand(CTrackCurveWnd::kSavePitchEnvelopeCommand);
    const std::string text = testsupport::readFileBytes(dir.file("pitch.txt"));
    EXPECT_EQ(text.substr(0, 14), "nPoints = 100\n");
    // Values are written in cents relative to the region's average: frame 0 is at 0 cents, and 0 -
    // 300 = -300.
    EXPECT_NE(text.find("0.000     -300.000\n"), std::string::npos);
    wnd->onCommand(CTrackCurveWnd::kSmoothPitchCommand);
    // Frame 49 (0 cents) between 0, 0 and 1200, 1200: 600 cents.
    EXPECT_NEAR(track->GetRegion(0)->GetFrame(49)->GetPitch(), 440.0f * std::exp2(0.5f), 0.5f);
}

TEST_F(TrackCurveWndTest, ContextMenuOnlyInKinds5And25)
{
    for (int kind : {5, 25, 15}) {
        Make(TrackCurve::kPitch, kind);
        wnd->m_RegionsShown = 0;
        int shown = 0;
        // The answerer takes the place of the real popup and counts its calls. It refers to the
        // local variable shown, so it is removed before that variable goes out of scope.
        platform::setPopupAnswerer([&](const platform::MenuItem& popup, platform::Point) {
            ++shown;
            EXPECT_EQ(popup.items.size(), 2u);
            return 0;
        });
        wnd->ShowContextMenu(platform::Point{200, 150});
        platform::setPopupAnswerer(nullptr);
        EXPECT_EQ(shown, kind == 15 ? 0 : 1) << kind;
    }
}

TEST_F(TrackCurveWndTest, VibratoPointIsASquareOfColour16OnThePitch)
{
    manager.workspace.type = 7;
    manager.category = 3;
    Make(TrackCurve::kPitch);
    wnd->SetCurrentRegion(0);
    // Two points: point 0 is never drawn, point 1 at 0.7 s (12 semitones).
    wnd->OnLButtonDown(platform::kModShift, Column(0.2), Row(0.0, 96, -96));
    wnd->OnLButtonUp(platform::kModShift, Column(0.2), Row(0.0, 96, -96));
    wnd->OnLButtonDown(platform::kModShift, Column(0.7), Row(0.0, 96, -96));
    wnd->OnLButtonUp(platform::kModShift, Column(0.7), Row(0.0, 96, -96));
    // The point the region starts with plus the two added by the clicks, so index 2 is the one
    // near 0.7 s.
    ASSERT_EQ(wnd->GetVibratoPoints().GetCount(), 3);
    const platform::Image shot = Paint();
    const double t = wnd->GetVibratoPoints().GetValueAt(2);
    const PlotPane& p = P();
    // Rounded down, unlike Column, which rounds up and could land one pixel to the right of the
    // mark.
    const int x = p.PlotRect.left + static_cast<int>(t / (1.0 / p.PlotRect.width()));
    // The click was made at the 0 semitone row, yet the square appears at 12: the height follows
    // the pitch of the frame at that time and not the pointer.
    EXPECT_EQ(shot.pixel(x, Row(12.0, 96, -96)), Colour::rgb(241, 245, 63));
}
