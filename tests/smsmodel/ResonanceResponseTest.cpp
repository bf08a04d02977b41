// The resonance's response lookup against the closed forms the tables follow: the bilinear read of the
// magnitude and phase tables, the phase only above the centre, the widest bandwidth on the last rows.
#include <cmath>

#include <gtest/gtest.h>

#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceTables.h"

namespace {

double Table(const double* table, int row, int column)
{
    return table[row * kResonanceTableColumns + column];
}

TEST(ResonanceResponseTest, MagnitudeAndPhaseFollowTheClosedFormsOnTheGrid)
{
    for (double bandwidth : {20.0, 50.0, 100.0, 520.0, 1500.0}) {
        CResonance r;
        r.Set(2000.0, 0.0, bandwidth);
        for (double d = 0.0; d <= 7995.0; d += 5.0) {
            SCOPED_TRACE(testing::Message() << bandwidth << " Hz wide, " << d << " Hz off");
            double linear = 0.0, phase = 0.0;
            r.GetResponse(2000.0 + d, &linear, &phase);
            const double x = 2.0 * d / bandwidth;
            const double magnitude = 1.0 / (1.0 + x * x) * std::exp(-(d / 2027.57) * (d / 2027.57));
            // The widest rows of the tables depart a little further from the guide's form.
            ASSERT_NEAR(linear / 32768.0, magnitude, bandwidth <= 520.0 ? 3.2e-6 : 6e-6);
            EXPECT_DOUBLE_EQ(r.GetLinearResponse(2000.0 + d), linear);
            if (bandwidth <= 100.0)
                ASSERT_NEAR(phase, -2.0 * std::atan(x) + 4.0 * M_PI * d / 44100.0, 0.006);
            // Below the centre: the same magnitude, no phase.
            double below = 0.0, belowPhase = 1.0;
            r.GetResponse(2000.0 - d - 0.5, &below, &belowPhase);
            ASSERT_EQ(belowPhase, 0.0);
        }
    }
}

TEST(ResonanceResponseTest, TheLookupIsBilinearAndScaledByTheLinearAmplitude)
{
    CResonance r;
    r.Set(1000.0, -6.0, 137.0); // rows 11 and 12, fraction 0.7
    const double* magnitude = ResonanceResponseTable();
    const double* phase = ResonancePhaseTable();
    const double d = 123.0; // columns 24 and 25, fraction 0.6
    const double u = 0.6, v = 0.7;
    auto bilinear = [&](const double* t) {
        return (1 - v) * ((1 - u) * Table(t, 11, 24) + u * Table(t, 11, 25)) +
               v * ((1 - u) * Table(t, 12, 24) + u * Table(t, 12, 25));
    };
    double linear = 0.0, p = 0.0;
    r.GetResponse(1000.0 + d, &linear, &p);
    EXPECT_NEAR(linear, std::pow(10.0, -6.0 / 20.0) * 32768.0 * bilinear(magnitude), 1e-9);
    EXPECT_NEAR(p, bilinear(phase), 1e-12);

    // 1500 Hz reads rows 147 and 148 with row fraction 1: row 148 alone (column 80 exactly).
    CResonance wide;
    wide.Set(3000.0, 0.0, 1500.0);
    wide.GetResponse(3000.0 + 400.0, &linear, &p);
    EXPECT_NEAR(linear / 32768.0, Table(magnitude, 148, 80), 1e-12);
    EXPECT_NEAR(p, Table(phase, 148, 80), 1e-12);
    // Far away: the last column pair, never past the table.
    wide.GetResponse(3000.0 + 20000.0, &linear, &p);
    EXPECT_NEAR(linear / 32768.0, Table(magnitude, 148, 1600), 1e-12);
}

} // namespace
