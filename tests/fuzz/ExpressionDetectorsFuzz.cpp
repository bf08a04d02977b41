// The expression detectors on damaged input: an SMS file (its first track the take) and a karaoke
// user score (version 2.0), in one input as a 4-byte little-endian length of the SMS bytes, those
// bytes and the score's text. Every detector runs, the five scorers on each region and the
// transcription of the first phrase.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "karaoke/ExpressionDetector.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size < 4)
        return 0;
    const std::size_t smsSize = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::size_t>(data[3]) << 24;
    if (smsSize > size - 4)
        return 0;
    CSmsFile file;
    if (file.Load(fuzzsupport::InputFile(data + 4, smsSize, ".sms").c_str(), 0, nullptr) != 0)
        return 0;
    const CSmsTrack* track = file.GetGenericCount() > 0 ? file.GetTrack(0, 0) : nullptr;
    static const CExpressionModel model;
    CExpressionScore user;
    const std::string text(reinterpret_cast<const char*>(data) + 4 + smsSize, size - 4 - smsSize);
    if (user.ParseUserScoreV2(text, "fuzz.seg", &model) != 0 || user.GetNoteCount() > 64)
        return 0;
    CExpressionScore reference;
    user.ExtractRange(&reference, false, 0, user.GetNoteCount() - 1);

    CExpressionHeuristics::RegionTracks tracks;
    for (auto& t : tracks)
        t = std::make_unique<CExpressionRegionTrack>();
    CExpressionHeuristics heuristics(&tracks);
    heuristics.DetectAll(track, &reference, &user);

    const CSmsRegion* region = track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
    const int frames = region ? region->GetFrameCount() : 0;
    const double T = track ? track->GetFramePeriod() : 0.0;
    CExpressionDetector detector;
    for (int n = 0; n < user.GetNoteCount() && T > 0.0; ++n)
        for (int r = 0; r < user.Note(n).regionCount; ++r) {
            const CExpressionRegion& x = *user.Note(n).Region(r);
            const double a = x.begin / T, b = x.end / T;
            if (!(a > -1e6 && a < 1e6 && b > -1e6 && b < 1e6))
                continue;
            const int first = static_cast<int>(a), last = static_cast<int>(b);
            float p = 0.0f;
            int label = 0;
            detector.ScoreAttack(&model, track, &user, n, first, last, &p, &label);
            detector.ScoreSustain(&model, track, &user, n, first, last, &p, &label);
            detector.ScoreVibrato(&model, track, &user, n, first, last, &p, &label);
            detector.ScoreRelease(&model, track, &user, n, first, last, &p, &label);
            detector.ScoreTransition(&model, track, &user, n, first, last, &p, &label);
        }
    // The first phrase: the notes up to the first long silence (at most four), on a short take.
    if (frames <= 100) {
        int end = 0;
        while (end + 1 < user.GetNoteCount() && end < 3 && !user.Note(end + 1).IsLongSilence())
            ++end;
        CExpressionScore phrase, result;
        user.ExtractRange(&phrase, false, 0, end);
        detector.Transcribe(&model, track, &phrase, &result, nullptr);
    }
    return 0;
}
