#include "core/OrderedEnvelopeWriter.h"

#include <algorithm>
#include <limits>

namespace {

// Points from here on stay: AddPoint would fold them into the last point.
constexpr double kEdge = 0.99999999;

} // namespace

COrderedEnvelopeWriter::COrderedEnvelopeWriter(CEnvelope& envelope) : envelope_(envelope)
{
}

COrderedEnvelopeWriter::~COrderedEnvelopeWriter()
{
    ReleaseAll();
}

void COrderedEnvelopeWriter::Hold(double x)
{
    const CEnvelope& e = envelope_;
    if (!e.IsPointList() || e.IsUniformlySpaced() || e.GetValueKind() != CEnvelope::kFloatValues ||
        !(e.GetRangeMax() >= e.GetRangeMin()))
        return;
    holding_ = true;
    const int n = e.GetPointCount();
    const CEnvelope::Point* points = e.GetPoints();
    int first = 1;
    while (first < n - 1 && !(points[first].x > x && points[first].x > 1e-8))
        ++first;
    first = std::min(first + 3, n - 1);
    int end = first;
    while (end < n - 1 && points[end].x < kEdge)
        ++end;
    held_.assign(points + first, points + end);
    next_ = 0;
    // From the end of the block: each removal moves only the points after it.
    for (int i = end - 1; i >= first; --i)
        envelope_.DeletePoint(i);
}

void COrderedEnvelopeWriter::Restore(std::size_t end)
{
    if (end <= next_)
        return;
    // The held values go back as they were: no range clamps them meanwhile.
    const float low = envelope_.GetRangeMin(), high = envelope_.GetRangeMax();
    const int untouched = envelope_.IsUntouched();
    envelope_.SetRange(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    for (; next_ < end; ++next_)
        envelope_.AddPoint(held_[next_].x, held_[next_].y);
    envelope_.SetRange(low, high);
    envelope_.SetUntouched(untouched);
}

void COrderedEnvelopeWriter::Reach(double x)
{
    if (!holding_) {
        Hold(x);
        return;
    }
    std::size_t end = next_;
    while (end < held_.size() && !(held_[end].x > x))
        ++end;
    Restore(std::min(end + 3, held_.size()));
}

void COrderedEnvelopeWriter::ReleaseAll()
{
    Restore(held_.size());
}
