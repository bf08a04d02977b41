// The expression shaping of "Synthesize VuvavOrira (SMS+EpR+Sound)" on the envelopes of a real performance
// model, over a table of small scores: the preparation, the dynamics and mouth dips, the releases, the
// pitch line with its jitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/Envelope.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "singing/PerformanceModel.h"
#include "singing/VuvavOriraShaping.h"
#include "support/TempDir.h"
#include "synthesis/PitchMicroVariation.h"

namespace {

using Note = CVuvavOriraShaping::Note;
constexpr int kHop = 256; // FrameRate 172

class VuvavOriraShaping : public testing::Test {
protected:
    void SetUp() override
    {
        // A flat dynamics line to measure the dips against.
        V().AddPoint(CEnvelope::kWholeEnvelope, 0.6f);
    }
    CEnvelope& O() { return *model_.GetControl(CPerformanceModel::eOpening); }
    CEnvelope& C() { return *model_.GetControl(CPerformanceModel::eContPitch); }
    CEnvelope& V() { return *model_.GetControl(CPerformanceModel::eContDynamics); }
    CVuvavOriraShaping Shaper() { return CVuvavOriraShaping(O(), C(), V(), kHop); }
    void Shape(const std::vector<Note>& notes) { Shaper().Shape(notes); }
    // The pitch line without the jitter the last step added (point i got entry i mod 527).
    float Pitch(int frame)
    {
        const CVuvavOriraShaping s = Shaper();
        const double x = s.Position(frame);
        for (int i = 0; i < C().GetPointCount(); ++i)
            if (C().GetPoints()[i].x == x)
                return static_cast<float>(C().GetPoints()[i].y - PitchJitterTable()[i % 527]);
        ADD_FAILURE() << "no pitch point at frame " << frame;
        return 0.0f;
    }
    float At(CEnvelope& e, int frame) { return e.GetValue(Shaper().Position(frame)); }
    // The lowest value of e over frames [from, to).
    float Lowest(CEnvelope& e, int from, int to)
    {
        float lowest = FLT_MAX;
        for (int u = from; u < to; ++u)
            lowest = std::min(lowest, At(e, u));
        return lowest;
    }
    int F(double t) { return Shaper().Frame(t); }
    static float Clamped(const CEnvelope& e, float y) { return std::clamp(y, e.GetRangeMin(), e.GetRangeMax()); }

    CPerformanceModel model_;
};

TEST_F(VuvavOriraShaping, AnEmptyScoreGetsOnlyThePreparation)
{
    V().AddPoint(0.0005, 0.3f); // a second point whose value the first takes
    const int before = V().GetPointCount();
    Shape({});
    ASSERT_EQ(O().GetPointCount(), 2);
    EXPECT_EQ(O().GetValueAt(0), 1.0f);
    EXPECT_EQ(O().GetValueAt(1), 1.0f);
    ASSERT_EQ(C().GetPointCount(), 2);
    EXPECT_EQ(C().GetValueAt(0), C().GetRangeMin());
    EXPECT_EQ(C().GetValueAt(1), C().GetRangeMin());
    EXPECT_EQ(V().GetPointCount(), before);
    EXPECT_EQ(V().GetValueAt(0), 0.3f);
}

TEST_F(VuvavOriraShaping, OneNoteGetsAFlatOpeningAndTheLowestPitchPlusTheFirstJitterEntries)
{
    Shape({{60, 1.0, 0.5}});
    ASSERT_EQ(O().GetPointCount(), 2);
    EXPECT_EQ(O().GetValue(0.0005), 1.0f);
    ASSERT_EQ(C().GetPointCount(), 2);
    const float lowest = C().GetRangeMin();
    EXPECT_EQ(C().GetValueAt(0), Clamped(C(), static_cast<float>(lowest + -1.294)));
    EXPECT_EQ(C().GetValueAt(1), Clamped(C(), static_cast<float>(lowest + -4.041)));
    EXPECT_EQ(V().GetValue(0.001), 0.6f);
}

struct PairCase {
    const char* name;
    int keyA, keyB;
    double lengthA; // seconds; b follows a at once and lasts 1 s
    float middle;   // the pitch line at the middle of the transition, relative to a's cents
    float dip;      // the dynamics dip's depth
};

class PairShapes : public VuvavOriraShaping, public testing::WithParamInterface<PairCase> {};

TEST_P(PairShapes, TransitionAndDipFollowTheStep)
{
    const PairCase& c = GetParam();
    const double a0 = 1.0, b0 = a0 + c.lengthA;
    Shape({{c.keyA, a0, c.lengthA}, {c.keyB, b0, 1.0}});
    const double ca = (c.keyA - 69) * 100.0, cb = (c.keyB - 69) * 100.0;
    const int A0 = F(a0), A1 = F(b0), B0 = A1, B1 = F(b0 + 1.0);
    const double R = 1.0 / Shaper().FramePeriod();
    const int pStart = static_cast<int>(std::max(0.8 * A0 + 0.2 * A1, A1 - 0.5 * R));
    const int pEnd = static_cast<int>(std::min(B0 + 0.1 * R, 0.8 * B0 + 0.2 * B1));
    // The scoop rises 50 cents into the first note.
    EXPECT_NEAR(Pitch(A0 - 50), ca - 50.0, 1e-3);
    EXPECT_NEAR(Pitch(A0 - 1), ca, 0.1);
    // The transition starts at a, dips at its middle and lands on b.
    // The middle (q = 0) lies halfway between the two frames around it, where the S-curve is antisymmetric.
    const int m = pEnd - pStart;
    const int j1 = m % 2 ? (m + 1) / 2 : m / 2, j2 = m % 2 ? j1 : j1 + 1;
    const float middle = 0.5f * (Pitch(pStart + j1) + Pitch(pStart + j2));
    EXPECT_NEAR(middle, ca + c.middle, 1.0);
    EXPECT_NEAR(Pitch(pEnd - 1), cb, 1.5);
    EXPECT_NEAR(Pitch(pEnd), cb, 1e-3);
    // The dynamics dip between the notes.
    EXPECT_NEAR(0.6f - Lowest(V(), A0, B0 + 30), c.dip, 0.003);
    EXPECT_GE(Lowest(O(), A0, B1), 0.0f);
}

// b follows a: a semitone up (S-curve, 30-cent dip below its middle), the same key (20-cent dip, no change),
// a step down of more than 100 cents (deeper dynamics dip), and long notes (the dip never beyond 0.2).
INSTANTIATE_TEST_SUITE_P(Steps, PairShapes,
                         testing::Values(PairCase{"SemitoneUp", 69, 70, 0.2, 50.0f - 30.0f, 0.06f},
                                         PairCase{"SameKey", 69, 69, 0.2, -20.0f, 0.06f},
                                         PairCase{"ThirdDown", 69, 66, 0.2, -150.0f - 50.0f, 0.09f},
                                         PairCase{"LongThirdDown", 69, 66, 2.0, -150.0f - 50.0f, 0.2f},
                                         PairCase{"LongSemitoneUp", 69, 70, 2.0, 50.0f - 30.0f, 0.2f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VuvavOriraShaping, DipsStopAtZeroWhileTheFinalReleasesHoldToTheEnd)
{
    V().AddPoint(CEnvelope::kWholeEnvelope, 0.05f);
    Shape({{69, 1.0, 0.5}, {71, 1.5, 0.5}});
    const int B1 = F(2.0);
    EXPECT_EQ(Lowest(V(), F(0.3), F(1.6)), 0.0f);
    EXPECT_GE(Lowest(O(), 0, B1 - 100), 0.0f);
    // The releases: 0.4 below the dynamics and 1 below the opening from the note's end to position 1.0.
    EXPECT_EQ(V().GetValue(1.0), Clamped(V(), 0.05f - 0.4f));
    EXPECT_EQ(O().GetValue(1.0), Clamped(O(), At(O(), B1 + 1)));
    V().AddPoint(CEnvelope::kWholeEnvelope, 0.6f);
    Shape({{69, 1.0, 0.5}, {71, 1.5, 0.5}});
    EXPECT_NEAR(V().GetValue(1.0), 0.2f, 1e-6);
    EXPECT_NEAR(At(V(), B1 + 50), 0.2f, 1e-6);
    EXPECT_EQ(O().GetValue(1.0), Clamped(O(), 0.0f));
}

TEST_F(VuvavOriraShaping, TheLastNoteFallsUpTo40CentsOver100FramesPastItsEnd)
{
    Shape({{60, 1.0, 0.5}, {62, 1.5, 0.5}});
    const int B1 = F(2.0);
    const double cb = (62 - 69) * 100.0;
    EXPECT_NEAR(Pitch(B1 + 99), cb - 40.0, 1.0);
    EXPECT_LT(Pitch(B1 + 99), Pitch(B1));
    EXPECT_GE(Pitch(B1 + 99), cb - 40.0);
    // Nothing is written past that.
    const double last = C().GetPoints()[C().GetPointCount() - 2].x;
    EXPECT_DOUBLE_EQ(last, Shaper().Position(B1 + 99));
}

TEST_F(VuvavOriraShaping, OnsetPointsAtOrBelowZeroWriteTheFirstPoint)
{
    Shape({{69, 0.1, 0.5}, {69, 0.6, 0.5}});
    EXPECT_EQ(V().GetPoints()[0].x, 0.0);
    // The 84 writes at or below position 0 each lower the first point again, down to 0.
    EXPECT_EQ(V().GetValueAt(0), 0.0f);
    for (int i = 0; i < V().GetPointCount(); ++i)
        EXPECT_GE(V().GetPoints()[i].x, 0.0);
}

TEST_F(VuvavOriraShaping, TheModelIsShapedOverTheNotesOfTheReadScore)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("three.sco");
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("Score_Info{ Tempo: 0.011609977324263039 }\nInstrument_Info { CorvinVoice }\nbegin\n"
                   "t20 CorvinVoice NoteNumber: 60 Duration: t40 Lyrics: \"m a\"\n"
                   "t60 CorvinVoice NoteNumber: 62 Duration: t50 Lyrics: \"l a\"\n"
                   "t110 CorvinVoice NoteNumber: 64 Duration: t60 Lyrics: \"a\"\nend\n",
                   f);
        std::fclose(f);
    }
    CScore score;
    CScoreFile file; // owns the notes
    ASSERT_EQ(file.LoadScore(score, path.c_str()), 1);
    const std::vector<Note> notes = CVuvavOriraShaping::NotesOf(score);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].key, 62);
    EXPECT_NEAR(notes[1].begin, 60 * 0.011609977324263039, 1e-6);
    EXPECT_NEAR(notes[2].duration, 60 * 0.011609977324263039, 1e-6);
    CVuvavOriraShaping::ShapeModel(model_, score, kHop);
    // The last note's line: on its key, falling up to 40 cents towards its end.
    const int end = F(notes[2].begin + notes[2].duration);
    EXPECT_LE(Pitch(end - 5), -500.0f);
    EXPECT_GE(Pitch(end - 5), -540.0f);
    EXPECT_LE(Pitch(end - 30), -500.0f);
    EXPECT_GT(Pitch(end - 30), Pitch(end - 5));
}

} // namespace
