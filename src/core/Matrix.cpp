/*
 * Solves small linear systems and computes determinants. For a solve, ToRowArrays copies the
 * matrix, LUDecompose overwrites that copy with both factors and records the row swaps in index,
 * and LUBackSubstitute then needs that same pair for each right-hand side. The determinant takes a
 * separate path, recursing over ever smaller CMatrix copies, and leaves the matrix itself
 * unchanged.
 */
#include "core/Matrix.h"

#include <cassert>
#include <cmath>

IndexedVector::IndexedVector(int lo, int hi) : lo_(lo)
{
    // Widened to long long because hi - lo can overflow int. An empty range allocates nothing, and
    // hi() then reports lo - 1.
    if (hi >= lo)
        data_.assign(static_cast<size_t>(static_cast<long long>(hi) - lo + 1), 0.0f);
}

float& IndexedVector::operator[](int i)
{
    assert(i >= lo_ && i <= hi());
    return data_[static_cast<size_t>(static_cast<long long>(i) - lo_)];
}

float IndexedVector::operator[](int i) const
{
    assert(i >= lo_ && i <= hi());
    return data_[static_cast<size_t>(static_cast<long long>(i) - lo_)];
}

IndexedVector AllocVector(int lo, int hi)
{
    return IndexedVector(lo, hi);
}

void FreeVector(IndexedVector& v)
{
    v.data_.clear();
    v.data_.shrink_to_fit();
}

float Determinant2x2(float a, float b, float c, float d)
{
    return a * d - b * c;
}

// data_ is sized from n_, so n_ must stay declared before data_ in the class.
CMatrix::CMatrix(int n) : n_(n < 0 ? 0 : n), data_(static_cast<size_t>(n_) * n_, 0.0f)
{
}

int CMatrix::Set(int row, int col, float value)
{
    if (row < 0 || row >= n_ || col < 0 || col >= n_)
        return 1;
    at(row, col) = value;
    return 0;
}

int CMatrix::Get(int row, int col, float* out) const
{
    if (row < 0 || row >= n_ || col < 0 || col >= n_)
        return 1;
    *out = at(row, col);
    return 0;
}

CMatrix::RowArrays CMatrix::ToRowArrays() const
{
    RowArrays rows(n_);
    for (int i = 0; i < n_; ++i)
        rows[i].assign(data_.begin() + static_cast<long>(i) * n_, data_.begin() + static_cast<long>(i + 1) * n_);
    return rows;
}

namespace {

bool fitsSquare(const CMatrix::RowArrays& rows, int n)
{
    if (n < 0 || rows.size() < static_cast<size_t>(n))
        return false;
    for (int i = 0; i < n; ++i)
        if (rows[i].size() < static_cast<size_t>(n))
            return false;
    return true;
}

} // namespace

// Loop variables run 1..n as in the classical formulation; a(i, j) is rows[i-1][j-1].
int CMatrix::LUDecompose(RowArrays& rows, int n, std::vector<int>& index, float* sign)
{
    if (!fitsSquare(rows, n))
        return 1;
    auto a = [&rows](int i, int j) -> float& { return rows[i - 1][j - 1]; };

    // The largest magnitude of each row is found before anything is written, so the return for a
    // zero row leaves rows, index and sign untouched.
    IndexedVector scale = AllocVector(1, n);
    for (int i = 1; i <= n; ++i) {
        float big = 0.0f;
        for (int j = 1; j <= n; ++j) {
            const float t = std::fabs(a(i, j));
            if (t > big)
                big = t;
        }
        if (big == 0.0f)
            return 1;
        scale[i] = static_cast<float>(1.0 / big);
    }

    index.assign(static_cast<size_t>(n) + 1, 0);
    *sign = 1.0f;
    for (int j = 1; j <= n; ++j) {
        // Elements above the diagonal belong to the upper factor; each needs the ones above it in
        // column j, hence i ascending.
        for (int i = 1; i < j; ++i) {
            float sum = a(i, j);
            for (int k = 1; k < i; ++k)
                sum -= a(i, k) * a(k, j);
            a(i, j) = sum;
        }
        float big = 0.0f;
        int imax = j;
        for (int i = j; i <= n; ++i) {
            float sum = a(i, j);
            for (int k = 1; k < j; ++k)
                sum -= a(i, k) * a(k, j);
            a(i, j) = sum;
            // Pivots are compared relative to their row's size: for rows (1, 1000) and (0.5, 0.5)
            // the merits are 0.001 and 1, so the second row wins.
            const float merit = scale[i] * std::fabs(sum);
            if (merit >= big) {
                big = merit;
                imax = i;
            }
        }
        if (j != imax) {
            // Whole rows move, including multipliers already stored left of column j, so both
            // factors stay consistent with index. Row j's scale is not needed again, so a one-way
            // copy is enough.
            rows[imax - 1].swap(rows[j - 1]);
            *sign = -*sign;
            scale[imax] = scale[j];
        }
        index[j] = imax;
        if (a(j, j) == 0.0f)
            a(j, j) = 1.0e-20f;
        if (j != n) {
            // The lower factor is stored without its diagonal, which is all ones; the diagonal in
            // rows belongs to the upper factor.
            const float reciprocal = static_cast<float>(1.0 / a(j, j));
            for (int i = j + 1; i <= n; ++i)
                a(i, j) *= reciprocal;
        }
    }
    return 0;
}

int CMatrix::LUBackSubstitute(const RowArrays& lu, int n, const std::vector<int>& index, std::span<float> b)
{
    if (!fitsSquare(lu, n) || b.size() < static_cast<size_t>(n) || index.size() < static_cast<size_t>(n) + 1)
        return 1;
    for (int i = 1; i <= n; ++i)
        if (index[i] < 1 || index[i] > n)
            return 1;
    auto a = [&lu](int i, int j) { return lu[i - 1][j - 1]; };
    auto x = [&b](int i) -> float& { return b[i - 1]; };

    // Leading zeros of b contribute nothing to the sums, so for b = (0, 0, 1) without row swaps
    // the inner loop never runs.
    int first = 0; // first non-zero element of b, 1-based; 0 while none was seen
    for (int i = 1; i <= n; ++i) {
        // Replays the row swaps in the order they were made while substituting forward through the
        // lower factor.
        const int p = index[i];
        float sum = x(p);
        x(p) = x(i);
        if (first) {
            for (int j = first; j < i; ++j)
                sum -= a(i, j) * x(j);
        } else if (sum != 0.0f) {
            first = i;
        }
        x(i) = sum;
    }
    // Runs upwards because x(i) needs the finished x(j) below it. For rows (4, 2), (2, 3) and b =
    // (8, 8), the forward pass leaves (8, 4), then x(2) = 4 / 2 = 2 and x(1) = (8 - 4) / 4 = 1.
    for (int i = n; i >= 1; --i) {
        float sum = x(i);
        for (int j = i + 1; j <= n; ++j)
            sum -= a(i, j) * x(j);
        x(i) = sum / a(i, i);
    }
    return 0;
}

CMatrix CMatrix::minorWithoutRow(int row) const
{
    CMatrix minor(n_ - 1);
    for (int i = 0, r = 0; i < n_; ++i) {
        if (i == row)
            continue;
        for (int j = 1; j < n_; ++j)
            minor.at(r, j - 1) = at(i, j);
        ++r;
    }
    return minor;
}

float CMatrix::GetDeterminant() const
{
    if (n_ == 1)
        return at(0, 0);
    if (n_ == 2)
        return Determinant2x2(at(0, 0), at(0, 1), at(1, 0), at(1, 1));
    float determinant = 0.0f;
    for (int i = 0; i < n_; ++i) {
        // A zero element saves its whole minor, which matters because the work grows like n
        // factorial. For n = 0 the loop does not run and the result is 0.
        if (at(i, 0) == 0.0f)
            continue;
        const float term = at(i, 0) * minorWithoutRow(i).GetDeterminant();
        determinant += (i % 2 == 0) ? term : -term;
    }
    return determinant;
}
