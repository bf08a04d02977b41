// The heuristic detectors on crafted tracks: timing values by hand, the scoop-up and fall-down
// rules, the phonetic-dip and vibrato steps against numpy versions written from their rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>

#include "analysis/SpectralProcessor.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/TimingDetector.h"
#include "support/ExpressionTrack.h"
#include "support/Peers.h"

namespace {

using RT = CExpressionRegionTrack;

struct NoteSpec {
    double begin, duration;
    float hz;
    int source;
    bool rest;
};

NoteSpec MakeNote(double begin, double duration, float hz, int source = -1, bool rest = false)
{
    return {begin, duration, hz, source, rest};
}

CExpressionScore Score(const std::vector<NoteSpec>& specs)
{
    CExpressionScore score;
    for (const NoteSpec& spec : specs) {
        CExpressionNote note;
        note.begin = spec.begin;
        note.duration = spec.duration;
        note.pitch = spec.rest ? 0.0f : spec.hz;
        note.type = spec.rest ? "Silence" : "note";
        note.sourceIndex = spec.source;
        score.notes.push_back(std::move(note));
    }
    return score;
}

struct Heuristics {
    CExpressionHeuristics::RegionTracks tracks;
    CExpressionHeuristics detector{&tracks};
    Heuristics()
    {
        for (auto& t : tracks)
            t = std::make_unique<CExpressionRegionTrack>();
    }
    RT& User() { return *tracks[1]; }
};

float Record(const CSmsTrack& track, int frame, int m)
{
    return track.GetRegion(0)->GetFrame(frame)->GetFeatures()->value[static_cast<std::size_t>(m)];
}

} // namespace

TEST(TimingDetector, OffsetsDeviationsAndTheSmoothedCurveOfAFourNoteCase)
{
    const CExpressionScore model =
        Score({MakeNote(0.0, 1.0, 440), MakeNote(1.0, 2.0, 440), MakeNote(3.0, 0.5, 440),
               MakeNote(3.5, 0.5, 0, -1, true), MakeNote(4.0, 0.5, 440), MakeNote(5.0, 0.5, 440)});
    // The last model note has no user note: it is skipped. Boundaries lie between frames.
    CExpressionScore user =
        Score({MakeNote(0.105, 0.95, 440, 0), MakeNote(1.055, 2.0, 440, 1), MakeNote(3.105, 0.4, 440, 2),
               MakeNote(3.505, 0.5, 0, 3, true), MakeNote(4.025, 0.5, 440, 4)});
    Heuristics h;
    const double T = 0.01;
    const int F = 460;
    auto track = testsupport::MakeExpressionTrack(F, T, [](int, testsupport::ExpressionFrame*) {});
    h.detector.DetectTiming(track.get(), &model, &user);
    const double offset[] = {0.105, 0.055, 0.105, 0.005, 0.025};
    // Note 0 and the long silence get 0; note 2 follows a note longer than 1.5 s.
    const double deviation[] = {0.0, 0.16, 0.105, 0.0, 0.03};
    const double change[] = {0.0, 0.16, 0.105, 0.0, 0.03};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(user.Note(i).timingOffset, offset[i], 1e-12) << i;
        EXPECT_NEAR(user.Note(i).timingDeviation, deviation[i], 1e-12) << i;
        EXPECT_NEAR(user.Note(i).timingDeviationChange, change[i], 1e-12) << i;
    }
    // The curve: the deviation of the note at each frame, smoothed by 0.1.
    ASSERT_EQ(user.curveLength, F);
    double expected = 0.0;
    for (int i = 0; i < F; ++i) {
        const double raw = i <= 105 ? 0.0 : i <= 305 ? 0.16 : i <= 350 ? 0.105 : i <= 400 ? 0.0 : 0.03;
        expected = i == 0 ? raw : expected + 0.1 * (raw - expected);
        ASSERT_NEAR(user.curve[static_cast<std::size_t>(i)], expected, 1e-5) << i;
    }
}

TEST(ExpressionHeuristics, ScoopPositionIsNegativeAfterARestAndPositiveAfterANote)
{
    const CExpressionScore user = Score(
        {MakeNote(0.0, 0.5, 440), MakeNote(0.5, 0.3, 0, -1, true), MakeNote(0.8, 0.6, 440), MakeNote(1.4, 0.6, 440)});
    Heuristics h;
    auto track =
        testsupport::MakeExpressionTrack(200, 0.01, [](int, testsupport::ExpressionFrame* f) { f->cents = 0.0f; });
    h.detector.DetectScoopUps(track.get(), &user);
    const std::vector<float>& position = h.User().attackCurves[RT::ScoopPosition];
    ASSERT_EQ(position.size(), 200u);
    EXPECT_FLOAT_EQ(position[10], -1.0f); // note 0
    EXPECT_FLOAT_EQ(position[60], 0.0f);  // the rest
    EXPECT_FLOAT_EQ(position[85], -1.0f); // after the rest
    EXPECT_FLOAT_EQ(position[145], 1.0f); // after a note
    EXPECT_NEAR(position[190], std::sqrt(0.1 / 0.4), 1e-5);
}

TEST(ExpressionHeuristics, ARiseFromBelowGivesAScoopMeasureUntilThePitchPassesTheNote)
{
    // A note at 440 Hz from frame 100; the pitch rises from 100 cents below over 10 frames, then
    // lies 20 cents above.
    const CExpressionScore user =
        Score({MakeNote(0.0, 1.0, 0, -1, true), MakeNote(1.0, 1.0, 440), MakeNote(2.0, 0.5, 0, -1, true)});
    Heuristics h;
    const int F = 250;
    auto track = testsupport::MakeExpressionTrack(F, 0.01, [](int k, testsupport::ExpressionFrame* f) {
        f->energy = 0.01f;
        if (k >= 100 && k < 110)
            f->cents = -100.0f + 10.0f * (k - 100);
        else if (k >= 110 && k < 200)
            f->cents = 20.0f;
    });
    h.detector.DetectScoopUps(track.get(), &user);
    const auto curves = h.User().attackCurves;
    const std::vector<float>& measure = curves[RT::ScoopMeasure];
    // Frame 100 (t = 1.0) still belongs to the rest, whose pitch deviation is not below the note: it
    // keeps 0 and the walk goes on (k counts from the note's first frame).
    EXPECT_EQ(measure[100], 0.0f);
    double sum = 0.0;
    for (int j = 101; j < 110; ++j) {
        sum += 0.001 * (100 - 10 * (j - 100));
        EXPECT_NEAR(measure[static_cast<std::size_t>(j)], sum / (j - 99), 1e-6) << j;
    }
    for (int j = 110; j < F; ++j)
        EXPECT_EQ(measure[static_cast<std::size_t>(j)], 0.0f) << j;
    EXPECT_EQ(curves[RT::ScoopMeasureCopy], measure);
    EXPECT_NEAR(curves[RT::ScoopPitchDeviation][105], -0.05, 1e-6);
    EXPECT_NEAR(curves[RT::ScoopPitchSlope][105], 0.3, 1e-5);
    // A second run replaces the arrays with the same values.
    h.detector.DetectScoopUps(track.get(), &user);
    EXPECT_EQ(h.User().attackCurves, curves);
}

TEST(ExpressionHeuristics, ANoteEndingAtTheTracksEndWritesNothingPastTheLastFrame)
{
    const int F = 100;
    const double T = 0.01;
    // The last note ends exactly at F T, as score matching leaves it.
    const CExpressionScore user = Score({MakeNote(0.0, 0.5, 440), MakeNote(0.5, F * T - 0.5, 440)});
    Heuristics h;
    auto track = testsupport::MakeExpressionTrack(F, T, [](int k, testsupport::ExpressionFrame* f) {
        f->cents = -50.0f + k * 0.1f;
        f->energy = 0.01f * (F - k);
    });
    h.detector.DetectScoopUps(track.get(), &user);
    h.detector.DetectFallDowns(track.get(), &user);
    h.detector.DetectPitchChangesOnPhonetics(track.get(), &user);
    h.detector.DetectVibratos(track.get(), &user);
    for (const auto& curve : h.User().attackCurves)
        EXPECT_EQ(curve.size(), static_cast<std::size_t>(F));
    for (const auto& curve : h.User().sustainCurves)
        EXPECT_EQ(curve.size(), static_cast<std::size_t>(F));
    EXPECT_GT(h.User().attackCurves[RT::ScoopMeasure][F - 1], 0.0f);
}

TEST(ExpressionHeuristics, AFallBeforeARestGivesAFallMeasureWalkingBackFromTheNotesEnd)
{
    const CExpressionScore user =
        Score({MakeNote(0.0, 1.0, 0, -1, true), MakeNote(1.0, 1.0, 440), MakeNote(2.0, 0.5, 0, -1, true)});
    Heuristics h;
    auto track = testsupport::MakeExpressionTrack(250, 0.01, [](int k, testsupport::ExpressionFrame* f) {
        if (k >= 100 && k < 200) {
            f->cents = k < 190 ? 0.0f : -10.0f * (k - 190);
            // The level jumps at frame 150 (an onset), holds, and fades over the fall.
            f->energy = k < 150 ? 0.5f : k < 190 ? 1.9f : 1.9f - 0.1f * (k - 190);
        }
    });
    h.detector.DetectFallDowns(track.get(), &user);
    const auto& c = h.User().sustainCurves;
    const std::vector<float>& measure = c[RT::FallMeasure];
    // The walk starts at 197, the note's last frame with a pitch slope (the rest after 199 is
    // unpitched): the frames after it keep 0. Each step adds the fall 0.3 to P and the level drop
    // 20 * 0.3 = 6 to L, which counts only up to P; the mean is over 10 frames (0.1 s) at least.
    EXPECT_EQ(measure[198], 0.0f);
    EXPECT_EQ(measure[199], 0.0f);
    EXPECT_NEAR(measure[197], (0.3 + 0.3) * 0.5 / 10, 1e-5);
    EXPECT_NEAR(measure[196], (0.6 + 0.6) * 0.5 / 10, 1e-5);
    EXPECT_GT(measure[189], 0.0f);
    // The level rising by more than half of itself (the jump at 150) stops the walk.
    EXPECT_NE(measure[152], 0.0f);
    EXPECT_EQ(measure[149], 0.0f);
    EXPECT_EQ(measure[120], 0.0f);
    EXPECT_EQ(c[RT::FallMeasureCopy], measure);
    // The note before the rest: positive position, 1 after two thirds.
    EXPECT_FLOAT_EQ(c[RT::FallPosition][190], 1.0f);
    EXPECT_NEAR(c[RT::FallPosition][110], std::pow(0.1 / (2.0 / 3.0), 2), 1e-5);
}

// Note ends as a singer hears them, at the karaoke frame rate with a level that jitters by 0.02 from
// frame to frame and a pitch that wanders by 3 cents: falls of 200 cents or more over 0.1 s or more
// (fading as they fall, or at full level) reach a FallMeasure of 0.06, steady notes fading out over
// 10 to 300 ms stay below 0.03, and the walk back covers the whole of a long fall.
TEST(ExpressionHeuristics, FallsStandAboveFadeOutsAtTheEndOfANote)
{
    const double T = 256.0 / 44100.0;
    struct End {
        double cents, fall; // fall size and length (s)
        bool fading;        // the level falls to a quarter with the pitch
        double fade;        // a steady note's fade-out (s)
    };
    const End ends[] = {{200, 0.1, true, 0}, {200, 0.3, true, 0},  {1000, 0.3, true, 0}, {500, 0.1, false, 0},
                        {0, 0, false, 0.01}, {0, 0, false, 0.025}, {0, 0, false, 0.1},   {0, 0, false, 0.3}};
    for (const End& e : ends) {
        // A rest of 0.3 s, the note of 0.9 s at 440 Hz, a rest of 0.3 s.
        const int first = static_cast<int>(0.3 / T), last = static_cast<int>(1.2 / T), F = static_cast<int>(1.5 / T);
        const int fallStart = static_cast<int>((1.2 - e.fall) / T);
        auto track = testsupport::MakeExpressionTrack(F, T, [&](int k, testsupport::ExpressionFrame* f) {
            if (k < first || k >= last)
                return;
            const double t = (k - first) * T, left = (last - k) * T;
            f->cents = static_cast<float>(3.0 * std::sin(2.0 * M_PI * 1.3 * t));
            double level = e.fade > 0 && left < e.fade ? left / e.fade : 1.0;
            if (e.fall > 0 && k >= fallStart) {
                const double x = (k - fallStart) * T / e.fall;
                f->cents -= static_cast<float>(e.cents * std::pow(x, 1.5));
                level = e.fading ? 1.0 - 0.75 * x : 1.0;
            }
            f->energy = static_cast<float>((0.08 + ((k % 4) == 1 ? 0.02 : 0.0)) * level);
        });
        const CExpressionScore user =
            Score({MakeNote(0.0, 0.3, 0, -1, true), MakeNote(0.3, 0.9, 440), MakeNote(1.2, 0.3, 0, -1, true)});
        Heuristics h;
        h.detector.DetectFallDowns(track.get(), &user);
        const std::vector<float>& measure = h.User().sustainCurves[RT::FallMeasure];
        const float peak = *std::max_element(measure.begin(), measure.end());
        if (e.fall > 0) {
            EXPECT_GT(peak, 0.06f) << e.cents << " cents over " << e.fall << " s";
            EXPECT_GT(measure[static_cast<std::size_t>(fallStart + 3)], 0.0f) << e.cents << " cents over " << e.fall;
        } else {
            EXPECT_LT(peak, 0.03f) << "fade-out over " << e.fade << " s";
        }
    }
}

TEST(ExpressionHeuristics, APhraseOfFewerThan21FramesHasOnlyAPitchSlope)
{
    const CExpressionScore user = Score({MakeNote(0.0, 0.2, 440)});
    Heuristics h;
    auto track = testsupport::MakeExpressionTrack(20, 0.01, [](int k, testsupport::ExpressionFrame* f) {
        f->cents = 30.0f * std::sin(k * 0.9f);
        f->timbre = 100.0f * (k % 3);
    });
    h.detector.DetectPitchChangesOnPhonetics(track.get(), &user);
    const auto& c = h.User().trackCurves;
    bool slope = false;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(c[static_cast<std::size_t>(i)].size(), 20u);
        for (float v : c[static_cast<std::size_t>(i)])
            if (i == RT::PhoneticPitchSlope)
                slope = slope || v != 0.0f;
            else
                EXPECT_EQ(v, 0.0f) << i;
    }
    EXPECT_TRUE(slope);
}

TEST(ExpressionHeuristics, TheVibratoWindowIs57FramesAt172FramesPerSecond)
{
    EXPECT_EQ(CExpressionHeuristics::VibratoWindow(44100.0 / 256.0), 57);
    EXPECT_EQ(CExpressionHeuristics::VibratoWindow(100.0), 33);
}

// The phonetic-dip and vibrato steps written in numpy from their rules agree with the detectors on
// a phrase with pitch dips, timbre changes and a vibrato.
TEST(ExpressionHeuristicsPeers, PhoneticAndVibratoValuesAgreeWithNumpy)
{
    REQUIRE_NUMPY();
    const double T = 256.0 / 44100.0;
    const int F = 420;
    const auto cents = [&](int k) -> float {
        if (k < 15 || (k >= 200 && k < 215) || k >= 400)
            return -FLT_MAX;
        const double t = k * T;
        double c = (k < 200 ? 300.0 : 500.0) + 40.0 * std::sin(2.0 * M_PI * 5.8 * t);
        if (k >= 90 && k < 110)
            c -= 120.0 * std::sin(M_PI * (k - 90) / 20.0); // a dip
        return static_cast<float>(c);
    };
    const auto timbre = [](int k) {
        return static_cast<float>(20.0 + 25.0 * std::fabs(std::sin(k * 0.37)) + (k >= 95 && k < 105 ? 30.0 : 0.0));
    };
    auto track = testsupport::MakeExpressionTrack(F, T, [&](int k, testsupport::ExpressionFrame* f) {
        f->cents = cents(k);
        f->energy = f->cents > -FLT_MAX ? 0.02f : 0.0f;
        f->timbre = timbre(k);
    });
    const CExpressionScore user = Score({MakeNote(0.0, 15 * T, 0, -1, true), MakeNote(15 * T, 185 * T, 554.37f),
                                         MakeNote(200 * T, 15 * T, 0, -1, true), MakeNote(215 * T, 185 * T, 622.25f),
                                         MakeNote(400 * T, 20 * T, 0, -1, true)});
    Heuristics h;
    h.detector.DetectPitchChangesOnPhonetics(track.get(), &user);
    h.detector.DetectVibratos(track.get(), &user);

    // The window the spectrum uses.
    const int w = CExpressionHeuristics::VibratoWindow(1.0 / T);
    CSpectralProcessor processor(1, 10, static_cast<float>(w), 50, 0);
    std::vector<float> ones(static_cast<std::size_t>(w), 1.0f);
    float* power = nullptr;
    int K = 0;
    processor.ComputeSpectrum(ones.data(), w, 10, -200.0f, &power, nullptr, &K, 2, nullptr, 4.0f, 1, 0);
    delete[] power;
    int length = 0;
    const float* window = processor.GetSpectrumWindow(&length);
    ASSERT_EQ(length, w);

    std::ostringstream in;
    in.precision(17);
    in << F << ' ' << T << ' ' << w << '\n';
    for (int i = 0; i < w; ++i)
        in << window[i] << ' ';
    in << '\n';
    for (int k = 0; k < F; ++k)
        in << (cents(k) > -FLT_MAX ? cents(k) : -1e30f) << ' ' << timbre(k) << '\n';
    for (const CExpressionNote& note : user.notes)
        in << note.begin << ' ' << note.duration << '\n';

    const std::string script = R"(
import sys, numpy as np
tok = sys.stdin.read().split()
F = int(tok[0]); T = float(tok[1]); w = int(tok[2]); pos = 3
win = np.array(tok[pos:pos + w], dtype=np.float64); pos += w
q = np.zeros(F); timb = np.zeros(F)
for k in range(F):
    q[k] = float(tok[pos]); timb[k] = float(tok[pos + 1]); pos += 2
notes = []
while pos < len(tok):
    notes.append((float(tok[pos]), float(tok[pos + 1]))); pos += 2
R = 1.0 / T
voiced = q > -1e29
c = np.where(voiced, q, 0.0)
# phonetic steps
s = np.zeros(F)
for j in range(2, F - 2):
    if voiced[j + 2] and voiced[j + 1] and voiced[j - 1] and voiced[j - 2]:
        s[j] = (c[j + 2] + c[j + 1] - c[j - 1] - c[j - 2]) * 0.005
mag = 19 * np.abs(timb)
ramp = lambda x: 0.0 if x <= 300 else (1.0 if x >= 700 else (x - 300) / 400)
shape = np.zeros(F); change = np.zeros(F); score = np.zeros(F); onset = np.zeros(F)
for i in range(10, F - 10):
    m = min(0.0, np.cumsum(s[i - 10:i][::-1]).min())
    M = max(0.0, np.cumsum(s[i + 1:i + 11]).max())
    a = M - 0.5; b = m + 0.5
    if a != 0 and b != 0 and M > 0.5 and m < -0.5:
        shape[i] = np.sin(np.pi / 2 * min(abs(a), abs(b)) / max(abs(a), abs(b))) * (1 - np.exp(-(a * a + b * b / 2)))
    change[i] = ramp(max(mag[i + 2:i + 7])) * ramp(max(mag[i - 6:i - 1]))
    score[i] = change[i] * shape[i]
    onset[i] = score[i] if s[i - 1] < 0 and s[i] >= 0 else 0.0
# vibrato steps
N = 2
while N <= int((w - 1) * 4.0 - 1): N *= 2
K = N // 2; h = (w - 1) // 2
rec = np.zeros((F, 137))
rec[:, 112:131] = timb[:, None]
for (b0, d0) in notes:
    B = int(b0 * R); E = int(d0 * R) + B - 1
    if E >= F: break
    for P in range(B, E + 1):
        J = int(max(P - w / 2.0, 0)); L = min(int(min(F - 1, P + w / 2.0)), J + w - 1)
        x = q[J:L + 1].copy(); v = x > -1e29
        x = np.where(v, x - (x[v].mean() if v.any() else 0.0), 0.0)
        x = x - x.mean()
        y = np.zeros(w); y[:len(x)] = x
        y = (y.astype(np.float32) * win).astype(np.float64)
        buf = np.zeros(N); buf[:h] = y[h:2 * h]; buf[N - h:] = y[:h]
        X = np.fft.rfft(buf)
        f = np.arange(K + 1) * (R / 2) / K
        ph = np.arctan2(X.imag, X.real); ph[0] = np.arctan2(0.0, X[0].real); ph[K] = np.arctan2(0.0, X[K].real)
        st = np.diff(ph); st = np.where(st > np.pi, st - 2 * np.pi, np.where(st <= -np.pi, st + 2 * np.pi, st))
        sel = (f > 3) & (f < 13); am = np.abs(X)
        rate = (f[sel] * am[sel]).sum() / am[sel].sum() if am[sel].sum() > 0 else 0.0
        for band in range(8, 13):
            rec[P, 103 + band] = st[((f > band - 5) & (f < band))[:K]].sum()
        rec[P, 134] = 6 + st[sel[:K]].sum()
        rec[P, 135] = rate
    for P in range(B, E + 1):
        J = int(max(P - 0.4 * w, 0)); L = min(int(min(F - 1, P + 0.4 * w)), J + w - 1)
        best = 1e13
        for m in range(111, 116):
            d = sum(abs(rec[j - 2, m] + rec[j - 1, m] - rec[j + 1, m] - rec[j + 2, m]) for j in range(J, L + 1) if 1 < j < F - 2)
            best = min(best, d)
        rec[P, 136] = 0.1 * best
out = []
for k in range(F):
    out += [shape[k], change[k], score[k], onset[k]] + [rec[k, m] for m in (111, 112, 113, 114, 115, 134, 135, 136)]
print(' '.join(repr(float(v)) for v in out))
)";
    const std::vector<double> theirs = testsupport::runNumpy(script, in.str());
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(F) * 12);
    const auto& c = h.User().trackCurves;
    const int values[] = {111, 112, 113, 114, 115, 134, 135, 136};
    int dips = 0;
    for (int k = 0; k < F; ++k) {
        const double* row = &theirs[static_cast<std::size_t>(k) * 12];
        EXPECT_NEAR(c[RT::DipShape][k], row[0], 1e-5) << k;
        EXPECT_NEAR(c[RT::SpectralChange][k], row[1], 1e-5) << k;
        EXPECT_NEAR(c[RT::DipScore][k], row[2], 1e-5) << k;
        EXPECT_NEAR(c[RT::DipOnset][k], row[3], 1e-5) << k;
        dips += row[2] > 0.1;
        for (int v = 0; v < 8; ++v)
            EXPECT_NEAR(Record(*track, k, values[v]), row[4 + v], 1e-4 * std::max(1.0, std::fabs(row[4 + v])))
                << k << " value " << values[v];
    }
    EXPECT_GT(dips, 0);
    // The rate of the 5.8 Hz vibrato inside the notes.
    EXPECT_NEAR(Record(*track, 100, 135), 5.8, 2.0);
}
