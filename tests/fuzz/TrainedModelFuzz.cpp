// Trained expression models: the file read over a fixed configuration (two types with spaces and a
// vector), then written and read back, which must give the same names, mixtures (bit for bit, a NaN
// as a NaN of the same sign) and tables (to the twelve digits written), and from then on the same text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "karaoke/ExpressionModel.h"

namespace {

// A NaN never equals itself, so plain equality would reject a NaN that came back properly; its
// sign is compared instead.
bool SameFloat(float a, float b)
{
    return std::isnan(a) ? std::isnan(b) && std::signbit(a) == std::signbit(b) : a == b;
}

// Rounding to twelve significant digits moves a value by at most 5e-12 of its size, and the limit
// is twice that: for 1.0 a difference of 5e-12 passes and 2e-11 fails. A zero must come back as
// zero, because its tolerance is zero. Infinities need the separate branch, since their difference
// is a NaN and would fail the comparison.
bool SameTableValue(double a, double b)
{
    if (!std::isfinite(a))
        return std::isnan(a) ? std::isnan(b) && std::signbit(a) == std::signbit(b) : a == b;
    return std::fabs(a - b) <= 1e-11 * std::fabs(a);
}

// Each level compares its sizes before it indexes the other model's elements, so a shorter list in
// b aborts here rather than being read past its end.
void CheckSameModel(const CExpressionModel& a, const CExpressionModel& b)
{
    for (int t = 0; t < CExpressionModel::kTypeCount; ++t) {
        const CExpressionRegionType& ta = *a.GetType(t);
        const CExpressionRegionType& tb = *b.GetType(t);
        if (ta.name != tb.name || ta.GetLabelCount() != tb.GetLabelCount())
            std::abort();
        for (int l = 0; l < ta.GetLabelCount(); ++l) {
            const CExpressionLabel& la = ta.GetLabel(l);
            const CExpressionLabel& lb = tb.GetLabel(l);
            if (la.name != lb.name || la.mixtures.size() != lb.mixtures.size())
                std::abort();
            for (std::size_t s = 0; s < la.mixtures.size(); ++s) {
                if (la.mixtures[s].size() != lb.mixtures[s].size())
                    std::abort();
                for (std::size_t g = 0; g < la.mixtures[s].size(); ++g) {
                    const CExpressionLabel::Gaussian& ga = la.mixtures[s][g];
                    const CExpressionLabel::Gaussian& gb = lb.mixtures[s][g];
                    if (!SameFloat(ga.weight, gb.weight) || ga.mean.size() != gb.mean.size() ||
                        ga.deviation.size() != gb.deviation.size())
                        std::abort();
                    for (std::size_t d = 0; d < ga.mean.size(); ++d)
                        if (!SameFloat(ga.mean[d], gb.mean[d]) || !SameFloat(ga.deviation[d], gb.deviation[d]))
                            std::abort();
                }
            }
        }
        // The vector counts are not compared: indexing tb by ta's count relies on both models
        // having started from the same configuration.
        for (std::size_t v = 0; v < ta.vectors.size(); ++v)
            for (int l = 0; l < ta.GetLabelCount(); ++l) {
                const std::vector<double>& xa = ta.vectors[v].Table(l);
                const std::vector<double>& xb = tb.vectors[v].Table(l);
                if (xa.size() != xb.size())
                    std::abort();
                for (std::size_t i = 0; i < xa.size(); ++i)
                    if (!SameTableValue(xa[i], xb[i]))
                        std::abort();
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    // Built once, on the first call, and then only copied, so nothing read from one input carries
    // over into the next.
    static const CExpressionModel configured = [] {
        CExpressionModel model;
        model.ParseConfiguration(fuzzsupport::kExpressionConfiguration);
        return model;
    }();
    CExpressionModel model = configured;
    if (model.ReadTrainedModel(fuzzsupport::InputFile(data, size, ".txt")) != 0)
        return 0;
    const std::string text = model.FormatTrainedModel();
    CExpressionModel back = configured;
    // A refused input merely ends the run above, but text the model formatted itself must parse.
    if (back.ParseTrainedModel(text) != 0)
        std::abort();
    CheckSameModel(model, back);
    // The first text is not compared with this one; equality is required only between texts
    // formatted from models that were themselves parsed from formatted text.
    const std::string again = back.FormatTrainedModel();
    CExpressionModel third = configured;
    if (third.ParseTrainedModel(again) != 0 || third.FormatTrainedModel() != again)
        std::abort();
    return 0;
}
