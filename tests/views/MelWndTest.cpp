/*
 * Drives a shown window through its own event handlers and checks both the frames it edits and the
 * pixels it paints. A tool button picks a cepstral coefficient, a Ctrl drag in pane 0 writes that
 * coefficient into the frames it passes, and pane 1 shows the spectral shape that goes with them.
 * Make has to run first in a test, because the helpers read pane geometry and frame values from
 * the live window. Times become mouse columns through ColumnOf, so the tests follow the pane's
 * layout.
 */
#include "views/MelWnd.h"

#include <cmath>

#include "ViewFixture.h"
#include "core/Envelope.h"
#include "platform/Keys.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "synthesis/PlaySmsRegionThread.h"

using platform::Colour;

namespace {

struct MelWndTest : ViewFixture<CMelWnd> {
    CMelWnd& Make() { return Show(std::make_unique<CMelWnd>()); }
    const PlotPane& P(int i) { return *wnd->GetPane(i); }
    // Rounds up, so the column's time is never before t: with XTo 2.0 over 400 columns a column is
    // 0.005 s, and t = 0.012 gives 2.4, hence column 3. The axis is taken to start at zero.
    int ColumnOf(double t) { return P(0).PlotRect.left + static_cast<int>(std::ceil(t / (P(0).XTo / P(0).PlotRect.width()))); }
    float Coefficient(int frame, int k)
    {
        return wnd->GetRegion().GetFrame(frame)->GetFeatures()->value[SmsFrameFeatures::kCepstrum + k];
    }
};

} // namespace

TEST_F(MelWndTest, ButtonsFormARadioGroup)
{
    Make();
    // Button i selects coefficient i + 1: index 2 gives 3, index 4 gives 5.
    wnd->OnToolButton(0, 2);
    EXPECT_EQ(wnd->GetSelectedCoefficient(), 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(wnd->IsButtonOn(i), i == 2) << i;
    // Pressing the lit button again releases it, which leaves no coefficient selected (-1).
    wnd->OnToolButton(0, 2);
    EXPECT_EQ(wnd->GetSelectedCoefficient(), -1);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(wnd->IsButtonOn(i));
    wnd->OnToolButton(0, 4);
    EXPECT_EQ(wnd->GetSelectedCoefficient(), 5);
}

TEST_F(MelWndTest, CtrlPressWithoutCoefficientStartsTheDragButChangesNothing)
{
    Make();
    const float before = Coefficient(10, 3);
    const int y = P(0).PlotRect.top + 10;
    wnd->OnLButtonDown(platform::kModControl, ColumnOf(10 * MelShape::kFrameStep), y);
    // Draw mode is entered even with the selection at -1, so the release still has to reset it to
    // 0.
    EXPECT_EQ(wnd->m_MouseMode, CMelWnd::kMouseCoefficientDraw);
    wnd->OnLButtonUp(0, ColumnOf(10 * MelShape::kFrameStep), y);
    EXPECT_EQ(wnd->m_MouseMode, 0);
    EXPECT_EQ(Coefficient(10, 3), before);
}

TEST_F(MelWndTest, RightToLeftDragSetsEveryFrameBetween)
{
    Make();
    wnd->OnToolButton(0, 2); // c3
    const int y = P(0).PlotRect.top + P(0).PlotRect.height() / 4;
    const double v = wnd->YPixelToValue(y - P(0).PlotRect.top, 0);
    const int a = ColumnOf(0.5), b = ColumnOf(1.0);
    // The press is at the later time and one move jumps straight to the earlier one, so the frames
    // between get their value from the span, not from a mouse event of their own.
    wnd->OnLButtonDown(platform::kModControl, b, y);
    wnd->OnMouseMove(platform::kModControl, a, y);
    wnd->OnLButtonUp(0, a, y);
    const double t0 = wnd->XPixelToValue(a - P(0).PlotRect.left, 0), t1 = wnd->XPixelToValue(b - P(0).PlotRect.left, 0);
    const CSmsRegion& r = wnd->GetRegion();
    for (int j = 0; j < r.GetFrameCount(); ++j) {
        const double t = r.TimeAt(j);
        // Frames within one step of either end are left unchecked, since rounding times to columns
        // decides whether they are touched. Those further outside must keep the starting value
        // -37.3409.
        if (t >= t0 + MelShape::kFrameStep && t <= t1 - MelShape::kFrameStep)
            EXPECT_FLOAT_EQ(Coefficient(j, 3), static_cast<float>(v)) << j;
        if (t < t0 - MelShape::kFrameStep || t > t1 + MelShape::kFrameStep)
            EXPECT_FLOAT_EQ(Coefficient(j, 3), -37.3409f) << j;
    }
    // The touched frames' shapes were rebuilt from the new coefficient.
    CSmsFrame copy;
    // 0.75 s is the middle of the drag. Rebuilding a copy leaves the window's frame alone, and an
    // unchanged value shows that the stored shape already matched its coefficients.
    r.GetFrame(static_cast<int>(0.75 / MelShape::kFrameStep))->CopyTo(&copy, CSmsFrame::kComponentBits, 1);
    const float was = copy.GetSpectralShape()->GetValueAt(5);
    MelShape::RebuildShape(&copy);
    EXPECT_EQ(copy.GetSpectralShape()->GetValueAt(5), was);
}

TEST_F(MelWndTest, ShapeCurveFollowsTheRebuiltShapeAndTheCursorPastTheEndKeepsTheFrame)
{
    REQUIRE_NUMPY();
    Make();
    wnd->SetTimeCursor(0.5, false, 0);
    platform::Image shot = Paint();
    const int frame = wnd->GetCurrentFrame();
    EXPECT_EQ(frame, static_cast<int>(0.5 / MelShape::kFrameStep));
    const CEnvelope* shape = wnd->GetRegion().GetFrame(frame)->GetSpectralShape();
    std::vector<double> input{static_cast<double>(P(1).PlotRect.width()), static_cast<double>(P(1).PlotRect.height())};
    for (int i = 0; i < shape->GetPointCount(); ++i) {
        double x;
        float y;
        shape->GetPoint(i, &x, &y);
        input.push_back(x);
        input.push_back(y);
    }
    // The script gets width, height and then the shape's points as x, y pairs, and returns one row
    // per column. A shape value of 0 becomes -50 dB, which in a pane 200 high is row 199 - 100 =
    // 99.
    const auto rows = testsupport::runNumpy(R"(
import sys, numpy as np
v = np.array(sys.stdin.read().split(), dtype=np.float64)
w, h, pts = int(v[0]), int(v[1]), v[2:].reshape(-1, 2)
f = np.arange(w) * (11025.0 / w)
y = np.interp(f / 11025.0, pts[:, 0], pts[:, 1]) - 50.0
print(*[int((h - 1) - (yy + 100.0) * h / 100.0) for yy in y])
)",
                                            testsupport::formatNumbers(input));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(P(1).PlotRect.width()));
    int matched = 0;
    for (int i = 5; i < P(1).PlotRect.width(); i += 5) {
        const int row = static_cast<int>(rows[i]);
        if (row < 0 || row >= P(1).PlotRect.height())
            continue;
        bool hit = false;
        // One row of tolerance either way absorbs rounding differences between the script and the
        // painter.
        for (int d = -1; d <= 1; ++d)
            hit |= shot.pixel(P(1).PlotRect.left + i, P(1).PlotRect.top + row + d) == Colour::rgb(0, 255, 0);
        EXPECT_TRUE(hit) << i;
        ++matched;
    }
    // Rows outside the pane are skipped above, so this keeps the loop from passing with nearly
    // nothing compared.
    EXPECT_GT(matched, 10);
    wnd->SetTimeCursor(3.0, false, 0);
    Paint();
    EXPECT_EQ(wnd->GetCurrentFrame(), frame);
}

TEST_F(MelWndTest, SpaceStartsAndStopsAndClosingWhilePlayingLeavesNoThread)
{
    testsupport::NullDevices devices;
    Make();
    wnd->OnKeyDown(platform::key::kSpace);
    ASSERT_TRUE(wnd->IsPlaying());
    ASSERT_NE(wnd->GetPlayer(), nullptr);
    wnd->OnKeyDown(platform::key::kSpace);
    EXPECT_FALSE(wnd->IsPlaying());
    EXPECT_EQ(wnd->GetPlayer(), nullptr);
    wnd->OnKeyDown(platform::key::kSpace);
    // An edit while playing hands the player a copy; closing joins it.
    wnd->OnToolButton(0, 0);
    wnd->OnLButtonDown(platform::kModControl, ColumnOf(0.3), P(0).PlotRect.top + 20);
    wnd->OnLButtonUp(0, ColumnOf(0.3), P(0).PlotRect.top + 20);
    // The window belongs to the fixture and would outlive the local devices, so it is destroyed
    // here, while they still exist and playback is on.
    wnd.reset();
    SUCCEED();
}
