/*
 * Builds vibrato records that own both envelopes from construction on: the typed and named
 * constructors delegate to the default one, which makes them, and the setters then overwrite them
 * in place.
 */
#include "score/NoteVibrato.h"

#include "score/NoteRecordEnvelope.h"

CNoteVibrato::CNoteVibrato() : rate_(std::make_unique<CEnvelope>()), depth_(std::make_unique<CEnvelope>())
{
}

CNoteVibrato::CNoteVibrato(int type, float delay, float tremoloDepth) : CNoteVibrato()
{
    type_ = type;
    delay_ = delay;
    tremoloDepth_ = tremoloDepth;
}

CNoteVibrato::CNoteVibrato(const char* name, float delay, float tremoloDepth) : CNoteVibrato()
{
    name_.Set(name);
    delay_ = delay;
    tremoloDepth_ = tremoloDepth;
}

// The unique_ptr members cannot be copied memberwise, so CopyOf clones each envelope and later
// edits to one record leave the other alone.
CNoteVibrato::CNoteVibrato(const CNoteVibrato& other)
    : type_(other.type_), name_(other.name_), delay_(other.delay_), tremoloDepth_(other.tremoloDepth_),
      firstParameter_(other.firstParameter_), secondParameter_(other.secondParameter_),
      rate_(noterecord::CopyOf(other.rate_.get())), depth_(noterecord::CopyOf(other.depth_.get()))
{
}

CNoteVibrato::~CNoteVibrato() = default;

void CNoteVibrato::SetRateEnvelope(const CEnvelope* envelope)
{
    noterecord::CopyInto(rate_, envelope);
}

void CNoteVibrato::SetDepthEnvelope(const CEnvelope* envelope)
{
    noterecord::CopyInto(depth_, envelope);
}
