// What the dictionary view and dictionary changes dialogs show, without a window: the unit rows, the
// codebook's stream shape, the histogram curve in pane pixels, and the old-to-new unit map with its
// translation of a selection.
#pragma once

#include <array>
#include <string>
#include <vector>

class CEnvelope;
class CodebookStream;
class CPhoneticDictionary;

// The stream values of the dialog: 0 without a codebook; "Used" holds the stream's dimension.
struct DictionaryStreamValues {
    int melSymbols = 0, melCoefficients = 0;
    int deltaEnergyUsed = 0, deltaEnergySymbols = 0;
    int deltaMelSymbols = 0, deltaMelCoefficients = 0;
    int voicenessUsed = 0, voicenessSymbols = 0;
    int energyUsed = 0, energySymbols = 0;
};
DictionaryStreamValues ReadDictionaryStreamValues(const CPhoneticDictionary& dictionary);

// Per unit in index order: its name, "%d" samples, "%d" model states (empty without a model).
std::vector<std::array<std::string, 3>> DictionaryUnitRows(const CPhoneticDictionary& dictionary);

// The histogram's point count (points or samples).
int HistogramPointCount(const CEnvelope& histogram);

// The histogram curve of a pane of width x height pixels (y down from the bottom), through the zoom
// and offsets: mode 0 one point per pixel column over x from 0 to the point count + 1; mode 1 one point
// per histogram point at its energy codeword's value, over the first to the last codeword. Empty when
// there is nothing to draw (mode 1 needs codewords for the points).
struct HistogramView {
    int mode = 0;
    const CodebookStream* energy = nullptr;
    double xZoom = 1.0, yZoom = 1.0, xOffset = 0.0, yOffset = 0.0;
};
std::vector<std::array<int, 2>> HistogramCurve(const CEnvelope& histogram, const HistogramView& view, int width,
                                               int height);
// The x range the curve spans: mode 1 the first to the last energy codeword, otherwise 0 to count + 1.
void HistogramXRange(const CEnvelope& histogram, const HistogramView& view, double* from, double* to);

// The dictionary changes: the old units whose map entry is -1, in index order.
std::vector<int> UnmappedUnits(const std::vector<int>& map);
// Maps every selected old unit to the new unit; nothing when either selection is empty.
bool TranslateUnits(std::vector<int>* map, const std::vector<int>& oldUnits, int newUnit);
// The names of the selected units, each followed by one blank.
std::string SelectionText(const CPhoneticDictionary& dictionary, const std::vector<int>& units);
