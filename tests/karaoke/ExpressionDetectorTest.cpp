// The rule-based scorers on crafted regions (rule factors, labels, -INF cases and their texts) and
// the expressive transcription of a synthetic phrase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "karaoke/ExpressionDetector.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "support/ExpressionTrack.h"

namespace {

const double T = 256.0 / 44100.0;
enum { kEnergy = 67, kDeltaPitch = 0, kDeltaTimbre = 88, kFlatness = 89, kVibratoProb = 90, kVibratoFreq = 92 };

// One note of 440 Hz over the whole track with one region of each type (texts land there).
CExpressionScore OneNote(int frames, bool regions = true)
{
    CExpressionScore score;
    CExpressionNote note;
    note.begin = 0.0;
    note.duration = frames * T;
    note.pitch = 440.0f;
    note.type = "note";
    for (int type = 0; regions && type < 5; ++type)
        note.AddRegion(std::make_unique<CExpressionRegion>(type, 1));
    score.notes.push_back(std::move(note));
    return score;
}

// A sung frame: pitch c, energy 0.02, low timbre change, flat phase, no vibrato.
void Sung(testsupport::ExpressionFrame* f, float cents)
{
    f->cents = cents;
    f->block[kEnergy] = 0.02f;
    f->block[kDeltaTimbre] = 100.0f;
    f->block[kFlatness] = 2.0f;
    f->block[kVibratoProb] = 0.0f;
}

std::string Texts(const CExpressionScore& score, int type)
{
    std::string out;
    const CExpressionRegion* region = score.Note(0).FindRegionByType(type);
    for (const std::string& t : region->texts)
        out += t + "\n";
    return out;
}

std::string LabelName(const CExpressionModel& model, int type, int label)
{
    return model.GetType(type)->LabelName(label);
}

// A log written to memory.
struct MemoryLog {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    std::string Close()
    {
        std::fclose(file);
        std::string text(data, size);
        std::free(data);
        return text;
    }
};

} // namespace

TEST(ExpressionDetector, GaussianWeightIsOneAtTheTargetForAnyWidth)
{
    for (double w : {0.001, 1.0, 300.0})
        EXPECT_EQ(CExpressionDetector::GaussianWeight(7.5, 7.5, w), 1.0);
    EXPECT_DOUBLE_EQ(CExpressionDetector::GaussianWeight(400.0, 300.0, 100.0), std::exp(-0.5));
}

// ScoreVibrato's AvgDTimbre: 1 up to a mean of 300, then G(mean; 400, 100), about exp(-0.5).
TEST(ExpressionDetector, VibratoTimbreFactorStepsAsTheMeanPasses300)
{
    const CExpressionModel model;
    for (const auto& [timbre, factor] : {std::pair{299.0f, "1.00"}, std::pair{301.0f, "0.61"}}) {
        auto track = testsupport::MakeExpressionTrack(60, T, [&](int, testsupport::ExpressionFrame* f) {
            Sung(f, 0.0f);
            f->block[kDeltaTimbre] = timbre;
            f->block[kVibratoProb] = 0.9f;
            f->block[kDeltaPitch] = 0.0f;
        });
        CExpressionScore score = OneNote(60);
        CExpressionDetector detector;
        float p = 0.0f;
        int label = -1;
        detector.ScoreVibrato(&model, track.get(), &score, 0, 10, 50, &p, &label);
        EXPECT_NE(Texts(score, 2).find(std::string("*AvgDTimbre: ") + factor), std::string::npos) << Texts(score, 2);
        EXPECT_GT(p, -FLT_MAX);
        EXPECT_EQ(LabelName(model, 2, label), "normal");
    }
}

// The -INF cases: their texts, the lowest float, and the regions that touch an end of the track.
TEST(ExpressionDetector, AbsentPitchGivesTheLowestFloatWithItsText)
{
    const CExpressionModel model;
    auto track = testsupport::MakeExpressionTrack(
        60, T, [](int k, testsupport::ExpressionFrame* f) { Sung(f, k == 10 ? -FLT_MAX : 0.0f); });
    struct Case {
        const char* name;
        int type, first, last;
        const char* text; // null: no text for this -INF
    };
    const Case cases[] = {
        {"sustain begins unvoiced", 1, 10, 30, "*VoicedBegin: -INF"},
        {"vibrato begins unvoiced", 2, 10, 30, "*VoicedBegin: -INF"},
        {"sustain ends unvoiced", 1, 0, 10, "*VoicedEnd: -INF"},
        {"sustain at the track's end", 1, 30, 58, "*VoicedNextEnd: -INF"},
        {"release at the track's start", 3, 0, 8, "*VoicedBeginEnd: -INF"},
        {"transition at the track's start", 4, 0, 20, "*VoicedBegin: -INF"},
        {"transition at the track's end", 4, 40, 59, "*VoicedEnd: -INF"},
        {"attack at the track's end", 0, 40, 59, nullptr},
        {"transition of one frame", 4, 30, 30, nullptr},
    };
    for (const Case& c : cases) {
        CExpressionScore score = OneNote(60);
        CExpressionDetector detector;
        float p = 0.0f;
        int label = -1;
        switch (c.type) {
        case 0:
            detector.ScoreAttack(&model, track.get(), &score, 0, c.first, c.last, &p, &label);
            break;
        case 1:
            detector.ScoreSustain(&model, track.get(), &score, 0, c.first, c.last, &p, &label);
            break;
        case 2:
            detector.ScoreVibrato(&model, track.get(), &score, 0, c.first, c.last, &p, &label);
            break;
        case 3:
            detector.ScoreRelease(&model, track.get(), &score, 0, c.first, c.last, &p, &label);
            break;
        default:
            detector.ScoreTransition(&model, track.get(), &score, 0, c.first, c.last, &p, &label);
            break;
        }
        EXPECT_EQ(p, -FLT_MAX) << c.name;
        const auto& texts = score.Note(0).FindRegionByType(c.type)->texts;
        if (c.text) {
            ASSERT_FALSE(texts.empty()) << c.name;
            EXPECT_EQ(texts.back(), c.text) << c.name;
        } else {
            for (const std::string& t : texts)
                EXPECT_EQ(t.find("INF"), std::string::npos) << c.name;
        }
    }
}

TEST(ExpressionDetector, ARisingAttackIsAScoopUpAndAFallBeforeARestAFallDown)
{
    const CExpressionModel model;
    // Attack over frames 10 .. 79 (0.41 s): 100 cents below for 70 %, then rising to the note,
    // still moving at its end.
    auto attack = testsupport::MakeExpressionTrack(100, T, [](int k, testsupport::ExpressionFrame* f) {
        const int x = k - 10;
        Sung(f, x < 49 ? -100.0f : (x < 70 ? -100.0f + 100.0f * (x - 48) / 21.0f : 0.0f));
        f->block[kEnergy] = 0.001f + 0.0005f * std::min(k, 40);
    });
    CExpressionScore score = OneNote(100);
    CExpressionDetector detector;
    float p = 0.0f;
    int label = -1;
    detector.ScoreAttack(&model, attack.get(), &score, 0, 10, 79, &p, &label);
    EXPECT_EQ(LabelName(model, 0, label), "scoopup") << Texts(score, 0);
    EXPECT_GT(p, -FLT_MAX);
    // Release over frames 20 .. 79: falling by 600 cents.
    auto release = testsupport::MakeExpressionTrack(
        100, T, [](int k, testsupport::ExpressionFrame* f) { Sung(f, k < 20 ? 0.0f : -10.0f * (k - 20)); });
    detector.ScoreRelease(&model, release.get(), &score, 0, 20, 79, &p, &label);
    EXPECT_EQ(LabelName(model, 3, label), "fall_down") << Texts(score, 3);
    EXPECT_GT(p, -FLT_MAX);
    // A steady release stays normal.
    auto steady = testsupport::MakeExpressionTrack(100, T, [](int, testsupport::ExpressionFrame* f) { Sung(f, 0.0f); });
    detector.ScoreRelease(&model, steady.get(), &score, 0, 20, 79, &p, &label);
    EXPECT_EQ(LabelName(model, 3, label), "normal");
}

// A release that falls by 200 cents or more is a fall-down, however short (down to 0.1 s) or wide;
// a 100-cent droop and a steady end stay normal. The fall leaves the note slowly and falls faster.
TEST(ExpressionDetector, AReleaseFallingByAWholeToneOrMoreIsAFallDown)
{
    const CExpressionModel model;
    struct Case {
        double cents, seconds;
        const char* label;
    };
    for (const Case& c : {Case{200, 0.1, "fall_down"}, Case{300, 0.25, "fall_down"}, Case{1000, 0.1, "fall_down"},
                          Case{100, 0.2, "normal"}, Case{0, 0.2, "normal"}}) {
        const int first = 20, n = static_cast<int>(std::lround(c.seconds / T));
        auto track = testsupport::MakeExpressionTrack(first + n + 20, T, [&](int k, testsupport::ExpressionFrame* f) {
            const double x = std::clamp((k - first) / (n - 1.0), 0.0, 1.0);
            Sung(f, static_cast<float>(-c.cents * std::pow(x, 1.5)));
        });
        CExpressionScore score = OneNote(first + n + 20);
        CExpressionDetector detector;
        float p = 0.0f;
        int label = -1;
        detector.ScoreRelease(&model, track.get(), &score, 0, first, first + n - 1, &p, &label);
        EXPECT_EQ(LabelName(model, 3, label), c.label) << c.cents << " cents over " << c.seconds << " s\n"
                                                       << Texts(score, 3);
        EXPECT_GT(p, -FLT_MAX);
    }
}

// An attack that glides up to the note from 200 cents or more below, over 0.1 s or more from the
// onset (a sung scoop: the pitch rises from its first frame, a raised-cosine glide, with a slow drift
// of a few cents), is a scoop-up, whether the attack begins at the onset or a few unvoiced frames
// before it. A 100-cent onset glide, a near-jump of 0.04 s, a steady onset and the first swings of a
// 100-cent vibrato after a steady start stay normal.
TEST(ExpressionDetector, AnAttackGlidingUpAWholeToneOrMoreIsAScoopUp)
{
    const CExpressionModel model;
    struct Case {
        double cents, glide, vibratoHz, attack;
        int unvoiced;
        const char* label;
    };
    for (const Case& c : {Case{200, 0.1, 0, 0.19, 0, "scoopup"}, Case{200, 0.12, 0, 0.12, 3, "scoopup"},
                          Case{300, 0.16, 0, 0.19, 0, "scoopup"}, Case{400, 0.2, 0, 0.2, 3, "scoopup"},
                          Case{400, 0.12, 0, 0.19, 0, "scoopup"}, Case{100, 0.2, 0, 0.2, 0, "normal"},
                          Case{100, 0.12, 0, 0.19, 3, "normal"}, Case{400, 0.04, 0, 0.19, 0, "normal"},
                          Case{0, 0, 0, 0.19, 0, "normal"}, Case{0, 0, 5.5, 0.43, 0, "normal"},
                          Case{0, 0, 4.5, 0.71, 0, "normal"}, Case{0, 0, 7.5, 0.37, 3, "normal"}}) {
        const int onset = 20, first = onset - c.unvoiced;
        const int last = onset + static_cast<int>(std::lround(c.attack / T)) - 1;
        auto track = testsupport::MakeExpressionTrack(last + 40, T, [&](int k, testsupport::ExpressionFrame* f) {
            if (k < onset)
                return;
            const double t = (k - onset) * T;
            double cents = 4.0 * std::sin(2.0 * M_PI * 1.7 * t);
            if (c.glide > 0.0)
                cents -= c.cents * (0.5 + 0.5 * std::cos(M_PI * std::min(t / c.glide, 1.0)));
            if (c.vibratoHz > 0.0)
                cents += 100.0 * std::clamp((t - 0.2) / 0.15, 0.0, 1.0) *
                         std::sin(2.0 * M_PI * c.vibratoHz * std::max(t - 0.2, 0.0));
            Sung(f, static_cast<float>(cents));
        });
        CExpressionScore score = OneNote(last + 40);
        CExpressionDetector detector;
        float p = 0.0f;
        int label = -1;
        detector.ScoreAttack(&model, track.get(), &score, 0, first, last, &p, &label);
        EXPECT_EQ(LabelName(model, 0, label), c.label) << c.cents << " cents over " << c.glide << " s, vibrato "
                                                       << c.vibratoHz << " Hz, attack " << c.attack << " s\n"
                                                       << Texts(score, 0);
        EXPECT_GT(p, -FLT_MAX);
    }
}

// ScoreVibrato's MinDepthDPitch reads the vibrato's depth in cents of the sung pitch: DeltaPitch (the
// mean pitch change over one and two frames either side) is divided by its gain at the region's
// VibratoFreq. A 20-cent vibrato at 4.5 or 7.5 Hz passes, a 5-cent wobble does not.
TEST(ExpressionDetector, AVibratoOf20CentsHasItsMinimumDepth)
{
    const CExpressionModel model;
    struct Case {
        double rate, depth;
        bool passes;
    };
    for (const Case& c : {Case{4.5, 20.0, true}, Case{7.5, 20.0, true}, Case{5.5, 5.0, false}}) {
        const int F = 200;
        const auto cents = [&](int k) { return c.depth * std::sin(2.0 * M_PI * c.rate * k * T); };
        auto track = testsupport::MakeExpressionTrack(F, T, [&](int k, testsupport::ExpressionFrame* f) {
            Sung(f, static_cast<float>(cents(k)));
            f->block[kDeltaPitch] = static_cast<float>((cents(k + 1) - cents(k - 1) + cents(k + 2) - cents(k - 2)) / 2);
            f->block[kVibratoProb] = 1.0f;
            f->block[kVibratoFreq] = static_cast<float>(c.rate);
        });
        CExpressionScore score = OneNote(F);
        CExpressionDetector detector;
        float p = 0.0f;
        int label = -1;
        detector.ScoreVibrato(&model, track.get(), &score, 0, 10, F - 10, &p, &label);
        const std::string texts = Texts(score, 2);
        const std::size_t at = texts.find("*MinDepthDPitch: ");
        ASSERT_NE(at, std::string::npos) << texts;
        const double factor = std::stod(texts.substr(at + 17));
        if (c.passes)
            EXPECT_GE(factor, 0.9) << c.rate << " Hz " << c.depth << " cents\n" << texts;
        else
            EXPECT_LE(factor, 0.1) << c.rate << " Hz " << c.depth << " cents\n" << texts;
    }
}

TEST(ExpressionDetector, ANoteWithoutARegionOfTheTypeIsScoredWithoutTexts)
{
    const CExpressionModel model;
    auto track = testsupport::MakeExpressionTrack(60, T, [](int, testsupport::ExpressionFrame* f) { Sung(f, 0.0f); });
    CExpressionScore with = OneNote(60), without = OneNote(60, false);
    CExpressionDetector detector;
    float a = 0.0f, b = 0.0f;
    int la = -1, lb = -1;
    detector.ScoreSustain(&model, track.get(), &with, 0, 10, 40, &a, &la);
    detector.ScoreSustain(&model, track.get(), &without, 0, 10, 40, &b, &lb);
    EXPECT_EQ(a, b);
    EXPECT_GT(a, -FLT_MAX);
    EXPECT_EQ(la, lb);
    EXPECT_NE(Texts(with, 1).find("<- Final ->: "), std::string::npos);
    EXPECT_NE(Texts(with, 1).find("*MinEnergy: 1.00"), std::string::npos); // one-sided: 1 above 0.01
    EXPECT_EQ(without.Note(0).regionCount, 0);
    EXPECT_TRUE(without.Note(0).texts.empty());
}

namespace {

// Two sung notes with a rest between: onsets at frames 20 and 110, each 70 frames, 200 and 500
// cents; energy rising over the first 6 frames and falling over the last 6.
std::unique_ptr<CSmsTrack> Phrase(int frames)
{
    return testsupport::MakeExpressionTrack(frames, T, [](int k, testsupport::ExpressionFrame* f) {
        for (const auto& [onset, cents] : {std::pair{20, 200.0f}, std::pair{110, 500.0f}}) {
            const int x = k - onset;
            if (x < 0 || x >= 70)
                continue;
            Sung(f, cents);
            f->block[kEnergy] = 0.02f * std::min({1.0f, (x + 1) / 6.0f, (70 - x) / 6.0f});
            f->block[kDeltaTimbre] = x < 2 ? 900.0f : 100.0f;
            f->block[kDeltaPitch] = 0.0f;
        }
    });
}

CExpressionScore PhraseScore()
{
    CExpressionScore score;
    const double bounds[][2] = {{0, 20}, {20, 90}, {90, 110}, {110, 180}, {180, 200}};
    for (int i = 0; i < 5; ++i) {
        CExpressionNote note;
        note.begin = bounds[i][0] * T;
        note.duration = (bounds[i][1] - bounds[i][0]) * T;
        note.type = i % 2 == 0 ? "Silence" : "note";
        note.pitch = i == 1 ? 493.88f : (i == 3 ? 587.33f : 0.0f);
        score.notes.push_back(std::move(note));
    }
    return score;
}

} // namespace

TEST(ExpressiveTranscription, WritesTheRegionsFromTheLastToTheFirst)
{
    const CExpressionModel model;
    auto track = Phrase(200);
    CExpressionScore score = PhraseScore();
    CExpressionScore result;
    CExpressionDetector detector;
    MemoryLog log;
    detector.Transcribe(&model, track.get(), &score, &result, log.file, 1, 3);
    const std::string text = log.Close();
    // The result holds the notes only.
    ASSERT_EQ(result.GetNoteCount(), 5);
    for (const CExpressionNote& note : result.notes)
        EXPECT_EQ(note.regionCount, 0);
    // Lines "begin\tend\ttype\tlabel\tprobability", the first region's without a probability.
    std::istringstream in(text);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        std::string field;
        while (std::getline(f, field, '\t'))
            fields.push_back(field);
        rows.push_back(fields);
    }
    ASSERT_GE(rows.size(), 5u) << text;
    EXPECT_EQ(rows.front()[1], "1.155"); // (n - 1) T
    EXPECT_EQ(rows.back().size(), 4u);
    EXPECT_EQ(text.back() == '\n', false);
    EXPECT_EQ(rows.back()[0], "0.000");
    const std::set<std::string> labels = {"normal",    "scoopfry",    "scoopup", "fall_down",
                                          "normal_up", "normal_down", "scoop_up"};
    double previousBegin = 1e9;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        ASSERT_GE(r.size(), 4u);
        const double begin = std::stod(r[0]), end = std::stod(r[1]);
        EXPECT_GE(std::lround((end - begin) / T) + 1, i + 1 == rows.size() ? 2 : 3) << line;
        EXPECT_LT(begin, previousBegin);
        previousBegin = begin;
        EXPECT_TRUE(labels.count(r[3])) << r[3];
        if (r[2] == "silence") {
            EXPECT_EQ(r[3], "normal");
            if (r.size() > 4)
                EXPECT_EQ(r[4], "0.000");
        }
    }
    // Every sung note is entered by an attack at its onset, within 4 frames.
    int attacks = 0;
    for (const auto& r : rows)
        if (r[2] == "attack") {
            const int begin = static_cast<int>(std::lround(std::stod(r[0]) / T));
            EXPECT_TRUE(std::abs(begin - 20) <= 4 || std::abs(begin - 110) <= 4) << begin;
            ++attacks;
        }
    EXPECT_EQ(attacks, 2) << text;
}

TEST(ExpressiveTranscription, TheFrameCacheGivesByteIdenticalLogs)
{
    const CExpressionModel model;
    auto track = Phrase(200);
    std::string logs[2];
    for (int cached = 0; cached < 2; ++cached) {
        CExpressionScore score = PhraseScore();
        CExpressionScore result;
        CExpressionDetector detector;
        detector.SetFrameCache(cached == 1);
        MemoryLog log;
        detector.Transcribe(&model, track.get(), &score, &result, log.file);
        logs[cached] = log.Close();
    }
    EXPECT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[0], logs[1]);
}

TEST(ExpressiveTranscription, WithoutALogOnlyTheNotesRemain)
{
    const CExpressionModel model;
    auto track = Phrase(200);
    CExpressionScore score = PhraseScore();
    CExpressionScore result;
    CExpressionDetector detector;
    detector.Transcribe(&model, track.get(), &score, &result, nullptr);
    ASSERT_EQ(result.GetNoteCount(), 5);
    EXPECT_DOUBLE_EQ(result.Note(3).begin, score.Note(3).begin);
    for (const CExpressionNote& note : score.notes)
        EXPECT_EQ(note.regionCount, 0);
}

namespace {

// A steady note (frames 15 .. 114) between rests whose pitch wobbles by `depth` cents at 5 Hz, with the
// low phase flatness and some vibrato probability that any such wobble gives, however small.
std::unique_ptr<CSmsTrack> WobblingNote(double depth)
{
    const auto cents = [depth](int k) { return depth * std::sin(2.0 * M_PI * 5.0 * k * T); };
    return testsupport::MakeExpressionTrack(130, T, [&](int k, testsupport::ExpressionFrame* f) {
        const int x = k - 15;
        if (x < 0 || x >= 100)
            return;
        Sung(f, static_cast<float>(cents(k)));
        f->block[kEnergy] = 0.02f * std::min({1.0f, (x + 1) / 6.0f, (100 - x) / 6.0f});
        f->block[kDeltaTimbre] = x < 2 ? 900.0f : 100.0f;
        f->block[kDeltaPitch] = static_cast<float>((cents(k + 1) - cents(k - 1) + cents(k + 2) - cents(k - 2)) / 2);
        f->block[kFlatness] = 0.8f;
        f->block[kVibratoProb] = 0.2f;
        f->block[kVibratoFreq] = 5.0f;
    });
}

} // namespace

// The phase flatness and the vibrato probability see the wobble's shape, not its size: a drift of 4
// cents leaves the sustain's factors at 1 and the note is transcribed as an attack and a sustain, not
// one attack over the whole note; a vibrato of 30 cents keeps both factors.
TEST(ExpressiveTranscription, ASteadyNoteThatDriftsIsASustainNotAWholeNoteAttack)
{
    const CExpressionModel model;
    for (const double depth : {4.0, 30.0}) {
        auto track = WobblingNote(depth);
        CExpressionScore one = OneNote(130);
        CExpressionDetector scorer;
        float p = 0.0f;
        int label = -1;
        scorer.ScoreSustain(&model, track.get(), &one, 0, 30, 105, &p, &label);
        const std::string texts = Texts(one, 1);
        const bool drift = depth < 10.0;
        EXPECT_EQ(texts.find("*AvgitchMFPhaseFlatness: 1.00") != std::string::npos, drift) << depth << "\n" << texts;
        EXPECT_EQ(texts.find("*AvgVibrato: 1.00") != std::string::npos, drift) << depth << "\n" << texts;
    }
    auto track = WobblingNote(4.0);
    CExpressionScore score;
    const double bounds[][2] = {{0, 15}, {15, 115}, {115, 130}};
    for (int i = 0; i < 3; ++i) {
        CExpressionNote note;
        note.begin = bounds[i][0] * T;
        note.duration = (bounds[i][1] - bounds[i][0]) * T;
        note.type = i == 1 ? "note" : "Silence";
        note.pitch = i == 1 ? 440.0f : 0.0f;
        score.notes.push_back(std::move(note));
    }
    CExpressionScore result;
    CExpressionDetector detector;
    MemoryLog log;
    detector.Transcribe(&model, track.get(), &score, &result, log.file);
    const std::string text = log.Close();
    double attack = 0.0, sustain = 0.0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        double begin = 0.0, end = 0.0;
        char type[32] = {};
        if (std::sscanf(line.c_str(), "%lf\t%lf\t%31s", &begin, &end, type) == 3) {
            if (std::string(type) == "attack")
                attack += end - begin;
            if (std::string(type) == "sustain")
                sustain += end - begin;
        }
    }
    EXPECT_LT(attack, 0.2) << text;
    EXPECT_GT(sustain, 0.35) << text;
}
