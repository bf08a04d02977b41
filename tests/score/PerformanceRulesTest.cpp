/*
 * Checks how CPerformanceRules takes tempo, meter and notes from a score or a MIDI file, and how
 * its rules change the onset, duration and loudness deviations of the notes. A test fills a
 * Melody, sets tempo, meter or phrase locations on it, and only then calls Rules(), because the
 * rules work on copies of the notes. Deviations add up from one Apply call to the next, so
 * expected values in a test depend on the rules already applied. The rhythm patterns also need
 * metrical levels and a random source, which the tests replace with fixed draws. The last two
 * tests compare with files written by mido.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "RulesMelody.h"
#include "score/MidiFile.h"
#include "score/PerformanceRules.h"
#include "score/Score.h"
#include "score/ScoreLog.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

using scoretest::Melody;

TEST(PerformanceRules, TempoAndMeterComeFromTheScore)
{
    struct Case {
        double tempo;
        int code;
        double bpm;
        int denominator;
    };
    // Below 1000 the value is no microseconds-per-quarter figure (the readers store 1.0): 120 BPM.
    for (const Case& c : {Case{500000.0, 2, 120.0, 4}, Case{0.0, 3, 120.0, 8}, Case{1.0, 1, 120.0, 2},
                          Case{600000.0, 2, 100.0, 4}, Case{999.0, 4, 120.0, 16}}) {
        Melody m;
        m.score.SetTempo(c.tempo);
        m.score.SetMeterNumerator(3);
        m.score.SetMeterDenominatorCode(c.code);
        const auto rules = m.Rules();
        // The stored tempo is in microseconds per quarter: 60,000,000 / 600,000 is 100 BPM.
        EXPECT_DOUBLE_EQ(rules->GetTempo(), c.bpm) << c.tempo;
        EXPECT_EQ(rules->GetMeterNumerator(), 3);
        // The code is the power of two of the denominator, as in a MIDI time signature: code 3
        // gives 2^3 = 8.
        EXPECT_EQ(rules->GetMeterDenominator(), c.denominator);
    }
    CMidiFile file;
    file.SetTempo(600000);
    file.SetMeterNumerator(6);
    file.SetMeterDenominatorCode(3);
    // The file object is filled by its setters and never read from disk, so it offers tempo and
    // meter but no notes.
    const CPerformanceRules fromFile(file);
    EXPECT_DOUBLE_EQ(fromFile.GetTempo(), 100.0);
    EXPECT_EQ(fromFile.GetMeterNumerator(), 6);
    EXPECT_EQ(fromFile.GetMeterDenominator(), 8);
    EXPECT_EQ(fromFile.GetNoteCount(), 0);
}

TEST(PerformanceRules, CopiesAreLinkedAndOutliveTheScore)
{
    // Declared outside the block so that the rules are still there when the melody and its score
    // are destroyed; the checks below would then read freed notes if the rules only pointed to
    // them.
    std::unique_ptr<CPerformanceRules> rules;
    {
        Melody m;
        // The last argument is the note's location; 2 comes back below as phrase mark 20, and a
        // note added without it has mark 0.
        m.Add(0.0, 100.0, 60, 2);
        m.Add(250.0, 100.0, 62);
        rules = m.Rules();
    }
    ASSERT_EQ(rules->GetNoteCount(), 2);
    // The interval runs from begin to begin, so it is 250 although the note sounds for 100 ms. The
    // last note has no successor and uses its own duration, 100.
    EXPECT_EQ(rules->Note(0).GetInterOnsetInterval(), 250.0);
    EXPECT_EQ(rules->Note(1).GetInterOnsetInterval(), 100.0);
    EXPECT_EQ(rules->Note(0).GetPhraseMark(), 20);
    EXPECT_EQ(rules->Note(1).GetPhraseMark(), 0);
}

TEST(PerformanceRules, MetricalLevelsInThreeFour)
{
    Melody m;
    m.score.SetMeterNumerator(3);
    // At 120 BPM a beat is 500 ms and a bar of three is 1500 ms. The notes at 0, 1500 and 3000
    // open bars, 1250 is on no beat, and 3510 still counts as the beat at 3500 although it comes
    // 10 ms late.
    for (double begin : {0.0, 500.0, 1000.0, 1250.0, 1500.0, 3000.0, 3510.0})
        m.Add(begin, 100.0, 60);
    const auto rules = m.Rules();
    rules->SetMetricalLevels();
    std::vector<int> levels;
    for (int i = 0; i < rules->GetNoteCount(); ++i)
        levels.push_back(rules->Note(i).GetMetricalLevel());
    // The half bar is the bar: no level 20.
    EXPECT_EQ(levels, (std::vector<int>{30, 10, 10, 0, 30, 30, 10}));
}

TEST(PerformanceRules, MelodicWeightsCapAtFourHundredMilliseconds)
{
    Melody m;
    // The first two durations lie on either side of the limit: 400 is replaced by 120, while 399
    // is kept.
    m.Add(0.0, 400.0, 61);
    m.Add(400.0, 399.0, 61);
    m.Add(800.0, 500.0, 60);
    const auto rules = m.Rules();
    rules->SetMelodicWeights(); // no harmony markers: nothing happens
    EXPECT_EQ(rules->Note(0).GetWeightedDuration(), 0.0);
    // One marker at 0 ms is enough for all three notes to get their weights in the second call.
    rules->AddHarmonyMarker(CHarmonyMarker(0.0f, 1.0f, 12));
    rules->SetMelodicWeights();
    EXPECT_EQ(rules->Note(0).GetCappedDuration(), 120.0);
    // Pitch class 1: interval weight -7, pitch-class weight 5.
    EXPECT_EQ(rules->Note(0).GetIntervalWeight(), -7);
    EXPECT_EQ(rules->Note(0).GetPitchClassWeight(), 5);
    EXPECT_DOUBLE_EQ(rules->Note(0).GetWeightedDuration(), 12 * 1000.0 * 0.2127659574468085 + 120.0);
    EXPECT_EQ(rules->Note(1).GetCappedDuration(), 399.0);
    EXPECT_EQ(rules->Note(1).GetWeightedDuration(), 400.0);
    // The 500 ms note is past the limit too, and its weighted duration is just the 120 with
    // nothing added.
    EXPECT_DOUBLE_EQ(rules->Note(2).GetWeightedDuration(), 120.0);
}

TEST(PerformanceRules, EmptyScoreGivesRulesThatDoNothing)
{
    Melody m;
    const auto rules = m.Rules();
    EXPECT_EQ(rules->GetNoteCount(), 0);
    scorelog::Capture log;
    // The braced list is evaluated in order, so the rules all run one after another on the same
    // empty object before the first count is compared.
    for (int count :
         {rules->ApplyPhraseArch(1), rules->ApplyHighLoud(1, 60), rules->ApplyDoubleDuration(1),
          rules->ApplyDurationContrast(1), rules->ApplyDurationContrastOnset(1), rules->ApplyFasterUphill(1),
          rules->ApplyLeapToneDuration(1), rules->ApplyRepetitionArticulation(1), rules->ApplyPunctuation(1),
          rules->ApplyRhythmPatterns(1), rules->ApplyPhraseMarkPauses(1), rules->ApplyLeapArticulation(1),
          rules->ApplyMelodicCharge(1), rules->ApplyHarmonicCharge(1)})
        EXPECT_EQ(count, 0);
    // An empty score is no error: nothing may be written to the error log.
    EXPECT_EQ(log.Err(), "");
}

TEST(PerformanceRules, HarmonyRulesWithoutMarkersStayQuiet)
{
    Melody m;
    // The notes begin at 0, 200 and 500 ms, so the marker added later at 250 ms falls between the
    // second and the third.
    m.AddRun({200, 300, 400}, {60, 64, 67});
    const auto rules = m.Rules();
    scorelog::Capture log;
    rules->ApplyMelodicCharge(1);
    rules->ApplyHarmonicCharge(1);
    rules->SetMelodicWeights();
    EXPECT_EQ(log.Err(), "");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rules->Note(i).GetDurationDeviation(), 0.0);
        EXPECT_EQ(rules->Note(i).GetLoudnessDeviation(), 0.0);
    }
    // A marker from 250 ms on covers the later notes only; the harmonic charge also needs one after.
    rules->AddHarmonyMarker(CHarmonyMarker(250.0f, 4.0f, 0));
    rules->ApplyMelodicCharge(1);
    EXPECT_EQ(rules->Note(1).GetLoudnessDeviation(), 0.0);
    // Key 67 has pitch class 7, and the charge is looked up for that class against the marker's 0.
    EXPECT_DOUBLE_EQ(rules->Note(2).GetLoudnessDeviation(), GetMelodicCharge(67 % 12, 0) * 0.2);
    rules->ApplyHarmonicCharge(1);
    // The value is the same as before the call, which shows that the harmonic charge added nothing
    // without a later marker to move toward.
    EXPECT_DOUBLE_EQ(rules->Note(2).GetLoudnessDeviation(), GetMelodicCharge(67 % 12, 0) * 0.2);
    EXPECT_EQ(log.Err(), "");
}

TEST(PerformanceRules, HarmonicChargeRisesTowardTheNextMarker)
{
    Melody m;
    m.AddRun({500, 500}, {60, 62});
    const auto rules = m.Rules();
    rules->AddHarmonyMarker(CHarmonyMarker(0.0f, 4.0f, 0));
    rules->AddHarmonyMarker(CHarmonyMarker(1000.0f, 16.0f, 7));
    rules->ApplyHarmonicCharge(1);
    // now 3, next 6; note 1 at 500 ms lies half way: level 4.5.
    EXPECT_DOUBLE_EQ(rules->Note(0).GetLoudnessDeviation(), 3.0);
    // The level is interpolated by time between the markers: 3 + (6 - 3) * 500 / 1000 = 4.5.
    EXPECT_DOUBLE_EQ(rules->Note(1).GetLoudnessDeviation(), 4.5);
    // The root term lengthens the note by about 13.3 ms, and a further 20 ms come on top, about
    // 33.3 in all. Note 1 gets about 19.9 plus 4.
    EXPECT_DOUBLE_EQ(rules->Note(0).GetDurationDeviation(), std::sqrt(3.0 * 0.018 + 1) * 500 - 500 + 4 + 16);
    EXPECT_DOUBLE_EQ(rules->Note(1).GetDurationDeviation(), std::sqrt(4.5 * 0.018 + 1) * 500 - 500 + 4);
    EXPECT_EQ(GetMelodicCharge(1, 0), 6.5f);
    // The order of the arguments matters: swapping 1 and 0 changes the charge from 6.5 to 5.
    EXPECT_EQ(GetMelodicCharge(0, 1), 5.0f);
}

TEST(PerformanceRules, DurationContrastTable)
{
    struct Case {
        double duration;
        double amount;
    };
    for (const Case& c : {Case{20.0, -21.9}, Case{30.0, -21.6}, Case{100.0, 70 * -0.09705882352941177},
                          Case{300.0, -13.5}, Case{500.0, -5.25}, Case{600.0, 0.0}, Case{2000.0, 0.0}})
        for (float k : {1.0f, 2.0f}) {
            // A new melody for each case, since deviations of an earlier case would otherwise be
            // added in.
            Melody m;
            m.Add(0.0, c.duration, 60);
            const auto rules = m.Rules();
            // The first rule changes the duration and the second the onset by the same amount with
            // the opposite sign, both in proportion to k. For 500 ms and k = 2 the duration
            // changes by -10.5 and the onset by +10.5. From 600 ms on nothing changes.
            rules->ApplyDurationContrast(k);
            rules->ApplyDurationContrastOnset(k);
            EXPECT_NEAR(rules->Note(0).GetDurationDeviation(), c.amount * k, 1e-9) << c.duration;
            EXPECT_NEAR(rules->Note(0).GetOnsetDeviation(), -c.amount * k, 1e-9) << c.duration;
        }
}

TEST(PerformanceRules, PhraseArchKeepsThePhraseLength)
{
    Melody m;
    m.AddRun({300, 200, 200, 400, 250, 600}, {60, 62, 64, 65, 67, 60});
    m.owned[5]->SetLocation(2); // phrase mark 20 on the last note
    m.AddRun({300, 300}, {62, 60});
    // The second phrase is notes 6 and 7 and closes with location 1 instead of 2. Both locations
    // must be set before Rules() copies the notes.
    m.owned[7]->SetLocation(1);
    const auto rules = m.Rules();
    rules->ApplyPhraseArch(1.0f);
    double first = 0.0, second = 0.0;
    for (int i = 0; i < 6; ++i)
        first += rules->Note(i).GetDurationDeviation();
    for (int i = 6; i < 8; ++i)
        second += rules->Note(i).GetDurationDeviation();
    // What the arch adds to some notes it takes from others of the same phrase, so the sum is 0 up
    // to rounding.
    EXPECT_NEAR(first, 0.0, 1e-9);
    // Guards against a rule that does nothing, which would also give a sum of 0.
    EXPECT_NE(rules->Note(0).GetDurationDeviation(), 0.0);
    EXPECT_NE(rules->Note(1).GetDurationDeviation(), 0.0);
    // The second phrase carries the first one's sum (0) and so sums to 0 as well.
    EXPECT_NEAR(second, 0.0, 1e-9);
}

TEST(PerformanceRules, ArticulationRules)
{
    Melody m;
    m.Add(0.0, 190.0, 60);
    m.Add(200.0, 200.0, 60); // same pitch after a 10 ms gap
    m.Add(400.0, 200.0, 72); // a 12-semitone leap from note 1
    m.Add(600.0, 200.0, 74);
    const auto rules = m.Rules();
    rules->ApplyRepetitionArticulation(1.0f);
    // The deviation goes on the note before the repetition, not on the repeated one. Note 1 is
    // followed by another key and stays at 0.
    EXPECT_DOUBLE_EQ(rules->Note(0).GetOnsetDeviation(), 25.0);
    EXPECT_EQ(rules->Note(1).GetOnsetDeviation(), 0.0);
    rules->ApplyLeapArticulation(1.0f);
    // The leap counts as 9.
    EXPECT_DOUBLE_EQ(rules->Note(1).GetOnsetDeviation(), ((200.0 - 100.0) * 0.0005 + 0.3) * 8.0 * 9);
    EXPECT_EQ(rules->Note(2).GetOnsetDeviation(), 0.0); // a step of 2
    rules->ApplyFasterUphill(2.0f);
    // Note 2 lies between a lower and a higher key (60, 72, 74) and is shortened by 2 ms times the
    // factor 2. Note 1 follows a note of its own key, so the line does not rise through it.
    EXPECT_DOUBLE_EQ(rules->Note(2).GetDurationDeviation(), -4.0);
    EXPECT_EQ(rules->Note(1).GetDurationDeviation(), 0.0);
}

// Draws from a list, then 0.
std::function<int()> Draws(std::deque<int> values)
{
    // The queue is captured by value and the lambda is mutable, so it keeps its own position from
    // call to call.
    return [values]() mutable {
        // Once the list is used up, 0 is returned. That lies below the 8192 from which a random
        // case is taken, so later draws choose none.
        if (values.empty())
            return 0;
        const int v = values.front();
        values.pop_front();
        return v;
    };
}

TEST(PerformanceRules, RhythmPatternsTakeTheRandomCasesAboveHalfTheRange)
{
    // Case 3 at position 0: IOIs 150, 100, 200, 104.
    for (int draw : {8191, 8192}) {
        Melody m;
        for (double begin : {0.0, 150.0, 250.0, 450.0, 554.0})
            m.Add(begin, 100.0, 60);
        const auto rules = m.Rules();
        rules->SetMetricalLevels();
        // Only the first draw can reach the limit; those after it are 0. The two runs therefore
        // differ in a single decision.
        rules->SetRandomSource(Draws({draw}));
        rules->ApplyRhythmPatterns(1.0f);
        // The deviations cancel: 50 ms go from the 200 ms note to the 104 ms one, and the pattern
        // keeps its length.
        EXPECT_EQ(rules->Note(2).GetDurationDeviation(), draw == 8192 ? -50.0 : 0.0);
        EXPECT_EQ(rules->Note(3).GetDurationDeviation(), draw == 8192 ? 50.0 : 0.0);
    }
    // Cases 6 (the note after lies on a beat) and 7 (on a bar) at position 3.
    for (double after : {500.0, 2000.0})
        for (int draw : {8191, 8192}) {
            Melody m;
            // The fifth note is what selects the case: 500 ms is a beat inside the bar, 2000 ms
            // the start of the next bar.
            for (double begin : {0.0, 130.0, 200.0, 360.0, after, after + 600.0})
                m.Add(begin, 100.0, 60);
            const auto rules = m.Rules();
            rules->SetMetricalLevels();
            // This source repeats the same value, so the outcome does not depend on how many draws
            // come before position 3.
            rules->SetRandomSource([draw] { return draw; });
            rules->ApplyRhythmPatterns(1.0f);
            // For 8191 the expected shift is 0. The negated form below is then -0.0, which
            // compares equal to 0.
            const double moved = draw == 8192 ? 250.0 : 0.0;
            if (after == 500.0) {
                // Before a beat, note 3 gets 250 on both onset and duration, and note 4 gives up
                // the same amount.
                EXPECT_EQ(rules->Note(3).GetOnsetDeviation(), moved);
                EXPECT_EQ(rules->Note(3).GetDurationDeviation(), moved);
                EXPECT_EQ(rules->Note(4).GetDurationDeviation(), -moved);
            } else {
                EXPECT_EQ(rules->Note(3).GetOnsetDeviation(), 0.0);
                // Before a bar the exchange runs the other way: note 3 gives 250 ms to note 4, and
                // its onset stays put.
                EXPECT_EQ(rules->Note(3).GetDurationDeviation(), -moved);
                EXPECT_EQ(rules->Note(4).GetDurationDeviation(), moved);
            }
        }
}

TEST(PerformanceRules, RhythmPatternsLengthenTheShortNoteOfAnEvenPair)
{
    // Case 8: two even notes shorter than a beat, the second off the beat.
    Melody m;
    for (double begin : {0.0, 130.0, 260.0})
        m.Add(begin, 100.0, 60);
    const auto rules = m.Rules();
    rules->SetMetricalLevels();
    // A constant 0 keeps the random cases out, so that the even-pair case is the one to act.
    rules->SetRandomSource([] { return 0; });
    rules->ApplyRhythmPatterns(0.5f);
    // 130 * 0.5 * 0.22 = 14.3 ms go to the note on the beat and are taken from the one off it, so
    // the pair keeps its length.
    EXPECT_DOUBLE_EQ(rules->Note(0).GetDurationDeviation(), 130.0 * 0.5 * 0.22);
    EXPECT_DOUBLE_EQ(rules->Note(1).GetDurationDeviation(), -130.0 * 0.5 * 0.22);
    EXPECT_EQ(rules->Note(2).GetDurationDeviation(), 0.0);
}

TEST(PerformanceRules, PunctuationAndPhraseMarkPauses)
{
    Melody m;
    // The begins give intervals of 100, 160 and 500 ms, with 100 for the last note from its
    // duration. Location 1 goes on note 1 and location 2 on note 2.
    for (double begin : {0.0, 100.0, 260.0, 760.0})
        m.Add(begin, 100.0, 60, begin == 260.0 ? 2 : (begin == 100.0 ? 1 : 0));
    const auto rules = m.Rules();
    rules->ApplyPhraseMarkPauses(1.0f);
    EXPECT_EQ(rules->Note(1).GetOnsetDeviation(), 40.0);
    // Location 2 gives twice the onset deviation of location 1 and lengthens the note as well.
    EXPECT_EQ(rules->Note(2).GetOnsetDeviation(), 80.0);
    EXPECT_EQ(rules->Note(2).GetDurationDeviation(), 40.0);
    // The marks are set by hand, as no analysis has run here. Each note is marked so that the rule
    // is seen at several intervals.
    for (int i = 0; i < 4; ++i)
        rules->Note(i).SetPunctuationMark(1);
    rules->ApplyPunctuation(1.0f);
    EXPECT_EQ(rules->Note(0).GetOnsetDeviation(), 20.0);                                               // IOI 100
    EXPECT_EQ(rules->Note(1).GetOnsetDeviation(), 40.0 + 60.0);                                        // IOI 160
    // The punctuation adds to the 80 left by the phrase pause: 580 / 12 is about 48.3, which makes
    // about 128.3.
    EXPECT_DOUBLE_EQ(rules->Note(2).GetOnsetDeviation(), 80.0 + (500.0 + 80.0) * 0.08333333333333333); // IOI 500
    EXPECT_EQ(rules->Note(3).GetOnsetDeviation(), 20.0); // the last note's IOI is its duration
    EXPECT_DOUBLE_EQ(rules->Note(1).GetDurationDeviation(), 0.45 * 100.0);
}

// Writes MIDI files with mido and prints what the test needs of them.
std::string RunMido(const std::string& script, const std::string& arg)
{
    const testsupport::PeerResult r = testsupport::runPeer({testsupport::pythonWithModule("mido"), "-c", script, arg});
    // A script that fails gives an empty string, just like one that prints nothing. Callers need a
    // further check: one test goes on to read the files, the other asserts that there is output.
    return r.exitCode == 0 ? r.out : std::string();
}

TEST(PerformanceRulesPeer, TempoAndMeterOfMidoFiles)
{
    REQUIRE_PYTHON_MODULE("mido");
    testsupport::TempDir dir;
    // Tempo and time signature stand at tick 0 ahead of the note. The first file has 3/4 at
    // 600,000 microseconds per quarter, the second 4/4 at 500,000.
    static const char* const script = R"(
import sys, mido
for name, tempo, num, den in (('a.mid', 600000, 3, 4), ('b.mid', 500000, 4, 4)):
    f = mido.MidiFile(ticks_per_beat=480)
    t = mido.MidiTrack()
    f.tracks.append(t)
    t.append(mido.MetaMessage('set_tempo', tempo=tempo, time=0))
    t.append(mido.MetaMessage('time_signature', numerator=num, denominator=den, time=0))
    t.append(mido.Message('note_on', note=60, velocity=64, time=0))
    t.append(mido.Message('note_off', note=60, velocity=0, time=480))
    f.save(sys.argv[1] + '/' + name)
)";
    ASSERT_EQ(RunMido(script, dir.path().string()), "");
    struct Case {
        const char* name;
        double bpm;
        int numerator;
        int denominator;
    };
    for (const Case& c : {Case{"a.mid", 100.0, 3, 4}, Case{"b.mid", 120.0, 4, 4}}) {
        CMidiFile file;
        scorelog::Capture quiet;
        // This is also where a failed script shows up, since the files would not be there to read.
        ASSERT_EQ(file.Read(dir.file(c.name).c_str()), 1) << c.name;
        const CPerformanceRules rules(file);
        EXPECT_DOUBLE_EQ(rules.GetTempo(), c.bpm) << c.name;
        EXPECT_EQ(rules.GetMeterNumerator(), c.numerator);
        EXPECT_EQ(rules.GetMeterDenominator(), c.denominator);
    }
}

TEST(PerformanceRulesPeer, RebuiltScoreCarriesTheDeviationsOfAMidoMelody)
{
    REQUIRE_PYTHON_MODULE("mido");
    testsupport::TempDir dir;
    // A melody with rests and notes of many lengths; mido reports each note's begin and length in ms.
    static const char* const script = R"(
import sys, mido
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack()
f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
notes = [(60, 0, 240), (62, 0, 120), (64, 0, 480), (65, 120, 360), (67, 0, 960), (65, 240, 60),
         (64, 0, 240), (62, 0, 720), (60, 0, 480)]
for key, rest, length in notes:
    t.append(mido.Message('note_on', note=key, velocity=80, time=rest))
    t.append(mido.Message('note_off', note=key, velocity=0, time=length))
path = sys.argv[1] + '/melody.mid'
f.save(path)
now = 0.0
begins = {}
for message in mido.MidiFile(path):
    now += message.time
    if message.type == 'note_on':
        begins[message.note] = now
    elif message.type == 'note_off':
        print(message.note, repr(begins[message.note] * 1000.0), repr((now - begins[message.note]) * 1000.0))
)";
    const std::string out = RunMido(script, dir.path().string());
    ASSERT_FALSE(out.empty());
    Melody m;
    std::istringstream in(out);
    int key = 0;
    double begin = 0.0, duration = 0.0;
    // Each output line holds key, begin and length. repr prints enough digits for the doubles to
    // be read back exactly, and the loop stops at the first line that does not parse, which the
    // count below would reveal.
    while (in >> key >> begin >> duration)
        m.Add(begin, duration, key);
    ASSERT_EQ(m.owned.size(), 9u);
    m.owned.back()->SetLocation(2); // one phrase over the melody
    const auto rules = m.Rules();
    rules->ApplyDurationContrast(1.0f);
    rules->ApplyPhraseArch(1.0f);
    // The score is built from the raw pointer while rules keeps ownership and stays in scope to
    // the end of the test.
    const CScore rebuilt(rules.get(), nullptr);
    ASSERT_EQ(rebuilt.GetEventCount(), 9);
    // The sum starts at the written begin of note 0; an onset deviation of that first note would
    // not be part of it.
    double expected = rules->Note(0).GetNote().GetBeginTime();
    for (int i = 0; i < 9; ++i) {
        const CPerformanceNote& p = rules->Note(i);
        if (i > 0) {
            const CPerformanceNote& q = rules->Note(i - 1);
            // Each begin follows from the one before: the written distance, plus the lengthening
            // of the previous note, plus the note's own onset deviation. A note lengthened by 10
            // ms therefore moves all later notes by 10 ms.
            expected += p.GetNote().GetBeginTime() - q.GetNote().GetBeginTime() + q.GetDurationDeviation() +
                        p.GetOnsetDeviation();
        }
        const CScoreNote* note = CScoreNote::FromEvent(rebuilt.GetEvent(i));
        ASSERT_NE(note, nullptr);
        EXPECT_DOUBLE_EQ(note->GetBeginTime(), expected) << i;
        EXPECT_DOUBLE_EQ(note->GetDuration(), p.GetNote().GetDuration() + p.GetDurationDeviation()) << i;
        // Each note must really have been changed, or the comparisons above would pass on an
        // unaltered copy.
        EXPECT_NE(p.GetDurationDeviation(), 0.0) << i;
    }
    // The rebuilt score holds the tempo in microseconds per quarter again, not in BPM: 60,000,000
    // / 120 = 500,000.
    EXPECT_EQ(rebuilt.GetTempo(), 500000.0);
}

} // namespace
