// The vibrato of a score note: type and name, delay, tremolo depth, two integer parameters that the
// MIDI score reader fills (read by the style rules in 127ths of the note duration) and two owned
// envelopes of vibrato rate and depth.
#pragma once

#include <memory>

#include "core/Envelope.h"
#include "score/RecordName.h"

class CNoteVibrato {
public:
    static constexpr const char* kDefaultName = "normal";

    CNoteVibrato();
    // The typed form keeps the default name.
    CNoteVibrato(int type, float delay, float tremoloDepth);
    // The named form has type 0.
    CNoteVibrato(const char* name, float delay, float tremoloDepth);
    // Deep: the copy owns copies of both envelopes.
    CNoteVibrato(const CNoteVibrato& other);
    CNoteVibrato& operator=(const CNoteVibrato&) = delete;
    virtual ~CNoteVibrato();

    int GetType() const { return type_; }
    void SetType(int type) { type_ = type; }
    const char* GetName() const { return name_.Get(); }
    void SetName(const char* name) { name_.Set(name); }
    float GetDelay() const { return delay_; }
    void SetDelay(float delay) { delay_ = delay; }
    float GetTremoloDepth() const { return tremoloDepth_; }
    void SetTremoloDepth(float depth) { tremoloDepth_ = depth; }
    int GetFirstParameter() const { return firstParameter_; }
    void SetFirstParameter(int value) { firstParameter_ = value; }
    int GetSecondParameter() const { return secondParameter_; }
    void SetSecondParameter(int value) { secondParameter_ = value; }

    CEnvelope* GetRateEnvelope() const { return rate_.get(); }
    // Copies the envelope into the owned one (made first when there is none); null is ignored.
    void SetRateEnvelope(const CEnvelope* envelope);
    CEnvelope* GetDepthEnvelope() const { return depth_.get(); }
    void SetDepthEnvelope(const CEnvelope* envelope);

private:
    int type_ = 0;
    CRecordName name_{kDefaultName};
    float delay_ = 0.0f;
    float tremoloDepth_ = 0.0f;
    int firstParameter_ = 0;
    int secondParameter_ = 0;
    std::unique_ptr<CEnvelope> rate_;
    std::unique_ptr<CEnvelope> depth_;
};
