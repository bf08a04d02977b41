// Parameter sets compared id by id, as a round trip through a parameter file must keep them: values at
// several times, break points or samples, untouched flags and texts. Used by the parameter-file tests
// and its fuzz target.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/Envelope.h"
#include "core/ParamKeywords.h"

namespace testsupport {

using ParamCurve = std::vector<std::pair<double, float>>;

// The break points (or samples, by index) of an envelope parameter; empty for other ids.
template <typename Set> ParamCurve ParamCurveOf(const Set& set, unsigned id)
{
    const CEnvelope* envelope = nullptr;
    ParamCurve points;
    if (set.GetEnvelope(id, &envelope) != 0)
        return points;
    for (int i = 0; i < envelope->GetCount(); ++i) {
        double x = i;
        float y = envelope->GetValueAt(i);
        if (envelope->IsPointList())
            envelope->GetPoint(i, &x, &y);
        points.emplace_back(x, y);
    }
    return points;
}

// "" when every id is the same in both sets, else the keyword of the first that differs and how.
template <typename Set> std::string FirstParamDifference(const Set& a, const Set& b)
{
    for (unsigned id = 0; id < unsigned(Set::kParamCount); ++id) {
        const std::string keyword = DecodeParamKeyword(Set::GetDescriptor(id)->keyword);
        for (double t : {0.0, 0.3, 0.45, 0.6, 1.0, 2.0})
            if (!(a.GetValue(id, t) == b.GetValue(id, t)))
                return keyword + ": value at " + std::to_string(t);
        if (ParamCurveOf(a, id) != ParamCurveOf(b, id))
            return keyword + ": curve";
        if (a.IsUntouched(id) != b.IsUntouched(id))
            return keyword + ": untouched flag";
        std::string textA = "none", textB = "none";
        if (a.GetString(id, &textA) != b.GetString(id, &textB) || textA != textB)
            return keyword + ": text";
    }
    return "";
}

} // namespace testsupport
