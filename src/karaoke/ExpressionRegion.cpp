/*
 * Rounds times to whole frames for regions and notes alike, and limits the texts a region keeps.
 */
#include "karaoke/ExpressionRegion.h"

#include "core/NumberConversion.h"

int SnapToFrameGrid(double t, double T, double* out)
{
    // With T = 0.01, t = 0.034 gives 3.4 + 0.5 = 3.9, so k is 3 and 0.03 is stored.
    const int k = T > 0.0 ? TruncateToInt(t / T + 0.5) : 0;
    *out = k * T;
    return k;
}

int CExpressionRegion::SetBeginOnGrid(double t, double T)
{
    return SnapToFrameGrid(t, T, &begin);
}

int CExpressionRegion::SetEndOnGrid(double t, double T)
{
    return SnapToFrameGrid(t, T, &end);
}

int CExpressionRegion::AddText(const std::string& text)
{
    if (static_cast<int>(texts.size()) < kMaxTexts)
        texts.push_back(text);
    return static_cast<int>(texts.size());
}
