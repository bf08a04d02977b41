// Training of an expression model from labelled recordings: for every region type, trained label
// and feature space a Gaussian mixture clustered from one feature row per labelled region, then
// for every vector a table of how often the regions fall nearest to each joint choice of Gaussians.
// Runs in the calling thread under the progress dialogs.
#pragma once

#include <cstdio>
#include <functional>

class CExpressionModel;
class CExpressionScore;
class CExpressionScoreList;
class CFeatureSpace;
class CSmsFile;
class CSmsTrack;

class CExpressionTrainer {
public:
    // Generic g of the file is recording g, entry g of the list its user score.
    CExpressionTrainer(CSmsFile* file, CExpressionScoreList* scores, CExpressionModel* model)
        : file_(file), scores_(scores), model_(model)
    {
    }
    // The mixture log may be null; the probability log gets one "%s\t%s\t%.12g" line per row.
    int Train(std::FILE* mixtureLog, std::FILE* probabilityLog);

    // Every region of the type with that label over the training set, in score and note order:
    // its recording's track, its score, the note index and the frames round(begin / T) ..
    // round(end / T) (the last clamped to the track). Returns the count.
    using RegionVisitor = std::function<void(const CSmsTrack&, const CExpressionScore&, int note, int first, int last)>;
    static int ForEachRegion(const CSmsFile* file, const CExpressionScoreList* scores, int type, int label,
                             const RegionVisitor& visit);
    // The feature row of a region in a space (dimension values): each feature's values at the
    // running position; with noteFeaturesOnce the note-level features give one value each (the
    // rest of the row stays 0).
    static void FeatureRow(const CExpressionModel& model, const CFeatureSpace& space, const CSmsTrack& track,
                           const CExpressionScore& score, int note, int first, int last, bool noteFeaturesOnce,
                           double* row);
    // The labels trained of a type of n labels: 1 .. n - 1, or label 0 alone when n <= 1.
    static int FirstTrainedLabel(int labelCount) { return labelCount > 1 ? 1 : 0; }

private:
    CSmsFile* file_;
    CExpressionScoreList* scores_;
    CExpressionModel* model_;
};
