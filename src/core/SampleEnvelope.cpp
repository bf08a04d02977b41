/*
 * Passes 3 to the CEnvelope constructor and adds nothing else.
 */
#include "core/SampleEnvelope.h"

CSampleEnvelope::CSampleEnvelope() : CEnvelope(3)
{
}
