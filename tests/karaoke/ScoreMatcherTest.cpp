// Score matching on synthetic takes with known note boundaries: the recovered onsets, the windowed
// run against the plain one, the rule factors and texts of single segments, and refusals.
#include <gtest/gtest.h>

#include <cfloat>

#include "karaoke/ScoreMatcher.h"
#include "platform/MessageSink.h"
#include "support/KaraokeTake.h"

namespace {

const double T = 256.0 / 44100.0;

// Two phrases of four sung syllables (two unvoiced frames of consonant before each) with a breath
// between the phrases.
std::vector<testsupport::TakeNote> Melody()
{
    return {{40, 118, 0},    {121, 188, 200}, {191, 278, 400}, {281, 340, 200},
            {400, 468, 500}, {471, 558, 700}, {561, 638, 500}, {641, 760, 300}};
}

CExpressionScore CopyOf(const CExpressionScore& score)
{
    CExpressionScore copy;
    copy.SetNoteCount(score.GetNoteCount());
    score.CopyNotesTo(copy.notes.data(), false, -1, -1);
    return copy;
}

int FrameOf(double t)
{
    return static_cast<int>(t / T + 0.5);
}

// Onset errors (frames) of the sung notes after matching the take against its reference.
std::vector<int> OnsetErrors(const std::vector<testsupport::TakeNote>& melody, int F,
                             const std::vector<double>& offsets)
{
    auto take = testsupport::MakeKaraokeTake(melody, F, T);
    const CExpressionScore reference = testsupport::MakeKaraokeReference(melody, F, T, offsets);
    CExpressionScore output = CopyOf(reference);
    CScoreMatcher matcher;
    EXPECT_EQ(matcher.Match(take.get(), &reference, &output), 0);
    // The notes follow each other and cover the take.
    EXPECT_EQ(output.Note(0).begin, 0.0);
    for (int k = 0; k + 1 < output.GetNoteCount(); ++k)
        EXPECT_EQ(FrameOf(output.Note(k).begin + output.Note(k).duration), FrameOf(output.Note(k + 1).begin));
    const CExpressionNote& last = output.Note(output.GetNoteCount() - 1);
    EXPECT_EQ(FrameOf(last.begin + last.duration), F);
    std::vector<int> errors;
    for (int k = 0; k < output.GetNoteCount(); ++k)
        if (!output.Note(k).IsSilence() && errors.size() < melody.size())
            errors.push_back(FrameOf(output.Note(k).begin) - melody[errors.size()].first);
    EXPECT_EQ(errors.size(), melody.size());
    return errors;
}

} // namespace

TEST(ScoreMatcher, RecoversEveryNoteOnsetOfASyntheticTake)
{
    const int F = 820;
    for (int error : OnsetErrors(Melody(), F, {}))
        EXPECT_LE(std::abs(error), 1);
    // A reference that runs ahead of the singer and falls behind by up to 0.05 s: the rule factors leave
    // a boundary free within the reach of the begin-time factor (0.1 s) where no timbre peak is in view.
    int worst = 0;
    double sum = 0.0;
    const std::vector<int> errors = OnsetErrors(Melody(), F, {0.02, 0.04, 0.05, 0.03, 0.01, -0.02, -0.04, -0.05});
    for (int error : errors) {
        worst = std::max(worst, std::abs(error));
        sum += std::abs(error);
    }
    RecordProperty("mean_onset_error_frames", std::to_string(sum / errors.size()));
    RecordProperty("worst_onset_error_frames", worst);
    EXPECT_LE(worst, 20);
}

TEST(ScoreMatcher, TheWindowedRunEqualsThePlainTableToTheLastText)
{
    const std::vector<testsupport::TakeNote> melody = {{20, 80, 0}, {81, 130, 300}, {131, 200, 100}, {240, 300, -200}};
    const int F = 330;
    auto take = testsupport::MakeKaraokeTake(melody, F, T);
    const CExpressionScore reference = testsupport::MakeKaraokeReference(melody, F, T, {0.1, -0.2, 0.3, -0.1});
    CExpressionScore windowed = CopyOf(reference), plain = CopyOf(reference);
    CScoreMatcher fast, slow;
    slow.SetFullTable(true);
    ASSERT_EQ(fast.Match(take.get(), &reference, &windowed), 0);
    ASSERT_EQ(slow.Match(take.get(), &reference, &plain), 0);
    EXPECT_LT(fast.GetStoredCells(), slow.GetStoredCells());
    for (int k = 0; k < reference.GetNoteCount(); ++k) {
        EXPECT_EQ(windowed.Note(k).begin, plain.Note(k).begin) << k;
        EXPECT_EQ(windowed.Note(k).duration, plain.Note(k).duration) << k;
        EXPECT_EQ(windowed.Note(k).texts, plain.Note(k).texts) << k;
    }
}

TEST(ScoreMatcher, OutputTextsAreThoseOfEachNotesFinalSegment)
{
    const std::vector<testsupport::TakeNote> melody = {{20, 80, 0}, {81, 150, 300}};
    const int F = 180;
    auto take = testsupport::MakeKaraokeTake(melody, F, T);
    const CExpressionScore reference = testsupport::MakeKaraokeReference(melody, F, T, {0.1, -0.1});
    CExpressionScore output = CopyOf(reference);
    CScoreMatcher matcher;
    ASSERT_EQ(matcher.Match(take.get(), &reference, &output), 0);
    CExpressionScore again = CopyOf(reference);
    CScoreMatcher single;
    single.SetTrack(take.get());
    single.SetScores(&reference, &again);
    for (int k = 0; k < output.GetNoteCount(); ++k) {
        if (reference.Note(k).IsSilence())
            continue;
        const int first = FrameOf(output.Note(k).begin);
        const int last = FrameOf(output.Note(k).begin + output.Note(k).duration) - 1;
        single.ScoreSegment(k, first, last);
        ASSERT_EQ(output.Note(k).texts.size(), 9u) << k;
        EXPECT_EQ(output.Note(k).texts, again.Note(k).texts) << k;
        EXPECT_EQ(output.Note(k).texts.front().rfind("*BeginTime: ", 0), 0u);
        EXPECT_EQ(output.Note(k).texts.back().rfind("** TOTAL: ", 0), 0u);
    }
}

TEST(ScoreMatcher, AOneNoteReferenceEndsOnTheLastFrameFromItsBestStart)
{
    const int F = 200;
    auto take = testsupport::MakeKaraokeTake({{60, 199, 0}}, F, T);
    CExpressionScore reference;
    reference.SetNoteCount(1);
    reference.Note(0).type = "note";
    reference.Note(0).pitch = 440.0f;
    reference.Note(0).begin = 0.4;
    reference.Note(0).duration = 0.7;
    CExpressionScore output = CopyOf(reference);
    CScoreMatcher matcher;
    ASSERT_EQ(matcher.Match(take.get(), &reference, &output), 0);
    const int lastMin = static_cast<int>((0.4 - 1.0) / T + 0.5);
    // The best start among F - 2 down to max(lastMin, 0), by the segment score alone.
    CExpressionScore scratch = CopyOf(reference);
    CScoreMatcher single;
    single.SetTrack(take.get());
    single.SetScores(&reference, &scratch);
    int best = -1;
    float bestScore = -FLT_MAX;
    for (int s = F - 2; s >= std::max(lastMin, 0); --s) {
        const float score = single.ScoreSegment(0, s, F - 1);
        if (score > bestScore) {
            bestScore = score;
            best = s;
        }
    }
    EXPECT_EQ(FrameOf(output.Note(0).begin), best);
    EXPECT_EQ(FrameOf(output.Note(0).begin + output.Note(0).duration), F);
}

TEST(ScoreMatcher, SegmentFactors)
{
    const int F = 120;
    // An octave above the reference, with two timbre peaks near the end of the first note.
    auto take = testsupport::MakeKaraokeTake({{0, 59, 1200}, {60, 119, 1400}}, F, T);
    auto& frames = *take->GetRegion(0);
    for (int f = 40; f < 70; ++f)
        frames.GetFrame(f)->GetExpressionBlocks()->values[88] = 40.0f;
    frames.GetFrame(55)->GetExpressionBlocks()->values[88] = 800.0f;
    frames.GetFrame(61)->GetExpressionBlocks()->values[88] = 600.0f;
    CExpressionScore reference;
    reference.SetNoteCount(2);
    for (int k = 0; k < 2; ++k) {
        reference.Note(k).type = "note";
        reference.Note(k).begin = k * 60 * T;
        reference.Note(k).duration = 60 * T;
    }
    reference.Note(0).pitch = 440.0f;
    reference.Note(1).pitch = 493.883f;
    CExpressionScore output = CopyOf(reference);
    CScoreMatcher matcher;
    matcher.SetTrack(take.get());
    matcher.SetScores(&reference, &output);
    matcher.ScoreSegment(0, 0, 59);
    const std::vector<std::string>& texts = output.Note(0).texts;
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[5], "*MatchPitch: 1.000"); // twelve semitones off counts as no error
    // Peaks of 800 and 600 (ratio 0.75): the later one, 2 frames after the end, is used.
    const double S = 1.0 - std::exp(-0.5 * 16.0);
    const double expected = std::exp(-0.5 * (2.0 / 6.0) * (2.0 / 6.0)) * S + (1.0 - S);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "*DeltaTimbre: %.3f", expected);
    EXPECT_EQ(texts[7], buffer);

    // A first frame without pitch scores -1000 after the timing texts, and stays possible.
    frames.GetFrame(60)->SetStoredPitch(-FLT_MAX);
    EXPECT_GT(matcher.ScoreSegment(1, 60, 119), -1000.0f); // the frames stay as first read
    matcher.SetTrack(take.get());
    output.Note(1).texts.clear();
    EXPECT_EQ(matcher.ScoreSegment(1, 60, 119), -1000.0f);
    EXPECT_EQ(output.Note(1).texts.size(), 2u);
    EXPECT_EQ(matcher.ScoreSegment(0, 70, 60), -FLT_MAX);
}

TEST(ScoreMatcher, RefusesWhatItCannotMatchAndNeverHangs)
{
    auto take = testsupport::MakeKaraokeTake({{10, 80, 0}}, 100, T);
    CScoreMatcher matcher;
    platform::defaultMessageSink().clear();
    CExpressionScore empty, output;
    EXPECT_EQ(matcher.Match(take.get(), &empty, &output), 1);
    CExpressionScore reference = testsupport::MakeKaraokeReference({{10, 80, 0}}, 100, T);
    EXPECT_EQ(matcher.Match(take.get(), &reference, &output), 1);
    EXPECT_EQ(platform::defaultMessageSink().texts().size(), 2u);

    // A sung reference note without pitch is matched without its pitch and interval factors.
    reference.Note(1).pitch = 0.0f;
    output = CopyOf(reference);
    ASSERT_EQ(matcher.Match(take.get(), &reference, &output), 0);
    EXPECT_NEAR(FrameOf(output.Note(1).begin), 10, 1);

    // A take without frames writes the last note at 0 with no length.
    CSmsTrack none;
    none.SetFramePeriod(T);
    output = CopyOf(reference);
    ASSERT_EQ(matcher.Match(&none, &reference, &output), 0);
    EXPECT_EQ(output.Note(2).begin, 0.0);
    EXPECT_EQ(output.Note(2).duration, 0.0);
}
