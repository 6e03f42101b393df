// Cholesky (L Lt) and LDLT factorizations of symmetric matrices, their solves,
// inverses and products, and the O(n^2) updates of the factors. Both read
// only the diagonal and the lower triangle; the Cholesky row-and-column update
// needs zeros above the diagonal of row r (callers clear the upper triangle).
#include "qvm_matrix_x.h"

#include "qvm_assert.h"
#include "qvm_matrix_x_impl.h"
#include "qvm_vertex.h"

#include <algorithm>
#include <cmath>

namespace qv_base {

// Works row by row. Each element left of the diagonal is reduced by the products of the finished
// columns and scaled by the reciprocal of that column's diagonal, kept in invDiag to save
// divisions. For [[4, 2], [2, 5]] the first row gives 2, the second gives 2 * 0.5 = 1 and then the
// square root of 5 - 1 = 4, which is 2. A false result leaves the rows before the failing pivot
// already overwritten, so callers that need A must keep a copy.
bool QvMatrixX::Cholesky_Factor() {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    QvmScratch<float> invDiag(n);
    for (int i = 0; i < n; ++i) {
        float* rowI = Row(i);
        for (int j = 0; j < i; ++j) {
            const float* rowJ = Row(j);
            double s = rowI[j];
            for (int k = 0; k < j; ++k) s -= double(rowI[k]) * rowJ[k];
            rowI[j] = static_cast<float>(s * invDiag[j]);
        }
        double s = rowI[i];
        for (int k = 0; k < i; ++k) s -= double(rowI[k]) * rowI[k];
        // The negated test also refuses a NaN pivot.
        if (!(s > 0.0)) return false;
        invDiag[i] = qvmInvSqrt(static_cast<float>(s));
        // s * (1 / sqrt(s)) is sqrt(s), so one reciprocal root serves both the diagonal and the
        // later divisions by it.
        rowI[i] = static_cast<float>(s * invDiag[i]);
    }
    return true;
}

// Solves L y = b forwards, then Lt x = y backwards, with y held in x. Element i of b is read
// before element i of x is written and is not needed again, so x and b may be the same vector. A
// zero on the diagonal is not tested for; the factorization must have succeeded.
void QvMatrixX::Cholesky_Solve(QvVectorX& x, const QvVectorX& b) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(x.GetSize() >= numRows && b.GetSize() >= numRows,
                    "x.GetSize() >= numRows && b.GetSize() >= numRows");
    const int n = numRows;
    float* xp = x.Ptr();
    for (int i = 0; i < n; ++i) {
        double s = b.Ptr()[i];
        for (int j = 0; j < i; ++j) s -= double(Row(i)[j]) * xp[j];
        xp[i] = static_cast<float>(s / Row(i)[i]);
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = xp[i];
        // Row i of Lt is column i of L, so the walk goes down the column and the upper triangle is
        // never read.
        for (int j = i + 1; j < n; ++j) s -= double(Row(j)[i]) * xp[j];
        xp[i] = static_cast<float>(s / Row(i)[i]);
    }
}

void QvMatrixX::Cholesky_Inverse(QvMatrixX& inv) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    inv.SetSize(n, n);
    QvmInverseByColumns(inv, n, [&](QvVectorX& x, const QvVectorX& b) { Cholesky_Solve(x, b); });
}

// m must be another matrix, because its elements are written while the rows of L are still being
// read.
void QvMatrixX::Cholesky_MultiplyFactors(QvMatrixX& m) const {
    const int n = numRows;
    m.SetSize(n, n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            double s = 0.0;
            // The sum ends at the shorter of the two rows of L. Elements above the diagonal may
            // still hold values of the matrix that was factored and must stay out of the product.
            for (int i = 0; i <= std::min(r, c); ++i) s += double(Row(c)[i]) * Row(r)[i];
            m.Row(r)[c] = static_cast<float>(s);
        }
    }
}

// Turns the factor of A into that of A + alpha v vt, one column at a time. Elements of v before
// offset are taken as zero, so the columns before offset stay as they are. On false the columns
// already passed hold new values and the factor can no longer be used.
bool QvMatrixX::Cholesky_UpdateRankOne(const QvVectorX& v, float alpha, int offset) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    QVM_ASSERT_TEXT(offset >= 0 && offset < numRows, "offset >= 0 && offset < numRows");
    const int n = numRows;
    QvmScratch<float> y(v.GetSize());
    for (int i = 0; i < v.GetSize(); ++i) y[i] = v.Ptr()[i];
    for (int i = offset; i < n; ++i) {
        const double p = y[i];
        const double diag = Row(i)[i];
        const double rec = 1.0 / diag;
        const double diagSq = diag * diag;
        // The step treats L as a unit triangle times its diagonal, with diagSq as the pivot. With
        // L = [[2, 0], [1, 2]], v = (1, 0) and alpha = 5, the pivot goes from 4 to 9 and the
        // diagonal to 3.
        const double newSq = diagSq + alpha * p * p;
        if (!(newSq > 0.0)) return false;
        const double newDiag = std::sqrt(newSq);
        Row(i)[i] = static_cast<float>(newDiag);
        // alpha becomes the weight of the change left for the trailing block, alpha * diagSq /
        // newSq. beta has to be taken between the two assignments, while alpha is divided by newSq
        // but not yet multiplied by diagSq.
        alpha = static_cast<float>(alpha / newSq);
        const double beta = p * alpha;
        alpha = static_cast<float>(alpha * diagSq);
        for (int j = i + 1; j < n; ++j) {
            const double l = Row(j)[i] * rec;
            // y[j] must lose its share of column i before it corrects the element. Continuing the
            // example, l = 0.5, y[1] = -0.5 and the new element is (0.5 - 0.5 * 5/9) * 3 = 2/3,
            // which matches 2 / 3 from factoring [[9, 2], [2, 5]].
            y[j] = static_cast<float>(y[j] - l * p);
            Row(j)[i] = static_cast<float>((l + y[j] * beta) * newDiag);
        }
    }
    return true;
}

// Gives the factor of A after v is added to row r and column r, with v[r] added to the diagonal
// once. Rows above r do not change. The part of row r left of the diagonal is solved anew, and the
// block from r onwards then takes a rank-two change. A false result can leave the factor partly
// updated.
bool QvMatrixX::Cholesky_UpdateRowColumn(const QvVectorX& v, int r) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    QVM_ASSERT_TEXT(r >= 0 && r < numRows, "r >= 0 && r < numRows");
    const int n = numRows;
    const float* vp = v.Ptr();
    if (r == 0 && n == 1) {
        const double s = double(mat[0]) * mat[0] + vp[0];
        if (!(s > 0.0)) return false;
        mat[0] = static_cast<float>(std::sqrt(s));
        return true;
    }
    QvmScratch<float> a(n);
    if (r == 0) {
        for (int i = 0; i < n; ++i) a[i] = vp[i];
    } else {
        // Row r of A is rebuilt from the factor first, since row r of L is overwritten next and
        // both the solve and the remaining change need the old values.
        QvmScratch<float> old(n);
        const float* rowR = Row(r);
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            const int last = std::min(i, r);
            for (int j = 0; j <= last; ++j) s += double(Row(i)[j]) * rowR[j];
            old[i] = static_cast<float>(s);
        }
        float* newR = Row(r);
        // The leading r x r block of L is still valid, so the new left part of row r follows from
        // a forward solve against the changed row of A.
        for (int i = 0; i < r; ++i) {
            double s = double(old[i]) + vp[i];
            for (int j = 0; j < i; ++j) s -= double(Row(i)[j]) * newR[j];
            newR[i] = static_cast<float>(s / Row(i)[i]);
        }
        // With r as the last row there is no trailing block, and just the diagonal remains to be
        // found.
        if (r == n - 1) {
            double s = double(old[r]) + vp[r];
            for (int j = 0; j < r; ++j) s -= double(newR[j]) * newR[j];
            if (!(s > 0.0)) return false;
            newR[r] = static_cast<float>(std::sqrt(s));
            return true;
        }
        for (int i = r; i < n; ++i) {
            double s = 0.0;
            for (int j = 0; j <= r; ++j) s += double(Row(i)[j]) * newR[j];
            // Replacing the left part of row r has already altered the product by s - old[i]. Only
            // the rest of the requested change is passed on; using vp[i] alone would count that
            // part twice.
            a[i] = static_cast<float>(vp[i] - (s - old[i]));
        }
    }
    QvmScratch<float> g(n);
    QvmScratch<float> h(n);
    QvmSplitRowColumnChange(a.Get(), r, n, g.Get(), h.Get());
    // g enters with weight +1 and h with weight -1, so the row-and-column change is applied as one
    // rank-one addition and one rank-one subtraction. Both run in a single pass, with d0 as the
    // pivot between them.
    double w0 = 1.0;
    double w1 = -1.0;
    for (int i = r; i < n; ++i) {
        const double p0 = g[i];
        const double diag = Row(i)[i];
        const double diagSq = diag * diag;
        const double d0 = diagSq + w0 * p0 * p0;
        if (!(d0 > 0.0)) return false;
        const double q0 = w0 / d0;
        w0 = diagSq * q0;
        const double p1 = h[i];
        const double d1 = d0 + w1 * p1 * p1;
        if (!(d1 > 0.0)) return false;
        const double newDiag = std::sqrt(d1);
        Row(i)[i] = static_cast<float>(newDiag);
        const double q1 = w1 / d1;
        w1 = q1 * d0;
        for (int j = i + 1; j < n; ++j) {
            double l = Row(j)[i] / diag;
            g[j] = static_cast<float>(g[j] - p0 * l);
            // l must carry the correction from g before h is reduced by it, because the second
            // change acts on the factor that the first one produced.
            l += g[j] * p0 * q0;
            h[j] = static_cast<float>(h[j] - p1 * l);
            Row(j)[i] = static_cast<float>(newDiag * (l + h[j] * p1 * q1));
        }
    }
    return true;
}

// v holds the new row of A with its diagonal element at v[n]. The new row of L is the solution x
// of L x = v, and its diagonal is sqrt(v[n] - x.x). For L = [2] and v = (2, 5) the row becomes (1,
// 2). On false the matrix has already grown and its last diagonal element is not set.
bool QvMatrixX::Cholesky_UpdateIncrement(const QvVectorX& v) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows + 1, "v.GetSize() >= numRows+1");
    const int n = numRows;
    ChangeSize(n + 1, n + 1, false);
    QvmScratch<float> x(n);
    for (int i = 0; i < n; ++i) {
        double s = v.Ptr()[i];
        for (int j = 0; j < i; ++j) s -= double(Row(i)[j]) * x[j];
        x[i] = static_cast<float>(s / Row(i)[i]);
    }
    double s = v.Ptr()[n];
    for (int j = 0; j < n; ++j) {
        Row(n)[j] = x[j];
        s -= double(x[j]) * x[j];
    }
    if (!(s > 0.0)) return false;
    Row(n)[n] = static_cast<float>(std::sqrt(s));
    return true;
}

// v is row r of A. Adding -v plus one at r turns that row and column into those of the identity,
// for example a diagonal of 5 into 5 - 5 + 1 = 1. Row and column r of L are then zero off the
// diagonal, up to rounding, so they can be cut out without touching the rest. On false the size is
// unchanged but the factor may not be.
bool QvMatrixX::Cholesky_UpdateDecrement(const QvVectorX& v, int r) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    QVM_ASSERT_TEXT(r >= 0 && r < numRows, "r >= 0 && r < numRows");
    const int n = numRows;
    QvmScratchVector y(n);
    for (int i = 0; i < n; ++i) y[i] = -v.Ptr()[i];
    y[r] += 1.0f;
    if (!Cholesky_UpdateRowColumn(*y, r)) return false;
    RemoveRowColumn(r);
    return true;
}

// ---------------------------------------------------------------------------

bool QvMatrixX::LDLT_Factor() {
    // Goes column by column without exchanging rows. Negative pivots are accepted, so [[1, 2], [2,
    // 1]] factors to D = (1, -3) where Cholesky stops. A zero or non-finite pivot ends it with the
    // earlier columns already replaced.
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    QvmScratch<float> v(n);
    for (int i = 0; i < n; ++i) {
        float* rowI = Row(i);
        // v[j] = L[i][j] * D[j] is shared by the pivot and by every element below it in column i.
        for (int j = 0; j < i; ++j) v[j] = rowI[j] * Row(j)[j];
        double sum = rowI[i];
        for (int j = 0; j < i; ++j) sum -= double(rowI[j]) * v[j];
        if (sum == 0.0 || !std::isfinite(sum)) return false;
        rowI[i] = static_cast<float>(sum);
        const double inv = 1.0 / sum;
        for (int j = i + 1; j < n; ++j) {
            float* rowJ = Row(j);
            double s = rowJ[i];
            for (int k = 0; k < i; ++k) s -= double(rowJ[k]) * v[k];
            rowJ[i] = static_cast<float>(s * inv);
        }
    }
    return true;
}

void QvMatrixX::LDLT_Solve(QvVectorX& x, const QvVectorX& b) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(x.GetSize() >= numRows && b.GetSize() >= numRows,
                    "x.GetSize() >= numRows && b.GetSize() >= numRows");
    const int n = numRows;
    float* xp = x.Ptr();
    for (int i = 0; i < n; ++i) {
        double s = b.Ptr()[i];
        for (int j = 0; j < i; ++j) s -= double(Row(i)[j]) * xp[j];
        xp[i] = static_cast<float>(s);
    }
    // L has an implied unit diagonal, so the two triangular passes need no division and D is
    // divided out between them. The backward pass can start at n - 2 because the last element is
    // final here.
    for (int i = 0; i < n; ++i) xp[i] /= Row(i)[i];
    for (int i = n - 2; i >= 0; --i) {
        double s = xp[i];
        for (int j = i + 1; j < n; ++j) s -= double(Row(j)[i]) * xp[j];
        xp[i] = static_cast<float>(s);
    }
}

void QvMatrixX::LDLT_Inverse(QvMatrixX& inv) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    inv.SetSize(n, n);
    QvmInverseByColumns(inv, n, [&](QvVectorX& x, const QvVectorX& b) { LDLT_Solve(x, b); });
}

void QvMatrixX::LDLT_UnpackFactors(QvMatrixX& L, QvMatrixX& D) const {
    // L and D are cleared before the factor is read, so neither may be this matrix.
    L.Zero(numRows, numColumns);
    D.Zero(numRows, numColumns);
    for (int i = 0; i < numRows; ++i) {
        for (int j = 0; j < i && j < numColumns; ++j) L.Row(i)[j] = Row(i)[j];
        if (i < numColumns) {
            L.Row(i)[i] = 1.0f;
            D.Row(i)[i] = Row(i)[i];
        }
    }
}

namespace {

// Element [r][c] of L D Lt from the stored factors; y[i] = L[r][i] D[i] for i < r.
double LdltElement(const QvMatrixX& f, int r, int c, const float* y) {
    // start is the term at the smaller of r and c, where one of the two L elements is the implied
    // 1. Reading it from storage would pick up D instead. The loop adds the terms before it, all
    // from the lower triangle.
    double start;
    if (c < r) start = double(f[c][c]) * f[r][c];
    else if (c == r) start = f[r][r];
    else start = double(f[r][r]) * f[c][r];
    const int last = std::min(r, c);
    for (int j = 0; j < last; ++j) start += double(f[c][j]) * y[j];
    return start;
}

}  // namespace

void QvMatrixX::LDLT_MultiplyFactors(QvMatrixX& m) const {
    const int n = numRows;
    m.SetSize(numRows, numColumns);
    QvmScratch<float> y(n);
    for (int r = 0; r < n; ++r) {
        for (int i = 0; i < r; ++i) y[i] = Row(r)[i] * Row(i)[i];
        for (int c = 0; c < numColumns; ++c) m.Row(r)[c] = static_cast<float>(LdltElement(*this, r, c, y.Get()));
    }
}

bool QvMatrixX::LDLT_UpdateRankOne(const QvVectorX& v, float alpha, int offset) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    QVM_ASSERT_TEXT(offset >= 0 && offset < numRows, "offset >= 0 && offset < numRows");
    const int n = numRows;
    QvmScratch<float> y(v.GetSize());
    for (int i = 0; i < v.GetSize(); ++i) y[i] = v.Ptr()[i];
    for (int i = offset; i < n; ++i) {
        const double p = y[i];
        const double diag = Row(i)[i];
        // Same recurrence as the Cholesky version, but D is stored directly and no root is taken.
        // The pivot may change sign; just an exact zero stops the update, after it has been
        // stored.
        const double newDiag = diag + alpha * p * p;
        Row(i)[i] = static_cast<float>(newDiag);
        if (newDiag == 0.0) return false;
        alpha = static_cast<float>(alpha / newDiag);
        const double beta = p * alpha;
        alpha = static_cast<float>(alpha * diag);
        for (int j = i + 1; j < n; ++j) {
            const double l = Row(j)[i];
            y[j] = static_cast<float>(y[j] - p * l);
            Row(j)[i] = static_cast<float>(l + beta * y[j]);
        }
    }
    return true;
}

bool QvMatrixX::LDLT_UpdateRowColumn(const QvVectorX& v, int r) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    QVM_ASSERT_TEXT(r >= 0 && r < numRows, "r >= 0 && r < numRows");
    const int n = numRows;
    const float* vp = v.Ptr();
    QvmScratch<float> a(n);
    if (r == 0) {
        if (n == 1) {
            mat[0] += vp[0];
            return true;
        }
        for (int i = 0; i < n; ++i) a[i] = vp[i];
    } else {
        QvmScratch<float> y(n);
        QvmScratch<float> old(n);
        for (int i = 0; i < r; ++i) y[i] = Row(r)[i] * Row(i)[i];
        for (int c = 0; c < n; ++c) old[c] = static_cast<float>(LdltElement(*this, r, c, y.Get()));
        // Solves L y = changed row of A, where y[i] stands for L[r][i] * D[i]. Dividing by D
        // afterwards gives the new row of L.
        for (int i = 0; i < r; ++i) {
            double s = double(old[i]) + vp[i];
            for (int j = 0; j < i; ++j) s -= double(Row(i)[j]) * y[j];
            y[i] = static_cast<float>(s);
        }
        for (int i = 0; i < r; ++i) Row(r)[i] = y[i] / Row(i)[i];
        if (r == n - 1) {
            double s = double(old[r]) + vp[r];
            for (int j = 0; j < r; ++j) s -= double(Row(r)[j]) * y[j];
            if (s == 0.0) return false;
            Row(r)[r] = static_cast<float>(s);
            return true;
        }
        // y is formed again from the stored, rounded row so that the remaining change is measured
        // against what the factor really holds.
        for (int i = 0; i < r; ++i) y[i] = Row(r)[i] * Row(i)[i];
        for (int i = r; i < n; ++i) {
            double s = i == r ? double(Row(r)[r]) : double(Row(r)[r]) * Row(i)[r];
            for (int j = 0; j < r; ++j) s += double(Row(i)[j]) * y[j];
            a[i] = static_cast<float>(vp[i] - (s - old[i]));
        }
    }
    QvmScratch<float> g(n);
    QvmScratch<float> h(n);
    QvmSplitRowColumnChange(a.Get(), r, n, g.Get(), h.Get());
    double beta0 = 1.0;
    double beta1 = -1.0;
    for (int i = r; i < n; ++i) {
        const double diag = Row(i)[i];
        const double p0 = g[i];
        const double d0 = diag + beta0 * p0 * p0;
        if (d0 == 0.0) return false;
        // q0 needs the weight from before this column, so beta0 is advanced after it; q1 and beta1
        // follow the same order.
        const double q0 = p0 * beta0 / d0;
        beta0 = diag * beta0 / d0;
        const double p1 = h[i];
        const double d1 = d0 + beta1 * p1 * p1;
        if (d1 == 0.0) return false;
        const double q1 = p1 * beta1 / d1;
        beta1 = d0 * beta1 / d1;
        Row(i)[i] = static_cast<float>(d1);
        for (int j = i + 1; j < n; ++j) {
            double l = Row(j)[i];
            g[j] = static_cast<float>(g[j] - p0 * l);
            l += q0 * g[j];
            h[j] = static_cast<float>(h[j] - p1 * l);
            l += q1 * h[j];
            Row(j)[i] = static_cast<float>(l);
        }
    }
    return true;
}

bool QvMatrixX::LDLT_UpdateIncrement(const QvVectorX& v) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows + 1, "v.GetSize() >= numRows+1");
    // From here on n is the enlarged size, and the new row is n - 1. The elements that growth adds
    // above the diagonal stay unspecified.
    ChangeSize(numRows + 1, numColumns + 1, false);
    const int n = numRows;
    QvmScratch<float> x(n);
    for (int i = 0; i < n - 1; ++i) {
        double s = v.Ptr()[i];
        for (int j = 0; j < i; ++j) s -= double(Row(i)[j]) * x[j];
        x[i] = static_cast<float>(s);
    }
    double s = v.Ptr()[n - 1];
    for (int i = 0; i < n - 1; ++i) {
        // x[i] is L times D, so l * x[i] is the amount l * l * D[i] that the new pivot loses. With
        // D = 4 and v = (2, 5), x = 2, l = 0.5 and the pivot is 5 - 1 = 4.
        const double l = x[i] / Row(i)[i];
        Row(n - 1)[i] = static_cast<float>(l);
        s -= l * x[i];
    }
    if (s == 0.0) return false;
    Row(n - 1)[n - 1] = static_cast<float>(s);
    return true;
}

bool QvMatrixX::LDLT_UpdateDecrement(const QvVectorX& v, int r) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    QVM_ASSERT_TEXT(r >= 0 && r < numRows, "r >= 0 && r < numRows");
    const int n = numRows;
    QvmScratchVector w(n);
    for (int i = 0; i < n; ++i) w[i] = -v.Ptr()[i];
    w[r] += 1.0f;
    // The update must come before the removal: once row and column r are those of the identity,
    // D[r] is 1 and the other rows no longer depend on column r.
    if (!LDLT_UpdateRowColumn(*w, r)) return false;
    RemoveRowColumn(r);
    return true;
}

}  // namespace qv_base
