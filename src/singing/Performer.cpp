/*
 * Turns the notes and controller changes of a score into envelope points. HandleEvent passes an
 * event to HandleNote or HandleControl. A value that goes to an envelope is stored in the received
 * state, compared with the applied state, written as points, and only then copied to the applied
 * state, so the applied state tells the next event its old value. Events should therefore arrive
 * in time order. Control envelopes have to be lent through SetControl beforehand; without one the
 * points are dropped although the applied state still moves on.
 */
#include "singing/Performer.h"

#include <algorithm>
#include <cmath>

#include "score/ExpressionEventList.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreNote.h"
#include "singing/ChannelState.h"
#include "singing/PerformedNote.h"

namespace {

// Control types the performer writes.
constexpr int kOpening = 2;
constexpr int kVibDepth = 4;
constexpr int kVibRate = 5;
constexpr int kVibTremolo = 6;
constexpr int kProgram = 9;
constexpr int kBank = 10;
constexpr int kDynamicChanges = 21;

// Score control-event categories and parameters.
constexpr int kControllerCategory = 4;
constexpr int kProgramCategory = 5;
constexpr int kPitchBendCategory = 6;
constexpr int kParameterCategory = 7;

int Clamp7(int v)
{
    return std::clamp(v, 0, 127);
}

// Half up to the given number of decimal places.
float RoundHalfUp(double x, double scale)
{
    // Adding 0.5 before floor rounds halves up: 1.984375 at scale 1e5 gives 198437.5, then 198438,
    // so 1.98438.
    return static_cast<float>(std::floor(x * scale + 0.5) / scale);
}

// Points may lie at free distances and are joined by straight lines, so a level stays flat only
// when it is written twice, at its start and at its end.
void ConfigurePoints(CEnvelope* envelope, float minimum, float maximum)
{
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, minimum,
                        maximum, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
}

} // namespace

CPerformer::CPerformer() = default;

CPerformer::CPerformer(double timeScale, double framePeriod)
    : timeScale_(timeScale), framePeriod_(framePeriod), appliedState_(std::make_unique<CChannelState>()),
      receivedState_(std::make_unique<CChannelState>())
{
    // The indices of own_ match the public constants, which GetOwnEnvelope and GetOwnValue take
    // from callers. The control envelopes stay null until SetControl.
    ConfigurePoints(&own_[kNotePitch], -1000000.0f, 1000000.0f);
    ConfigurePoints(&own_[kExpressivePitch], -1000000.0f, 1000000.0f);
    ConfigurePoints(&own_[kPitchBend], -1200.0f, 1200.0f);
}

// Defined here because the unique_ptr members can delete CChannelState and CExpressionEventList
// only where those types are complete.
CPerformer::~CPerformer() = default;

void CPerformer::SetControl(int type, CEnvelope* envelope)
{
    // A type outside 0..22 is ignored. The performer keeps the bare pointer, so the envelope has
    // to live as long as events are handled.
    if (type >= 0 && type < kControlCount)
        controls_[static_cast<size_t>(type)] = envelope;
}

CEnvelope* CPerformer::GetOwnEnvelope(int index)
{
    return index >= 0 && index < 3 ? &own_[static_cast<size_t>(index)] : nullptr;
}

float CPerformer::GetOwnValue(int index, double t) const
{
    // A default-constructed performer has time scale 0, and the division below would fail on it.
    if (index < 0 || index >= 3 || timeScale_ == 0.0)
        return 0.0f;
    return own_[static_cast<size_t>(index)].GetValue(t / timeScale_);
}

// Converts seconds to the envelope's own time by dividing by the time scale: with a scale of 200,
// t = 50 lands at 0.25. A null envelope or a zero scale drops the point, so callers need not test
// for either.
void CPerformer::AddPoint(CEnvelope* envelope, double t, float value)
{
    if (envelope && timeScale_ != 0.0)
        envelope->AddPoint(t / timeScale_, value);
}

void CPerformer::AddOwnPoint(int index, double t, float value)
{
    AddPoint(GetOwnEnvelope(index), t, value);
}

void CPerformer::AddControlPoint(int type, double t, float value)
{
    if (type >= 0 && type < kControlCount)
        AddPoint(controls_[static_cast<size_t>(type)], t, value);
}

float CPerformer::RateValue(int v)
{
    // Two straight pieces meet at 64, where the value is 1: 0 gives 0.2, 64 gives 0.2 + 0.8 = 1.0
    // and 127 gives 1 + 63/32 = 2.96875.
    v = Clamp7(v);
    return static_cast<float>(v <= 64 ? 0.2 + 0.0125 * v : 1.0 + (v - 64) / 32.0);
}

float CPerformer::DepthValue(int v)
{
    // The centre 64 again gives 1, but the upper half is four times as steep as the lower: 32
    // gives 0.5, 80 gives 2.0 and 127 gives 4.9375.
    v = Clamp7(v);
    return static_cast<float>(v <= 64 ? v / 64.0 : 1.0 + (v - 64) / 16.0);
}

float CPerformer::TremoloValue(int v)
{
    // Runs from 0.5 at 0 through 1.0 at 64 to 1.98438 at 127, rounded to five decimals.
    v = Clamp7(v);
    return RoundHalfUp(v <= 64 ? 0.5 + v / 128.0 : 1.0 + (v - 64) / 64.0, 1e5);
}

float CPerformer::OpeningValue(int v)
{
    // Dividing by 128 keeps the result below 1: 64 gives 0.5 and 127 gives 0.992188 after rounding
    // to six decimals.
    return RoundHalfUp(Clamp7(v) / 128.0, 1e6);
}

unsigned CPerformer::HandleEvent(CScoreEvent* event)
{
    if (!event || !appliedState_ || !receivedState_)
        return 0;
    if (const CScoreNote* note = CScoreNote::FromEvent(event))
        HandleNote(*note);
    else if (const CScoreControlEvent* control = CScoreControlEvent::FromEvent(event))
        HandleControl(*control);
    return 1;
}

void CPerformer::HandleNote(const CScoreNote& note)
{
    const double s = note.GetBeginTime() + note.GetOnsetOffset();
    // The note's pitch ends one frame early, so a note that follows directly can start at its own
    // pitch and the slide between the two takes a single frame.
    const double e = s + note.GetDuration() - framePeriod_;
    // Cents relative to note 69: note 60 gives -900 and note 69 gives 0.
    const float p = static_cast<float>((Clamp7(note.GetNoteNumber()) - 69) * 100);
    AddOwnPoint(kNotePitch, s, p);
    AddOwnPoint(kNotePitch, e, p);
    CollectSegments();
    ShapeExpressivePitch();
    WriteContinuousPitch();
}

void CPerformer::HandleControl(const CScoreControlEvent& event)
{
    const double t = event.GetTime();
    const int category = event.GetCategory();
    const int parameter = event.GetParameter();
    CChannelState& received = *receivedState_;
    CChannelState& applied = *appliedState_;
    const auto byte = [](int v) { return static_cast<unsigned char>(Clamp7(v)); };
    // One 7-bit controller through a value table into a control envelope.
    const auto controller = [&](unsigned char CChannelState::*field, float (*table)(int), int type, bool* first) {
        const unsigned char value = byte(event.GetValue());
        received.*field = value;
        // The applied field still holds the old value here and supplies both the old level and the
        // change test, so it may be overwritten only after this call.
        WriteStep(controls_[static_cast<size_t>(type)], first, t, table(applied.*field), table(value),
                  value != applied.*field);
        applied.*field = value;
    };
    if (category == kControllerCategory) {
        switch (parameter) {
        case 1:
            HandleBank(event);
            break;
        case 4:
            HandleExpression(t, event.GetValue());
            break;
        case 5:
            controller(&CChannelState::vibratoRate, RateValue, kVibRate, &firstRate_);
            break;
        case 6:
            controller(&CChannelState::vibratoDepth, DepthValue, kVibDepth, &firstDepth_);
            break;
        case 7:
            controller(&CChannelState::vibratoTremolo, TremoloValue, kVibTremolo, &firstTremolo_);
            break;
        case 8:
            // A new bend range writes no envelope point by itself; it is only kept in the received
            // state, which HandlePitchBend reads.
            received.bendRangeSemitones = event.GetValueMsb();
            received.bendRangeCents = event.GetValueLsb();
            break;
        default:
            break;
        }
    } else if (category == kProgramCategory && parameter == 9) {
        controller(
            &CChannelState::program, [](int v) { return static_cast<float>(Clamp7(v)); }, kProgram, &firstProgram_);
    } else if (category == kPitchBendCategory && parameter == 10) {
        HandlePitchBend(event);
    } else if (category == kParameterCategory && parameter == 11) {
        HandleOpening(t, event.GetValue());
    }
}

void CPerformer::WriteStep(CEnvelope* envelope, bool* firstEvent, double t, float oldValue, float newValue,
                           bool changed)
{
    // Returning before the flag is cleared keeps the first-event treatment for the first event
    // that finds an envelope.
    if (!envelope)
        return;
    if (*firstEvent) {
        *firstEvent = false;
        // Needs an envelope that already has a point. Setting it to the old value makes the
        // stretch before the first event start at the right level.
        envelope->SetValueAt(0, oldValue);
        // A hold point at or before time 0 would collide with the start of the envelope, so an
        // event within the first frame goes without one.
        if (t - framePeriod_ > 0.0)
            AddPoint(envelope, t - framePeriod_, oldValue);
    } else {
        if (!changed)
            return;
        // The hold point keeps the old level up to one frame before the change. With a frame of
        // 0.01 s, a rate going from 64 to 127 at 2 s gives 1.0 at 1.99 s and 2.96875 at 2 s.
        AddPoint(envelope, t - framePeriod_, oldValue);
    }
    AddPoint(envelope, t, newValue);
    // The last point carries the newest value, so the level holds from the last change to the end
    // of the envelope.
    envelope->SetValueAt(envelope->GetCount() - 1, newValue);
}

void CPerformer::HandleBank(const CScoreControlEvent& event)
{
    CChannelState& received = *receivedState_;
    CChannelState& applied = *appliedState_;
    received.bankMsb = event.GetValueMsb();
    received.bankLsb = event.GetValueLsb();
    // Only the LSB reaches the envelope and decides whether there is a change; after the first
    // event, a new MSB alone is stored but writes no point.
    WriteStep(controls_[kBank], &firstBank_, event.GetTime(), applied.bankLsb, received.bankLsb,
              received.bankLsb != applied.bankLsb);
    applied.bankMsb = received.bankMsb;
    applied.bankLsb = received.bankLsb;
}

void CPerformer::HandleExpression(double t, int value)
{
    CChannelState& applied = *appliedState_;
    const unsigned char v = static_cast<unsigned char>(Clamp7(value));
    receivedState_->expression = v;
    CEnvelope* envelope = controls_[kDynamicChanges];
    // Maps 0..127 around the centre: 0 gives -1, 64 gives 0 and 127 gives 0.984375.
    const float oldValue = (applied.expression - 64) / 64.0f;
    const float newValue = (v - 64) / 64.0f;
    // An envelope with just two points counts as not yet written, so the local flag asks WriteStep
    // for the first-event treatment. No member flag is involved, unlike in the other handlers.
    if (envelope && envelope->GetCount() == 2) {
        bool first = true;
        WriteStep(envelope, &first, t, oldValue, newValue, true);
    } else if (envelope && v != applied.expression) {
        // A ramp from the previous point: no hold point.
        AddPoint(envelope, t, newValue);
        envelope->SetValueAt(envelope->GetCount() - 1, newValue);
    }
    applied.expression = v;
}

void CPerformer::HandleOpening(double t, int value)
{
    CChannelState& applied = *appliedState_;
    const unsigned char v = static_cast<unsigned char>(Clamp7(value));
    receivedState_->opening = v;
    CEnvelope* envelope = controls_[kOpening];
    if (firstOpening_) {
        firstOpening_ = false;
        // The first event writes its point even when the value equals the applied one, with no
        // hold point before it. The envelope's first and last points are not adjusted here.
        AddPoint(envelope, t, OpeningValue(v));
    } else if (v != applied.opening) {
        if (t - framePeriod_ > 0.0)
            AddPoint(envelope, t - framePeriod_, OpeningValue(applied.opening));
        AddPoint(envelope, t, OpeningValue(v));
    }
    applied.opening = v;
}

void CPerformer::HandlePitchBend(const CScoreControlEvent& event)
{
    CChannelState& received = *receivedState_;
    CChannelState& applied = *appliedState_;
    received.bendMsb = event.GetValueMsb();
    received.bendLsb = event.GetValueLsb();
    // The comparison is made in cents, not bytes, so a message that leaves the bend unchanged in
    // cents adds no points. Both values must be read before the applied bytes are overwritten at
    // the end.
    const float oldCents = applied.GetBendCents();
    const float newCents = received.GetBendCents();
    CEnvelope* envelope = &own_[kPitchBend];
    const double t = event.GetTime();
    if (firstBend_) {
        firstBend_ = false;
        envelope->SetValueAt(0, oldCents);
        if (oldCents != newCents) {
            if (t - framePeriod_ > 0.0)
                AddPoint(envelope, t - framePeriod_, oldCents);
            AddPoint(envelope, t, newCents);
        }
        // Done even when the first bend changes nothing, so both ends of the envelope start from a
        // known level.
        envelope->SetValueAt(envelope->GetCount() - 1, newCents);
    } else if (oldCents != newCents) {
        AddPoint(envelope, t - framePeriod_, oldCents);
        AddPoint(envelope, t, newCents);
        envelope->SetValueAt(envelope->GetCount() - 1, newCents);
    }
    applied.bendMsb = received.bendMsb;
    applied.bendLsb = received.bendLsb;
}

void CPerformer::CollectSegments()
{
    if (!HasPerformedNotes())
        return;
    expressionSegments_.reset();
}

void CPerformer::ShapeExpressivePitch()
{
    if (!HasPerformedNotes() || !expressionSegments_)
        return;
}

void CPerformer::WriteContinuousPitch()
{
    if (!HasPerformedNotes() || !expressionSegments_)
        return;
}
