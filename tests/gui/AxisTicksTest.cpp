// Tick marks and labels of the axis bands, as numbers and as pixels of a rendered window.
#include <gtest/gtest.h>

#include <cmath>

#include "PlotFixture.h"
#include "gui/AxisTicks.h"
#include "support/SmallTrack.h"

using gui::AxisTick;
using platform::Colour;

namespace {

std::vector<std::string> MajorLabels(const std::vector<AxisTick>& ticks)
{
    std::vector<std::string> out;
    for (const AxisTick& t : ticks)
        if (t.major)
            out.push_back(t.label);
    return out;
}

int LabelledMinors(const std::vector<AxisTick>& ticks)
{
    return static_cast<int>(
        std::count_if(ticks.begin(), ticks.end(), [](const AxisTick& t) { return !t.major && !t.label.empty(); }));
}

} // namespace

TEST(AxisTicks, TimeAxesStepByDecadesWithMajorsEveryTenth)
{
    struct Case {
        double start, span;
        int width;
        int count;
        std::vector<std::string> majors;
        int labelledMinors;
        std::string firstMinorLabel;
    };
    const Case cases[] = {
        // 0 .. 2.5 s on 500 pixels: steps of 0.1 s 20 pixels apart, minors unlabelled.
        {0.0, 2.5, 500, 26, {"0", "1", "2"}, 0, ""},
        // 0 .. 0.25 s: steps of 0.01 s, majors every 0.1 printed with one decimal.
        {0.0, 0.25, 500, 26, {"0.0", "0.1", "0.2"}, 0, ""},
        // The same on 2000 pixels: minors 80 pixels apart get "%.2f" labels.
        {0.0, 0.25, 2000, 26, {"0.0", "0.1", "0.2"}, 23, "0.01"},
        // 0 .. 22050 Hz: steps of 1000 Hz, majors every 10 kHz.
        {0.0, 22050.0, 353, 23, {"0", "10000", "20000"}, 0, ""},
    };
    for (const Case& c : cases) {
        const auto ticks = gui::ComputeXTicks(c.start, c.span, c.width);
        ASSERT_EQ(static_cast<int>(ticks.size()), c.count) << c.span << " on " << c.width;
        EXPECT_EQ(MajorLabels(ticks), c.majors) << c.span << " on " << c.width;
        EXPECT_EQ(LabelledMinors(ticks), c.labelledMinors) << c.span << " on " << c.width;
        if (!c.firstMinorLabel.empty())
            EXPECT_EQ(ticks[1].label, c.firstMinorLabel);
    }
    const auto ticks = gui::ComputeXTicks(0.0, 2.5, 500);
    EXPECT_EQ(ticks[1].position, 20);
    EXPECT_EQ(ticks[10].position, 200);
    EXPECT_TRUE(gui::ComputeXTicks(0.0, 0.0, 500).empty());
    EXPECT_TRUE(gui::ComputeXTicks(10.0, -10.0, 500).empty());
}

TEST(AxisTicks, DescendingYAxisLabelsRunDownFromTheTop)
{
    // 1.1 at the top, -0.1 at the bottom of 120 pixels: steps of -0.1, ten pixels apart.
    const auto ticks = gui::ComputeYTicks(1.1, -1.2, 120, /*pitch=*/false);
    ASSERT_EQ(ticks.size(), 15u);
    EXPECT_EQ(ticks.front().position, 0);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GT(ticks[i].position, ticks[i - 1].position);
    EXPECT_EQ(MajorLabels(ticks), (std::vector<std::string>{"1", "0"}));
    // With 10 pixels per step only minors 0.5 from a major are labelled.
    std::vector<std::string> minors;
    for (const AxisTick& t : ticks)
        if (!t.major && !t.label.empty())
            minors.push_back(t.label);
    EXPECT_EQ(minors, (std::vector<std::string>{"0.5"}));
}

TEST(AxisTicks, NoteAxisPrintsTheFrequencyOfEachOctave)
{
    // Octaves +2 .. -2 relative to 440 Hz over 400 pixels.
    const auto ticks = gui::ComputeYTicks(2.0, -4.0, 400, /*pitch=*/true);
    EXPECT_EQ(MajorLabels(ticks), (std::vector<std::string>{"1760", "880", "440", "220", "110"}));
    EXPECT_EQ(LabelledMinors(ticks), 0); // 43 ticks: too many for minor labels
    const auto few = gui::ComputeYTicks(1.0, -2.0, 400, /*pitch=*/true);
    EXPECT_EQ(MajorLabels(few), (std::vector<std::string>{"880", "440", "220"}));
}

TEST(AxisTicks, SmallValuesUseTheExponentForms)
{
    // 0 .. 0.0004 downward: step 1e-5 with majors every 1e-4, printed "%.0fE-4" of v x 10000.
    const auto ticks = gui::ComputeYTicks(0.0, 0.0004, 400, /*pitch=*/false);
    EXPECT_EQ(MajorLabels(ticks), (std::vector<std::string>{"0", "1E-4", "2E-4", "3E-4", "4E-4"}));
}

// The rendered x band of pane 0: pen 0 at each tick over its length (9 for majors, 5 for
// minors), pen 4 beside it, and label ink to the right of the majors only.
TEST_F(PlotFixture, RenderedTimeBandShowsTheTicksAndLabelsOfTheRule)
{
    pane(0).XFrom = 0.0;
    pane(0).XTo = 2.5;
    wnd->RedrawAll();
    h.pump();
    const platform::Image shown = surface().grab();
    const platform::Rect band = pane(0).XBandRect;
    ASSERT_EQ(band, (platform::Rect{35, 101, 388, 116}));
    const Colour black = Colour::rgb(0, 0, 0), light = Colour::rgb(250, 250, 250);
    const auto ticks = gui::ComputeXTicks(0.0, 2.5, band.width());
    ASSERT_EQ(MajorLabels(ticks), (std::vector<std::string>{"0", "1", "2"}));
    for (const AxisTick& t : ticks) {
        const int x = band.left + t.position, length = t.major ? 9 : 5;
        if (t.position + 1 >= band.width())
            continue;
        for (int y = 1; y < length; ++y) {
            EXPECT_EQ(shown.pixel(x, band.top + y), black) << "tick at " << t.position << " row " << y;
            EXPECT_EQ(shown.pixel(x + 1, band.top + y), light) << "tick at " << t.position << " row " << y;
        }
        EXPECT_EQ(shown.pixel(x, band.top + length), CThreePaneWnd::kBandColour) << "tick at " << t.position;
        int ink = 0;
        for (int dx = 3; dx < 10; ++dx)
            for (int y = 5; y < band.height() - 1; ++y)
                ink += shown.pixel(x + dx, band.top + y) == black;
        if (t.major)
            EXPECT_GT(ink, 3) << "label of " << t.label;
        else
            EXPECT_EQ(ink, 0) << "minor at " << t.position;
    }
    // Band edges: pen 0, pen 1 and pen 3 along rows 0, 1 and 2.
    EXPECT_EQ(shown.pixel(band.left + 5, band.top), black);
    EXPECT_EQ(shown.pixel(band.left + 5, band.top + 1), Colour::rgb(80, 80, 80));
    EXPECT_EQ(shown.pixel(band.left + 5, band.top + 2), Colour::rgb(180, 180, 180));
}

TEST_F(PlotFixture, TimeBandMarksEachFrameWhenFramesAreFarApart)
{
    auto track = testsupport::MakeSmallTrack({0.1}, 0.01);
    wnd->SetDataObject(track.get());
    EXPECT_EQ(pane(2).XTo, 22050.0); // link group 2 keeps its range
    wnd->RedrawAll();
    const platform::Rect band = pane(0).XBandRect;
    const platform::Image im = surface().snapshot();
    std::vector<int> marks;
    for (int x = 0; x < band.width(); ++x)
        if (im.pixel(band.left + x, band.bottom - 2) == Colour::fromWord(0x3232FF))
            marks.push_back(x);
    // 35.3 pixels per frame: a mark at (or beside) each frame 0 .. 9 and nowhere else.
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front(), 0);
    for (int x : marks)
        EXPECT_LE(std::fabs(x - 35.3 * std::round(x / 35.3)), 1.0) << x;
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [k](int x) { return std::fabs(x - 35.3 * k) <= 1.0; }))
            << k;
    // Pane 2 (x axis type 3) has none.
    const platform::Rect other = pane(2).XBandRect;
    for (int x = 0; x < other.width(); ++x)
        EXPECT_NE(im.pixel(other.left + x, other.bottom - 2), Colour::fromWord(0x3232FF));
}
