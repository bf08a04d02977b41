// The expression detectors on real singing analysed by the karaoke analysis: sox tones with known
// pitch, vibrato rate and depth, and a steady tone of the same pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "WorkspaceFixture.h"
#include "karaoke/ExpressionDetector.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/ScoreMatcher.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/KaraokeTake.h"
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
    int checked = 0;      // frames whose vibrato fit was checked against numpy
    // Depth and rate of Praat's pitch with a sine fitted, over the middle.
    double peerDepth = 0.0, peerRate = 0.0;
};

// The depth and rate the vibrato analysis gives at each frame, from its steps on the frames'
// DeltaPitchHz and pitch (-1 where it fits no model), in numpy: the window reaches 30 frames, or one
// period of a 4 Hz vibrato and a frame, either side; the depth is half the extent in cents of the
// pitch's swing, DeltaPitchHz's swing (the amplitude of the fit's sine fitted to it by least squares)
// divided by its gain sin(2 pi / P) + sin(4 pi / P) at the period P (frames) the fit finds there.
const char* const kVibratoDepthScript = R"(
import sys, math, numpy as np
v = sys.stdin.read().split()
n = int(v[0]); T = float(v[1])
y0 = np.array([float(x) for x in v[2:2 + n]]); hz = np.array([float(x) for x in v[2 + n:2 + 2 * n]])
period = 1 / (4.0 * T)
half = 30 if period < 29 else math.ceil(period) + 1
out = []
for i in range(n):
    lo = max(i - half, 0); hi = min(i + half, n - 2)
    y = {f: y0[f] for f in range(lo, hi + 1)}
    ys = [y[f] for f in range(lo + 12, hi - 11)]
    m, b = np.polyfit(np.arange(len(ys)), ys, 1) if len(ys) >= 2 else (0.0, 0.0)
    for k in range(hi - lo + 1):
        y[lo + k] -= 0.25 * (b + m * (k - 12))
    C = []
    for f in range(lo, hi):
        if y[f] * y[f + 1] < 0 or y[f] == 0:
            if C and f - C[-1] <= 2: C[-1] = f
            else: C.append(f)
    c = len(C)
    j = min(range(c), key=lambda t: (abs(i - C[t]), t)) if c else -1
    if not (c >= 4 and 1 <= j <= c - 2 and C[j] > 2 and C[j] < n - 2):
        out += [-1.0, -1.0]; continue
    if j == 1: p = 0
    elif j == c - 2: p = j - 2
    else: p = j - 2 if abs(C[j - 1] - i) < abs(C[j + 1] - i) else j - 1
    q = p + 3; L = C[p]; R = C[q]; N = R - L
    X = lambda k: C[k] + (0.0 if y[C[k] + 1] == y[C[k]] else -y[C[k]] / (y[C[k] + 1] - y[C[k]]))
    P1 = X(p + 2) - X(p); P2 = X(q) - X(q - 2)
    F = hz[L:R + 1].sum() / (N + 1)
    Z = C[j]; sigma = 1.0 if y[Z + 1] > 0 else -1.0
    phi = lambda f: 0.0 if y[f + 1] == y[f] else -y[f] / (y[f + 1] - y[f])
    g = lambda f: 0.5 * (f - L) / (i - L) if f < i else 0.5 * ((f - i) / (R - i) + 1)
    per = lambda f: P1 + (P2 - P1) * g(f)
    theta = -2 * math.pi * phi(Z) / per(Z)
    mean = lambda a, b: sum(y[f] for f in range(a, b)) / (b - a) if b > a else 0.0
    M1 = mean(C[p], C[p + 2]); M2 = mean(C[q - 2], C[q])
    along = power = 0.0
    for f in range(L, R + 1):
        u = sigma * math.sin(2 * math.pi * (f - Z) / per(f) + theta)
        along += (y[f] - M1 - (M2 - M1) * g(f)) * u; power += u * u
    P = (P1 + P2) / 2
    A = min(max(along / power, 0.0) / max(math.sin(2 * math.pi / P) + math.sin(4 * math.pi / P), 0.05)
            if power > 0 else 0.0, 0.5 * F)
    out += [600 * np.log2((F + A + 0.001) / (F - A + 0.001)), 1 / (T * P)]
print(' '.join(repr(float(x)) for x in out))
)";

struct KaraokeExpressionTest : WorkspaceFixture {
    Found Analyse(const ToneCase& c)
    {
        testsupport::TempDir dir;
        const std::string path = dir.file("tone.wav");
        EXPECT_TRUE(testsupport::MakeSungTone(path, c.hz, c.rate, c.cents, kSeconds));
        Found found;
        if (c.rate > 0.0) {
            const std::string peer =
                (testsupport::sourceDir() / "tests" / "peers" / "karaoke_vibrato_peer.py").string();
            const std::vector<double> fit =
                testsupport::runNumpy("import runpy, sys\nsys.argv = ['peer', '" + path + "', '" + dir.path().string() +
                                          "']\nrunpy.run_path('" + peer + "')\n",
                                      "0.4 1.5 " + std::to_string(c.rate) + "\n");
            EXPECT_EQ(fit.size(), 2u);
            if (fit.size() == 2) {
                found.peerDepth = fit[0];
                found.peerRate = fit[1];
            }
        }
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
        // The fit's depth and rate agree with the numpy version on the same frames.
        const int frames = region->GetFrameCount();
        std::ostringstream in;
        in.precision(9);
        in << frames << ' ' << T << '\n';
        for (int k = 0; k < frames; ++k)
            in << region->GetFrame(k)->GetExpressionBlocks()->values[1] << ' ';
        for (int k = 0; k < frames; ++k)
            in << region->GetFrame(k)->GetPitch() << ' ';
        const std::vector<double> theirs = testsupport::runNumpy(kVibratoDepthScript, in.str());
        EXPECT_EQ(theirs.size(), static_cast<std::size_t>(frames) * 2);
        for (int k = first; k <= last && theirs.size() == static_cast<std::size_t>(frames) * 2; ++k) {
            const auto& v = region->GetFrame(k)->GetExpressionBlocks()->values;
            const double depth = theirs[2 * static_cast<std::size_t>(k)],
                         rate = theirs[2 * static_cast<std::size_t>(k) + 1];
            if (depth < 0.0 || region->GetFrame(k)->GetPitchInCents() <= -FLT_MAX)
                continue;
            EXPECT_NEAR(v[static_cast<std::size_t>(FindFeatureIndex("VibratoDepth"))], depth,
                        1e-3 * std::max(1.0, depth))
                << k;
            EXPECT_NEAR(v[static_cast<std::size_t>(FindFeatureIndex("VibratoFreq"))], rate, 1e-3 * std::max(1.0, rate))
                << k;
            ++found.checked;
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
                    "VibratoProb %.3f ScoreVibrato %.3f ScoreSustain %.3f (%d frames checked)\n",
                    c.hz, c.rate, c.cents, found.rate, found.freq, found.depth, found.prob, found.vibrato,
                    found.sustain, found.checked);
        manager.CloseWorkspace(index);
        return found;
    }
};

TEST_F(KaraokeExpressionTest, VibratoRatesAndDepthsOfSungTonesAgainstTheTruth)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("praat");
    REQUIRE_PYTHON_MODULE("scipy");
    REQUIRE_NUMPY();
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
        // Every rate of the sung range is fitted; the depth and rate are those of the sung pitch as
        // Praat's pitch with a sine fitted finds them.
        EXPECT_GT(f.checked, 0) << c.hz << " " << c.rate;
        EXPECT_NEAR(f.freq, f.peerRate, 0.2) << c.hz << " " << c.rate;
        EXPECT_NEAR(f.depth, f.peerDepth, 0.1 * f.peerDepth) << c.hz << " " << c.rate;
        std::printf("  depth %.1f cents and rate %.2f Hz found; Praat and a sine: %.1f cents, %.2f Hz\n", f.depth,
                    f.freq, f.peerDepth, f.peerRate);
        // The frame block's vibrato values come from the karaoke analysis' vibrato fit: recorded.
        const std::string name = std::to_string(static_cast<int>(c.hz)) + "Hz_" + std::to_string(c.rate) + "_" +
                                 std::to_string(static_cast<int>(c.cents));
        RecordProperty("rate135_" + name, std::to_string(f.rate));
        RecordProperty("VibratoFreq_" + name, std::to_string(f.freq));
        RecordProperty("VibratoDepth_" + name, std::to_string(f.depth));
        RecordProperty("VibratoProb_" + name, std::to_string(f.prob));
        RecordProperty("PraatDepth_" + name, std::to_string(f.peerDepth));
    }
}

TEST_F(KaraokeExpressionTest, ASteadyToneIsNoVibrato)
{
    REQUIRE_PEER("sox");
    REQUIRE_NUMPY();
    for (double hz : {220.0, 330.0}) {
        const Found f = Analyse({hz, 0.0, 0.0});
        EXPECT_GT(f.sustain, f.vibrato) << hz;
        RecordProperty("VibratoProb_steady_" + std::to_string(static_cast<int>(hz)), std::to_string(f.prob));
    }
}

// The rests and notes of a phrase as a score (rests "Silence"), notes at pitch hz[i] ending `fade`
// seconds before their sound does.
CExpressionScore PhraseScore(const std::vector<testsupport::PhraseNote>& notes, const std::vector<double>& hz,
                             double fade)
{
    CExpressionScore score;
    double t = 0.0;
    for (std::size_t i = 0; i < notes.size(); ++i)
        for (int rest = 1; rest >= 0; --rest) {
            CExpressionNote note;
            note.begin = t;
            note.duration = rest ? notes[i].rest + (i > 0 ? fade : 0.0) : notes[i].duration - fade;
            note.type = rest ? "Silence" : "note";
            note.pitch = rest ? 0.0f : static_cast<float>(hz[i]);
            t += note.duration;
            score.notes.push_back(std::move(note));
        }
    CExpressionNote end;
    end.begin = t;
    end.duration = 0.25 + fade;
    end.type = "Silence";
    score.notes.push_back(std::move(end));
    return score;
}

// A phrase of espeak-ng vowels with a rest before each note: every attack of the transcription
// begins within 4 frames of the true onset.
TEST_F(KaraokeExpressionTest, TheAttacksOfASungVowelPhraseBeginAtTheTrueOnsets)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    testsupport::TempDir dir;
    const std::string path = dir.file("phrase.wav");
    const std::vector<testsupport::PhraseNote> notes = {{0.25, 0.45, 0.0}, {0.25, 0.45, 300.0}, {0.25, 0.45, -200.0}};
    ASSERT_TRUE(testsupport::MakeVowelPhrase(dir, path, notes));
    const int index = Create(kKaraokeWorkspace);
    CWorkspace& ws = *manager.GetWorkspace(index);
    CSound sound(path.c_str());
    ASSERT_EQ(sound.Open(1), 0);
    ASSERT_EQ(manager.AnalyzeKaraokeSound(&ws, &sound, &ws.KaraokeFiles[1]), kWorkspaceOk);
    const CSmsTrack* track = ws.KaraokeFiles[1]->GetTrack(0, 0);
    const double T = track->GetFramePeriod();
    // The vowels fade out over their last 30 ms: the notes end 40 ms before the sound.
    CExpressionScore score = PhraseScore(notes, {104.0, 124.0, 92.0}, 0.04);
    CExpressionScore result;
    CExpressionDetector detector;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* log = open_memstream(&text, &size);
    detector.Transcribe(ws.KaraokeModel.get(), track, &score, &result, log);
    std::fclose(log);
    const std::string lines(text, size);
    std::free(text);
    std::printf("%s\n", lines.c_str());
    std::vector<double> onsets;
    double t = 0.0;
    for (const auto& n : notes) {
        onsets.push_back(t + n.rest);
        t += n.rest + n.duration;
    }
    std::istringstream in(lines);
    std::string line;
    std::vector<double> errors;
    while (std::getline(in, line)) {
        double begin = 0.0, end = 0.0;
        char type[32] = {};
        if (std::sscanf(line.c_str(), "%lf\t%lf\t%31s", &begin, &end, type) == 3 && std::string(type) == "attack") {
            double best = 1e9;
            for (double onset : onsets)
                best = std::min(best, std::fabs(begin - onset) / T);
            errors.push_back(best);
        }
    }
    ASSERT_EQ(errors.size(), notes.size()) << lines;
    double sum = 0.0, worst = 0.0;
    for (double e : errors) {
        EXPECT_LE(e, 4.0 + 1e-6);
        sum += e;
        worst = std::max(worst, e);
    }
    std::printf("attack onset error: mean %.2f frames, worst %.2f frames\n", sum / errors.size(), worst);
    RecordProperty("attack_onset_mean_frames", std::to_string(sum / errors.size()));
    RecordProperty("attack_onset_worst_frames", std::to_string(worst));
    manager.CloseWorkspace(index);
}

// Score matching of a sung take against its reference, as sung and with onsets moved by up to
// +-0.3 s; the onset errors in frames go to the report. `hz` holds the sung pitches; with
// asSungWithin >= 0 every onset matched against the reference as sung lies within that many frames.
void MatchSungTake(CWorkspaceManager& manager, int index, const std::string& path,
                   const std::vector<testsupport::PhraseNote>& notes, const std::vector<double>& hz,
                   const std::string& take, int asSungWithin)
{
    CWorkspace& ws = *manager.GetWorkspace(index);
    CSound sound(path.c_str());
    ASSERT_EQ(sound.Open(1), 0);
    ASSERT_EQ(manager.AnalyzeKaraokeSound(&ws, &sound, &ws.KaraokeFiles[1]), kWorkspaceOk);
    const CSmsTrack* track = ws.KaraokeFiles[1]->GetTrack(0, 0);
    const double T = track->GetFramePeriod();
    const CSmsRegion* region = track->GetRegion(0);
    const int F = region->GetFrameCount();
    std::vector<testsupport::TakeNote> truth;
    std::vector<int> heard; // the first frame at or after each onset that the analysis gives a pitch
    double t = 0.0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        t += notes[i].rest;
        truth.push_back({static_cast<int>(t / T + 0.5), static_cast<int>((t + notes[i].duration) / T + 0.5) - 1,
                         static_cast<float>(1200.0 * std::log2(hz[i] / 440.0))});
        int k = truth.back().first;
        while (k < F && region->GetFrame(k)->GetPitchInCents() <= -FLT_MAX)
            ++k;
        heard.push_back(k);
        t += notes[i].duration;
    }
    const std::vector<double> moved = {0.3, -0.2, 0.1, -0.3, 0.25, -0.1, 0.2, -0.25};
    for (const std::vector<double>& offsets : {std::vector<double>{}, moved}) {
        const CExpressionScore reference = testsupport::MakeKaraokeReference(truth, F, T, offsets);
        CExpressionScore output;
        output.SetNoteCount(reference.GetNoteCount());
        reference.CopyNotesTo(output.notes.data(), false, -1, -1);
        CScoreMatcher matcher;
        ASSERT_EQ(matcher.Match(track, &reference, &output), 0);
        // The notes follow each other and cover the take.
        EXPECT_EQ(output.Note(0).begin, 0.0);
        for (int k = 0; k + 1 < output.GetNoteCount(); ++k)
            EXPECT_NEAR(output.Note(k).begin + output.Note(k).duration, output.Note(k + 1).begin, 1e-9);
        std::vector<int> errors, heardErrors;
        for (int k = 0; k < output.GetNoteCount(); ++k)
            if (!output.Note(k).IsSilence() && errors.size() < truth.size()) {
                const int begin = static_cast<int>(output.Note(k).begin / T + 0.5);
                heardErrors.push_back(begin - heard[errors.size()]);
                errors.push_back(begin - truth[errors.size()].first);
            }
        ASSERT_EQ(errors.size(), truth.size());
        auto summary = [](const std::vector<int>& e, double* mean, int* worst) {
            std::string list;
            double sum = 0.0;
            *worst = 0;
            for (int x : e) {
                list += " " + std::to_string(x);
                sum += std::abs(x);
                *worst = std::max(*worst, std::abs(x));
            }
            *mean = sum / static_cast<double>(e.size());
            return list;
        };
        double mean = 0.0, heardMean = 0.0;
        int worst = 0, heardWorst = 0;
        const std::string list = summary(errors, &mean, &worst);
        const std::string heardList = summary(heardErrors, &heardMean, &heardWorst);
        // The analysis finds the pitch of a note some 6 frames (35 ms) after its onset, and a sung
        // segment must begin on a pitched frame: the errors against that frame are given too.
        const std::string name = take + (offsets.empty() ? "_as_sung" : "_moved");
        std::printf("matching (%s): onset errors%s frames; mean %.2f, worst %d; against the first pitched "
                    "frame%s; mean %.2f, worst %d\n",
                    name.c_str(), list.c_str(), mean, worst, heardList.c_str(), heardMean, heardWorst);
        ::testing::Test::RecordProperty("match_onset_mean_frames_" + name, std::to_string(mean));
        ::testing::Test::RecordProperty("match_onset_worst_frames_" + name, worst);
        ::testing::Test::RecordProperty("match_pitched_onset_mean_frames_" + name, std::to_string(heardMean));
        if (offsets.empty() && asSungWithin >= 0)
            EXPECT_LE(worst, asSungWithin) << name;
    }
}

// A sung melody of sox tones with a 5.5 Hz vibrato and short breaths between phrases.
TEST_F(KaraokeExpressionTest, ScoreMatchingFindsTheSungOnsetsOfARealTake)
{
    REQUIRE_PEER("sox");
    testsupport::TempDir dir;
    const std::string path = dir.file("melody.wav");
    const std::vector<testsupport::PhraseNote> notes = {{0.3, 0.5, 220.0},  {0.0, 0.45, 246.94}, {0.0, 0.6, 277.18},
                                                        {0.2, 0.5, 329.63}, {0.0, 0.5, 293.66},  {0.0, 0.7, 246.94},
                                                        {0.25, 0.5, 220.0}, {0.0, 0.6, 196.0}};
    ASSERT_TRUE(testsupport::MakeTonePhrase(dir, path, notes, 30.0));
    std::vector<double> hz;
    for (const auto& n : notes)
        hz.push_back(n.pitch);
    const int index = Create(kKaraokeWorkspace);
    // Between legato notes the pitch places the boundary where the analysed pitch reaches the next
    // note, which it does up to 6 frames after the tones join.
    MatchSungTake(manager, index, path, notes, hz, "tones", 6);
    manager.CloseWorkspace(index);
}

// A melody of espeak-ng vowels pitched with sox, a rest before each note.
TEST_F(KaraokeExpressionTest, ScoreMatchingFindsTheOnsetsOfSungVowels)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    testsupport::TempDir dir;
    const std::string path = dir.file("vowels.wav");
    const std::vector<testsupport::PhraseNote> notes = {{0.25, 0.45, 0.0},   {0.2, 0.5, 300.0}, {0.15, 0.45, -200.0},
                                                        {0.25, 0.6, 500.0},  {0.2, 0.45, 0.0},  {0.15, 0.5, 200.0},
                                                        {0.2, 0.45, -300.0}, {0.25, 0.6, 0.0}};
    ASSERT_TRUE(testsupport::MakeVowelPhrase(dir, path, notes));
    // espeak-ng sings its vowel at about 104 Hz; the notes are shifted from there.
    std::vector<double> hz;
    for (const auto& n : notes)
        hz.push_back(104.0 * std::exp2(n.pitch / 1200.0));
    const int index = Create(kKaraokeWorkspace);
    MatchSungTake(manager, index, path, notes, hz, "vowels", 2);
    manager.CloseWorkspace(index);
}

} // namespace
