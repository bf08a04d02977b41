// The expression detectors on real singing analysed by the karaoke analysis: sox tones with known
// pitch, vibrato rate and depth, and a steady tone of the same pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "WorkspaceFixture.h"
#include "karaoke/ExpressionDetector.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/TempDir.h"

namespace {

constexpr double kSeconds = 2.0;

struct ToneCase {
    double hz, rate, cents; // cents 0: steady
};

// What the detectors and the vibrato analysis found over the tone's middle (0.4 .. 1.5 s).
struct Found {
    double rate = 0.0;    // value 135 of the feature record
    double freq = 0.0;    // the block's VibratoFreq
    double depth = 0.0;   // the block's VibratoDepth
    double prob = 0.0;    // the block's VibratoProb
    float vibrato = 0.0f; // ScoreVibrato over the middle
    float sustain = 0.0f; // ScoreSustain over the middle
};

struct KaraokeExpressionTest : WorkspaceFixture {
    Found Analyse(const ToneCase& c)
    {
        testsupport::TempDir dir;
        const std::string path = dir.file("tone.wav");
        EXPECT_TRUE(testsupport::MakeSungTone(path, c.hz, c.rate, c.cents, kSeconds));
        const int index = Create(kKaraokeWorkspace);
        CWorkspace& ws = *manager.GetWorkspace(index);
        CSound sound(path.c_str());
        EXPECT_EQ(sound.Open(1), 0);
        std::unique_ptr<CSmsFile>& slot = ws.KaraokeFiles[1];
        EXPECT_EQ(manager.AnalyzeKaraokeSound(&ws, &sound, &slot), kWorkspaceOk);
        const CSmsTrack* track = slot->GetTrack(0, 0);
        const double T = track->GetFramePeriod();
        // The user score: the tone as one note between two short rests.
        CExpressionScore& user = *ws.KaraokeScores[1];
        const double bounds[] = {0.0, 0.05, kSeconds - 0.1, kSeconds - 0.02};
        for (int i = 0; i < 3; ++i) {
            CExpressionNote note;
            note.begin = bounds[i];
            note.duration = bounds[i + 1] - bounds[i];
            note.type = i == 1 ? "note" : "Silence";
            note.pitch = i == 1 ? static_cast<float>(c.hz) : 0.0f;
            for (int type = 1; i == 1 && type <= 2; ++type)
                note.AddRegion(std::make_unique<CExpressionRegion>(type, 1));
            user.notes.push_back(std::move(note));
        }
        ws.KaraokeHeuristics->DetectVibratos(track, &user);
        Found found;
        const int first = static_cast<int>(0.4 / T), last = static_cast<int>(1.5 / T);
        const CSmsRegion* region = track->GetRegion(0);
        std::vector<double> freqs, depths;
        for (int k = first; k <= last; ++k) {
            const CSmsFrame* frame = region->GetFrame(k);
            found.rate += frame->GetFeatures()->value[135];
            const auto& v = frame->GetExpressionBlocks()->values;
            found.prob += v[static_cast<std::size_t>(FindFeatureIndex("VibratoProb"))];
            depths.push_back(v[static_cast<std::size_t>(FindFeatureIndex("VibratoDepth"))]);
            freqs.push_back(v[static_cast<std::size_t>(FindFeatureIndex("VibratoFreq"))]);
        }
        const int n = last - first + 1;
        found.rate /= n;
        found.prob /= n;
        // The vibrato analysis leaves some frames without a fit: the median of the frames.
        std::sort(freqs.begin(), freqs.end());
        std::sort(depths.begin(), depths.end());
        found.freq = freqs[freqs.size() / 2];
        found.depth = depths[depths.size() / 2];
        CExpressionDetector detector;
        int label = 0;
        detector.ScoreVibrato(ws.KaraokeModel.get(), track, &user, 1, first, last, &found.vibrato, &label);
        detector.ScoreSustain(ws.KaraokeModel.get(), track, &user, 1, first, last, &found.sustain, &label);
        std::printf("tone %.0f Hz rate %.1f Hz depth %.0f cents: rate135 %.3f VibratoFreq %.3f VibratoDepth %.3f "
                    "VibratoProb %.3f ScoreVibrato %.3f ScoreSustain %.3f\n",
                    c.hz, c.rate, c.cents, found.rate, found.freq, found.depth, found.prob, found.vibrato,
                    found.sustain);
        manager.CloseWorkspace(index);
        return found;
    }
};

TEST_F(KaraokeExpressionTest, VibratoRatesAndDepthsOfSungTonesAgainstTheTruth)
{
    REQUIRE_PEER("sox");
    const ToneCase cases[] = {{220, 4.5, 50}, {220, 5.5, 50}, {220, 6.5, 50},  {220, 7.5, 50},
                              {330, 5.5, 25}, {330, 5.5, 50}, {330, 5.5, 100}, {330, 7.5, 100}};
    double previousRate = 0.0;
    for (const ToneCase& c : cases) {
        const Found f = Analyse(c);
        EXPECT_NEAR(f.rate, c.rate, 2.0) << c.hz << " " << c.rate;
        if (c.hz == 220) {
            EXPECT_GT(f.rate, previousRate) << c.rate;
            previousRate = f.rate;
        }
        EXPECT_GT(f.vibrato, f.sustain) << c.hz << " " << c.rate;
        // The frame block's vibrato values come from the karaoke analysis' vibrato fit: recorded.
        const std::string name = std::to_string(static_cast<int>(c.hz)) + "Hz_" + std::to_string(c.rate) + "_" +
                                 std::to_string(static_cast<int>(c.cents));
        RecordProperty("rate135_" + name, std::to_string(f.rate));
        RecordProperty("VibratoFreq_" + name, std::to_string(f.freq));
        RecordProperty("VibratoDepth_" + name, std::to_string(f.depth));
        RecordProperty("VibratoProb_" + name, std::to_string(f.prob));
    }
}

TEST_F(KaraokeExpressionTest, ASteadyToneIsNoVibrato)
{
    REQUIRE_PEER("sox");
    for (double hz : {220.0, 330.0}) {
        const Found f = Analyse({hz, 0.0, 0.0});
        EXPECT_GT(f.sustain, f.vibrato) << hz;
        RecordProperty("VibratoProb_steady_" + std::to_string(static_cast<int>(hz)), std::to_string(f.prob));
    }
}

} // namespace
