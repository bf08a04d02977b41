// The timing detector: per user note the onset offset from the model note it was matched to, the
// timing deviation against the previous note, and the user score's smoothed timing curve. Stateless.
#pragma once

class CExpressionScore;

class CTimingDetector {
public:
    // Offset = user begin - model begin for each model note that a user note names by source index.
    static void ComputeOffsets(const CExpressionScore& model, CExpressionScore* user);
    // Deviation and deviation change of user notes 0 .. min(note counts) - 1.
    static void ComputeDeviations(const CExpressionScore& model, CExpressionScore* user);
    // The user score's timing curve over F frames of period T, smoothed with factor 0.1.
    static void BuildCurve(double T, int F, CExpressionScore* user);
};
