// An envelope that starts as a contiguous point list (kind 0); otherwise a plain CEnvelope.
// Owned like any envelope by whoever creates it.
#pragma once

#include "core/Envelope.h"

class CPointEnvelope : public CEnvelope {
public:
    CPointEnvelope();
};
