// The performer of a MIDI-driven performance: it keeps the controller state of one channel and turns
// each change that a score event brings (bank, program, Opening, VibDepth, VibRate, VibTremolo, the
// expression controller, pitch bend) into step-written points of the performance model's control
// envelopes or of its own envelopes (note pitch, expressive pitch, pitch bend). The model owns it and
// lends it the addresses of its 23 control envelopes.
#pragma once

#include <array>
#include <memory>

#include "core/Envelope.h"

class CChannelState;
class CExpressionEventList;
class CPerformedNote;
class CScoreControlEvent;
class CScoreEvent;
class CScoreNote;

class CPerformer {
public:
    static constexpr int kControlCount = 23;
    // Own envelopes.
    static constexpr int kNotePitch = 0;
    static constexpr int kExpressivePitch = 1;
    static constexpr int kPitchBend = 2;

    // Unconfigured: no time scale, no channel states, so HandleEvent returns 0.
    CPerformer();
    CPerformer(double timeScale, double framePeriod);
    CPerformer(const CPerformer&) = delete;
    CPerformer& operator=(const CPerformer&) = delete;
    virtual ~CPerformer();

    // The model's control envelope of a type (borrowed).
    void SetControl(int type, CEnvelope* envelope);
    // 0 for a null event or without channel states, else 1 (also for events that change nothing).
    unsigned HandleEvent(CScoreEvent* event);
    // Own envelope index (0 note pitch, 1 expressive pitch, 2 pitch bend) at time t in seconds; 0 for
    // another index.
    float GetOwnValue(int index, double t) const;
    void AddOwnPoint(int index, double t, float value);
    void AddControlPoint(int type, double t, float value);
    CEnvelope* GetOwnEnvelope(int index);
    CChannelState* GetAppliedState() const { return appliedState_.get(); }
    CChannelState* GetReceivedState() const { return receivedState_.get(); }

    // Envelope values of the 7-bit controller values (the index is clamped to 0..127).
    static float RateValue(int v);
    static float DepthValue(int v);
    static float TremoloValue(int v);
    static float OpeningValue(int v);

private:
    // The step of one change: the first event of a handler sets the first point to the old value, holds
    // it one frame before t (when that lies after 0), starts the new value at t and sets the last point;
    // a later event does so only when the value changed and sets no first point.
    void WriteStep(CEnvelope* envelope, bool* firstEvent, double t, float oldValue, float newValue, bool changed);
    void HandleControl(const CScoreControlEvent& event);
    void HandleNote(const CScoreNote& note);
    void HandleBank(const CScoreControlEvent& event);
    void HandleExpression(double t, int value);
    void HandleOpening(double t, int value);
    void HandlePitchBend(const CScoreControlEvent& event);
    void AddPoint(CEnvelope* envelope, double t, float value);
    // The note-shaping steps: they run only with a list of performed notes, which nothing hands over.
    void CollectSegments();
    void ShapeExpressivePitch();
    void WriteContinuousPitch();
    bool HasPerformedNotes() const { return performedNotes_ && performedNoteCount_ >= 1; }

    double shapeTime_ = 0.0;
    std::array<float, 2> shapeValues_{};
    double timeScale_ = 0.0;
    double framePeriod_ = 0.0;
    int performedNoteCount_ = 0;
    std::array<CEnvelope, 3> own_;
    std::unique_ptr<CChannelState> appliedState_;
    std::unique_ptr<CChannelState> receivedState_;
    std::unique_ptr<CExpressionEventList> expressionSegments_;
    CPerformedNote** performedNotes_ = nullptr;
    CExpressionEventList* currentExpressions_ = nullptr;
    CExpressionEventList* nextExpressions_ = nullptr;
    std::array<CEnvelope*, kControlCount> controls_{};
    // The first event of each handler gets the first-event treatment; kept per performer so that every
    // performance of a run is written alike.
    bool firstBank_ = true;
    bool firstProgram_ = true;
    bool firstRate_ = true;
    bool firstDepth_ = true;
    bool firstTremolo_ = true;
    bool firstOpening_ = true;
    bool firstBend_ = true;
};
