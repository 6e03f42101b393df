// QR factorization by Householder reflections (compact form), its solves,
// inverse, unpack and product, and Givens-rotation updates of an explicit Q, R.
#include "qvm_matrix_x.h"

#include "qvm_assert.h"
#include "qvm_matrix_x_impl.h"

#include <algorithm>
#include <cmath>

namespace qv_base {

// Reduces a square matrix to triangular form with one reflection per column. The compact result
// keeps the reflection vectors on and below the diagonal, R above it, R's diagonal in d and the
// divisors of the reflections in c, so c and d must accompany the matrix to the compact solve,
// inverse, unpack and multiply. The update methods work instead on an explicit pair, with Q in
// this matrix and R passed in, as QR_UnpackFactors produces. They all come down to
// QR_UpdateRankOne, which drives QR_Rotate.
bool QvMatrixX::QR_Factor(QvVectorX& c, QvVectorX& d) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(c.GetSize() >= numRows && d.GetSize() >= numRows,
                    "c.GetSize() >= numRows && d.GetSize() >= numRows");
    const int n = numRows;
    if (n == 0) return true;
    float* cp = c.Ptr();
    float* dp = d.Ptr();
    bool singular = false;
    for (int k = 0; k < n - 1; ++k) {
        double scale = 0.0;
        for (int i = k; i < n; ++i) scale = std::max(scale, double(std::fabs(Row(i)[k])));
        // A zero column is recorded with c and d at zero and the factoring goes on, so the factors
        // can still be unpacked although the result is false.
        if (scale == 0.0) {
            singular = true;
            cp[k] = dp[k] = 0.0f;
            continue;
        }
        // Scaling the column by its largest element keeps the squares below from overflowing or
        // vanishing.
        const double inv = 1.0 / scale;
        double s = 0.0;
        for (int i = k; i < n; ++i) {
            Row(i)[k] = static_cast<float>(Row(i)[k] * inv);
            s += double(Row(i)[k]) * Row(i)[k];
        }
        float sigma = std::sqrt(static_cast<float>(s));
        // sigma takes the sign of the leading element, so the addition below cannot cancel digits.
        if (Row(k)[k] < 0.0f) sigma = -sigma;
        Row(k)[k] += sigma;
        // c is half the squared length of the reflection vector, which makes the reflection I - v
        // * v^T / c. A column (3,4) is scaled to (0.75,1), giving sigma = 1.25, vector (2,1), c =
        // 2.5 and d = -4 * 1.25 = -5.
        cp[k] = sigma * Row(k)[k];
        dp[k] = static_cast<float>(-scale * sigma);
        for (int j = k + 1; j < n; ++j) {
            double sum = 0.0;
            for (int i = k; i < n; ++i) sum += double(Row(i)[k]) * Row(i)[j];
            const double tau = sum / cp[k];
            for (int i = k; i < n; ++i) Row(i)[j] = static_cast<float>(Row(i)[j] - tau * Row(i)[k]);
        }
    }
    // The last column needs no reflection, so its diagonal goes straight to d and c[n - 1] is left
    // unwritten.
    dp[n - 1] = Row(n - 1)[n - 1];
    if (dp[n - 1] == 0.0f) singular = true;
    return !singular;
}

// Applies the reflections to a copy of b in the order they were made, which yields Q^T b, then
// back-substitutes. Both c and d are divided by, so QR_Factor must have returned true.
void QvMatrixX::QR_Solve(QvVectorX& x, const QvVectorX& b, const QvVectorX& c, const QvVectorX& d) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(x.GetSize() >= numRows && b.GetSize() >= numRows,
                    "x.GetSize() >= numRows && b.GetSize() >= numRows");
    QVM_ASSERT_TEXT(c.GetSize() >= numRows && d.GetSize() >= numRows,
                    "c.GetSize() >= numRows && d.GetSize() >= numRows");
    const int n = numRows;
    float* xp = x.Ptr();
    for (int i = 0; i < n; ++i) xp[i] = b.Ptr()[i];
    for (int j = 0; j < n - 1; ++j) {
        double sum = 0.0;
        for (int i = j; i < n; ++i) sum += double(Row(i)[j]) * xp[i];
        const double tau = sum / c.Ptr()[j];
        for (int i = j; i < n; ++i) xp[i] = static_cast<float>(xp[i] - tau * Row(i)[j]);
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = xp[i];
        for (int j = i + 1; j < n; ++j) sum -= double(Row(i)[j]) * xp[j];
        // The diagonal of R is taken from d because the matrix's own diagonal holds parts of the
        // reflection vectors.
        xp[i] = static_cast<float>(sum / d.Ptr()[i]);
    }
}

// The explicit form of the solve: this matrix is Q, so its transpose replaces the reflections, and
// R carries its own diagonal, which must have no zeros.
void QvMatrixX::QR_Solve(QvVectorX& x, const QvVectorX& b, const QvMatrixX& R) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    TransposeMultiplyVector(x, b);
    float* xp = x.Ptr();
    for (int i = n - 1; i >= 0; --i) {
        double sum = xp[i];
        for (int j = i + 1; j < n; ++j) sum -= double(R.Row(i)[j]) * xp[j];
        xp[i] = static_cast<float>(sum / R.Row(i)[i]);
    }
}

void QvMatrixX::QR_Inverse(QvMatrixX& inv, const QvVectorX& c, const QvVectorX& d) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    inv.SetSize(n, n);
    QvmInverseByColumns(inv, n, [&](QvVectorX& x, const QvVectorX& b) { QR_Solve(x, b, c, d); });
}

namespace {

// Q = H_0 H_1 ... H_{n-2} from the compact factors.
void BuildQ(const QvMatrixX& a, QvMatrixX& Q, const QvVectorX& c) {
    const int n = a.GetNumRows();
    Q.Identity(n, n);
    for (int k = 0; k < n - 1; ++k) {
        const float ck = c.Ptr()[k];
        // A zero divisor marks a column that QR_Factor skipped, whose reflection is the identity.
        if (ck == 0.0f) continue;
        for (int j = 0; j < n; ++j) {
            float* q = Q[j];
            double s = 0.0;
            // Multiplying by H_k from the right changes each row of Q only from column k on.
            for (int i = k; i < n; ++i) s += double(q[i]) * a[i][k];
            const double f = s / ck;
            for (int i = k; i < n; ++i) q[i] = static_cast<float>(q[i] - a[i][k] * f);
        }
    }
}

}  // namespace

void QvMatrixX::QR_UnpackFactors(QvMatrixX& Q, QvMatrixX& R, const QvVectorX& c, const QvVectorX& d) const {
    BuildQ(*this, Q, c);
    R.Zero(numRows, numColumns);
    for (int i = 0; i < numRows; ++i) {
        R.Row(i)[i] = d.Ptr()[i];
        for (int j = i + 1; j < numColumns; ++j) R.Row(i)[j] = Row(i)[j];
    }
}

// Rebuilds Q and multiplies it by R, taking R's diagonal from d. m is not resized here, so it must
// already have the right dimensions, and it must not be this matrix, whose upper triangle is read
// throughout.
void QvMatrixX::QR_MultiplyFactors(QvMatrixX& m, const QvVectorX& c, const QvVectorX& d) const {
    QvMatrixX Q;
    BuildQ(*this, Q, c);
    const int n = numRows;
    for (int r = 0; r < n; ++r) {
        for (int j = 0; j < numColumns; ++j) {
            double s = double(Q.Row(r)[j]) * d.Ptr()[j];
            for (int i = 0; i < j; ++i) s += double(Q.Row(r)[i]) * Row(i)[j];
            m.Row(r)[j] = static_cast<float>(s);
        }
    }
}

// Rotates rows i and i + 1 of R and the matching columns of Q, which leaves the product Q * R
// unchanged. To clear the lower of two elements, callers pass the upper one as a and the negated
// lower one as b. For elements 3 and 4 that is a = 3, b = -4, so s = -0.8, c = 0.6 and the pair
// becomes 5 and 0.
void QvMatrixX::QR_Rotate(QvMatrixX& R, int i, float a, float b) {
    float c;
    float s;
    // Covers both values being zero too, where the ratios below would divide zero by zero.
    if (a == 0.0f) {
        c = 0.0f;
        s = b >= 0.0f ? 1.0f : -1.0f;
    } else if (std::fabs(b) < std::fabs(a)) {
        const float f = b / a;
        c = std::copysign(1.0f / std::sqrt(1.0f + f * f), a);
        s = f * c;
    } else {
        const float f = a / b;
        s = std::copysign(1.0f / std::sqrt(1.0f + f * f), b);
        c = f * s;
    }
    const int n = R.numColumns;
    float* r0 = R.Row(i);
    float* r1 = R.Row(i + 1);
    // Columns left of i are skipped because both rows are zero there.
    for (int j = i; j < n; ++j) {
        const float y = r0[j];
        const float z = r1[j];
        r0[j] = c * y - s * z;
        r1[j] = s * y + c * z;
    }
    for (int j = 0; j < numRows; ++j) {
        float* q = Row(j);
        const float y = q[i];
        const float z = q[i + 1];
        q[i] = c * y - s * z;
        q[i + 1] = s * y + c * z;
    }
}

// With u = alpha * Q^T * v, the new matrix is Q * (R + u * w^T). Rotations from the bottom up fold
// u into its first element, so the change touches only row 0 of R. They leave one element below
// the diagonal in each of the first k columns, and a second sweep from the top clears those.
bool QvMatrixX::QR_UpdateRankOne(QvMatrixX& R, const QvVectorX& v, const QvVectorX& w, float alpha) {
    QVM_ASSERT_TEXT(v.GetSize() >= numColumns, "v.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(w.GetSize() >= numRows, "w.GetSize() >= numRows");
    QvmScratchVector u(v.GetSize());
    TransposeMultiplyVector(*u, v);
    *u *= alpha;
    // Only the first n elements of u meet a row of R.
    const int size = std::min(v.GetSize(), numColumns);
    // Elements of u after the last nonzero one need no rotation; k stays 0 when only u[0] can be
    // nonzero.
    int k = 0;
    for (int i = size - 1; i >= 1; --i) {
        if (u[i] != 0.0f) {
            k = i;
            break;
        }
    }
    for (int i = k - 1; i >= 0; --i) {
        QR_Rotate(R, i, u[i], -u[i + 1]);
        // Repeats on u what the rotation did to the rows, without squaring large values: u[i]
        // becomes the length of the pair, so (3,4) becomes 5, which feeds the next step up.
        if (u[i] == 0.0f) {
            u[i] = std::fabs(u[i + 1]);
        } else if (std::fabs(u[i]) > std::fabs(u[i + 1])) {
            const float f = u[i + 1] / u[i];
            u[i] = std::fabs(u[i]) * std::sqrt(1.0f + f * f);
        } else {
            const float f = u[i] / u[i + 1];
            u[i] = std::fabs(u[i + 1]) * std::sqrt(1.0f + f * f);
        }
    }
    for (int j = 0; j < std::min(size, R.numColumns); ++j) R.Row(0)[j] += u[0] * w.Ptr()[j];
    for (int i = 0; i < k; ++i) QR_Rotate(R, i, R.Row(i)[i], -R.Row(i + 1)[i]);
    return true;
}

// Applies the column change and the row change as two rank-one updates with the unit vector e.
// w[r] must be zero, or the crossing element would change twice.
bool QvMatrixX::QR_UpdateRowColumn(QvMatrixX& R, const QvVectorX& v, const QvVectorX& w, int r) {
    QVM_ASSERT_TEXT(v.GetSize() >= numColumns, "v.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(w.GetSize() >= numRows, "w.GetSize() >= numRows");
    QVM_ASSERT_TEXT(r >= 0 && r < numRows && r < numColumns, "r >= 0 && r < numRows && r < numColumns");
    QVM_ASSERT_TEXT(w[r] == 0.0f, "w[r] == 0.0f");
    QvmScratchVector e(std::max(numRows, numColumns));
    e[r] = 1.0f;
    if (!QR_UpdateRankOne(R, v, *e, 1.0f)) return false;
    return QR_UpdateRankOne(R, *e, w, 1.0f);
}

bool QvMatrixX::QR_UpdateIncrement(QvMatrixX& R, const QvVectorX& v, const QvVectorX& w) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows + 1, "v.GetSize() >= numRows+1");
    QVM_ASSERT_TEXT(w.GetSize() >= numColumns + 1, "w.GetSize() >= numColumns+1");
    const int n = numRows;
    ChangeSize(n + 1, n + 1, true);
    // A 1 in the new corner of both factors makes their product the old matrix bordered by the
    // identity, provided the other new elements are zero.
    Row(n)[n] = 1.0f;
    R.ChangeSize(n + 1, n + 1, true);
    R.Row(n)[n] = 1.0f;
    QvmScratchVector t(n + 1);
    for (int i = 0; i <= n; ++i) t[i] = v.Ptr()[i];
    // The corner already holds 1, so only the difference is added: v[n] = 5 becomes 4. w[n] must
    // be zero, as QR_UpdateRowColumn asserts for r = n.
    t[n] -= 1.0f;
    return QR_UpdateRowColumn(R, *t, w, n);
}

// v and w are column r and row r of the full matrix. Adding e_r - v to the column and -w to the
// row turns both into those of the identity, after which row and column r can be dropped from Q
// and R alike.
bool QvMatrixX::QR_UpdateDecrement(QvMatrixX& R, const QvVectorX& v, const QvVectorX& w, int r) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    QVM_ASSERT_TEXT(w.GetSize() >= numColumns, "w.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(r >= 0 && r < numRows && r < numColumns, "r >= 0 && r < numRows && r < numColumns");
    const int n = numRows;
    QvmScratchVector y(n);
    QvmScratchVector z(n);
    for (int i = 0; i < n; ++i) {
        y[i] = -v.Ptr()[i];
        z[i] = -w.Ptr()[i];
    }
    y[r] += 1.0f;
    z[r] = 0.0f;
    if (!QR_UpdateRowColumn(R, *y, *z, r)) return false;
    R.RemoveRowColumn(r);
    RemoveRowColumn(r);
    return true;
}

}  // namespace qv_base
