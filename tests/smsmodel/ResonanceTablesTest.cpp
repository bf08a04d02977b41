/*
 * Checks the resonance response and phase tables and the taper behind them, first against known
 * values, then against closed forms, and finally for smoothness. Both tables are read row by row:
 * row r stands for a bandwidth of 20 + 10r Hz and column c for a distance of 5c Hz from the
 * centre. A response entry is close to a Lorentzian of that bandwidth times a Gaussian common to
 * all rows. The known values catch single wrong entries, and the shape tests cover the entries
 * between them.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "smsmodel/ResonanceTables.h"

namespace {

double Response(int row, int column)
{
    return ResonanceResponseTable()[row * kResonanceTableColumns + column];
}

double Phase(int row, int column)
{
    return ResonancePhaseTable()[row * kResonanceTableColumns + column];
}

// Inverse of bandwidth = 20 + 10 * row: 120 Hz gives row 10 and 1500 Hz gives row 148. Bandwidths
// between two rows are cut down to the lower one.
int RowOf(double bandwidth)
{
    return static_cast<int>((bandwidth - 20) / 10);
}

// Falls to one half at half the bandwidth: 20 Hz wide and 10 Hz off gives 1 / (1 + 1) = 0.5, and
// the table has 0.49998787 there after the taper.
double Lorentzian(double bandwidth, double hz)
{
    return 1.0 / (1.0 + (2.0 * hz / bandwidth) * (2.0 * hz / bandwidth));
}

double Gaussian(double hz)
{
    return std::exp(-2.43246e-7 * hz * hz);
}

TEST(ResonanceTablesTest, TaperPassesThroughItsKnownValues)
{
    const struct {
        double hz, value;
    } known[] = {{0, 1.00000007},    {100, 0.99757054},  {250, 0.98491206},  {500, 0.94100042},
                 {1000, 0.78408053}, {1500, 0.57851818}, {2000, 0.37797785}, {3000, 0.11204418},
                 {4000, 0.02042933}, {5000, 0.00229226}, {6000, 0.00015852}, {7000, 0.00000681}};
    // The known values have eight decimals, so both sides are scaled and rounded to whole numbers
    // before the exact comparison.
    for (const auto& k : known)
        EXPECT_EQ(std::round(ResonanceTaper(k.hz) * 1e8), std::round(k.value * 1e8)) << k.hz << " Hz";
}

TEST(ResonanceTablesTest, ResponseRowsHoldTheirKnownValues)
{
    // In steps of 5 Hz, so column 1000 is 5000 Hz from the centre.
    const int columns[] = {0, 1, 2, 4, 10, 20, 40, 100, 200, 400, 800, 1000};
    const struct {
        double bandwidth;
        double values[12];
    } rows[] = {{20,
                 {1.00000007, 0.79999519, 0.49998787, 0.19998056, 0.03843816, 0.00987694, 0.00246962, 0.00037625,
                  0.00007840, 0.00000945, 0.00000013, 0.00000001}},
                {120,
                 {1.00000007, 0.99309748, 0.97294937, 0.89991250, 0.58980521, 0.26406283, 0.08176937, 0.01335810,
                  0.00281261, 0.00033989, 0.00000460, 0.00000033}},
                {520,
                 {1.00000007, 0.99962430, 0.99849868, 0.99402100, 0.96375050, 0.86901775, 0.62216994, 0.20028914,
                  0.04964830, 0.00628199, 0.00008597, 0.00000618}},
                {1500,
                 {1.00000007, 0.99994954, 0.99979800, 0.99919224, 0.99497004, 0.98014572, 0.92457009, 0.65146170,
                  0.28226876, 0.04659986, 0.00069382, 0.00005044}}};
    for (const auto& row : rows)
        for (int j = 0; j < 12; ++j)
            EXPECT_DOUBLE_EQ(Response(RowOf(row.bandwidth), columns[j]), row.values[j])
                << row.bandwidth << " Hz, column " << columns[j];
}

TEST(ResonanceTablesTest, PhaseRowsHoldTheirKnownValues)
{
    // For 20 Hz, column 2 is 10 Hz off: -2 * atan(1) is -1.570796, and the small linear term adds
    // 0.002848, which gives the -1.567948 listed.
    const int columns[] = {1, 2, 4, 10, 40, 100, 400, 1600};
    const struct {
        double bandwidth;
        double values[8];
    } rows[] = {
        {20, {-0.92587114, -1.56794816, -2.20860111, -2.73256071, -2.98471259, -2.95918982, -2.56196144, -0.86066868}},
        {1500,
         {-0.01195909, -0.02391699, -0.04782450, -0.11939584, -0.46624294, -1.03860204, -1.87454215, -0.76415965}}};
    for (const auto& row : rows) {
        EXPECT_EQ(Phase(RowOf(row.bandwidth), 0), 0.0);
        for (int j = 0; j < 8; ++j)
            EXPECT_DOUBLE_EQ(Phase(RowOf(row.bandwidth), columns[j]), row.values[j])
                << row.bandwidth << " Hz, column " << columns[j];
    }
}

TEST(ResonanceTablesTest, RowsEndInZerosWhereKnown)
{
    // Entries carry eight decimals, so a row ends where its product drops below 5e-9. Row 0 at
    // column 1043, 5215 Hz, is down to about 4.9e-9 and rounds to 0. Wider rows fall more slowly
    // and last longer.
    EXPECT_GT(Response(0, 1042), 0.0);
    EXPECT_EQ(Response(0, 1043), 0.0);
    EXPECT_GT(Response(148, 1542), 0.0);
    EXPECT_EQ(Response(148, 1543), 0.0);
    for (int r = 0; r < kResonanceTableRows; ++r)
        EXPECT_EQ(Response(r, kResonanceTableColumns - 1), 0.0) << "row " << r;
}

TEST(ResonanceTablesTest, ResponseFallsWithDistanceAndRisesWithBandwidth)
{
    for (int r = 0; r < kResonanceTableRows; ++r)
        for (int c = 1; c < kResonanceTableColumns; ++c) {
            // Equal neighbours are allowed because the tails are runs of zeros.
            ASSERT_LE(Response(r, c), Response(r, c - 1)) << "row " << r << " column " << c;
            if (r > 0) {
                ASSERT_GE(Response(r, c), Response(r - 1, c)) << "row " << r << " column " << c;
            }
        }
}

TEST(ResonanceTablesTest, TaperStaysNearTheGaussian)
{
    for (double hz = 0; hz <= 7000; hz += 1) {
        const double db = std::fabs(20 * std::log10(ResonanceTaper(hz) / Gaussian(hz)));
        // The limit widens as the taper shrinks: at 7000 Hz, 0.00000681 against the Gaussian's
        // 0.00000666 is already 0.19 dB.
        const double limit = hz < 4000 ? 0.01 : hz <= 5000 ? 0.03 : 0.2;
        ASSERT_LE(db, limit) << hz << " Hz";
    }
}

TEST(ResonanceTablesTest, PhaseStaysNearItsClosedForm)
{
    for (int r = 0; r < kResonanceTableRows; ++r) {
        const double bandwidth = 20 + 10 * r;
        for (int c = 0; c < kResonanceTableColumns; ++c) {
            const double hz = 5.0 * c;
            // For 1500 Hz at a distance of 8000 Hz this is -2.95464 + 2.19849 = -0.75615, while
            // the table has -0.76415965.
            const double form = -2 * std::atan(2 * hz / bandwidth) + hz * (2.849517e-4 - 6.76e-9 * bandwidth);
            // The known 1500 Hz value at 8000 Hz itself lies 0.008014 from the closed form.
            const double limit = hz <= 1000 ? 2e-5 : hz <= 4000 ? 0.001 : 0.00802;
            ASSERT_LE(std::fabs(Phase(r, c) - form), limit) << "row " << r << " column " << c;
        }
    }
}

// A pasted or piecewise-fitted curve shows up as kinks: its log-deviation from the Gaussian must bend slowly.
TEST(ResonanceTablesTest, TaperIsSmoothBetweenKnownValues)
{
    auto deviation = [](double hz) { return std::log(ResonanceTaper(hz) / Gaussian(hz)); };
    for (double hz = 0; hz + 15 <= 7000; hz += 5) {
        // A third difference cancels any constant, linear or quadratic part of the deviation, so
        // what remains is a sudden change of curvature. It looks 15 Hz ahead, hence the loop's
        // end.
        const double third = deviation(hz + 15) - 3 * deviation(hz + 10) + 3 * deviation(hz + 5) - deviation(hz);
        ASSERT_LT(std::fabs(third), 5e-8) << hz << " Hz";
    }
}

// Every row departs from Lorentzian x Gaussian only by a slowly bending curve (entries above 0.1 hold
// 7 significant digits or more, so rounding stays out of the way).
TEST(ResonanceTablesTest, ResponseRowsAreSmooth)
{
    for (int r = 0; r < kResonanceTableRows; ++r) {
        const double bandwidth = 20 + 10 * r;
        auto deviation = [&](int c) {
            const double hz = 5.0 * c;
            return std::log(Response(r, c) / (Lorentzian(bandwidth, hz) * Gaussian(hz)));
        };
        // The column bound is tested before the read of c + 1. In row 0, column 5 is about 0.138
        // and column 6 just under 0.1, so c runs from 1 to 4.
        for (int c = 1; c + 1 < kResonanceTableColumns && Response(r, c + 1) > 0.1; ++c) {
            const double bend = deviation(c - 1) - 2 * deviation(c) + deviation(c + 1);
            ASSERT_LT(std::fabs(bend), 1e-6) << "row " << r << " column " << c;
        }
    }
}

} // namespace
