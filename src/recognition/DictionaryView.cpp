/*
 * Turns a dictionary, its codebook and a histogram envelope into numbers, text rows and pixel
 * points for display. HistogramCurve takes its range from HistogramXRange and its count from
 * HistogramPointCount, so axis and curve agree. UnmappedUnits and TranslateUnits share one
 * convention, a map indexed by old unit in which -1 means not yet mapped. No function keeps state
 * between calls.
 */
#include "recognition/DictionaryView.h"

#include <cmath>

#include "core/Envelope.h"
#include "recognition/Hmm.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"

DictionaryStreamValues ReadDictionaryStreamValues(const CPhoneticDictionary& dictionary)
{
    DictionaryStreamValues v;
    const CCodebook* codebook = dictionary.GetCodebook();
    if (!codebook)
        return v;
    // The const reference keeps the temporary lambda alive until the function returns.
    const auto& s = [&](int stream) -> const CodebookStream& { return codebook->GetStream(stream); };
    v.melCoefficients = s(CCodebook::Mel).GetDimension();
    v.melSymbols = s(CCodebook::Mel).GetCount();
    v.deltaEnergyUsed = s(CCodebook::DeltaEnergy).GetDimension();
    v.deltaEnergySymbols = s(CCodebook::DeltaEnergy).GetCount();
    v.deltaMelCoefficients = s(CCodebook::DeltaMel).GetDimension();
    v.deltaMelSymbols = s(CCodebook::DeltaMel).GetCount();
    v.voicenessUsed = s(CCodebook::Voiceness).GetDimension();
    v.voicenessSymbols = s(CCodebook::Voiceness).GetCount();
    v.energyUsed = s(CCodebook::Energy).GetDimension();
    v.energySymbols = s(CCodebook::Energy).GetCount();
    return v;
}

std::vector<std::array<std::string, 3>> DictionaryUnitRows(const CPhoneticDictionary& dictionary)
{
    std::vector<std::array<std::string, 3>> rows;
    for (int u = 0; u < dictionary.GetUnitCount(); ++u) {
        const PhoneticUnit* unit = dictionary.GetUnit(u);
        std::array<std::string, 3> row;
        // A missing unit still gets a row, so that row number and unit index stay equal.
        row[0] = unit ? unit->GetName() : "";
        row[1] = std::to_string(unit ? unit->samples : 0);
        if (unit && unit->model)
            row[2] = std::to_string(unit->model->GetStateCount());
        rows.push_back(row);
    }
    return rows;
}

int HistogramPointCount(const CEnvelope& histogram)
{
    return histogram.GetCount();
}

void HistogramXRange(const CEnvelope& histogram, const HistogramView& view, double* from, double* to)
{
    const int count = HistogramPointCount(histogram);
    *from = 0.0;
    *to = count + 1.0;
    if (view.mode == 1) {
        // Only the first value of a codeword serves as its x position. Without an energy stream
        // both ends are 0.
        const double* first = view.energy ? view.energy->GetCodeword(0) : nullptr;
        const double* last = view.energy ? view.energy->GetCodeword(view.energy->GetCount() - 1) : nullptr;
        *from = first ? first[0] : 0.0;
        *to = last ? last[0] : 0.0;
    }
}

std::vector<std::array<int, 2>> HistogramCurve(const CEnvelope& histogram, const HistogramView& view, int width,
                                               int height)
{
    std::vector<std::array<int, 2>> points;
    const int count = HistogramPointCount(histogram);
    if (width <= 0 || height <= 0 || count <= 0)
        return points;
    float top = 0.0f;
    // An empty or all-zero histogram gets a top of 1, which keeps yRange from being 0 as a
    // divisor.
    if (histogram.GetMaximum(&top, nullptr, 0.0, count, nullptr) != 0 || !(top > 0.0f))
        top = 1.0f;
    double x0 = 0.0, x1 = 0.0;
    HistogramXRange(histogram, view, &x0, &x1);
    const double xRange = x1 - x0;
    // With 99 points the range is 100; at zoom 2 and width 200 a pixel covers 0.25. An offset of
    // 0.5 starts at 50, as offsets are fractions of the full range.
    const double perPixel = xRange / view.xZoom / width;
    const double start = x0 + xRange * view.xOffset;
    // The visible y range from 0 to the maximum, scaled by the zoom and shifted by the offset.
    const double yRange = top / view.yZoom;
    const double yStart = top * view.yOffset;
    // Pixel rows grow downwards: with height 101, top 10 and no zoom or offset, 10 lands on row 0
    // and 0 on row 100. Values outside the visible range are not clipped.
    const auto yPixel = [&](double y) {
        return static_cast<int>(std::lround(height - 1 - (y - yStart) / yRange * (height - 1)));
    };
    if (view.mode == 1) {
        // The loop reads one codeword per point, and equal first and last codewords would make
        // perPixel a zero divisor.
        if (!view.energy || view.energy->GetCount() < count || !(perPixel != 0.0))
            return points;
        for (int s = 0; s < count; ++s) {
            const double* word = view.energy->GetCodeword(s);
            const int x = static_cast<int>(std::lround((word[0] - start) / perPixel));
            points.push_back({x, yPixel(histogram.GetValueAt(s))});
        }
        return points;
    }
    for (int t = 0; t < width; ++t)
        points.push_back({t, yPixel(histogram.GetValue(t * perPixel + start))});
    return points;
}

std::vector<int> UnmappedUnits(const std::vector<int>& map)
{
    std::vector<int> units;
    for (size_t u = 0; u < map.size(); ++u)
        if (map[u] == -1)
            units.push_back(static_cast<int>(u));
    return units;
}

bool TranslateUnits(std::vector<int>* map, const std::vector<int>& oldUnits, int newUnit)
{
    // A negative new unit is refused, since writing -1 would mark the old units as unmapped again.
    if (!map || oldUnits.empty() || newUnit < 0)
        return false;
    // Indices outside the map are skipped, so true does not promise that an entry changed.
    for (int u : oldUnits)
        if (u >= 0 && u < static_cast<int>(map->size()))
            (*map)[static_cast<size_t>(u)] = newUnit;
    return true;
}

std::string SelectionText(const CPhoneticDictionary& dictionary, const std::vector<int>& units)
{
    std::string text;
    // Units without a name are left out; a std::string must not be built from a null pointer.
    for (int u : units)
        if (const char* name = dictionary.GetUnitName(u))
            text += std::string(name) + " ";
    return text;
}
