// The range of points of a resonance fit's target that the fit reads; the EpR fitting computes only
// those (the others keep the shape's values).
#pragma once

#include <vector>

class CEnvelope;
class CResonance;
class CSmsFrame;

struct EpRPointWindow {
    // Points first .. last, plus the first and the last few points of the envelope.
    int first = 0;
    int last = -1;
    int edge = 0;
    bool All() const { return last < 0; }
    bool Holds(int k, int count) const { return All() || (k >= first && k <= last) || k < edge || k >= count - edge; }
};

// CSmsFrame::SubtractResonances on the points of the window only: the same values on those points.
void SubtractResonancesOver(const CSmsFrame& frame, char row, CEnvelope* envelope, float nyquist, int skipExcitation,
                            int skipResonance, const EpRPointWindow& window);
