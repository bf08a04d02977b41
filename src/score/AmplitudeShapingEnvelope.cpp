/*
 * Keeps one envelope per object and copies the curve on construction and on SetEnvelope, so the
 * caller keeps ownership of the envelope it passes in and objects do not share one.
 */
#include "score/AmplitudeShapingEnvelope.h"

#include "score/NoteRecordEnvelope.h"

CAmplitudeShapingEnvelope::CAmplitudeShapingEnvelope() : envelope_(std::make_unique<CEnvelope>())
{
}

CAmplitudeShapingEnvelope::CAmplitudeShapingEnvelope(const CEnvelope& envelope)
    : envelope_(noterecord::CopyOf(&envelope))
{
}

CAmplitudeShapingEnvelope::CAmplitudeShapingEnvelope(const CAmplitudeShapingEnvelope& other)
    : envelope_(noterecord::CopyOf(other.envelope_.get()))
{
}

CAmplitudeShapingEnvelope::~CAmplitudeShapingEnvelope() = default;

void CAmplitudeShapingEnvelope::SetEnvelope(const CEnvelope* envelope)
{
    noterecord::CopyInto(envelope_, envelope);
}
