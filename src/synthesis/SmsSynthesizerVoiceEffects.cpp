// The voice-effect chain of the SPP synthesis mode. Stand-in: the chain itself is not built yet, so
// frames pass through unchanged and the voice-effect output frame stays empty.
#include "synthesis/SmsSynthesizer.h"

int CSmsSynthesizer::ApplyVoiceEffects(float /*transposition*/, CSmsFrame* /*frame*/, int /*samplingRate*/,
                                       double /*framePeriod*/, int /*flag*/, CSmsFrame* /*rightFrame*/)
{
    return 0;
}
