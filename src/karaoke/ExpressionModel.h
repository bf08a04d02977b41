// The expression model: the taxonomy of expression regions (six types, each with its labels), the
// table of the 99 expression-feature names, the train/test configuration (".ttcfg": folders,
// feature spaces and vectors per type) and the trained mixtures and vector tables (the model text
// file), and the values of one feature over the frames a region covers. The karaoke workspace owns
// one; the supervision dialog one per configuration.
#pragma once

#include <string>
#include <vector>

#include "karaoke/ExpressionRegionType.h"

class CEnvelope;
class CExpressionScore;
class CSmsTrack;

// The feature-name table: 0 .. 92 frame features (the frame's expression-feature block), 93 .. 98
// note-level features computed over a region.
constexpr int kExpressionFeatureCount = 99;
constexpr int kFrameFeatureCount = 93;
const char* GetFeatureName(int index);
// 0 .. 98, -1 when absent (exact, case-sensitive).
int FindFeatureIndex(const std::string& name);
inline bool IsNoteFeature(int index)
{
    return index > 92;
}
// A number of the model file: "1.#INF", "-1.#INF", "1.#IND" and "-1.#IND" give the lowest float,
// any other word its leading decimal value (0 when none).
double ParseModelNumber(const std::string& text);
// The envelope form of a feature curve (linear points over the full float range), emptied.
void ConfigureFeatureCurve(CEnvelope* out);

class CExpressionModel {
public:
    static constexpr int kTypeCount = 6;
    static constexpr std::size_t kMaxPath = 249;
    static constexpr std::size_t kMaxName = 251;
    // What a configuration may ask for; beyond these a file is refused.
    static constexpr int kMaxGaussians = 256;
    static constexpr int kMaxValueCount = 1000;
    static constexpr long long kMaxMixtureValues = 1LL << 24; // floats over all labels and spaces
    static constexpr long long kMaxTableValues = 1LL << 22;   // doubles over all vector tables

    // Empty paths, then the taxonomy.
    CExpressionModel();

    // The six types: attack, sustain, vibrato, release, transition, silence, with their labels;
    // no spaces, no vectors.
    void InitTaxonomy();
    // The type of that name, null when absent; its index 0 .. 5, -1 when absent (exact comparison).
    CExpressionRegionType* FindType(const std::string& name);
    int FindTypeIndex(const std::string& name) const;
    // The type of that index, null outside 0 .. 5.
    const CExpressionRegionType* GetType(int index) const;
    CExpressionRegionType* GetType(int index);

    // The ".ttcfg" configuration. Reading: 0, or 1 when the file cannot be opened or is refused
    // (a word or count that does not fit, an unknown feature name, a space index outside the type);
    // on 1 the model is unchanged. Writing: 0, or 1 when the file cannot be written.
    int ReadConfiguration(const std::string& path);
    int WriteConfiguration(const std::string& path) const;
    // The trained model text file ("%.12g"; non-finite numbers as "1.#INF"-style words). Reading
    // needs the configuration loaded first: counts that differ from it refuse the file (1, model
    // unchanged).
    int WriteTrainedModel(const std::string& path) const;
    int ReadTrainedModel(const std::string& path);
    // The texts of the two files and their readers over a text.
    std::string FormatConfiguration() const;
    int ParseConfiguration(const std::string& text);
    std::string FormatTrainedModel() const;
    int ParseTrainedModel(const std::string& text);

    // The frame feature over frames first .. last of the track's first region (clamped to it) as a
    // point curve over 0 .. 1 (absent values as the lowest float); a note-level feature leaves the
    // envelope as it is.
    void GetFeatureCurve(int feature, int first, int last, const CSmsTrack* track, const CExpressionScore* score,
                         int note, CEnvelope* out) const;
    // count values of the feature over frames first .. last (clamped): the mean for count <= 1, else
    // the curve resampled at count points centred on i / (count - 1); note-level features over the
    // region. Absent values are left out; with none present the outputs are 0.
    void GetRegionFeatureValues(int feature, int count, int first, int last, const CSmsTrack* track,
                                const CExpressionScore* score, int note, double* out) const;

    std::string TrainPath;
    std::string TestPath;
    int typeCount = 0;
    std::vector<CExpressionRegionType> types;
};
