/*
 * Holds the fixed tables of feature names and region types, and builds an untrained model from
 * them. The constructor runs InitTaxonomy, which fills the types and their labels in table order;
 * the file readers later add spaces, vectors and trained values to these same types. Lookups by
 * name go through an index, and a failed lookup ends in -1 or null instead of an error.
 */
#include "karaoke/ExpressionModel.h"

#include <cfloat>

#include "core/NumberConversion.h"

namespace {

// The position is the feature index: "DeltaPitch" is 0, "VibratoFreq" 92 and "AvgPitch" 93. The
// configuration file stores the names, so a changed name makes older files fail to load, and a
// changed order makes the same name read another value of the frame's block.
const char* const kFeatureNames[kExpressionFeatureCount] = {
    "DeltaPitch", "DeltaPitchHz", "DeltaEnergy", "DeltaMel0", "DeltaMel1", "DeltaMel2", "DeltaMel3", "DeltaMel4",
    "DeltaMel5", "DeltaMel6", "DeltaMel7", "DeltaMel8", "DeltaMel9", "DeltaMel10", "DeltaMel11", "DeltaMel12",
    "DeltaMel13", "DeltaMel14", "DeltaMel15", "DeltaMel16", "DeltaMel17", "DeltaMel18", "DeltaMel19", "BandFilter0",
    "BandFilter1", "BandFilter2", "BandFilter3", "BandFilter4", "BandFilter5", "BandFilter6", "BandFilter7",
    "BandFilter8", "BandFilter9", "BandFilter10", "BandFilter11", "BandFilter12", "BandFilter13", "BandFilter14",
    "BandFilter15", "BandFilter16", "BandFilter17", "BandFilter18", "BandFilter19", "BandFilter20", "BandFilter21",
    "BandFilter22", "BandFilter23", "BandFilter24", "BandFilter25", "BandFilter26", "BandFilter27", "BandFilter28",
    "BandFilter29", "BandFilter30", "BandFilter31", "BandFilter32", "BandFilter33", "BandFilter34", "BandFilter35",
    "BandFilter36", "BandFilter37", "BandFilter38", "BandFilter39", "ZeroCrossing", "LFEnergy", "HFEnergy", "Pitch",
    "Energy", "Mel0", "Mel1", "Mel2", "Mel3", "Mel4", "Mel5", "Mel6", "Mel7", "Mel8", "Mel9", "Mel10", "Mel11",
    "Mel12", "Mel13", "Mel14", "Mel15", "Mel16", "Mel17", "Mel18", "Mel19", "DeltaTimbre", "PitchMFPhaseFlatness",
    "VibratoProb", "VibratoDepth", "VibratoFreq", "AvgPitch", "PitchInterval", "Duration", "NotePitchInterval",
    "PitchSlope", "EnergySlope"};

struct TypeRow {
    const char* name;
    std::vector<const char*> labels;
};

// The order matters twice. The file parsers assign sections to types by position, and label 0,
// "null" in each type, is left out of the trained-model file.
const TypeRow kTaxonomy[CExpressionModel::kTypeCount] = {
    {"attack", {"null", "normal", "glissando", "scoopfry", "scoopup", "up"}},
    {"sustain", {"null", "normal", "fall_down", "up", "vibrato"}},
    {"vibrato", {"null", "normal"}},
    {"release", {"null", "normal", "fall_down", "up"}},
    {"transition",
     {"null", "normal", "normal_up", "normal_down", "portamento_up", "portamento_down", "scoop_up", "scoop_down"}},
    {"silence", {"null", "normal", "aspiration"}},
};

} // namespace

const char* GetFeatureName(int index)
{
    return index >= 0 && index < kExpressionFeatureCount ? kFeatureNames[index] : "";
}

int FindFeatureIndex(const std::string& name)
{
    for (int i = 0; i < kExpressionFeatureCount; ++i)
        if (name == kFeatureNames[i])
            return i;
    return -1;
}

double ParseModelNumber(const std::string& text)
{
    // Both signs give the same value, which is also the marker for an absent frame feature.
    if (text == "1.#INF" || text == "-1.#INF" || text == "1.#IND" || text == "-1.#IND")
        return -FLT_MAX;
    return ParseNumber(text);
}

CExpressionModel::CExpressionModel()
{
    InitTaxonomy();
}

void CExpressionModel::InitTaxonomy()
{
    typeCount = kTypeCount;
    // Replacing the whole list also drops spaces, vectors and trained values; the two paths stay
    // as they are.
    types.assign(static_cast<std::size_t>(kTypeCount), CExpressionRegionType{});
    for (int t = 0; t < kTypeCount; ++t) {
        CExpressionRegionType& type = types[static_cast<std::size_t>(t)];
        type.name = kTaxonomy[t].name;
        type.AllocateLabels(static_cast<int>(kTaxonomy[t].labels.size()));
        for (std::size_t l = 0; l < kTaxonomy[t].labels.size(); ++l)
            type.SetLabel(static_cast<int>(l), kTaxonomy[t].labels[l]);
    }
}

CExpressionRegionType* CExpressionModel::FindType(const std::string& name)
{
    return GetType(FindTypeIndex(name));
}

int CExpressionModel::FindTypeIndex(const std::string& name) const
{
    // Compares with the current names, which ParseTrainedModel takes from its file.
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i].name == name)
            return static_cast<int>(i);
    return -1;
}

const CExpressionRegionType* CExpressionModel::GetType(int index) const
{
    // The pointer goes into the types list, so it must not be kept across InitTaxonomy or a
    // successful parse, which replace that list.
    return index >= 0 && index < static_cast<int>(types.size()) ? &types[static_cast<std::size_t>(index)] : nullptr;
}

CExpressionRegionType* CExpressionModel::GetType(int index)
{
    return index >= 0 && index < static_cast<int>(types.size()) ? &types[static_cast<std::size_t>(index)] : nullptr;
}
