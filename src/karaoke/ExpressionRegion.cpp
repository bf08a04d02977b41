#include "karaoke/ExpressionRegion.h"

namespace {

int Snap(double t, double T, double* out)
{
    const int k = T > 0.0 ? static_cast<int>(t / T + 0.5) : 0;
    *out = k * T;
    return k;
}

} // namespace

int CExpressionRegion::SetBeginOnGrid(double t, double T)
{
    return Snap(t, T, &begin);
}

int CExpressionRegion::SetEndOnGrid(double t, double T)
{
    return Snap(t, T, &end);
}

int CExpressionRegion::AddText(const std::string& text)
{
    if (texts.size() < 50)
        texts.push_back(text);
    return static_cast<int>(texts.size());
}
