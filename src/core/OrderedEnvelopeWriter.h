// Writes into a long point list of an envelope in increasing x in amortised constant time: the points
// beyond the writes are held aside and come back as the writes reach them, so that a write lands near the
// end of the list instead of moving every point after it. Reads and writes through the envelope at or
// before the reached x give exactly what they give on the whole list; the last point and any point from
// 0.99999999 on stay in place, so writes at x >= 1 reach them as usual. Every held point is back when the
// writer ends. Only a float list that is not uniformly spaced holds points (a uniform list starts holding
// once a write has ended its uniform spacing); nothing else may use the envelope while points are held.
#pragma once

#include <cstddef>
#include <vector>

#include "core/Envelope.h"

class COrderedEnvelopeWriter {
public:
    explicit COrderedEnvelopeWriter(CEnvelope& envelope);
    ~COrderedEnvelopeWriter();
    COrderedEnvelopeWriter(const COrderedEnvelopeWriter&) = delete;
    COrderedEnvelopeWriter& operator=(const COrderedEnvelopeWriter&) = delete;

    // Lets reads and writes go up to x: brings back every held point at or before x and the next three (a
    // read interpolates between the points around x, the cubic kind with one more on each side).
    void Reach(double x);
    // Brings back every held point.
    void ReleaseAll();
    // Points held aside now.
    int GetHeldCount() const { return static_cast<int>(held_.size() - next_); }

private:
    // Holds the points after x (but the edge ones) when the envelope allows it.
    void Hold(double x);
    void Restore(std::size_t end);

    CEnvelope& envelope_;
    std::vector<CEnvelope::Point> held_;
    std::size_t next_ = 0;
    bool holding_ = false;
};
