// The performer: pitch-bend cents, the step points of each handler, the first-event rules, the value
// tables, the note pitch, and events it ignores.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EnvelopePoints.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreNote.h"
#include "singing/ChannelState.h"
#include "singing/PerformanceModel.h"
#include "singing/Performer.h"

using singingtest::ExpectPoints;
using singingtest::Point;
using singingtest::Points;

namespace {

// Distance between a hold point and the change it protects. A step at 1.0 s has its hold point at
// about 0.98839 s.
constexpr double kFrame = 512.0 / 44100.0;

// Builds an event with both the plain value and the two data bytes, since the handlers differ in
// which they read: pitch bend uses the bytes, vibrato rate the value. The bytes are cut to 8 bits.
// It returns by value, so callers keep a local variable whose address they can pass.
CScoreControlEvent Control(double t, int category, int parameter, int value, int msb = 0, int lsb = 0)
{
    CScoreControlEvent event(t, category, parameter);
    event.SetValue(value);
    event.SetValueMsb(static_cast<unsigned char>(msb));
    event.SetValueLsb(static_cast<unsigned char>(lsb));
    return event;
}

} // namespace

TEST(ChannelState, BendCents)
{
    struct Case {
        int msb, lsb;
        float cents;
    };
    // The range is two semitones by default. The bottom gives exactly -200, but the top stops at
    // 199.94, because 127, 127 is 8191 steps above the centre, one fewer than lie below it. 96, 0
    // is 4096 steps up, about 99.98 cents.
    for (const Case& c : {Case{0, 0, -200.0f}, Case{64, 0, 0.0f}, Case{127, 127, 199.94f}, Case{96, 0, 99.98f}}) {
        CChannelState state;
        state.bendMsb = static_cast<unsigned char>(c.msb);
        state.bendLsb = static_cast<unsigned char>(c.lsb);
        EXPECT_NEAR(state.GetBendCents(), c.cents, 0.005) << c.msb << " " << c.lsb;
    }
    CChannelState wide;
    wide.bendRangeSemitones = 12;
    wide.bendRangeCents = 100; // below 128: no extra semitone
    wide.bendMsb = 0;
    EXPECT_FLOAT_EQ(wide.GetBendCents(), -1200.0f);
}

TEST(Performer, VibRateSteps)
{
    CPerformanceModel model(1);
    CPerformer& performer = *model.GetPerformer();
    CScoreControlEvent first = Control(1.0, 4, 5, 64);
    EXPECT_EQ(performer.HandleEvent(&first), 1u);
    const CEnvelope& rate = *model.GetControl(CPerformanceModel::eVibRate);
    // The value 64 maps to 1.0, which equals the start value, yet the first event still writes its
    // hold point and its step. The end point takes over the new value.
    ExpectPoints(rate, {{0.0, 1.0f}, {1.0 - kFrame, 1.0f}, {1.0, 1.0f}, {1000.0, 1.0f}});
    CScoreControlEvent same = Control(1.5, 4, 5, 64);
    performer.HandleEvent(&same);
    // A repeated value adds no points after the first event, so the count stays at 4.
    EXPECT_EQ(rate.GetPointCount(), 4);
    CScoreControlEvent top = Control(2.0, 4, 5, 127);
    performer.HandleEvent(&top);
    // The point one frame before 2.0 s keeps the old rate until then. Without it the envelope
    // would slope from 1.0 at 1 s up to 2.96875 at 2 s.
    ExpectPoints(
        rate,
        {{0.0, 1.0f}, {1.0 - kFrame, 1.0f}, {1.0, 1.0f}, {2.0 - kFrame, 1.0f}, {2.0, 2.96875f}, {1000.0, 2.96875f}});
    EXPECT_NEAR(1.0 - kFrame, 0.98839, 1e-5);
}

TEST(Performer, ExpressionRampsAfterItsFirstEvent)
{
    CPerformanceModel model(1);
    // The value maps to (v - 64) / 64, so 96 gives 0.5 and 64 gives 0. On the ramp between the two
    // events, 1.5 s lies at 0.25.
    CScoreControlEvent first = Control(1.0, 4, 4, 96);
    CScoreControlEvent second = Control(2.0, 4, 4, 64);
    model.PerformEvent(&first);
    model.PerformEvent(&second);
    // Start value (72 - 64) / 64 held, then 0.5; the second change is a ramp: no hold point at 2 - frame.
    ExpectPoints(*model.GetControl(CPerformanceModel::eContDynamicChanges),
                 {{0.0, 0.125f}, {1.0 - kFrame, 0.125f}, {1.0, 0.5f}, {2.0, 0.0f}, {1000.0, 0.0f}});
}

TEST(Performer, EarlyFirstEventHasNoHoldPointAndIgnoredControllersChangeNothing)
{
    CPerformanceModel model(1);
    // 0.005 s is less than one frame, so a hold point would fall before time 0. The curve instead
    // runs straight from the start point to the event.
    CScoreControlEvent early = Control(0.005, 4, 6, 80);
    model.PerformEvent(&early);
    ExpectPoints(*model.GetControl(CPerformanceModel::eVibDepth), {{0.0, 1.0f}, {0.005, 2.0f}, {1000.0, 2.0f}});

    // Taken after the early event, so its points belong to the reference and only changes by the
    // ignored events would show.
    std::vector<std::vector<Point>> before;
    for (int type = 0; type < CPerformanceModel::kControlCount; ++type)
        before.push_back(Points(*model.GetControl(type)));
    const CScoreControlEvent ignored[] = {Control(1.0, 4, 2, 100),   Control(1.0, 4, 3, 10), Control(1.0, 4, 0, 5),
                                          Control(1.0, 7, 12, 50),   Control(1.0, 8, 15, 1), Control(1.0, 1, 0, 0),
                                          Control(1.0, 99, -4, 1000)};
    // Each event is copied because the array is const and PerformEvent takes a non-const pointer.
    // Ignored events still return 1, while a null event returns 0.
    for (CScoreControlEvent event : ignored)
        EXPECT_EQ(model.PerformEvent(&event), 1);
    for (int type = 0; type < CPerformanceModel::kControlCount; ++type) {
        const std::vector<Point> after = Points(*model.GetControl(type));
        ASSERT_EQ(after.size(), before[static_cast<size_t>(type)].size()) << type;
    }
    // The bend envelope belongs to the performer and is not among the model's controls, so the
    // loop above does not cover it.
    EXPECT_EQ(model.GetPerformer()->GetOwnEnvelope(CPerformer::kPitchBend)->GetPointCount(), 2);
    EXPECT_EQ(model.PerformEvent(nullptr), 0);
    // A performer that was not obtained from a model returns 0 for an event that would otherwise
    // be handled.
    CPerformer bare;
    CScoreControlEvent any = Control(1.0, 4, 5, 1);
    EXPECT_EQ(bare.HandleEvent(&any), 0u);
}

TEST(Performer, OpeningBankProgramAndPitchBend)
{
    CPerformanceModel model(1);
    CScoreControlEvent opening1 = Control(1.0, 7, 11, 127);
    CScoreControlEvent opening2 = Control(2.0, 7, 11, 64);
    model.PerformEvent(&opening1);
    model.PerformEvent(&opening2);
    // The first opening event has no hold point, so the mouth opens gradually from 0 s to 1 s, and
    // the second one is a step. Unlike the rate envelope, the end point stays at 0.
    ExpectPoints(*model.GetControl(CPerformanceModel::eOpening),
                 {{0.0, 0.0f}, {1.0, 0.992188f}, {2.0 - kFrame, 0.992188f}, {2.0, 0.5f}, {1000.0, 0.0f}});

    CScoreControlEvent program = Control(1.0, 5, 9, 300); // out of range: clamped to 127
    // The envelope receives the low byte, 5. The high byte, 3, is kept in the applied state.
    CScoreControlEvent bank = Control(1.0, 4, 1, 0, 3, 5);
    model.PerformEvent(&program);
    model.PerformEvent(&bank);
    ExpectPoints(*model.GetControl(CPerformanceModel::eProgramChange),
                 {{0.0, 0.0f}, {1.0 - kFrame, 0.0f}, {1.0, 127.0f}, {1000.0, 127.0f}});
    ExpectPoints(*model.GetControl(CPerformanceModel::eBankSelect),
                 {{0.0, 0.0f}, {1.0 - kFrame, 0.0f}, {1.0, 5.0f}, {1000.0, 5.0f}});
    EXPECT_EQ(model.GetPerformer()->GetAppliedState()->bankMsb, 3);

    CScoreControlEvent bend = Control(1.0, 6, 10, 0, 0, 0);
    // A range change writes no point and leaves the earlier bend as it was, so -200 still holds at
    // 1.5 s. The received state does take the new range of 12 semitones.
    CScoreControlEvent range = Control(1.5, 4, 8, 0, 12, 0);
    CScoreControlEvent bend2 = Control(2.0, 6, 10, 0, 64, 0);
    model.PerformEvent(&bend);
    model.PerformEvent(&range);
    model.PerformEvent(&bend2);
    ExpectPoints(
        *model.GetPerformer()->GetOwnEnvelope(CPerformer::kPitchBend),
        {{0.0, 0.0f}, {1.0 - kFrame, 0.0f}, {1.0, -200.0f}, {2.0 - kFrame, -200.0f}, {2.0, 0.0f}, {1000.0, 0.0f}});
    EXPECT_EQ(model.GetPerformer()->GetReceivedState()->bendRangeSemitones, 12);
    EXPECT_FLOAT_EQ(model.GetPerformer()->GetOwnValue(CPerformer::kPitchBend, 1.5), -200.0f);
}

TEST(Performer, NotePitchAtItsStartAndOneFrameBeforeItsEnd)
{
    CPerformanceModel model(1);
    CScoreNote note;
    note.SetNoteNumber(69);
    note.SetBeginTime(1.0);
    // The offset shifts both ends of the note: it starts at 1.0 + 0.1 = 1.1 s and ends at 1.6 s,
    // less one frame. The second note sets no offset and starts at 2.0 s.
    note.SetOnsetOffset(0.1);
    note.SetDuration(0.5);
    CScoreNote high;
    high.SetNoteNumber(250); // beyond the 128-entry table: clamped
    high.SetBeginTime(2.0);
    high.SetDuration(0.5);
    EXPECT_EQ(model.PerformEvent(&note), 1);
    model.PerformEvent(&high);
    // Note 69 is the zero of the cents scale. 250 is limited to 127, which gives (127 - 69) * 100
    // = 5800.
    ExpectPoints(
        *model.GetPerformer()->GetOwnEnvelope(CPerformer::kNotePitch),
        {{0.0, 0.0f}, {1.1, 0.0f}, {1.6 - kFrame, 0.0f}, {2.0, 5800.0f}, {2.5 - kFrame, 5800.0f}, {1000.0, 0.0f}});
    // The note-shaping steps have no performed notes: Cont. Pitch and the expressive pitch stay untouched.
    EXPECT_EQ(model.GetControl(CPerformanceModel::eContPitch)->GetPointCount(), 2);
    EXPECT_EQ(model.GetPerformer()->GetOwnEnvelope(CPerformer::kExpressivePitch)->GetPointCount(), 2);
}

TEST(Performer, ValueTablesRoundHalfUp)
{
    struct Case {
        float (*table)(int);
        int v;
        float value;
    };
    // The comparison is exact, so the tables must hold the rounded decimals: 2 in the tremolo
    // table is 0.515625, stored as 0.51563, and 1 in the opening table is 0.0078125, stored as
    // 0.007813. Inputs outside 0 to 127 take the nearest end, as -3 and 500 show.
    const Case cases[] = {
        {CPerformer::RateValue, 0, 0.2f},           {CPerformer::RateValue, 64, 1.0f},
        {CPerformer::RateValue, 127, 2.96875f},     {CPerformer::DepthValue, 32, 0.5f},
        {CPerformer::DepthValue, 127, 4.9375f},     {CPerformer::TremoloValue, 0, 0.5f},
        {CPerformer::TremoloValue, 2, 0.51563f},    {CPerformer::TremoloValue, 127, 1.98438f},
        {CPerformer::TremoloValue, 65, 1.01563f},   {CPerformer::OpeningValue, 1, 0.007813f},
        {CPerformer::OpeningValue, 127, 0.992188f}, {CPerformer::OpeningValue, 500, 0.992188f},
        {CPerformer::RateValue, -3, 0.2f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.table(c.v), c.value) << c.v;
}

TEST(Performer, EachPerformerGetsItsOwnFirstEvents)
{
    // Two performances of the same events in one run write the same envelopes.
    std::vector<std::vector<Point>> first;
    for (int run = 0; run < 2; ++run) {
        // A fresh model brings a fresh performer. First-event flags kept outside the performer
        // would make the second run lose or change points.
        CPerformanceModel model(1);
        CScoreControlEvent events[] = {Control(1.0, 4, 5, 90), Control(1.0, 7, 11, 30), Control(1.0, 6, 10, 0, 80, 0),
                                       Control(1.0, 5, 9, 7)};
        for (CScoreControlEvent& event : events)
            model.PerformEvent(&event);
        std::vector<std::vector<Point>> points;
        for (int type = 0; type < CPerformanceModel::kControlCount; ++type)
            points.push_back(Points(*model.GetControl(type)));
        // Appended after the controls, so a failure reported with index kControlCount concerns the
        // bend envelope.
        points.push_back(Points(*model.GetPerformer()->GetOwnEnvelope(CPerformer::kPitchBend)));
        if (run == 0) {
            first = points;
            continue;
        }
        ASSERT_EQ(points.size(), first.size());
        for (size_t k = 0; k < points.size(); ++k) {
            ASSERT_EQ(points[k].size(), first[k].size()) << k;
            for (size_t i = 0; i < points[k].size(); ++i) {
                // Equality without tolerance is right here, since both runs do the same arithmetic
                // on the same input.
                EXPECT_EQ(points[k][i].seconds, first[k][i].seconds);
                EXPECT_EQ(points[k][i].value, first[k][i].value);
            }
        }
    }
}
