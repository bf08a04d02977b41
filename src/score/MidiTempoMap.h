// The times of a MIDI file's ticks through its tempo map: the tempo (microseconds per quarter note)
// from each tempo event on, the events of every track taken in tick order. A tick's time is the sum
// of the times of the tempo segments before it and of its own segment up to it. Each reader keeps the
// arithmetic it had when a file held one tempo: the ticks inside one segment are converted alone, so
// a file of one tempo (one segment) times its events bit for bit as with that single tempo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CMidiTempoMap {
public:
    static constexpr int kDefaultTempo = 500000;

    // How the ticks inside one tempo become time.
    enum Arithmetic {
        kSeconds,        // ticks x tempo / division x 1e-6 (the score readers)
        kMilliseconds,   // ticks x 60000 / ((60000000 / tempo) x division) (the karaoke reference melody)
        kSecondsPerTick, // ticks x the milliseconds of one tick / 1000 (Create SMS from midi file...)
    };

    // The tempo from a tick on.
    struct Segment {
        int64_t tick;
        int tempo;
        bool operator==(const Segment&) const = default;
    };

    // The segments of tempo events (tick, tempo) given in reading order: in tick order, the last event
    // of a tick holding from it on, kDefaultTempo before the first, neighbours of one tempo joined. The
    // first segment starts at tick 0.
    static std::vector<Segment> SegmentsOf(std::vector<Segment> events);

    CMidiTempoMap(std::vector<Segment> segments, int division, Arithmetic arithmetic);

    // The time of a tick; ticks before 0 continue the first tempo backwards.
    double Time(double tick) const;
    // The time of the ticks that follow tick from (negative ticks go back from it): inside one segment
    // the ticks converted alone, else the difference of the two times.
    double Span(double from, double ticks) const;
    // The tick at a time (the inverse of Time, not rounded); a segment of tempo 0 takes no time, so a
    // time reached in one gives the segment's first tick.
    double TickAt(double time) const;

    const std::vector<Segment>& GetSegments() const { return segments_; }

private:
    // The ticks inside one segment of the given tempo as time.
    double Convert(double ticks, int tempo) const;
    // The segment that holds the tick.
    size_t SegmentOf(double tick) const;

    std::vector<Segment> segments_;
    std::vector<double> starts_; // the time each segment starts
    int division_;
    Arithmetic arithmetic_;
};
