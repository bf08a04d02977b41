/*
 * Fits one Gaussian mixture to labelled singing regions with a codebook trainer. TrainMixture
 * collects a feature row per region, seeds the trainer from the rows' mean and variance, then
 * repeats assign, update and split until it converges or is stopped. A last pass over the rows
 * gives the deviations and counts that become the label's mixture. The atomic flags are polled
 * between rows, so another thread may set them during the run.
 */
#include "karaoke/KaraokeExpressionTrainingThread.h"

#include "karaoke/ExpressionMixture.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionTrainer.h"
#include "recognition/CodebookTrainer.h"

CKaraokeExpressionTrainingThread::CKaraokeExpressionTrainingThread(const CSmsFile* file,
                                                                   const CExpressionScoreList* scores,
                                                                   CExpressionModel* model, int type, int label,
                                                                   int space)
    : file_(file), scores_(scores), model_(model), type_(type), label_(label), space_(space)
{
}

// Defined here because unique_ptr needs the complete CCodebookTrainer to delete it, and the header
// has a forward declaration.
CKaraokeExpressionTrainingThread::~CKaraokeExpressionTrainingThread() = default;

int CKaraokeExpressionTrainingThread::TrainMixture(std::FILE* mixtureLog, std::FILE* probabilityLog)
{
    CExpressionRegionType* type = model_ ? model_->GetType(type_) : nullptr;
    // These checks come before the indexing of spaces below; a null model ends here too, with
    // nothing changed.
    if (!type || label_ < 0 || label_ >= type->GetLabelCount() || space_ < 0 || space_ >= type->GetSpaceCount())
        return 0;
    const CFeatureSpace& space = type->spaces[static_cast<std::size_t>(space_)];
    const int dimension = space.dimension;
    if (dimension <= 0 || space.gaussianCount <= 0)
        return 0;
    std::vector<std::vector<double>> rows;
    CExpressionTrainer::ForEachRegion(
        file_, scores_, type_, label_,
        [&](const CSmsTrack& track, const CExpressionScore& score, int note, int first, int last) {
            rows.emplace_back(static_cast<std::size_t>(dimension));
            CExpressionTrainer::FeatureRow(*model_, space, track, score, note, first, last, false, rows.back().data());
        });
    if (rows.empty())
        return 0;

    trainer_ = std::make_unique<CCodebookTrainer>(dimension, space.gaussianCount, 0.01f, space.fullCovariance);
    CCodebookTrainer& trainer = *trainer_;
    for (const auto& row : rows)
        trainer.AddMeanSample(row.data());
    // The variance samples wait for a second pass, after the mean samples of all rows are in.
    for (const auto& row : rows)
        trainer.AddVarianceSample(row.data());
    trainer.InitFromMean();
    for (;;) {
        bool stopped = stop.load();
        if (!pause.load()) {
            for (const auto& row : rows) {
                if (pause.load() || stop.load())
                    break;
                trainer.AssignVector(row.data());
            }
        }
        // The stop flag is read again because it may have been set during the pass; a pass cut
        // short that way must not move the codewords.
        stopped = stopped || stop.load();
        if (pause.load()) {
            trainer.ResetAccumulators();
        } else if (!stopped) {
            trainer.UpdateCodewords();
            if (trainer.IsConverged())
                break;
        }
        // Stopping ends the clustering but not the method: the codewords reached so far are still
        // written to the label.
        if (stopped)
            break;
        trainer.SplitCodewords();
        trainer.ResetAccumulators();
    }
    // Sums left from the last clustering pass would otherwise mix into the deviations and counts
    // taken below.
    trainer.ResetAccumulators();

    for (const auto& row : rows) {
        if (mixtureLog) {
            std::fprintf(mixtureLog, "\t\t\t");
            for (double v : row)
                std::fprintf(mixtureLog, "%.12g   ", v);
            std::fprintf(mixtureLog, "\n");
        }
        trainer.AccumulateSquaredError(row.data());
    }
    trainer.ComputeDeviations();
    double total = 0.0;
    for (int k = 0; k < trainer.GetActiveCount(); ++k)
        total += trainer.GetCount(k);

    CExpressionLabel& label = type->GetLabel(label_);
    // The space count is compared first, so that the index by space_ is reached with a matching
    // outer size.
    if (label.mixtures.size() != type->spaces.size() ||
        label.mixtures[static_cast<std::size_t>(space_)].size() != static_cast<std::size_t>(space.gaussianCount))
        label.AllocateMixtures(*type);
    for (int k = 0; k < space.gaussianCount; ++k) {
        CExpressionLabel::Gaussian& g = label.GetGaussian(space_, k);
        g.mean.assign(static_cast<std::size_t>(dimension), 0.0f);
        g.deviation.assign(static_cast<std::size_t>(dimension), 0.0f);
        const double* mean = trainer.GetCodeword(k);
        const double* deviation = trainer.GetSquaredErrorSum(k);
        for (int d = 0; d < dimension; ++d) {
            g.mean[static_cast<std::size_t>(d)] = static_cast<float>(mean[d]);
            g.deviation[static_cast<std::size_t>(d)] = static_cast<float>(deviation[d]);
        }
        // The weight is the Gaussian's share of the counted rows: counts 30 and 10 give 0.75 and
        // 0.25. Gaussians past the active count get 0.
        g.weight =
            total >= 1.0 && k < trainer.GetActiveCount() ? static_cast<float>(trainer.GetCount(k) / total) : 0.0f;
    }
    // Runs after the mixture is stored, so the logged values come from the new Gaussians.
    if (probabilityLog)
        for (const auto& row : rows)
            std::fprintf(probabilityLog, "%s\t%s\t%.12g\n", type->name.c_str(), label.name.c_str(),
                         EvaluateMixture(label, space_, row.data()));
    return 0;
}
