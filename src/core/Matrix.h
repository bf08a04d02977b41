// A small square float matrix (n x n, row by row, owned) with the classical Crout LU
// decomposition and substitution, and a cofactor determinant. The LU routines work on
// row arrays that the caller owns (ToRowArrays) so one factorisation serves many solves.
#pragma once

#include <span>
#include <vector>

// A float array addressed from lo to hi inclusive (as the 1-based vectors of the LU
// routines are). It owns its storage.
class IndexedVector {
public:
    IndexedVector() = default;
    IndexedVector(int lo, int hi);
    float& operator[](int i);
    float operator[](int i) const;
    int lo() const { return lo_; }
    int hi() const { return lo_ + static_cast<int>(data_.size()) - 1; }
    bool empty() const { return data_.empty(); }

private:
    friend void FreeVector(IndexedVector& v);
    int lo_ = 0;
    std::vector<float> data_;
};

// Zero-filled lo..hi; empty when hi < lo.
IndexedVector AllocVector(int lo, int hi);
// Releases the storage; the vector is empty afterwards.
void FreeVector(IndexedVector& v);

// ad - bc.
float Determinant2x2(float a, float b, float c, float d);

class CMatrix {
public:
    using RowArrays = std::vector<std::vector<float>>;

    explicit CMatrix(int n); // zero-filled; n < 0 counts as 0
    int GetSize() const { return n_; }

    // 1 for a row or column outside 0..n-1, else 0.
    int Set(int row, int col, float value);
    int Get(int row, int col, float* out) const;

    // A copy of the data as n rows of n (empty for n = 0).
    RowArrays ToRowArrays() const;

    // In-place LU decomposition of rows[0..n-1][0..n-1] (Crout, implicit partial pivoting).
    // index receives n + 1 entries: index[1..n] is the 1-based pivot row of each column.
    // sign becomes +1 or -1 by the parity of the row interchanges; a zero pivot becomes
    // 1e-20. Returns 0, or 1 (nothing changed) when rows is smaller than n x n or a row is
    // all zero (a singular matrix).
    static int LUDecompose(RowArrays& rows, int n, std::vector<int>& index, float* sign);

    // Solves with the factors and index of LUDecompose; the solution replaces b[0..n-1].
    // Returns 0, or 1 (b unchanged) when the sizes or the index do not fit n.
    static int LUBackSubstitute(const RowArrays& lu, int n, const std::vector<int>& index, std::span<float> b);

    // Cofactor expansion along the first column; the element itself for n = 1.
    float GetDeterminant() const;

private:
    float& at(int row, int col) { return data_[static_cast<size_t>(row) * n_ + col]; }
    float at(int row, int col) const { return data_[static_cast<size_t>(row) * n_ + col]; }
    // The matrix without the given row and the first column.
    CMatrix minorWithoutRow(int row) const;

    int n_;
    std::vector<float> data_;
};
