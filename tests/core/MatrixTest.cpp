/*
 * Checks matrix element access, determinants and the LU solver, and then the vector with free
 * lower and upper bounds. A matrix is filled through Set or fromRows, and ToRowArrays gives its
 * rows as a separate copy. LUDecompose overwrites that copy with the factors and fills a row index
 * and a sign. LUBackSubstitute needs exactly those factors and that index, and replaces the
 * right-hand side by the solution. The calls report through a status: 0 for done, 1 for refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "core/Matrix.h"
#include "core/RandomGenerator.h"
#include "support/Peers.h"

namespace {

// Builds a square matrix. The number of rows is used as the column count too, so a row needs at
// least as many entries as there are rows.
CMatrix fromRows(const std::vector<std::vector<float>>& rows)
{
    CMatrix m(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows.size(); ++j)
            m.Set(static_cast<int>(i), static_cast<int>(j), rows[i][j]);
    return m;
}

} // namespace

TEST(CMatrix, SetGetAndBounds)
{
    CMatrix m(3);
    EXPECT_EQ(m.GetSize(), 3);
    // Starts at a value the matrix does not hold, so the 0 read next must have been written by
    // Get.
    float v = -1.0f;
    EXPECT_EQ(m.Get(2, 2, &v), 0);
    EXPECT_EQ(v, 0.0f); // zero at construction
    EXPECT_EQ(m.Set(1, 2, 4.5f), 0);
    EXPECT_EQ(m.Get(1, 2, &v), 0);
    EXPECT_EQ(v, 4.5f);
    // One coordinate at a time is out of range, just past the end or just below zero, so both
    // checks on both axes are exercised.
    for (auto [r, c] : {std::pair{3, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
        EXPECT_EQ(m.Set(r, c, 1.0f), 1);
        EXPECT_EQ(m.Get(r, c, &v), 1);
    }
    EXPECT_TRUE(CMatrix(0).ToRowArrays().empty());
    const auto rows = m.ToRowArrays();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][2], 4.5f);
}

TEST(CMatrix, Determinants)
{
    EXPECT_EQ(fromRows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}).GetDeterminant(), 1.0f);
    EXPECT_EQ(fromRows({{7}}).GetDeterminant(), 7.0f);
    EXPECT_EQ(fromRows({{1, 2}, {3, 4}}).GetDeterminant(), -2.0f);
    EXPECT_EQ(Determinant2x2(1, 2, 3, 4), -2.0f);
    // Zero first elements are skipped; the odd row's minor enters negated.
    EXPECT_EQ(fromRows({{0, 1, 2}, {3, 0, 1}, {0, 2, 5}}).GetDeterminant(), -3.0f);
}

TEST(CMatrix, LUSolveAndDeterminantMatchNumpy)
{
    REQUIRE_NUMPY();
    const int n = 6;
    long seed = -42;
    CMatrix m(n);
    std::vector<float> b(n);
    std::ostringstream input;
    // Nine significant digits are enough to tell any two floats apart, so numpy works on
    // practically the same system.
    input.precision(9);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const float v = static_cast<float>(RandomUniform(&seed) * 2.0 - 1.0);
            m.Set(i, j, v);
            input << v << " ";
        }
    }
    for (float& v : b) {
        v = static_cast<float>(RandomUniform(&seed) * 10.0 - 5.0);
        input << v << " ";
    }
    const std::vector<double> expected =
        testsupport::runNumpy("import sys, numpy as np\n"
                              "v = np.array(sys.stdin.read().split(), dtype=np.float64)\n"
                              "n = 6; a = v[:n*n].reshape(n, n); b = v[n*n:]\n"
                              "print(repr(np.linalg.det(a)))\n"
                              "print(' '.join(repr(x) for x in np.linalg.solve(a, b)))\n",
                              input.str());
    ASSERT_EQ(expected.size(), size_t(n + 1));

    // The tolerance is relative for determinants above 1 in size and a fixed 1e-4 below that.
    EXPECT_NEAR(m.GetDeterminant(), expected[0], 1e-4 * std::max(1.0, std::fabs(expected[0])));

    auto lu = m.ToRowArrays();
    std::vector<int> index;
    float sign = 0.0f;
    ASSERT_EQ(CMatrix::LUDecompose(lu, n, index, &sign), 0);
    ASSERT_EQ(index.size(), size_t(n + 1));
    // The determinant is the product of the factored diagonal, negated when the number of row
    // swaps is odd; the sign carries that.
    double product = sign;
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(index[i + 1], 1);
        EXPECT_LE(index[i + 1], n);
        product *= lu[i][i];
    }
    EXPECT_NEAR(product, expected[0], 1e-4 * std::max(1.0, std::fabs(expected[0])));

    // From here b holds the solution. The numpy output has the determinant first, so unknown i is
    // compared with entry 1 + i.
    ASSERT_EQ(CMatrix::LUBackSubstitute(lu, n, index, b), 0);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(b[i], expected[1 + i], 1e-3 * std::max(1.0, std::fabs(expected[1 + i]))) << "x" << i;
}

TEST(CMatrix, LUPivotsAndSolvesWithLeadingZeros)
{
    // The first pivot must come from row 2; b starts with zeros (forward substitution
    // starts at its first non-zero element).
    CMatrix m = fromRows({{0, 2, 1}, {0, 1, 3}, {4, 1, 0}});
    auto lu = m.ToRowArrays();
    std::vector<int> index;
    float sign = 0;
    ASSERT_EQ(CMatrix::LUDecompose(lu, 3, index, &sign), 0);
    // The index counts rows from 1, so the row holding the 4 appears as 3.
    EXPECT_EQ(index[1], 3);
    EXPECT_FLOAT_EQ(sign * lu[0][0] * lu[1][1] * lu[2][2], m.GetDeterminant());
    std::vector<float> x = {0.0f, 0.0f, 5.0f}; // solution (1.25, 0, 0)
    ASSERT_EQ(CMatrix::LUBackSubstitute(lu, 3, index, x), 0);
    EXPECT_NEAR(x[0], 1.25f, 1e-6);
    EXPECT_NEAR(x[1], 0.0f, 1e-6);
    EXPECT_NEAR(x[2], 0.0f, 1e-6);
}

TEST(CMatrix, LURefusesWhatItCannotFactor)
{
    std::vector<int> index;
    float sign = 0;
    auto zeroRow = fromRows({{1, 2}, {0, 0}}).ToRowArrays();
    // Kept to show that a refusal leaves the rows as they were.
    const auto before = zeroRow;
    EXPECT_EQ(CMatrix::LUDecompose(zeroRow, 2, index, &sign), 1);
    EXPECT_EQ(zeroRow, before);
    auto small = fromRows({{1, 2}, {3, 4}}).ToRowArrays();
    EXPECT_EQ(CMatrix::LUDecompose(small, 3, index, &sign), 1);

    // A singular matrix without a zero row factors with the tiny pivot and stays finite.
    auto singular = fromRows({{1, 2}, {2, 4}}).ToRowArrays();
    ASSERT_EQ(CMatrix::LUDecompose(singular, 2, index, &sign), 0);
    // Whichever row is the pivot, the rest is exactly 0 (4 - 2 * 2 or 2 - 0.5 * 4), and the tiny
    // value stands in for it.
    EXPECT_EQ(singular[1][1], 1.0e-20f);

    std::vector<float> b = {1.0f, 2.0f};
    // For size 2 the index needs three entries, with rows from 1 to 2. Here 7 is out of range; the
    // next call passes one entry too few.
    std::vector<int> badIndex = {0, 1, 7};
    EXPECT_EQ(CMatrix::LUBackSubstitute(small, 2, badIndex, b), 1);
    EXPECT_EQ(CMatrix::LUBackSubstitute(small, 2, {0, 1}, b), 1);
    EXPECT_EQ(b, (std::vector<float>{1.0f, 2.0f}));
}

TEST(IndexedVector, AddressesLoToHi)
{
    IndexedVector v = AllocVector(1, 4);
    EXPECT_EQ(v.lo(), 1);
    EXPECT_EQ(v.hi(), 4);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(v[i], 0.0f);
    v[1] = 2.0f;
    v[4] = 5.0f;
    EXPECT_EQ(v[1] + v[4], 7.0f);
    IndexedVector w = AllocVector(-3, -2);
    w[-3] = 1.0f;
    EXPECT_EQ(w[-3], 1.0f);
    FreeVector(v);
    EXPECT_TRUE(v.empty());
    // An upper bound below the lower one gives an empty vector.
    EXPECT_TRUE(AllocVector(5, 4).empty());
}
