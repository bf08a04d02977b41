// The histogram window draws a unit's duration histogram (a step curve over the observations) and its
// energy histogram at the energy codewords' values, in pen 6, pixel by pixel where the values say.
#include "recognition/windows/HistogramWnd.h"

#include <memory>

#include "core/Envelope.h"
#include "smsmodel/Codebook.h"
#include "views/ViewFixture.h"

namespace {

// The trainer's histogram kind: integer samples with step interpolation.
std::unique_ptr<CEnvelope> Histogram(const std::vector<float>& values)
{
    auto e = std::make_unique<CEnvelope>();
    e->Configure(CEnvelope::kStorageSamples, CEnvelope::kIntegerValues, CEnvelope::kStep, 0.0f, 1e9f, 0.0f, 1, 0, 0);
    e->SetUniformValues(values.data(), static_cast<int>(values.size()));
    return e;
}

} // namespace

struct HistogramWndTest : ViewFixture<CHistogramWnd> {
    // The pane pixel of value v at x (x range from x0 to x1, y from 0 to top).
    platform::Point Pixel(double x, double v, double x0, double x1, double top) const
    {
        const platform::Rect r = wnd->m_Panes[0].PlotRect;
        const int w = r.width(), h = r.height();
        return {r.left + static_cast<int>(std::lround((x - x0) / ((x1 - x0) / w))),
                r.top + static_cast<int>(std::lround(h - 1 - v / top * (h - 1)))};
    }
};

TEST_F(HistogramWndTest, DurationHistogramIsAStepCurveOverTheObservations)
{
    const auto histogram = Histogram({0, 4, 2, 0});
    auto w = std::make_unique<CHistogramWnd>();
    w->m_Mode = 0;
    w->m_pHistogram = histogram.get();
    Show(std::move(w));
    const platform::Image image = Paint();
    const platform::Colour pen = wnd->DrawingColour(6);
    EXPECT_EQ(wnd->m_Panes[0].XUnit, "Observations");
    EXPECT_EQ(wnd->m_Panes[0].YUnit, "Population");
    // x from 0 to 5: the value 4 over [1, 2), 2 over [2, 3), 0 elsewhere.
    for (const auto& [x, v] :
         std::vector<std::pair<double, double>>{{0.5, 0}, {1.5, 4}, {2.5, 2}, {3.5, 0}, {4.5, 0}}) {
        const platform::Point p = Pixel(x, v, 0.0, 5.0, 4.0);
        EXPECT_EQ(image.pixel(p.x, p.y), pen) << x;
        EXPECT_NE(image.pixel(p.x, p.y - 5), pen) << x;
    }
}

TEST_F(HistogramWndTest, EnergyHistogramPlotsEachPointAtItsCodeword)
{
    const auto histogram = Histogram({1, 3, 2});
    CCodebook codebook;
    codebook.AllocateStream(CCodebook::Energy, 1, 3);
    const double words[] = {-40.0, -20.0, -10.0};
    for (int j = 0; j < 3; ++j)
        codebook.GetStream(CCodebook::Energy).SetCodeword(j, &words[j]);
    auto w = std::make_unique<CHistogramWnd>();
    w->m_Mode = 1;
    w->m_pHistogram = histogram.get();
    w->m_pEnergyCodewords = &codebook.GetStream(CCodebook::Energy);
    Show(std::move(w));
    const platform::Image image = Paint();
    EXPECT_EQ(wnd->m_Panes[0].XUnit, "Energy");
    const platform::Colour pen = wnd->DrawingColour(6);
    for (int j = 0; j < 3; ++j) {
        const platform::Point p = Pixel(words[j], histogram->GetValueAt(j), -40.0, -10.0, 3.0);
        if (j < 2) {
            EXPECT_EQ(image.pixel(p.x, p.y), pen) << j;
            continue;
        }
        // The last codeword lies on the pane's right edge: the line reaches it one pixel before.
        const int x = wnd->m_Panes[0].PlotRect.right - 1;
        EXPECT_TRUE(image.pixel(x, p.y) == pen || image.pixel(x, p.y - 1) == pen || image.pixel(x, p.y + 1) == pen);
    }
}

TEST_F(HistogramWndTest, WithoutAHistogramNothingIsDrawnInPenSix)
{
    Show(std::make_unique<CHistogramWnd>());
    const platform::Image image = Paint();
    const platform::Rect r = wnd->m_Panes[0].PlotRect;
    const platform::Colour pen = wnd->DrawingColour(6);
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            count += image.pixel(x, y) == pen;
    EXPECT_EQ(count, 0);
}
