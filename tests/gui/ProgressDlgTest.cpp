// Progress dialogs: pixel widths of the bars, redraws only on width changes, the labels.
#include <gtest/gtest.h>

#include "gui/ProgressDlg.h"
#include "platform/MessageSink.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"

using namespace platform;
namespace ui = platform::testing;

namespace {
int BlueColumns(PlotSurface& bar)
{
    const Image im = bar.snapshot();
    int n = 0;
    for (int x = 0; x < im.width(); ++x)
        if (im.pixel(x, im.height() - 2) == Colour::rgb(0, 0, 255))
            ++n;
    return n;
}
}  // namespace

TEST(ProgressDlg, BarRedrawsOnlyWhenItsWidthChanges)
{
    ui::Harness h;
    CProgressDlg progress;
    progress.Begin("Analysis", 0, 100, 0, "start", 0);
    CProgressBarDlg* d = progress.GetOneBarDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title(), "Analysis");
    PlotSurface& bar = *d->surface(resources::kProgressBar);
    const int inner = bar.clientRect().width() - 1;
    EXPECT_EQ(d->m_Bar.lastWidth, 0);
    // The empty bar has its sunken frame.
    EXPECT_EQ(bar.snapshot().pixel(0, 0), Colour::rgb(80, 80, 80));

    progress.Step(50, "half", 0);
    const int w = static_cast<int>(0.5f * inner);
    EXPECT_EQ(d->m_Bar.lastWidth, w);
    EXPECT_EQ(BlueColumns(bar), w - 1);  // blue from the inner left edge up to w
    const int draws = d->m_Bar.draws;
    progress.Step(50.001f, "still half", 0);
    EXPECT_EQ(d->m_Bar.draws, draws);
    EXPECT_EQ(d->text(resources::kProgressText), "still half");
    progress.Step(-5, "below", 0);  // clamped to the minimum: empty bar again
    EXPECT_EQ(d->m_Bar.lastWidth, 0);
    progress.End();
    EXPECT_EQ(progress.GetOneBarDialog(), nullptr);
}

TEST(ProgressDlg, SecondBarIsPerMilleAndModeOneKeepsTheOneBarDialog)
{
    ui::Harness h;
    CProgressDlg progress;
    progress.Begin("one", 0, 1, 0, "", 0);
    progress.Begin("two", 0, 10, 0, "", 1);
    ASSERT_NE(progress.GetOneBarDialog(), nullptr);
    CProgressTwoBarDlg* d = progress.GetTwoBarDialog();
    ASSERT_NE(d, nullptr);
    progress.Step(5, "t", 250);
    PlotSurface& second = *d->surface(resources::kSecondBar);
    const int inner = second.clientRect().width() - 1;
    EXPECT_EQ(d->m_SecondBar.lastWidth, static_cast<int>(250 * 0.001f * inner));
    EXPECT_EQ(second.snapshot().pixel(2, second.clientRect().height() - 2), Colour::rgb(255, 0, 0));
    progress.End();
    EXPECT_EQ(progress.GetOneBarDialog(), nullptr);
    EXPECT_EQ(progress.GetTwoBarDialog(), nullptr);
}

TEST(ProgressDlg, TwoLevelDialogRepaintsBothLevelsFromTheirValues)
{
    ui::Harness h;
    CProgressDlg progress;
    progress.BeginTwoLevel("levels", 0, "outer", 0, "inner", 100, 100);
    progress.SetLevel(0, 30, "outer 30");
    progress.SetLevel(1, 70.9f, "inner 70");
    CTwoLevelProgressDlg* d = progress.GetTwoLevelDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_Value[1], 70);
    d->OnPaint();
    for (int level = 0; level < 2; ++level) {
        PlotSurface& bar = *d->surface(level == 0 ? resources::kLevel0Bar : resources::kLevel1Bar);
        const int inner = bar.clientRect().width() - 1;
        EXPECT_EQ(d->m_Bar[level].lastWidth, static_cast<int>((level == 0 ? 0.3f : 0.7f) * inner));
    }
    EXPECT_EQ(d->text(resources::kLevel0Text), "outer 30");
    progress.EndTwoLevel();
    EXPECT_EQ(progress.GetTwoLevelDialog(), nullptr);
}
