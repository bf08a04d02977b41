// Karaoke user scores (".seg", first format): the file read into a score that holds a
// note, written and read back field by field, then the score used as the pitch window and the
// writers use it.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "UserScoreRoundTrip.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    static const CExpressionModel model;
    CExpressionScore score;
    score.SetNoteCount(1);
    if (score.ReadUserScore(fuzzsupport::InputFile(data, size, ".seg"), &model) != 0)
        return 0;
    fuzzsupport::CheckUserScoreRoundTrip(score, model, /*v2=*/false);
    int note = 0, type = 0, region = 0;
    double into = 0.0, left = 0.0;
    score.FindNoteAtTime(0.5, &note, &into, &left);
    if (note >= 0)
        score.FindNoteRegionAtTime(0.5, &note, &type, &region, &into, &left);
    score.FormatUserScore(&model);
    score.FormatUserScoreV2(&model);
    if (score.GetNoteCount() > 1 && score.GetNoteCount() < 64) {
        score.CloseGaps(0.01);
        score.SplitTransition(1, 0.01);
        score.DeleteNote(0, 0.01);
    }
    return 0;
}
