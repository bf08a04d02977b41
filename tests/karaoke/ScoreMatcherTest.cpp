// Score matching on synthetic takes with known note boundaries: the recovered onsets (legato notes
// too), the windowed run against the plain one, the rule factors and texts of single segments, and
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "karaoke/ScoreMatcher.h"
#include "platform/MessageSink.h"
#include "support/ExpressionTrack.h"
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
    // The notes follow each other and cover the take (a sung first note from where the voice begins).
    if (reference.Note(0).IsSilence())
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

// The melody reader drops a rest of 0.2 s or less before the first note, so a reference may have a
// sung note at its head, beginning at 0 though the singer starts 0.23 s later: that note begins where
// the voice does.
TEST(ScoreMatcher, ASungFirstNoteBeginsWhereTheVoiceDoes)
{
    const int F = 820;
    const std::vector<testsupport::TakeNote> melody = Melody();
    for (const double shift : {-0.1, 0.0, 0.1})
        for (int error : OnsetErrors(melody, F, {-melody[0].first * T, shift, -shift, shift}))
            EXPECT_LE(std::abs(error), 1) << shift;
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

namespace {

// A legato phrase as a singer sings it: no breath, no level or timbre mark between the notes, only
// the pitch gliding over 10 frames from one note to the next (its midpoint on the onset frame), with
// a slow wobble of 12 cents; quiet unpitched frames before and after.
std::unique_ptr<CSmsTrack> LegatoTake(const std::vector<testsupport::TakeNote>& notes, int F)
{
    return testsupport::MakeExpressionTrack(F, T, [&](int f, testsupport::ExpressionFrame* frame) {
        frame->block[2] = 0.0f;
        frame->block[67] = 0.0001f;
        frame->block[88] = 40.0f + static_cast<float>(f % 3);
        if (f < notes.front().first || f > notes.back().last)
            return;
        std::size_t i = 0;
        while (i + 1 < notes.size() && f >= notes[i + 1].first)
            ++i;
        float cents = notes[i].cents;
        const auto glide = [](double u) { return 0.5 - 0.5 * std::cos(M_PI * std::clamp(u, 0.0, 1.0)); };
        if (i > 0 && f < notes[i].first + 5)
            cents = notes[i - 1].cents + static_cast<float>((notes[i].cents - notes[i - 1].cents) *
                                                            glide((f - notes[i].first + 5.5) / 10.0));
        else if (i + 1 < notes.size() && f >= notes[i + 1].first - 5)
            cents = notes[i].cents + static_cast<float>((notes[i + 1].cents - notes[i].cents) *
                                                        glide((f - notes[i + 1].first + 5.5) / 10.0));
        frame->cents = cents + 12.0f * static_cast<float>(std::sin(2.0 * M_PI * 5.0 * f * T + static_cast<double>(i)));
        frame->block[2] = f - notes.front().first < 2 ? 12.0f : -0.5f;
        frame->block[67] = 0.02f;
    });
}

} // namespace

// Between legato notes only the pitch tells where a note begins: every onset is found where the
// glide passes half the interval, with a reference that agrees and with one whose onsets are moved
// by up to 0.3 s (neighbours by up to 0.25 s against each other).
TEST(ScoreMatcher, LegatoNotesBeginWhereThePitchReachesThem)
{
    const int F = 700;
    std::vector<testsupport::TakeNote> melody;
    const float cents[] = {-300, 0, 200, 700, 500, 0};
    const int lengths[] = {95, 86, 103, 95, 86, 120};
    int at = 60;
    for (int i = 0; i < 6; ++i) {
        melody.push_back({at, at + lengths[i] - 1, cents[i]});
        at += lengths[i];
    }
    auto take = LegatoTake(melody, F);
    const std::vector<std::vector<double>> references = {
        {}, {0.3, 0.1, -0.15, -0.3, -0.1, 0.15}, {-0.3, -0.1, 0.15, 0.3, 0.1, -0.15}};
    for (const std::vector<double>& offsets : references) {
        const CExpressionScore reference = testsupport::MakeKaraokeReference(melody, F, T, offsets);
        CExpressionScore output = CopyOf(reference);
        CScoreMatcher matcher;
        ASSERT_EQ(matcher.Match(take.get(), &reference, &output), 0);
        std::vector<int> onsets;
        for (int k = 0; k < output.GetNoteCount(); ++k)
            if (!output.Note(k).IsSilence())
                onsets.push_back(FrameOf(output.Note(k).begin));
        ASSERT_EQ(onsets.size(), melody.size());
        for (std::size_t i = 0; i < melody.size(); ++i)
            EXPECT_LE(std::abs(onsets[i] - melody[i].first), 2) << "note " << i << " moved " << offsets.size();
    }
}
