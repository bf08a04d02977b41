// The points of a control envelope with their abscissae in seconds (the performance's time scale of
// 1000), and a check of them against a list, for the singing tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/Envelope.h"

namespace singingtest {

struct Point {
    double seconds;
    float value;
};

inline std::vector<Point> Points(const CEnvelope& envelope)
{
    std::vector<Point> points;
    for (int i = 0; i < envelope.GetPointCount(); ++i)
        points.push_back({envelope.GetPoints()[i].x * 1000.0, envelope.GetPoints()[i].y});
    return points;
}

inline void ExpectPoints(const CEnvelope& envelope, const std::vector<Point>& expected, const char* what = "")
{
    SCOPED_TRACE(what);
    const std::vector<Point> points = Points(envelope);
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].seconds, expected[i].seconds, 1e-9);
        EXPECT_FLOAT_EQ(points[i].value, expected[i].value);
    }
}

} // namespace singingtest
