/*
 * Walks the labelled regions of scored recordings, turns frame ranges into feature rows and drives
 * the training of a model. ForEachRegion converts region times to the frame indexes that
 * FeatureRow takes. Train makes two passes over the types and their trained labels, first one
 * mixture per space, then one table per vector.
 */
#include "karaoke/ExpressionTrainer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScoreList.h"
#include "karaoke/KaraokeExpressionTrainingThread.h"
#include "karaoke/VectorTrainer.h"
#include "platform/ProgressSink.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// round(x) to the nearest integer, halves up, within the int range.
int RoundHalfUp(double x)
{
    // 2.5 gives 3 and -2.5 gives -2.
    const double r = std::floor(x + 0.5);
    // Written as a negation so that NaN lands here too. The limits keep the cast to int defined.
    if (!(r > -1e9))
        return -1000000000;
    return r < 1e9 ? static_cast<int>(r) : 1000000000;
}

} // namespace

// Returns the number of matching regions; with an empty visitor it only counts them.
int CExpressionTrainer::ForEachRegion(const CSmsFile* file, const CExpressionScoreList* scores, int type, int label,
                                      const RegionVisitor& visit)
{
    if (!file || !scores)
        return 0;
    int count = 0;
    // Generic g and score g belong to the same recording, so the shorter list sets the bound.
    const int recordings = std::min(file->GetGenericCount(), scores->GetCount());
    for (int g = 0; g < recordings; ++g) {
        const CSmsTrack* track = file->GetTrack(g, 0);
        const CExpressionScore* score = scores->GetAt(g);
        const CSmsRegion* region = track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
        const double T = track ? track->GetFramePeriod() : 0.0;
        // A usable period is needed for the divisions below; the negated test rejects NaN as well
        // as zero. Skipped recordings add nothing to the count.
        if (!score || !region || region->GetFrameCount() == 0 || !(T > 0.0))
            continue;
        const int F = region->GetFrameCount();
        for (int n = 0; n < score->GetNoteCount(); ++n) {
            const CExpressionNote& note = score->Note(n);
            for (int r = 0; r < note.regionCount; ++r) {
                const CExpressionRegion& x = *note.Region(r);
                if (x.typeIndex != type || x.labelIndex != label)
                    continue;
                // Both indexes are kept within 0 to F - 1. With T = 0.005 and F = 15, a begin of
                // 0.1 rounds to frame 20 and is clamped to 14. A region wholly past the track is
                // still counted and visited, with both indexes on the last frame.
                const int first = std::clamp(RoundHalfUp(x.begin / T), 0, F - 1);
                const int last = std::clamp(RoundHalfUp(x.end / T), 0, F - 1);
                ++count;
                if (visit)
                    visit(*track, *score, n, first, last);
            }
        }
    }
    return count;
}

// The caller provides room for space.dimension values. The row is zeroed first, so slots that no
// feature fills read as 0.
void CExpressionTrainer::FeatureRow(const CExpressionModel& model, const CFeatureSpace& space, const CSmsTrack& track,
                                    const CExpressionScore& score, int note, int first, int last, bool noteFeaturesOnce,
                                    double* row)
{
    std::fill(row, row + std::max(space.dimension, 0), 0.0);
    int position = 0;
    for (int f = 0; f < space.GetFeatureCount(); ++f) {
        const int feature = space.GetFeatureIndex(f);
        // With noteFeaturesOnce a note feature takes a single slot, whatever its value count in
        // the space.
        const int count = noteFeaturesOnce && IsNoteFeature(feature) ? 1 : space.GetValueCount(f);
        // A feature takes up at least one slot even when its count is below 1, though the model is
        // given the count itself.
        const int n = std::max(count, 1);
        // A feature that does not fit ends the row. With dimension 5 and two features of 3 values,
        // the second would need 6 slots, so slots 3 and 4 stay 0.
        if (position + n > space.dimension)
            break;
        model.GetRegionFeatureValues(feature, count, first, last, &track, &score, note, row + position);
        position += n;
    }
}

int CExpressionTrainer::Train(std::FILE* mixtureLog, std::FILE* probabilityLog)
{
    if (!model_)
        return 0;
    // Totals for the two progress bars, counted with the same label range as the loops below so
    // that the steps end exactly at the maximum. With labels 1 and 2 trained and 2 spaces, a type
    // adds 4 mixtures.
    int mixtures = 0, tables = 0;
    for (const CExpressionRegionType& type : model_->types) {
        const int trained = type.GetLabelCount() - FirstTrainedLabel(type.GetLabelCount());
        mixtures += trained * type.GetSpaceCount();
        tables += trained * type.GetVectorCount();
    }
    platform::ProgressSink& progress = platform::progress();
    progress.begin("Expressive training of spaces...", 0.0f, static_cast<float>(mixtures), 0.0f, "", 0);
    std::vector<std::unique_ptr<CKaraokeExpressionTrainingThread>> workers;
    int step = 0;
    for (int t = 0; t < static_cast<int>(model_->types.size()); ++t) {
        const CExpressionRegionType& type = model_->types[static_cast<std::size_t>(t)];
        if (mixtureLog)
            std::fprintf(mixtureLog, "#%s\n", type.name.c_str());
        for (int l = FirstTrainedLabel(type.GetLabelCount()); l < type.GetLabelCount(); ++l) {
            if (mixtureLog)
                std::fprintf(mixtureLog, "\t#%s\n", type.LabelName(l).c_str());
            for (int s = 0; s < type.GetSpaceCount(); ++s) {
                if (mixtureLog)
                    std::fprintf(mixtureLog, "\t\t#space\n");
                // The trainer is kept in workers until the whole first pass is over, not just for
                // its own step.
                workers.push_back(std::make_unique<CKaraokeExpressionTrainingThread>(file_, scores_, model_, t, l, s));
                workers.back()->TrainMixture(mixtureLog, probabilityLog);
                progress.step(static_cast<float>(++step), "", 0.0f);
            }
        }
    }
    progress.end();
    // The workers' threads would end at once: they go with their trainers.
    workers.clear();
    progress.begin("Expressive training of vectors...", 0.0f, static_cast<float>(tables), 0.0f, "", 0);
    // The second bar has its own total, so the step count starts again.
    step = 0;
    for (int t = 0; t < static_cast<int>(model_->types.size()); ++t) {
        const CExpressionRegionType& type = model_->types[static_cast<std::size_t>(t)];
        for (int l = FirstTrainedLabel(type.GetLabelCount()); l < type.GetLabelCount(); ++l)
            for (int v = 0; v < type.GetVectorCount(); ++v) {
                // A temporary: each vector trainer is gone before the progress step is reported.
                CVectorTrainer(file_, scores_, model_, t, l, v).Train();
                progress.step(static_cast<float>(++step), "", 0.0f);
            }
    }
    progress.end();
    return 0;
}
