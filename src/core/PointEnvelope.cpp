/*
 * Passes kind 0 to the CEnvelope constructor and adds nothing else.
 */
#include "core/PointEnvelope.h"

CPointEnvelope::CPointEnvelope() : CEnvelope(0)
{
}
