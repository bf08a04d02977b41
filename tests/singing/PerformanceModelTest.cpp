// The performance model: construction in both modes, the append operations, the state at every frame
// time of a hand-built three-note performance on the demo singer, quantisation, chart values, the state
// past every end, the dumps and the name tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ChartDB.h"
#include "core/ChartEntry.h"
#include "platform/MessageSink.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/PhoneticGroups.h"
#include "score/ScoreControlEvent.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singing/NoteItem.h"
#include "singing/PerformanceModel.h"
#include "singing/Performer.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VibratoEvent.h"
#include "smsmodel/StaticInit.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"

#include "DemoSinger.h"
#include "GroupedDictionary.h"
#include "InTempFolder.h"

namespace fs = std::filesystem;

namespace {

using singingtest::InTempFolder;

// Period of one frame in seconds, 512 samples at 44100 per second, about 0.01161 s. The expected
// begins below are rounded to multiples of it.
constexpr double kFrame = 512.0 / 44100.0;
// Compared byte for byte with what the message sink collects, so its spelling has to follow the
// model's own text exactly.
constexpr const char* kNullNoteText = "L'Quiro 1ha trobat un Note Item NULL!!!!";

// A row holds no begin time. Its begin is the sum of the durations above it, so changing one
// duration moves each later row and can part the unit table from the note, vibrato and pitch
// tables.
struct UnitRow {
    const char* from;
    const char* to;
    double duration;
};
// "m a", "l a" and "a" with a rest before the last note and silence at both ends.
const UnitRow kUnits[] = {{"Sil", "Sil", 0.2}, {"Sil", "m", 0.05}, {"m", "a", 0.06}, {"a", "a", 0.4},
                          {"a", "l", 0.05},    {"l", "a", 0.06},   {"a", "a", 0.35}, {"a", "Sil", 0.05},
                          {"Sil", "Sil", 0.1}, {"Sil", "a", 0.04}, {"a", "a", 0.5},  {"a", "Sil", 0.05},
                          {"Sil", "Sil", 0.2}};
struct NoteRow {
    int kind;
    const char* name;
    double duration;
    float valueA;
};
// These durations add up to 2.11 s, like those of kUnits, so a note is found at each frame of the
// unit track. A null name stands for an item that the state reports as "normal".
const NoteRow kModelNotes[] = {{0, nullptr, 0.25, 0.0f},      {4, "soft", 0.2, 1.0f},  {7, nullptr, 0.3, 0.5f},
                               {6, "portamento", 0.16, 2.0f}, {7, nullptr, 0.3, 0.5f}, {5, nullptr, 0.15, 3.0f},
                               {0, nullptr, 0.1, 0.0f},       {4, nullptr, 0.1, 1.0f}, {7, nullptr, 0.4, 0.5f},
                               {5, nullptr, 0.1, 3.0f},       {0, nullptr, 0.05, 0.0f}};
struct VibratoRow {
    int kind;
    const char* name;
    double duration;
};
// Adds up to 2.10 s, 0.01 s short of the other tracks. One frame, number 181 at about 2.1014 s,
// therefore falls past the last vibrato and exercises the branch without a vibrato item.
const VibratoRow kVibratos[] = {
    {0, "no_vibrato", 0.6}, {5, "enka", 0.5}, {0, nullptr, 0.4}, {4, "soft", 0.3}, {6, "soft", 0.3}};
// Cont. Pitch break points (seconds, cents): C4, E4, G4.
const std::pair<double, float> kPitch[] = {{0.0, -900.0f}, {0.7, -900.0f}, {0.8, -500.0f},
                                           {1.3, -500.0f}, {1.5, -200.0f}, {2.11, -200.0f}};

// The piecewise-linear value of break points at t (ends held).
float Linear(const std::pair<double, float>* points, size_t n, double t)
{
    // Besides holding the first value, this leaves t greater than points[0].first, so the loop can
    // start at 1 and look back one point.
    if (t <= points[0].first)
        return points[0].second;
    // The first point at or after t closes the segment. The point before it lies strictly below t,
    // so the division has a positive divisor even if two points share a time.
    for (size_t i = 1; i < n; ++i)
        if (t <= points[i].first) {
            // At t = 0.75 on kPitch the segment runs from 0.7 to 0.8, f is 0.5 and the result is
            // -900 + 0.5 * 400 = -700 cents.
            const double f = (t - points[i - 1].first) / (points[i].first - points[i - 1].first);
            return static_cast<float>(points[i - 1].second + f * (points[i].second - points[i - 1].second));
        }
    return points[n - 1].second;
}

// The index of the row whose span holds t (an item beginning within 1e-8 after t wins); -1 past the end.
template <class Row, size_t N> int SpanAt(const Row (&rows)[N], double t, double* begin)
{
    // Begins are built by repeated addition, so they carry small rounding errors. The 1e-8 margin
    // in the test below absorbs these when a frame time falls on a boundary.
    double b = 0.0;
    for (size_t i = 0; i < N; ++i) {
        const double next = b + rows[i].duration;
        // With rows of 0.2 and 0.05, t = 0.199999995 already picks the second row, whose begin is
        // 0.2. The last row has no successor to give way to, so it keeps its final 1e-8 seconds
        // through the second half of the condition.
        if (t + 1e-8 >= b && (t + 1e-8 < next || (i + 1 == N && t < next))) {
            *begin = b;
            return static_cast<int>(i);
        }
        b += rows[i].duration;
    }
    // The caller's begin is left untouched here, so after -1 it still holds the value of an
    // earlier search.
    return -1;
}

} // namespace

// Adds one shared performance to the demo singer's database, so the frame test and the golden-file
// test describe the same content in both modes.
class DemoPerformance : public singingtest::DemoSinger {
protected:
    // Items are appended in table order, which is what lets SpanAt recompute their begins from the
    // durations alone. The model receives a plain pointer to the database that the fixture holds
    // in db_.
    void Fill(CPerformanceModel& model)
    {
        model.dictionary = db_->GetDictionary();
        model.singerDB = db_.get();
        for (const UnitRow& u : kUnits)
            model.AddPhonemeUnit(u.duration, Unit(u.from), Unit(u.to), u.from == u.to ? -1.0f : 0.5f);
        // Each row goes to two tracks. The frame test takes its expected kind, name and values
        // from the model-note row in both modes, since mode 0 stores kind 0 in the plain note
        // track. The constant 1.5 is the noteValueB expected at each frame.
        for (const NoteRow& n : kModelNotes) {
            model.AddNoteItem(n.duration, n.kind, n.name, 3);
            model.AddModelNoteItem(n.duration, n.kind, n.name, n.valueA, 1.5f);
        }
        for (const VibratoRow& v : kVibratos)
            model.AddVibratoItem(v.duration, v.kind, v.name, 2);
        for (const auto& [t, cents] : kPitch)
            model.AddControlPoint(CPerformanceModel::eContPitch, t, cents);
        model.AddControlPoint(CPerformanceModel::eContDynamics, 0.25, 0.2f);
        model.AddControlPoint(CPerformanceModel::eContDynamics, 1.0, 0.8f);
        // The frame test repeats this point and the breathiness point in its local tables, so a
        // change here has to be made there as well.
        model.AddControlPoint(CPerformanceModel::eOpening, 0.5, 0.3f);
        model.AddControlPoint(CPerformanceModel::eBreathiness, 1.2, 0.25f);
    }
};

TEST(PerformanceModel, ConstructionInBothModes)
{
    CPerformanceModel plain;
    EXPECT_EQ(plain.GetMode(), 0);
    for (int type = 0; type < CPerformanceModel::kControlCount; ++type) {
        const CEnvelope& e = *plain.GetControl(type);
        EXPECT_EQ(e.GetRangeMin(), -1000000.0f);
        EXPECT_EQ(e.GetRangeMax(), 1000000.0f);
        EXPECT_EQ(e.GetDefaultValue(), 0.0f);
        EXPECT_EQ(e.GetValue(0.5), 0.0f);
    }
    CPerformanceModel midi(1);
    // Mode 1 gives controls their own start values and ranges, whereas the loop above finds 0 and
    // plus or minus 1000000 for each control in mode 0.
    EXPECT_EQ(midi.GetControl(CPerformanceModel::eDynamics)->GetValue(0.001), 0.6f);
    EXPECT_EQ(midi.GetControl(CPerformanceModel::eVibRate)->GetValue(0.001), 1.0f);
    EXPECT_EQ(midi.GetControl(CPerformanceModel::eVibTremolo)->GetRangeMax(), 1.98438f);
    // Bank and program come back as integers. 200 is limited to 127, and 3.7 is cut to 3, where
    // rounding would have given 4.
    midi.AddControlPoint(CPerformanceModel::eBankSelect, 1.0, 200.0f);
    midi.AddControlPoint(CPerformanceModel::eProgramChange, 1.0, 3.7f);
    PerformanceState state;
    midi.GetStateAtTime(1.0, &state);
    EXPECT_EQ(state.bank, 127);
    EXPECT_EQ(state.program, 3);
    EXPECT_EQ(midi.GetPhonemeUnitTrack().GetShiftMode(), 1);
    EXPECT_EQ(midi.GetModelNoteTrack().GetShiftMode(), 0);
    EXPECT_EQ(plain.GetPhonemeUnitTrack().GetShiftMode(), 0);
}

// Runs the same appends in both modes. The unit and empty-item rules hold in both, while the note
// item's kind and variant depend on the mode.
TEST(PerformanceModel, AppendsMergeDiphthongsAndIgnoreEmptyItems)
{
    const std::unique_ptr<CPhoneticDictionary> dictionary =
        singingtest::MakeGroupedDictionary({{"a"}, {"aI"}, {"a1"}, {"I1"}, {"m"}}, {{"Diphthongs", {"aI"}}});
    for (int mode : {0, 1}) {
        CPerformanceModel model(static_cast<unsigned char>(mode));
        model.dictionary = dictionary.get();
        model.AddPhonemeUnit(0.2, 1, 1, -1.0f);
        // A unit with target -1 following the diphthong, unit 1, lengthens that item instead of
        // adding one: 0.2 + 0.3 = 0.5 s, and the count stays 1.
        model.AddPhonemeUnit(0.3, 1, -1, -1.0f);
        ASSERT_EQ(model.GetPhonemeUnitTrack().GetCount(), 1);
        EXPECT_DOUBLE_EQ(model.GetPhonemeUnitTrack().GetHead()->GetDuration(), 0.5);
        // Two equal neighbours that are not diphthongs stay separate items, so the count goes from
        // 1 to 3.
        model.AddPhonemeUnit(0.2, 0, 0, -1.0f);
        model.AddPhonemeUnit(0.3, 0, 0, -1.0f);
        EXPECT_EQ(model.GetPhonemeUnitTrack().GetCount(), 3);
        // A source of -1, a zero duration and a negative duration each add nothing. The end time
        // confirms it: 0.5 + 0.2 + 0.3 = 1.0 s.
        model.AddPhonemeUnit(0.3, -1, 0, -1.0f);
        model.AddPhonemeUnit(0.0, 4, 4, -1.0f);
        model.AddPhonemeUnit(-1.0, 4, 4, -1.0f);
        EXPECT_EQ(model.GetPhonemeUnitTrack().GetCount(), 3);
        EXPECT_DOUBLE_EQ(model.GetPhonemeUnitTrack().GetEndTime(), 1.0);

        model.AddNoteItem(0.1, CPerformanceModel::eNoteToNote, "legato", 4);
        model.AddNoteItem(0.0, CPerformanceModel::eNoteAttack, nullptr, 0);
        model.AddModelNoteItem(0.0, 4, nullptr, 0.0f, 0.0f);
        model.AddVibratoItem(0.0, 4, nullptr, 0);
        ASSERT_EQ(model.GetNoteTrack().GetCount(), 1);
        const auto* item = static_cast<CNoteItem*>(model.GetNoteTrack().GetHead());
        // Mode 0 keeps the template name but stores kind and variant as 0. Mode 1 keeps all three
        // values as passed.
        EXPECT_EQ(item->GetTemplateKind(), mode == 1 ? 6 : 0);
        EXPECT_STREQ(item->GetTemplateName(), "legato");
        EXPECT_EQ(item->GetVariant(), mode == 1 ? 4 : 0);
        EXPECT_EQ(model.GetModelNoteTrack().GetCount(), 0);
        EXPECT_EQ(model.GetVibratoTrack().GetCount(), 0);
    }
}

TEST(PerformanceModel, QuantisedBeginsChartValuesAndTheStatePastTheEnd)
{
    // The two begins lie on either side of half a period, about 0.005805 s: 0.0058 / kFrame + 0.5
    // is just under 1 and truncates to 0, while 0.0059 gives about 1.008 and truncates to 1.
    for (double begin : {0.0058, 0.0059}) {
        CPerformanceModel model;
        model.AddPhonemeUnit(begin, 0, 0, -1.0f);
        model.AddPhonemeUnit(0.5, 1, 1, -1.0f);
        // The pitch rises by 1000 cents in one second, so a pitch read from it tells the time at
        // which it was sampled. Frame 1 reads about 11.61 cents.
        model.AddControlPoint(CPerformanceModel::eContPitch, 0.0, 0.0f);
        model.AddControlPoint(CPerformanceModel::eContPitch, 1.0, 1000.0f);
        model.AddModelNoteItem(1.0, 4, nullptr, 0.0f, 0.0f);
        PerformanceState state;
        // 0.2 s lies inside the second unit for both begins. The pitch checked is the one at that
        // unit's quantised begin, not the 200 cents at the query time.
        model.GetStateAtTime(0.2, &state);
        // Frame 0 for 0.0058 s (just under half a period), frame 1 for 0.0059 s.
        EXPECT_NEAR(state.unitBeginPitch, begin == 0.0058 ? 0.0f : 1000.0 * kFrame, 1e-3) << begin;
    }

    // Declared before the model that points to it, so it is destroyed after that model.
    CChartDB chart(1);
    // Columns are kind, id, value A and value B. The attack item with variant 0 finds {6, 0}, and
    // the vibrato body with variant 2 finds {9, 2}. Values above 127 come back as signed bytes:
    // 200 - 256 = -56 and 128 - 256 = -128.
    const int entries[][4] = {{6, 0, 200, 5}, {7, 0, 1, 2}, {9, 2, 255, 128}};
    for (const auto& e : entries) {
        chart.AppendEntry();
        chart.GetCurrentEntry()->SetKind(e[0]);
        chart.GetCurrentEntry()->SetId(e[1]);
        chart.GetCurrentEntry()->SetValueA(e[2]);
        chart.GetCurrentEntry()->SetValueB(e[3]);
    }
    CPerformanceModel model(1);
    model.chartDB = &chart;
    model.AddModelNoteItem(0.5, CPerformanceModel::eNoteAttack, nullptr, 0.0f, 0.0f);
    model.AddModelNoteItem(0.5, CPerformanceModel::eStationary, nullptr, 0.0f, 0.0f);
    // The model-note track carries variant 0; chart kind 7 belongs to note-to-note items, not to eStationary.
    model.AddVibratoItem(1.0, CPerformanceModel::eVibratoBody, "enka", 2);
    PerformanceState state;
    model.GetStateAtTime(0.2, &state);
    EXPECT_EQ(state.noteChartValueA, -56) << "200 sign-extended";
    EXPECT_EQ(state.noteChartValueB, 5);
    EXPECT_EQ(state.vibratoChartValueA, -1) << "255 sign-extended";
    EXPECT_EQ(state.vibratoChartValueB, -128);
    EXPECT_STREQ(state.vibratoName, "enka");
    // The state object is reused from the query at 0.2 s. The zeros below therefore also show that
    // a note without a chart entry clears the chart values of the previous one.
    model.GetStateAtTime(0.7, &state);
    EXPECT_EQ(state.noteKind, CPerformanceModel::eStationary);
    EXPECT_EQ(state.noteChartValueA, 0);
    EXPECT_EQ(state.noteChartValueB, 0);
    EXPECT_EQ(state.noteBeginUnit, -1) << "no phoneme-unit item at the note's begin";
    EXPECT_EQ(state.noteEndUnit, -1);

    // Emptied first so that the later comparison counts just the two queries past the end, each of
    // which adds one message.
    platform::defaultMessageSink().clear();
    model.GetStateAtTime(5.0, &state);
    model.GetStateAtTime(6.0, &state);
    // The same state last held the stationary note and the "enka" vibrato, so these checks require
    // each field to be reset past the end, to -1, 0, null or "normal".
    EXPECT_EQ(state.unitFrom, -1);
    EXPECT_EQ(state.unitTo, -1);
    EXPECT_EQ(state.noteKind, 0);
    EXPECT_STREQ(state.noteTemplateName, "normal");
    EXPECT_STREQ(state.vibratoName, "normal");
    EXPECT_EQ(state.unitEvent, nullptr);
    EXPECT_EQ(state.noteItem, nullptr);
    EXPECT_EQ(state.vibratoEvent, nullptr);
    EXPECT_EQ(state.vibratoKind, 0);
    EXPECT_EQ(platform::defaultMessageSink().texts(), (std::vector<std::string>{kNullNoteText, kNullNoteText}));
    // The sink is shared by the whole test program, and the frame test expects it to be empty
    // without clearing it first.
    platform::defaultMessageSink().clear();
}

TEST(PerformanceModel, PitchAddsThePerformersBend)
{
    CPerformanceModel model(1);
    model.AddModelNoteItem(3.0, 7, nullptr, 0.0f, 0.0f);
    model.AddControlPoint(CPerformanceModel::eContPitch, 0.0, -300.0f);
    model.AddControlPoint(CPerformanceModel::eContPitch, 3.0, -300.0f);
    // MSB 96 lies 32 * 128 = 4096 steps above the centre value 64, which is about 99.98 cents with
    // the default bend range.
    CScoreControlEvent bend(1.0, 6, 10);
    bend.SetValueMsb(96);
    model.PerformEvent(&bend);
    PerformanceState state;
    // The bend starts at 1.0 s, so 0.5 s shows the plain control pitch and 2.0 s shows the sum,
    // about -200.02 cents.
    model.GetStateAtTime(0.5, &state);
    EXPECT_FLOAT_EQ(state.pitch, -300.0f);
    model.GetStateAtTime(2.0, &state);
    EXPECT_NEAR(state.pitch, -300.0f + 4096 * 400 * 0.000061023984, 1e-3);
    CPerformanceModel score;
    // In mode 0 the event is still accepted with 1, but the bend envelope keeps its two end
    // points, so nothing was written.
    EXPECT_EQ(score.PerformEvent(&bend), 1);
    EXPECT_EQ(score.GetPerformer()->GetOwnEnvelope(CPerformer::kPitchBend)->GetPointCount(), 2);
}

TEST_F(DemoPerformance, EveryFrameOfAThreeNotePerformance)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CPerformanceModel model(static_cast<unsigned char>(mode));
        Fill(model);
        EXPECT_EQ(model.GetSilenceUnit(), Unit("Sil"));
        EXPECT_EQ(model.IsVoicedUnit(Unit("Sil")), 0);
        EXPECT_EQ(model.IsVoicedUnit(Unit("a")), 1);
        const double end = model.GetPhonemeUnitTrack().GetEndTime();
        // Ties the model's end to the tables. Frames 0 to 181 lie before 2.11 s, which makes 182
        // queries in each mode.
        ASSERT_NEAR(end, 2.11, 1e-9);
        PerformanceState state;
        for (int frame = 0; frame * kFrame < end; ++frame) {
            const double t = frame * kFrame;
            SCOPED_TRACE(t);
            model.GetStateAtTime(t, &state);
            // Reused by the unit, note and vibrato searches in turn, so the checks that need a
            // begin must stay between their own search and the next one.
            double begin = 0.0;
            const int u = SpanAt(kUnits, t, &begin);
            ASSERT_GE(u, 0);
            EXPECT_EQ(state.fromUnit, Unit(kUnits[u].from));
            EXPECT_EQ(state.toUnit, Unit(kUnits[u].to));
            EXPECT_EQ(state.unitFrom, state.fromUnit);
            EXPECT_EQ(state.unitTo, state.toUnit);
            EXPECT_NEAR(state.unitPosition, (t - begin) / kUnits[u].duration, 1e-5);
            EXPECT_EQ(state.unitPositionCopy, state.unitPosition);
            // Repeats the model's rounding to the nearest frame. The unit beginning at 0.71 s
            // moves to frame 61 at about 0.70821 s, where the pitch ramp gives -867.2 cents.
            // Without rounding it would be -860, far outside the tolerance.
            const double qb = std::trunc(begin / kFrame + 0.5) * kFrame;
            EXPECT_NEAR(state.unitBeginPitch, Linear(kPitch, std::size(kPitch), qb), 1e-3);

            const int m = SpanAt(kModelNotes, t, &begin);
            ASSERT_GE(m, 0);
            const NoteRow& note = kModelNotes[m];
            EXPECT_EQ(state.noteKind, note.kind);
            EXPECT_STREQ(state.noteTemplateName, note.name ? note.name : "normal");
            EXPECT_EQ(state.noteValueA, note.valueA);
            EXPECT_EQ(state.noteValueB, 1.5f);
            EXPECT_NEAR(state.notePosition, (t - begin) / note.duration, 1e-5);
            double unitBegin = 0.0;
            // The unit is looked up at the note's rounded begin, which can change the answer. The
            // note beginning at 1.36 s moves to frame 117 at about 1.35837 s, still inside "Sil"
            // to "a", so "Sil" is expected where the exact begin would give "a".
            const int beginUnit = SpanAt(kUnits, std::trunc(begin / kFrame + 0.5) * kFrame, &unitBegin);
            EXPECT_EQ(state.noteBeginUnit, Unit(kUnits[beginUnit].from));

            const int v = SpanAt(kVibratos, t, &begin);
            if (v < 0) {
                EXPECT_EQ(state.vibratoEvent, nullptr);
            } else {
                EXPECT_EQ(state.vibratoKind, kVibratos[v].kind);
                EXPECT_STREQ(state.vibratoName, kVibratos[v].name ? kVibratos[v].name : "normal");
            }
            // No bend is performed here, so the pitch equals the control curve in mode 1 as well.
            EXPECT_NEAR(state.pitch, Linear(kPitch, std::size(kPitch), t), 1e-3);
            // Each control runs on to its default at the envelope's end, 1000 s.
            const std::pair<double, float> opening[] = {{0.0, 0.0f}, {0.5, 0.3f}, {1000.0, 0.0f}};
            // The long slope towards 1000 s matters at this tolerance. For opening, 1.0 s gives
            // 0.3 * (1 - 0.5 / 999.5), about 0.29985 rather than 0.3.
            const std::pair<double, float> breathiness[] = {{0.0, 0.0f}, {1.2, 0.25f}, {1000.0, 0.0f}};
            EXPECT_NEAR(state.opening, Linear(opening, 3, t), 1e-6);
            EXPECT_NEAR(state.breathiness, Linear(breathiness, 3, t), 1e-6);
        }
        // A frame without a note item would leave a message here, so this also proves that the
        // note track has no gap.
        EXPECT_TRUE(platform::defaultMessageSink().texts().empty());
    }
}

TEST_F(DemoPerformance, DumpsMatchTheGoldenFiles)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // The dumps are written under relative names, so each mode works in a temporary folder of
        // its own.
        InTempFolder folder;
        CPerformanceModel model(static_cast<unsigned char>(mode));
        Fill(model);
        CScoreControlEvent rate(1.0, 4, 5);
        rate.SetValue(100);
        model.PerformEvent(&rate);
        ASSERT_EQ(model.DumpTracks(), 1);
        const std::string dump = testsupport::readFileBytes("corvinscore.txt");
        const fs::path golden =
            testsupport::sourceDir() / "tests/singing/fixtures" / ("performance-mode" + std::to_string(mode) + ".txt");
        // Setting the variable makes the present dump the new reference. The comparison below then
        // reads back what was just written, so such a run does not test the dump against the
        // earlier file.
        if (std::getenv("LUMEROS_WRITE_GOLDEN"))
            testsupport::writeFileBytes(golden, dump);
        EXPECT_EQ(dump, testsupport::readFileBytes(golden));

        // The two dump names differ only in case and are one file on a case-insensitive file
        // system. The first dump therefore has to be read before this call.
        ASSERT_EQ(model.DumpTrackSummary(), 1);
        const std::string summary = testsupport::readFileBytes("CorvinScore.txt");
        // rfind with start position 0 can match only at the beginning, so 0 means that the summary
        // starts with this text. A unit whose two ends are equal prints one name, the others print
        // both.
        EXPECT_EQ(
            summary.rfind("Phneme Units Track\nNoteOn\t-\tNoteOff\t(Duration)\tFromePhU\t-\tToPhU\n"
                          "0.000000\t-\t0.200000\t(0.200000)\tSil\n0.200000\t-\t0.250000\t(0.050000)\tSil\t-\tm\n",
                          0),
            0u);
    }
}

TEST(PerformanceModel, DumpLayoutOfEmptyAndNamelessTracks)
{
    InTempFolder folder;
    CPerformanceModel model;
    // The summary refuses to run without a dictionary, while DumpTracks below still succeeds and
    // prints an error text in place of the unit names.
    EXPECT_EQ(model.DumpTrackSummary(), 0) << "no dictionary";
    model.AddPhonemeUnit(0.5, 3, 3, -1.0f);
    model.AddPhonemeUnit(0.25, 3, 7, 0.5f);
    model.AddControlPoint(CPerformanceModel::eContPitch, 0.5, 12.5f);
    ASSERT_EQ(model.DumpTracks(), 1);
    const std::string dump = testsupport::readFileBytes("corvinscore.txt");
    const std::string head = "PhU track\n"
                             "bTime\t\t-\tNoteOn\t\t-\tNoteOff\t\tDuration\tFrom\t-\tToPhU\tOnsetPos\n" +
                             std::string(91, '=') +
                             "\n"
                             "0.000000\t-\t0.000000\t-\t0.500000\t(0.500000)\t-1: Error!\n"
                             "0.500000\t-\t0.500000\t-\t0.750000\t(0.250000)\t-1: Error!\n"
                             "Total is 0.750000 \n\n\n"
                             "Note track\n"
                             "NoteOn\t\t-\tNoteOff\t\tDuration\tNoteType\n" +
                             std::string(83, '=') +
                             "\n"
                             "Total is 0.000000 \n\n\n"
                             "Model Note track\n";
    // Only the beginning is compared in full. The later finds pick single envelopes out of the
    // rest, independent of their position.
    EXPECT_EQ(dump.substr(0, head.size()), head);
    // One added point gives three lines, since the envelope has end points of its own at 0 and
    // 1000 s holding the default.
    EXPECT_NE(dump.find("- Envelope: Cont. Pitch\n0.000000\t-\t0.000000\n0.500000\t-\t12.500000\n"
                        "1000.000000\t-\t0.000000\n\n\n"),
              std::string::npos);
    EXPECT_NE(dump.find("- Envelope: Cont. Loudness\n"), std::string::npos);

    CPerformanceModel midi(1);
    midi.AddControlPoint(CPerformanceModel::eProgramChange, 2.0, 9.0f);
    ASSERT_EQ(midi.DumpTracks(), 1);
    // Program change prints its values as whole numbers, unlike the six decimals of pitch, and has
    // no name in the table.
    EXPECT_NE(testsupport::readFileBytes("corvinscore.txt")
                  .find("- Envelope: UNKNOWN\n0.000000\t-\t0\n2.000000\t-\t9\n1000.000000\t-\t0\n"),
              std::string::npos);

    // A folder in the way: the dump cannot be written and says so.
    fs::remove("corvinscore.txt");
    // The file of the previous dump has to be removed first, because create_directory throws when
    // a plain file already has that name.
    fs::create_directory("corvinscore.txt");
    EXPECT_EQ(model.DumpTracks(), 0);
}

TEST(PerformanceModel, NameTables)
{
    // The table has gaps as well as ends: 9 and 20 have no name although 21 does, and a negative
    // index gives the same fallback.
    EXPECT_STREQ(CPerformanceModel::ControlTypeName(9), "UNKNOWN");
    EXPECT_STREQ(CPerformanceModel::ControlTypeName(20), "UNKNOWN");
    EXPECT_STREQ(CPerformanceModel::ControlTypeName(23), "UNKNOWN");
    EXPECT_STREQ(CPerformanceModel::ControlTypeName(-1), "UNKNOWN");
    EXPECT_STREQ(CPerformanceModel::ControlTypeName(21), "Crecendos and decrecendos");
    EXPECT_STREQ(CPerformanceModel::EventTypeName(11), "UNKNOWN");
    EXPECT_STREQ(CPerformanceModel::EventTypeName(10), "eBankSelect");
    const CNoteItem item(6, 1.0, nullptr, 0, 0.0f, 0.0f);
    // Kind 3 is accepted by the constructor but has no name, so the lookup falls back instead of
    // failing.
    const CNoteItem odd(3, 1.0, nullptr, 0, 0.0f, 0.0f);
    EXPECT_STREQ(CPerformanceModel::NoteKindName(&item), "eNoteToNote");
    EXPECT_STREQ(CPerformanceModel::NoteKindName(&odd), "UNKNOWN");
    const CVibratoEvent vibrato(1, 1.0, nullptr, 0);
    EXPECT_STREQ(CPerformanceModel::VibratoKindName(&vibrato), "eVibratoStationary");
}
