// Progress dialogs: pixel widths of the bars, redraws only on width changes, the labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "gui/ProgressBarDrawing.h"
#include "gui/ProgressDlg.h"
#include "platform/MessageSink.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/ScreenImage.h"
#include "resources/Resources.h"

using namespace platform;
namespace ui = platform::testing;

namespace {
// Pixels of `colour` in row y of `im` from x = left on, `width` of them.
int ColourColumns(const Image& im, int left, int width, int y, Colour colour)
{
    int n = 0;
    for (int x = left; x < left + width; ++x)
        n += im.pixel(x, y) == colour ? 1 : 0;
    return n;
}

int BlueColumns(PlotSurface& bar)
{
    const Image im = bar.snapshot();
    return ColourColumns(im, 0, im.width(), im.height() - 2, Colour::rgb(0, 0, 255));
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

// The bar's image with the fill of fraction f and its label drawn afresh over the whole inside: white on
// the fill, black on white.
Image FreshBar(PlotSurface& bar, float f)
{
    Image fresh = bar.image();
    ImagePainter p(fresh);
    Rect r = bar.clientRect();
    r.left += 1;
    r.top += 1;
    const int w = static_cast<int>(f * static_cast<float>(r.width()));
    p.clip(r);
    p.fillRect(Rect{r.left, r.top, w, r.bottom}, Colour::rgb(0, 0, 255));
    p.fillRect(Rect{w, r.top, r.right, r.bottom}, Colour::rgb(255, 255, 255));
    char label[8];
    std::snprintf(label, sizeof label, "%d%%", static_cast<int>(f * 100.0f));
    p.setFont(Font{"Tahoma", 100});
    const Point size = p.textExtent(label);
    const int x = r.left + r.width() / 2 - size.x / 2, y = r.top + r.height() / 2 - size.y / 2;
    p.clip(Rect{r.left, r.top, std::max(w, r.left), r.bottom});
    p.setTextColour(Colour::rgb(255, 255, 255));
    p.text(x, y, label);
    p.clip(Rect{std::max(w, r.left), r.top, r.right, r.bottom});
    p.setTextColour(Colour::rgb(0, 0, 0));
    p.text(x, y, label);
    return fresh;
}

// The bar takes its label from text drawn once per label; every step of two sweeps must show the same
// pixels as the fill and the label drawn afresh.
TEST(ProgressDlg, BarWithItsLabelDrawnOnceMatchesTheLabelDrawnAfresh)
{
    ui::Harness h;
    CProgressDlg progress;
    progress.Begin("Analysis", 0, 1000, 0, "start", 0);
    PlotSurface& bar = *progress.GetOneBarDialog()->surface(resources::kProgressBar);
    gui::BarState state;
    int draws = 0;
    for (int sweep = 0; sweep < 2; ++sweep)
        for (int v = 0; v <= 1000; ++v) {
            const float f = static_cast<float>(v) / 1000.0f;
            if (gui::DrawPercentBar(bar, f, 0.0f, 1.0f, state) != 0)
                continue;
            ++draws;
            ASSERT_TRUE(FreshBar(bar, f) == bar.image()) << "sweep " << sweep << " at " << v;
        }
    EXPECT_GT(draws, 2 * 100);
    EXPECT_EQ(state.labels.size(), 101u);
}

// A job that runs its bar through many passes moves it back and forth, by short and long jumps, the
// empty bar's frame now and then; each dialog after the first takes the labels drawn before. After every
// step the bar shows the pixels of the whole bar drawn afresh at the last value that changed its width.
TEST(ProgressDlg, BarMovingBackAndForthInLaterDialogsMatchesTheBarDrawnAfresh)
{
    ui::Harness h;
    CProgressDlg progress;
    std::uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int job = 0; job < 3; ++job) {
        progress.Begin("Estimating residual spectral shape...", 0.0f, 1.0f, 0.0f, std::string(), 0);
        CProgressBarDlg* d = progress.GetOneBarDialog();
        ASSERT_NE(d, nullptr);
        if (job > 0)
            EXPECT_GT(d->m_Bar.labels.size(), 50u) << "the labels of the dialog before";
        PlotSurface& bar = *d->surface(resources::kProgressBar);
        int v = 0, draws = d->m_Bar.draws, checked = 0;
        float shown = -1.0f; // the value the bar was last drawn at; below 0 after a frame over it
        for (int step = 0; step < 600; ++step) {
            // First across the labels' changes of length (10% to 9% and back, 100% to 99%), then at random.
            if (step < 120)
                v = step < 60 ? 130 - step : 10 + step;
            else if (step < 136)
                v = 1120 - step;
            else
                v = next(4) == 0 ? next(1001) : std::clamp(v + next(41) - 20, 0, 1000);
            const float f = static_cast<float>(v) / 1000.0f;
            progress.Step(f, std::string(), 0.0f);
            if (d->m_Bar.draws != draws)
                shown = f;
            draws = d->m_Bar.draws;
            if (v == 0)
                shown = -1.0f;
            if (shown >= 0.0f) {
                ++checked;
                ASSERT_TRUE(FreshBar(bar, shown) == bar.image()) << "job " << job << ", step " << step << " at " << v;
            }
        }
        EXPECT_GT(checked, 500);
        progress.End();
    }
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

// An empty range (a save of fewer samples than one step: maximum = minimum = 0), a negative
// maximum of a level and a value that is not a number draw an empty bar labelled 0%.
TEST(ProgressDlg, EmptyRangesDrawAnEmptyBar)
{
    ui::Harness h;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CProgressDlg progress;
    progress.Begin("Saving", 0, 0, 0, "", 0);
    CProgressBarDlg* one = progress.GetOneBarDialog();
    ASSERT_NE(one, nullptr);
    PlotSurface& bar = *one->surface(resources::kProgressBar);
    for (float value : {0.0f, 1.0f, -1.0f, nan}) {
        SCOPED_TRACE(value);
        one->m_Bar.lastWidth = -1;
        progress.Step(value, "", 0);
        EXPECT_EQ(one->m_Bar.lastWidth, 0);
        EXPECT_EQ(BlueColumns(bar), 0);
    }
    progress.Begin("two", 5, 5, 5, "", 1);
    ASSERT_NE(progress.GetTwoBarDialog(), nullptr);
    progress.Step(nan, "", nan);
    EXPECT_EQ(progress.GetTwoBarDialog()->m_FirstBar.lastWidth, 0);
    EXPECT_EQ(progress.GetTwoBarDialog()->m_SecondBar.lastWidth, 0);
    progress.End();

    progress.BeginTwoLevel("levels", 3, "outer", 3, "inner", -10, 0);
    CTwoLevelProgressDlg* d = progress.GetTwoLevelDialog();
    ASSERT_NE(d, nullptr);
    for (int level = 0; level < 2; ++level) {
        progress.SetLevel(level, 7, "");
        EXPECT_EQ(d->m_Value[level], 0) << level;
        EXPECT_EQ(d->m_Bar[level].lastWidth, 0) << level;
        EXPECT_EQ(BlueColumns(*d->surface(level == 0 ? resources::kLevel0Bar : resources::kLevel1Bar)), 0);
    }
    progress.EndTwoLevel();
}

// A job on the interface thread runs no event loop: what the screen shows of the dialog after Begin and
// after Step, with no event delivered by the test.
TEST(ProgressDlg, TheScreenShowsTheTextAndTheBarAfterBeginAndStepWithoutTheEventLoop)
{
    ui::Harness h;
    CProgressDlg progress;
    progress.Begin("Converting", 0, 100, 0, "Starting", 0);
    CProgressBarDlg* d = progress.GetOneBarDialog();
    ASSERT_NE(d, nullptr);
    const Rect bar = d->controlRect(resources::kProgressBar);
    const Rect label = d->controlRect(resources::kProgressText);
    auto textPixels = [&](const Image& shown) {
        int dark = 0;
        for (int y = label.top; y < label.bottom; ++y)
            for (int x = label.left; x < label.right; ++x)
                dark += shown.pixel(x, y) == Colour::rgb(0, 0, 0) ? 1 : 0;
        return dark;
    };
    auto blueColumns = [&](const Image& shown) {
        return ColourColumns(shown, bar.left, bar.width(), bar.bottom - 2, Colour::rgb(0, 0, 255));
    };
    const Image begun = screenImage(*d);
    ASSERT_FALSE(begun.isNull());
    EXPECT_EQ(begun.pixel(bar.left, bar.top), Colour::rgb(80, 80, 80)) << "the bar's frame";
    EXPECT_EQ(blueColumns(begun), 0);
    const int startText = textPixels(begun);
    EXPECT_GT(startText, 20) << "\"Starting\"";

    h.clock().advance(CProgressDlg::kRedrawMs);
    progress.Step(50, "Halfway through the conversion", 0);
    const Image stepped = screenImage(*d);
    ASSERT_FALSE(stepped.isNull());
    EXPECT_EQ(blueColumns(stepped), d->m_Bar.lastWidth - 1);
    EXPECT_GT(d->m_Bar.lastWidth, 10);
    const int halfText = textPixels(stepped);
    EXPECT_GT(halfText, startText) << "the longer text";

    // A step that moves only the bar, then one that changes only the text: each reaches the screen.
    const int halfWidth = d->m_Bar.lastWidth;
    h.clock().advance(CProgressDlg::kRedrawMs);
    progress.Step(75, "Halfway through the conversion", 0);
    const Image barOnly = screenImage(*d);
    EXPECT_GT(d->m_Bar.lastWidth, halfWidth);
    EXPECT_EQ(blueColumns(barOnly), d->m_Bar.lastWidth - 1);
    EXPECT_EQ(textPixels(barOnly), halfText);
    h.clock().advance(CProgressDlg::kRedrawMs);
    progress.Step(75, "Done", 0);
    const Image textOnly = screenImage(*d);
    EXPECT_EQ(blueColumns(textOnly), d->m_Bar.lastWidth - 1);
    EXPECT_GT(textPixels(textOnly), 0);
    EXPECT_LT(textPixels(textOnly), startText) << "\"Done\" is shorter than \"Starting\"";

    // Steps at a job's pace: the dialog holds each text at once, the screen shows a new one only once the
    // least time between redraws has passed, with what the latest step brought.
    progress.Step(75, "Halfway through the conversion", 0);
    EXPECT_EQ(d->text(resources::kProgressText), "Halfway through the conversion");
    EXPECT_EQ(textPixels(screenImage(*d)), textPixels(textOnly)) << "too soon after the last redraw";
    h.clock().advance(CProgressDlg::kRedrawMs);
    progress.Step(80, "Halfway through the conversion", 0);
    const Image moved = screenImage(*d);
    EXPECT_EQ(blueColumns(moved), d->m_Bar.lastWidth - 1);
    EXPECT_EQ(textPixels(moved), halfText) << "the redraw of the moved bar shows the latest text";
    progress.Step(80, "Done", 0);
    EXPECT_EQ(textPixels(screenImage(*d)), halfText);
    h.clock().advance(CProgressDlg::kRedrawMs);
    progress.Step(80, "Starting", 0);
    EXPECT_EQ(textPixels(screenImage(*d)), startText);
    progress.End();
}

// The Analyze job's two-bar dialog at a job's pace. Within the least time between redraws the dialog
// holds the latest bars and text (its bar images too) while the screen keeps the last redraw; the next
// step after it shows the latest step's bars, and a step that fills the bar is shown at once.
TEST(ProgressDlg, BarsReachTheScreenAtMostOncePerRedrawIntervalAndAtTheMaximum)
{
    ui::Harness h;
    CProgressDlg progress;
    progress.Begin("Analyzing...", 0, 100, 0, "", 1);
    CProgressTwoBarDlg* d = progress.GetTwoBarDialog();
    ASSERT_NE(d, nullptr);
    const Rect first = d->controlRect(resources::kProgressBar);
    const Rect second = d->controlRect(resources::kSecondBar);
    // Columns of `colour` along the bar's lower inner row, on the screen or in the bar's own image.
    const Colour blue = Colour::rgb(0, 0, 255), red = Colour::rgb(255, 0, 0);
    auto onScreen = [&](const Rect& bar, Colour colour) {
        return ColourColumns(screenImage(*d), bar.left, bar.width(), bar.bottom - 2, colour);
    };
    auto inImage = [&](int id, const Rect& bar, Colour colour) {
        return ColourColumns(d->surface(id)->snapshot(), 0, bar.width(), bar.height() - 2, colour);
    };
    ASSERT_EQ(onScreen(first, blue), 0);

    h.clock().advance(10);
    progress.Step(20, "Time: 0.010 sec", 400);
    const int width20 = d->m_FirstBar.lastWidth;
    EXPECT_GT(width20, 10);
    h.clock().advance(CProgressDlg::kRedrawMs - 11);
    progress.Step(40, "Time: 0.049 sec", 700);
    const int width40 = d->m_FirstBar.lastWidth;
    EXPECT_GT(width40, width20 + 10);
    EXPECT_EQ(d->text(resources::kTwoBarText), "Time: 0.049 sec");
    EXPECT_EQ(inImage(resources::kProgressBar, first, blue), width40 - 1) << "the dialog holds the latest bar";
    EXPECT_EQ(inImage(resources::kSecondBar, second, red), d->m_SecondBar.lastWidth - 1);
    EXPECT_EQ(onScreen(first, blue), 0) << "within the interval the screen keeps Begin's bars";
    EXPECT_EQ(onScreen(second, red), 0);

    h.clock().advance(1);
    progress.Step(40, "Time: 0.050 sec", 700);
    EXPECT_EQ(onScreen(first, blue), width40 - 1) << "the latest step's bar, never the one between";
    EXPECT_EQ(onScreen(second, red), d->m_SecondBar.lastWidth - 1);
    EXPECT_GT(d->m_SecondBar.lastWidth, 10);

    h.clock().advance(1);
    progress.Step(60, "Time: 0.051 sec", 700);
    EXPECT_EQ(onScreen(first, blue), width40 - 1);
    progress.Step(100, "Time: 0.051 sec", 700);
    EXPECT_EQ(onScreen(first, blue), d->m_FirstBar.lastWidth - 1) << "a full bar is shown at once";
    EXPECT_GT(d->m_FirstBar.lastWidth, width40 + 10);
    progress.End();
}
