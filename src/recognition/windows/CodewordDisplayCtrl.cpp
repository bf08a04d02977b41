/*
 * Plots a stream's training vectors and codewords through one shared pair of steps, Pick for the
 * two values and Map for the pixel, so both land on the same scale. Draw is the way in: it leaves
 * the plot black when no dimension or stream is set, has BuildBackground scan the collection only
 * when the cached image is stale or of another size, and marks the codewords on top. A change of
 * collection, dimensions or selector therefore shows only after InvalidateBackground.
 */
#include "recognition/windows/CodewordDisplayCtrl.h"

#include <algorithm>

#include "platform/WaitCursor.h"
#include "recognition/CodebookGeneration.h"
#include "recognition/CodebookGenerationThread.h"
#include "recognition/CodebookTrainer.h"
#include "smsmodel/Codebook.h"

namespace {

struct AxisRanges {
    double xmin, xmax, ymin, ymax;
};

// Fixed per stream instead of taken from the data, so the scale stays put while codewords move
// during training.
AxisRanges RangesOf(int stream)
{
    switch (stream) {
    case CCodebook::Mel:
    case CCodebook::DeltaMel:
        return {-300.0, 300.0, -300.0, 300.0};
    case CCodebook::DeltaEnergy:
        return {-600.0, 600.0, -600.0, 600.0};
    case CCodebook::Voiceness:
        return {-0.1, 1.1, -1.0, 10.0};
    default:
        return {-600.0, 2000.0, -600.0, 2000.0};
    }
}

bool IsMel(int stream)
{
    return stream == CCodebook::Mel || stream == CCodebook::DeltaMel;
}

// The two values a display plots from a stream vector: dimensions a and b of the mel streams, the two
// voiceness words, the one energy value twice.
void Pick(int stream, const double* v, int a, int b, double* u, double* w)
{
    if (IsMel(stream)) {
        *u = v[a];
        *w = v[b];
    } else if (stream == CCodebook::Voiceness) {
        *u = v[0];
        *w = v[1];
    } else {
        *u = *w = v[0];
    }
}

// Linear mapping: on a mel axis of -300 to 300 and a width of 200, u = 0 gives 300 / 600 * 200 =
// 100.
platform::Point Map(const AxisRanges& r, double u, double w, int width, int height)
{
    return platform::Point{static_cast<int>((u - r.xmin) / (r.xmax - r.xmin) * width),
                           static_cast<int>((w - r.ymin) / (r.ymax - r.ymin) * height)};
}

} // namespace

void CCodewordDisplayCtrl::BuildBackground(int width, int height)
{
    platform::WaitCursor wait;
    background_ = platform::Image(width, height, platform::Colour::rgb(0, 0, 0));
    const int stream = CCodebookGenerationThread::StreamOfSelector(m_Selector);
    const int b = m_DimensionB < 0 ? m_DimensionA : m_DimensionB;
    // The number of leading values Pick will read from each vector: mel dimensions 3 and 5 need 6,
    // voiceness 2, an energy stream 1.
    const int dimension = IsMel(stream) ? std::max(m_DimensionA, b) + 1 : (stream == CCodebook::Voiceness ? 2 : 1);
    const AxisRanges ranges = RangesOf(stream);
    ForEachTrainingVector(*m_pCollection, stream, dimension, [&](const double* v) {
        double u = 0.0, w = 0.0;
        Pick(stream, v, m_DimensionA, b, &u, &w);
        const platform::Point p = Map(ranges, u, w, width, height);
        background_.setPixel(p.x, p.y, platform::Colour::rgb(255, 255, 255));
        return true;
    });
    ready_ = true;
}

void CCodewordDisplayCtrl::Draw(platform::Painter& painter, int width, int height)
{
    painter.fillRect(platform::Rect{0, 0, width, height}, platform::Colour::rgb(0, 0, 0));
    const int stream = CCodebookGenerationThread::StreamOfSelector(m_Selector);
    const int a = m_DimensionA;
    const int b = m_DimensionB < 0 ? a : m_DimensionB;
    if (a < 0 || stream < 0)
        return;
    // A mel display of dimensions beyond the trained coefficients shows nothing.
    const int trained = m_pTrainer ? m_pTrainer->GetDimension() : m_CodewordDimension;
    // Dimensions count from 0, so with 12 trained coefficients 11 is the last that draws. A
    // trained value of 0 means the count is not known and skips this test.
    if (IsMel(stream) && trained > 0 && std::max(a, b) >= trained)
        return;
    if (m_pCollection) {
        if (!ready_ || background_.width() != width || background_.height() != height)
            BuildBackground(width, height);
        painter.blit(background_, 0, 0);
    }
    std::vector<const double*> codewords;
    if (m_pTrainer) {
        // Slots without a codeword return null and are passed over.
        for (int k = 0; k < m_pTrainer->GetMaxCodewords(); ++k)
            if (const double* codeword = m_pTrainer->GetCodeword(k))
                codewords.push_back(codeword);
    } else {
        // Pick indexes a mel codeword by a and b, so one too short for the larger of them is left
        // out.
        for (const std::vector<double>& codeword : m_Codewords)
            if (static_cast<int>(codeword.size()) > std::max(a, b) || !IsMel(stream))
                codewords.push_back(codeword.data());
    }
    const AxisRanges ranges = RangesOf(stream);
    const platform::Colour outline = platform::Colour::rgb(255, 100, 100);
    for (const double* codeword : codewords) {
        double u = 0.0, w = 0.0;
        Pick(stream, codeword, a, b, &u, &w);
        const platform::Point p = Map(ranges, u, w, width, height);
        painter.setPen(outline);
        painter.rectangle(platform::Rect{p.x - 2, p.y - 2, p.x + 2, p.y + 2}, platform::Colour::rgb(255, 255, 255));
        painter.rectangle(platform::Rect{p.x - 1, p.y - 1, p.x + 1, p.y + 1}, platform::Colour::rgb(255, 255, 255));
        // Painted last, or the white squares would cover the dot.
        painter.setPixel(p.x, p.y, platform::Colour::rgb(255, 0, 0));
    }
}
