// LU factorization with optional partial pivoting, its solve, inverse, unpack
// and product, and the O(n^2) updates of the factors.
#include "qvm_matrix_x.h"

#include "qvm_assert.h"
#include "qvm_matrix_x_impl.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qv_base {

// Factors a matrix in place into a lower triangle with an unstored diagonal of ones and an upper
// triangle that includes the diagonal. The solve, inverse, unpack and multiply methods read that
// compact form, and the update methods rewrite it after a small change without factoring again.
// With an index array, factor row i stands for row index[i] of the full matrix, so the array
// filled by LU_Factor has to go to the later calls on the same factors that take one. A zero pivot
// makes LU_Factor return false with the factors half done and det unwritten.
bool QvMatrixX::LU_Factor(int* index, float* det) {
    if (index)
        for (int i = 0; i < numRows; ++i) index[i] = i;
    double sign = 1.0;
    const int m = std::min(numRows, numColumns);
    for (int i = 0; i < m; ++i) {
        float largest = std::fabs(Row(i)[i]);
        int p = i;
        if (index) {
            for (int j = i + 1; j < numRows; ++j) {
                const float a = std::fabs(Row(j)[i]);
                if (a > largest) {
                    largest = a;
                    p = j;
                }
            }
        }
        if (largest == 0.0f) return false;
        if (p != i) {
            sign = -sign;
            std::swap(index[i], index[p]);
            // The multipliers already stored left of column i have to move with their row, because
            // index[i] names the source of the entire factor row.
            SwapRows(i, p);
        }
        const float* rowI = Row(i);
        const double rec = 1.0 / rowI[i];
        for (int j = i + 1; j < numRows; ++j) Row(j)[i] = static_cast<float>(Row(j)[i] * rec);
        // At the last pivot either no rows remain below or no columns remain to the right, so
        // there is nothing left to eliminate.
        if (i < m - 1) {
            for (int j = i + 1; j < numRows; ++j) {
                float* rowJ = Row(j);
                const float f = rowJ[i];
                for (int k = i + 1; k < numColumns; ++k) rowJ[k] -= rowI[k] * f;
            }
        }
    }
    if (det) {
        // Each row exchange flipped the sign, so the product of the pivots is corrected back to
        // the determinant of the unpermuted matrix.
        double d = sign;
        for (int i = 0; i < m; ++i) d *= Row(i)[i];
        *det = static_cast<float>(d);
    }
    return true;
}

// Forward substitution through L, then back substitution through U, both in x. With an index, b is
// read in permuted order while x is being written, so the two must be separate vectors: for index
// {2,0,1}, x[0] takes b[2] before b[0] has been read. The pivots are divided by untested, so
// LU_Factor must have succeeded.
void QvMatrixX::LU_Solve(QvVectorX& x, const QvVectorX& b, const int* index) const {
    QVM_ASSERT_TEXT(x.GetSize() == numColumns && b.GetSize() == numRows,
                    "x.GetSize() == numColumns && b.GetSize() == numRows");
    const int n = numRows;
    float* xp = x.Ptr();
    const float* bp = b.Ptr();
    for (int i = 0; i < n; ++i) {
        double s = bp[index ? index[i] : i];
        const float* row = Row(i);
        for (int j = 0; j < i; ++j) s -= double(row[j]) * xp[j];
        xp[i] = static_cast<float>(s);
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = xp[i];
        const float* row = Row(i);
        for (int j = i + 1; j < n; ++j) s -= double(row[j]) * xp[j];
        xp[i] = static_cast<float>(s / row[i]);
    }
}

void QvMatrixX::LU_Inverse(QvMatrixX& inv, const int* index) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    inv.SetSize(n, n);
    // The factors are read again for each solve, so inv must not be the matrix that holds them.
    QvmInverseByColumns(inv, n, [&](QvVectorX& x, const QvVectorX& b) { LU_Solve(x, b, index); });
}

// The product L * U gives the rows in pivoted order, since no index is applied here. Both outputs
// are cleared before the factors are read, so neither may be this matrix.
void QvMatrixX::LU_UnpackFactors(QvMatrixX& L, QvMatrixX& U) const {
    L.Zero(numRows, numColumns);
    U.Zero(numRows, numColumns);
    for (int i = 0; i < numRows; ++i) {
        for (int j = 0; j < numColumns; ++j) {
            if (j < i) L.Row(i)[j] = Row(i)[j];
            else U.Row(i)[j] = Row(i)[j];
        }
        if (i < numColumns) L.Row(i)[i] = 1.0f;
    }
}

void QvMatrixX::LU_MultiplyFactors(QvMatrixX& m, const int* index) const {
    m.SetSize(numRows, numColumns);
    for (int r = 0; r < numRows; ++r) {
        // Writing to row index[r] undoes the pivoting, so the result has the row order of the
        // matrix that was factored.
        float* out = m.Row(index ? index[r] : r);
        const float* row = Row(r);
        for (int c = 0; c < numColumns; ++c) {
            // On or right of the diagonal the term with L's unstored 1 is the U element itself.
            // For r = 1, c = 2 the sum is U12 + L10*U02; for r = 2, c = 1 it starts at zero and is
            // L20*U01 + L21*U11.
            double s = c >= r ? row[c] : 0.0;
            const int last = std::min(r - 1, c);
            for (int k = 0; k <= last; ++k) s += double(Row(k)[c]) * row[k];
            out[c] = static_cast<float>(s);
        }
    }
}

bool QvMatrixX::LU_UpdateRankOne(const QvVectorX& v, const QvVectorX& w, float alpha, int* index) {
    QVM_ASSERT_TEXT(v.GetSize() >= numColumns, "v.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(w.GetSize() >= numRows, "w.GetSize() >= numRows");
    QvmScratch<float> y(numRows);
    QvmScratch<float> z(std::max(numColumns, w.GetSize()));
    for (int i = 0; i < numRows; ++i) y[i] = alpha * v.Ptr()[index ? index[i] : i];
    for (int i = 0; i < w.GetSize(); ++i) z[i] = w.Ptr()[i];
    const int m = std::min(numRows, numColumns);
    for (int i = 0; i < m; ++i) {
        const float p0 = y[i];
        const float p1 = z[i];
        const double diag = Row(i)[i] + double(p0) * p1;
        if (diag == 0.0) return false;
        const double beta = p1 / diag;
        Row(i)[i] = static_cast<float>(diag);
        float* rowI = Row(i);
        for (int j = i + 1; j < numColumns; ++j) {
            const double d = rowI[j] + double(p0) * z[j];
            z[j] = static_cast<float>(z[j] - beta * d);
            rowI[j] = static_cast<float>(d);
        }
        for (int j = i + 1; j < numRows; ++j) {
            double d = Row(j)[i];
            // y[j] must drop the old multiplier's share first, because the new multiplier is built
            // from the reduced y[j].
            y[j] = static_cast<float>(y[j] - p0 * d);
            d += beta * y[j];
            Row(j)[i] = static_cast<float>(d);
        }
    }
    return true;
}

// Adds v to column r and w to row r as two rank-one changes, v * e_r^T and e_r * w^T, merged into
// one sweep. w[r] must be zero so that the crossing element changes through v[r] alone.
bool QvMatrixX::LU_UpdateRowColumn(const QvVectorX& v, const QvVectorX& w, int r, int* index) {
    QVM_ASSERT_TEXT(v.GetSize() >= numColumns, "v.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(w.GetSize() >= numRows, "w.GetSize() >= numRows");
    QVM_ASSERT_TEXT(r >= 0 && r < numColumns && r < numRows, "r >= 0 && r < numColumns && r < numRows");
    QVM_ASSERT_TEXT(w[r] == 0.0f, "w[r] == 0.0f");
    const int size = std::max({numRows, numColumns, w.GetSize()});
    QvmScratch<float> y0(size);
    QvmScratch<float> z0(size);
    QvmScratch<float> y1(size);
    QvmScratch<float> z1(size);
    for (int i = 0; i < numRows; ++i) y0[i] = v.Ptr()[index ? index[i] : i];
    // Just one element is set although the later loops read the others, so this relies on the
    // scratch arrays starting at zero.
    z0[r] = 1.0f;
    int c = r;
    if (index) {
        for (int i = 0; i < numRows; ++i) {
            // c is the factor row that holds matrix row r; without an index the two are the same.
            if (index[i] == r) {
                c = i;
                break;
            }
        }
    }
    y1[c] = 1.0f;
    for (int i = 0; i < w.GetSize(); ++i) z1[i] = w.Ptr()[i];

    const int first = std::min(r, c);
    // Before both r and c, z0 and y1 are still zero, so only column r of U and row c of L change
    // and the pivots stay put.
    for (int i = 0; i < first; ++i) {
        const float g = y0[i];
        const float h = z1[i] / Row(i)[i];
        Row(i)[r] += g;
        for (int j = i + 1; j < numColumns; ++j) z1[j] -= Row(i)[j] * h;
        // This has to read column i of L before Row(c)[i] grows by h, whereas the z1 loop above
        // needs Row(i)[r] with g already added. Otherwise the product g * h would be counted
        // wrongly.
        for (int j = i + 1; j < numRows; ++j) y0[j] -= g * Row(j)[i];
        Row(c)[i] += h;
    }
    const int m = std::min(numRows, numColumns);
    for (int i = first; i < m; ++i) {
        const float t = y0[i];
        const float u = z0[i];
        const double d0 = Row(i)[i] + double(t) * u;
        // d0 is the pivot after the column change alone and d1 the one after both changes. A zero
        // in either ends the update with earlier rows already rewritten.
        if (d0 == 0.0) return false;
        const float a = y1[i];
        const float b1 = z1[i];
        const double d1 = d0 + double(a) * b1;
        const double beta0 = u / d0;
        if (d1 == 0.0) return false;
        const double beta1 = b1 / d1;
        Row(i)[i] = static_cast<float>(d1);
        float* rowI = Row(i);
        for (int j = i + 1; j < numColumns; ++j) {
            const double k = rowI[j] + double(t) * z0[j];
            z0[j] = static_cast<float>(z0[j] - beta0 * k);
            const double l = k + double(a) * z1[j];
            z1[j] = static_cast<float>(z1[j] - beta1 * l);
            rowI[j] = static_cast<float>(l);
        }
        for (int j = i + 1; j < numRows; ++j) {
            const double h = Row(j)[i];
            y0[j] = static_cast<float>(y0[j] - t * h);
            const double k = h + beta0 * y0[j];
            y1[j] = static_cast<float>(y1[j] - a * k);
            Row(j)[i] = static_cast<float>(k + beta1 * y1[j]);
        }
    }
    return true;
}

// Appends w as the new row and v as the new column, with v[n] as the corner; w[n] is not read.
// Growing {2} with w[0] = 4 and v = (6,5) gives L10 = 2, U01 = 6 and U11 = 5 - 2*6 = -7. The index
// array needs room for n + 1 entries.
bool QvMatrixX::LU_UpdateIncrement(const QvVectorX& v, const QvVectorX& w, int* index) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows + 1, "v.GetSize() >= numRows+1");
    QVM_ASSERT_TEXT(w.GetSize() >= numColumns + 1, "w.GetSize() >= numColumns+1");
    const int n = numRows;
    ChangeSize(n + 1, n + 1, true);
    for (int j = 0; j < n; ++j) {
        float a = w.Ptr()[j];
        for (int k = 0; k < j; ++k) a -= Row(n)[k] * Row(k)[j];
        Row(n)[j] = a / Row(j)[j];
    }
    if (index) index[n] = n;
    // The new column of U comes second because its last element uses the row of L just computed.
    for (int i = 0; i <= n; ++i) {
        float b = v.Ptr()[index ? index[i] : i];
        for (int k = 0; k < i; ++k) b -= Row(k)[n] * Row(i)[k];
        Row(i)[n] = b;
    }
    return true;
}

// Turns row and column r into those of the identity, then drops them. v and w are column r and row
// r of the full matrix, and u is its row index[r], taken before the call because index changes
// here. Without an index u is not read. On false the matrix keeps its size, but the factors and
// index may have changed.
bool QvMatrixX::LU_UpdateDecrement(const QvVectorX& v, const QvVectorX& w, const QvVectorX& u, int r,
                                   int* index) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numColumns, "v.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(w.GetSize() >= numRows, "w.GetSize() >= numRows");
    QVM_ASSERT_TEXT(r >= 0 && r < numRows && r < numColumns, "r >= 0 && r < numRows && r < numColumns");
    const int n = numRows;
    QvmScratchVector y(n);
    QvmScratchVector z(n);
    if (index) {
        int c = 0;
        for (int i = 0; i < n; ++i) {
            if (index[i] == r) {
                c = i;
                break;
            }
        }
        for (int i = 0; i < n; ++i) {
            y[i] = -v.Ptr()[i];
            z[i] = -u.Ptr()[i];
        }
        // Factor row r must stand for matrix row r before it can be removed. Exchanging the index
        // entries makes the factors describe a matrix with two rows swapped, which is why y is
        // swapped as well and z comes from u instead of w.
        if (c != r) {
            std::swap(y[index[c]], y[index[r]]);
            std::swap(index[r], index[c]);
        }
        y[r] += 1.0f;
        z[r] = 0.0f;
        if (!LU_UpdateRowColumn(*y, *z, r, index)) return false;
        // The row that now stands where u belongs still holds w, so adding u - w to it restores
        // the right content.
        if (c != r) {
            y->Zero();
            y[index[c]] = 1.0f;
            for (int i = 0; i < n; ++i) z[i] = u.Ptr()[i] - w.Ptr()[i];
            if (!LU_UpdateRankOne(*y, *z, 1.0f, index)) return false;
        }
        // Closes the gap, then renumbers the rows above r. With r = 1, {2,0,3,1} was swapped to
        // {2,1,3,0}, shrinks to {2,3,0} and ends as {1,2,0}.
        for (int i = r; i < n - 1; ++i) index[i] = index[i + 1];
        for (int i = 0; i < n - 1; ++i)
            if (index[i] > r) index[i]--;
    } else {
        for (int i = 0; i < n; ++i) {
            y[i] = -v.Ptr()[i];
            z[i] = -w.Ptr()[i];
        }
        y[r] += 1.0f;
        z[r] = 0.0f;
        if (!LU_UpdateRowColumn(*y, *z, r, nullptr)) return false;
    }
    RemoveRowColumn(r);
    return true;
}

}  // namespace qv_base
