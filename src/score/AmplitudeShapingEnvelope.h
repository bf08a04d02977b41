// The dynamic curve of a score note relative to its loudness (text score key "DynamicEnvelope"):
// one owned envelope.
#pragma once

#include <memory>

#include "core/Envelope.h"

class CAmplitudeShapingEnvelope {
public:
    CAmplitudeShapingEnvelope();
    // Stores a copy of the envelope.
    explicit CAmplitudeShapingEnvelope(const CEnvelope& envelope);
    CAmplitudeShapingEnvelope(const CAmplitudeShapingEnvelope& other);
    CAmplitudeShapingEnvelope& operator=(const CAmplitudeShapingEnvelope&) = delete;
    virtual ~CAmplitudeShapingEnvelope();

    CEnvelope* GetEnvelope() const { return envelope_.get(); }
    // Copies the envelope into the owned one (made first when there is none); null is ignored.
    void SetEnvelope(const CEnvelope* envelope);

private:
    std::unique_ptr<CEnvelope> envelope_;
};
