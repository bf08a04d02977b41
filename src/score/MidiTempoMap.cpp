/*
 * Converts ticks to time and back through a list of tempo segments. The constructor sums up the
 * time at which each segment starts; Time, Span and TickAt then find a segment by binary search
 * and convert only the ticks inside it. The searches need segments in ascending tick order, as
 * SegmentsOf delivers them.
 */
#include "score/MidiTempoMap.h"

#include <algorithm>

std::vector<CMidiTempoMap::Segment> CMidiTempoMap::SegmentsOf(std::vector<Segment> events)
{
    // Stable, so of two events at one tick the one read later comes last and overwrites the other
    // below.
    std::stable_sort(events.begin(), events.end(), [](const Segment& a, const Segment& b) { return a.tick < b.tick; });
    std::vector<Segment> segments = {{0, kDefaultTempo}};
    for (const Segment& event : events) {
        if (event.tick <= segments.back().tick)
            segments.back().tempo = event.tempo;
        else
            segments.push_back(event);
    }
    // Joined only now, since an overwrite can make neighbours equal: 600000 and then 500000 at
    // tick 480 leave just the default segment.
    std::vector<Segment> joined;
    for (const Segment& segment : segments)
        if (joined.empty() || joined.back().tempo != segment.tempo)
            joined.push_back(segment);
    return joined;
}

CMidiTempoMap::CMidiTempoMap(std::vector<Segment> segments, int division, Arithmetic arithmetic)
    : segments_(std::move(segments)), division_(division), arithmetic_(arithmetic)
{
    if (segments_.empty())
        segments_.push_back({0, kDefaultTempo});
    // Filled in the body because Convert reads division_ and arithmetic_, which are initialised
    // after starts_. With division 480, tempo 500000 and a change at tick 480, the second start is
    // 0.5 s.
    starts_.push_back(0.0);
    for (size_t k = 1; k < segments_.size(); ++k)
        starts_.push_back(starts_[k - 1] + Convert(static_cast<double>(segments_[k].tick - segments_[k - 1].tick),
                                                   segments_[k - 1].tempo));
}

double CMidiTempoMap::Convert(double ticks, int tempo) const
{
    switch (arithmetic_) {
    case kSeconds:
        return ticks * tempo / division_ * 1e-6;
    case kMilliseconds:
        return ticks * 60000.0 / (60000000.0 / tempo * division_);
    case kSecondsPerTick:
        return ticks * (60000.0 / (60000000.0 / tempo * division_) / 1000.0);
    }
    return 0.0;
}

size_t CMidiTempoMap::SegmentOf(double tick) const
{
    // A tick on a boundary belongs to the segment that starts there.
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                        [](double t, const Segment& s) { return t < static_cast<double>(s.tick); });
    return after == segments_.begin() ? 0 : static_cast<size_t>(after - segments_.begin()) - 1;
}

double CMidiTempoMap::Time(double tick) const
{
    const size_t k = SegmentOf(tick);
    if (k == 0)
        return Convert(tick - static_cast<double>(segments_[0].tick), segments_[0].tempo);
    return starts_[k] + Convert(tick - static_cast<double>(segments_[k].tick), segments_[k].tempo);
}

double CMidiTempoMap::Span(double from, double ticks) const
{
    if (ticks < 0.0)
        return -Span(from + ticks, -ticks);
    const size_t k = SegmentOf(from);
    // Converting the ticks alone avoids the rounding that a difference of two times would bring
    // in.
    if (k == SegmentOf(from + ticks))
        return Convert(ticks, segments_[k].tempo);
    return Time(from + ticks) - Time(from);
}

double CMidiTempoMap::TickAt(double time) const
{
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), time);
    const size_t k = after == starts_.begin() ? 0 : static_cast<size_t>(after - starts_.begin()) - 1;
    const Segment& segment = segments_[k];
    // Keeps the divisions below from a zero divisor.
    if (segment.tempo <= 0)
        return static_cast<double>(segment.tick);
    // With division 480 and a segment of tempo 250000 from tick 480 at 0.5 s, time 0.75 gives 480
    // ticks into it, so tick 960.
    const double ticks = arithmetic_ == kSeconds ? division_ * 1000000.0 * (time - starts_[k]) / segment.tempo
                                                 : (time - starts_[k]) / Convert(1.0, segment.tempo);
    return k == 0 ? ticks : static_cast<double>(segment.tick) + ticks;
}
