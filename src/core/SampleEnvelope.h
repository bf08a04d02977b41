// An envelope that starts as a one-sample array (kind 3); otherwise a plain CEnvelope.
// Owned like any envelope by whoever creates it.
#pragma once

#include "core/Envelope.h"

class CSampleEnvelope : public CEnvelope {
public:
    CSampleEnvelope();
};
