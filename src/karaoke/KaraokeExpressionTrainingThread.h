// The worker that trains one Gaussian mixture (one label of one region type in one feature space)
// by clustering the feature rows of the labelled regions. It trains in the calling thread; its
// pause and stop flags let a controller suspend or end the clustering between rows.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

class CCodebookTrainer;
class CExpressionModel;
class CExpressionScoreList;
class CSmsFile;

class CKaraokeExpressionTrainingThread {
public:
    CKaraokeExpressionTrainingThread(const CSmsFile* file, const CExpressionScoreList* scores, CExpressionModel* model,
                                     int type, int label, int space);
    ~CKaraokeExpressionTrainingThread();

    // Clusters the rows into the space's Gaussians and stores means, deviations and weights in the
    // label's mixture; 0. Nothing changes without regions. Logs are written only when given.
    int TrainMixture(std::FILE* mixtureLog, std::FILE* probabilityLog);
    bool IsDone() const { return done_.load(); }

    std::atomic<bool> pause{false};
    std::atomic<bool> stop{false};

private:
    const CSmsFile* file_;
    const CExpressionScoreList* scores_;
    CExpressionModel* model_;
    int type_, label_, space_;
    std::unique_ptr<CCodebookTrainer> trainer_;
    std::atomic<bool> done_{false};
};
