/*
 * Starts a boundary inactive and without a resonance frame, using the member defaults.
 */
#include "singing/ConcatenationBoundary.h"

CConcatenationBoundary::CConcatenationBoundary() = default;
