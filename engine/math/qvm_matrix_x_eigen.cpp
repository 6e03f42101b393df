// Tridiagonal systems and eigen solvers: Householder tridiagonalization with
// implicit-shift QL for symmetric matrices; Hessenberg reduction and the
// double-shift Francis QR with back substitution for general matrices. All in
// single precision; both iterations are bounded and report false when a
// matrix (for instance one holding NaN) does not converge.
#include "qvm_matrix_x.h"

#include "qvm_assert.h"
#include "qvm_matrix_x_impl.h"

#include <algorithm>
#include <cmath>

namespace qv_base {

namespace {

// Budget for one eigenvalue in Eigen_DiagonalizeQL. The count is tested after a sweep, so the 32nd
// sweep on the same l returns false without another look at the off-diagonal.
constexpr int QL_MAX_SWEEPS = 32;
// Francis QR: exceptional shifts come at 10 and 30 iterations on one
// eigenvalue; a value that has not deflated long after that never will.
constexpr int HQR_MAX_ITERATIONS = 100;
// Relative threshold of the QR iteration: a subdiagonal element counts as zero below this factor
// times the size of its two diagonal neighbours. Back substitution also uses eps * norm in place
// of a zero divisor.
constexpr float HQR_EPS = 2e-16f;

}  // namespace

// Zeroes both triangles beyond the first off-diagonals in one pass by mirroring the indices. For n
// = 4 that is (0,2), (0,3), (1,3) and their mirrors; for n <= 2 the loop does not run.
void QvMatrixX::TriDiagonal_ClearOffBand() {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    for (int i = 0; i < n - 2; ++i)
        for (int j = i + 2; j < n; ++j) Row(i)[j] = Row(j)[i] = 0.0f;
}

// Elimination down the three bands without pivoting, then back substitution. With rows (2, 1), (1,
// 3) and b = (3, 4): x0 = 1.5, t1 = 0.5, the second pivot is 2.5, x1 = 1, and x0 becomes 1.
// Elements outside the bands are never read. x may be the same vector as b, because b[i] is read
// before x[i] is written.
bool QvMatrixX::TriDiagonal_Solve(QvVectorX& x, const QvVectorX& b) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(x.GetSize() >= numRows && b.GetSize() >= numRows,
                    "x.GetSize() >= numRows && b.GetSize() >= numRows");
    const int n = numRows;
    if (n == 0) return true;
    QvmScratch<float> t(n);
    float* xp = x.Ptr();
    const float* bp = b.Ptr();
    float d = Row(0)[0];
    if (d == 0.0f) return false;
    d = 1.0f / d;
    xp[0] = bp[0] * d;
    for (int i = 1; i < n; ++i) {
        t[i] = Row(i - 1)[i] * d;
        d = Row(i)[i] - Row(i)[i - 1] * t[i];
        // A pivot of exactly zero ends the solve with x[0..i-1] already overwritten by forward
        // results; only a zero first pivot leaves x untouched.
        if (d == 0.0f) return false;
        d = 1.0f / d;
        xp[i] = (bp[i] - Row(i)[i - 1] * xp[i - 1]) * d;
    }
    for (int i = n - 2; i >= 0; --i) xp[i] -= t[i + 1] * xp[i + 1];
    return true;
}

// Nothing is returned, so a caller who needs to know about a zero pivot has to call
// TriDiagonal_Solve itself. inv must be a different matrix, since the solves go on reading the
// bands of this one. The elimination is repeated for every right-hand side.
void QvMatrixX::TriDiagonal_Inverse(QvMatrixX& inv) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    inv.SetSize(n, n);
    // A singular system leaves its partial solution in the column.
    QvmInverseByColumns(inv, n, [&](QvVectorX& x, const QvVectorX& b) { (void)TriDiagonal_Solve(x, b); });
}

// Householder reduction A = Q T Qt of a symmetric matrix, from the last row upwards. Input is read
// from the diagonal and lower triangle; the upper triangle serves as storage for u / h. On return
// diag and subd hold T, and the matrix itself holds Q, the form Eigen_DiagonalizeQL expects.
void QvMatrixX::Eigen_ReduceToTriDiagonal(QvVectorX& diag, QvVectorX& subd) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    diag.SetSize(n);
    subd.SetSize(n);
    if (n == 0) return;
    float* d = diag.Ptr();
    float* e = subd.Ptr();
    for (int i = n - 1; i >= 1; --i) {
        const int l = i - 1;
        float h = 0.0f;
        float* a = Row(i);
        if (l == 0) {
            e[i] = a[0];
        } else {
            float scale = 0.0f;
            for (int k = 0; k <= l; ++k) scale += std::fabs(a[k]);
            // A row that is already zero left of the diagonal needs no reflection. h stays 0, and
            // d[i] = 0 later tells the accumulation loop to skip this row.
            if (scale == 0.0f) {
                e[i] = a[l];
            } else {
                const float rs = 1.0f / scale;
                for (int k = 0; k <= l; ++k) {
                    a[k] *= rs;
                    h += a[k] * a[k];
                }
                // g takes the sign opposite to f so that f - g adds magnitudes and cannot cancel.
                // For a row (3, 4): scale = 7, h = 25/49, g = -5/7, so e[i] = -5, the length of
                // the row. After the next steps h is half the squared length of u.
                float f = a[l];
                float g = std::sqrt(h);
                if (f > 0.0f) g = -g;
                e[i] = scale * g;
                h -= f * g;
                a[l] = f - g;
                f = 0.0f;
                const float rh = 1.0f / h;
                for (int j = 0; j <= l; ++j) {
                    // Column i keeps u / h while row i keeps u; the accumulation loop below needs
                    // both to apply the reflection without dividing again.
                    Row(j)[i] = a[j] * rh;
                    g = 0.0f;
                    for (int k = 0; k <= j; ++k) g += Row(j)[k] * a[k];
                    for (int k = j + 1; k <= l; ++k) g += Row(k)[j] * a[k];
                    e[j] = g * rh;
                    f += e[j] * a[j];
                }
                // Turns p = A u / h into q = p - hh * u, so the two-sided reflection becomes the
                // symmetric update A -= u qt + q ut, done on the lower triangle alone. e[0..j] is
                // complete by the time row j needs it.
                const float hh = f * 0.5f * rh;
                for (int j = 0; j <= l; ++j) {
                    f = a[j];
                    g = e[j] - hh * f;
                    e[j] = g;
                    for (int k = 0; k <= j; ++k) Row(j)[k] -= f * e[k] + g * a[k];
                }
            }
        }
        d[i] = h;
    }
    d[0] = 0.0f;
    e[0] = 0.0f;
    // Builds Q from the top: at step i the leading i x i block is already orthogonal and is
    // multiplied by reflection i, taken from row and column i. The diagonal value must be saved to
    // d[i] before that row and column are reset to identity.
    for (int i = 0; i < n; ++i) {
        const int l = i - 1;
        if (d[i] != 0.0f) {
            for (int j = 0; j <= l; ++j) {
                float g = 0.0f;
                for (int k = 0; k <= l; ++k) g += Row(i)[k] * Row(k)[j];
                for (int k = 0; k <= l; ++k) Row(k)[j] -= g * Row(k)[i];
            }
        }
        d[i] = Row(i)[i];
        Row(i)[i] = 1.0f;
        for (int j = 0; j <= l; ++j) Row(j)[i] = Row(i)[j] = 0.0f;
    }
    // The reduction stores the link between rows i - 1 and i in e[i]; the QL iteration wants it in
    // e[i - 1].
    for (int i = 1; i < n; ++i) e[i - 1] = e[i];
    e[n - 1] = 0.0f;
}

// Implicit-shift QL on a tridiagonal matrix. On entry subd[i] links rows i and i + 1, both vectors
// hold n entries, and the matrix holds the transformation so far (Q or identity). On success its
// columns are the eigenvectors belonging to diag, in the order found, not sorted.
bool QvMatrixX::Eigen_DiagonalizeQL(QvVectorX& diag, QvVectorX& subd) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    float* d = diag.Ptr();
    float* e = subd.Ptr();
    for (int l = 0; l < n; ++l) {
        int sweeps = 0;
        for (;;) {
            int m = l;
            for (; m < n - 1; ++m) {
                const float a = std::fabs(d[m]) + std::fabs(d[m + 1]);
                // The element is negligible when adding it does not change the float sum of its
                // neighbours. With NaN the comparison is false, so such a block never splits and
                // the sweep limit ends it.
                if (std::fabs(e[m]) + a == a) break;
            }
            if (m == l) break;
            // Shift from the leading 2 x 2 block, with the sign chosen so that the denominator g
            // +- r cannot cancel. For d = (1, 1), e = (1): g = 0, r = 1, the start value becomes
            // 1, and a single sweep yields d = (0, 2) up to rounding.
            float g = (d[l + 1] - d[l]) / (2.0f * e[l]);
            float r = std::sqrt(g * g + 1.0f);
            g = d[m] - d[l] + e[l] / (g < 0.0f ? g - r : g + r);
            float s = 1.0f;
            float c = 1.0f;
            float p = 0.0f;
            for (int i = m - 1; i >= l; --i) {
                const float f = s * e[i];
                const float b = c * e[i];
                // Dividing the smaller by the larger keeps |t| <= 1, so t * t cannot overflow.
                if (std::fabs(g) <= std::fabs(f)) {
                    const float t = g / f;
                    r = std::sqrt(t * t + 1.0f);
                    e[i + 1] = f * r;
                    s = 1.0f / r;
                    c = t * s;
                } else {
                    const float t = f / g;
                    r = std::sqrt(t * t + 1.0f);
                    e[i + 1] = g * r;
                    c = 1.0f / r;
                    s = t * c;
                }
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0f * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                // The same rotation is applied to columns i and i + 1 of the matrix, which keeps
                // its columns orthonormal and in step with diag.
                for (int k = 0; k < n; ++k) {
                    float* row = Row(k);
                    const float t = row[i + 1];
                    row[i + 1] = s * row[i] + c * t;
                    row[i] = c * row[i] - s * t;
                }
            }
            d[l] -= p;
            e[l] = g;
            e[m] = 0.0f;
            if (++sweeps >= QL_MAX_SWEEPS) return false;
        }
    }
    return true;
}

// Takes the diagonal and the subdiagonal and ignores the rest, the superdiagonal included. Both
// are copied out before Identity() overwrites the matrix. The last entry of subd stays unset, as
// the QL iteration reads no link beyond n - 2.
bool QvMatrixX::Eigen_SolveSymmetricTriDiagonal(QvVectorX& eigenValues) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    QvmScratchVector subd(n);
    eigenValues.SetSize(n);
    for (int i = 0; i < n - 1; ++i) {
        eigenValues[i] = Row(i)[i];
        subd[i] = Row(i + 1)[i];
    }
    if (n > 0) eigenValues[n - 1] = Row(n - 1)[n - 1];
    Identity();
    return Eigen_DiagonalizeQL(eigenValues, *subd);
}

// Replaces the matrix by its eigenvectors, one per column. The input is lost even when false is
// returned; eigenValues then holds unfinished values.
bool QvMatrixX::Eigen_SolveSymmetric(QvVectorX& eigenValues) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QvmScratchVector subd(numRows);
    eigenValues.SetSize(numRows);
    Eigen_ReduceToTriDiagonal(eigenValues, *subd);
    return Eigen_DiagonalizeQL(eigenValues, *subd);
}

// ---------------------------------------------------------------------------

void QvMatrixX::Eigen_ReduceToHessenberg(QvMatrixX& H) {
    // Householder reduction of H to upper Hessenberg form, leaving the accumulated Q in this
    // matrix. Column m - 1 of H gets its new subdiagonal element, while the entries below it stay
    // as they were and double as the rest of the reflection vector.
    const int n = numRows;
    const int high = n - 1;
    QvmScratch<float> ort(n);
    for (int m = 1; m <= high - 1; ++m) {
        float scale = 0.0f;
        for (int i = m; i <= high; ++i) scale += std::fabs(H.Row(i)[m - 1]);
        if (scale == 0.0f) continue;
        float h = 0.0f;
        for (int i = high; i >= m; --i) {
            ort[i] = H.Row(i)[m - 1] / scale;
            h += ort[i] * ort[i];
        }
        float g = std::sqrt(h);
        if (ort[m] > 0.0f) g = -g;
        h -= ort[m] * g;
        ort[m] -= g;
        // Reflection from the left on the rows, then from the right on the columns: doing both
        // keeps the eigenvalues. Column m - 1 is left out because its result is known and its tail
        // is still needed.
        for (int j = m; j < n; ++j) {
            float f = 0.0f;
            for (int i = high; i >= m; --i) f += ort[i] * H.Row(i)[j];
            f /= h;
            for (int i = m; i <= high; ++i) H.Row(i)[j] -= f * ort[i];
        }
        for (int i = 0; i <= high; ++i) {
            float f = 0.0f;
            for (int j = high; j >= m; --j) f += ort[j] * H.Row(i)[j];
            f /= h;
            for (int j = m; j <= high; ++j) H.Row(i)[j] -= f * ort[j];
        }
        ort[m] = scale * ort[m];
        H.Row(m)[m - 1] = scale * g;
    }
    Identity();
    for (int m = high - 1; m >= 1; --m) {
        // A zero here marks a column skipped in the reduction, for which ort[m] was never set.
        if (H.Row(m)[m - 1] == 0.0f) continue;
        for (int i = m + 1; i <= high; ++i) ort[i] = H.Row(i)[m - 1];
        for (int j = m; j <= high; ++j) {
            float g = 0.0f;
            for (int i = m; i <= high; ++i) g += ort[i] * Row(i)[j];
            // ort[m] * H(m, m-1) equals minus scale * scale * h, hence the plus sign in the update
            // below. Dividing in two steps avoids forming that product, which could underflow.
            g = (g / ort[m]) / H.Row(m)[m - 1];
            for (int i = m; i <= high; ++i) Row(i)[j] += g * ort[i];
        }
    }
}

// Works on three stages: QR iteration reduces H to quasi-triangular form and fills dv and ev, back
// substitution writes the eigenvectors of that form into H, and the final product maps them back
// through this matrix. H must be Hessenberg and this matrix its accumulated transformation.
bool QvMatrixX::Eigen_RealSchurFromHessenberg(QvMatrixX& H, QvVectorX& dv, QvVectorX& ev) {
    const int nn = numRows;
    const float eps = HQR_EPS;
    float* d = dv.Ptr();
    float* e = ev.Ptr();
    auto h = [&H](int r, int c) -> float& { return H.Row(r)[c]; };
    auto V = [this](int r, int c) -> float& { return Row(r)[c]; };
    float exshift = 0.0f;
    float p = 0.0f;
    float q = 0.0f;
    float r = 0.0f;
    float s = 0.0f;
    float z = 0.0f;
    float t = 0.0f;
    float w = 0.0f;
    float x = 0.0f;
    float y = 0.0f;

    float norm = 0.0f;
    for (int i = 0; i < nn; ++i)
        for (int j = std::max(i - 1, 0); j < nn; ++j) norm += std::fabs(h(i, j));
    // A zero norm, as from an all-zero or empty matrix, returns false before dv and ev are
    // written. The sum covers the Hessenberg part alone, since H still holds reflection vectors
    // below it.
    if (norm == 0.0f) return false;
    if (!std::isfinite(norm)) return false;

    int n = nn - 1;
    int iter = 0;
    while (n >= 0) {
        int l = n;
        while (l > 0) {
            s = std::fabs(h(l - 1, l - 1)) + std::fabs(h(l, l));
            if (s == 0.0f) s = norm;
            if (std::fabs(h(l, l - 1)) < eps * s) break;
            l--;
        }
        if (l == n) {
            // One eigenvalue has split off. Its row leaves the active block, so the shifts
            // subtracted so far are added back now, and the iteration count restarts.
            h(n, n) = h(n, n) + exshift;
            d[n] = h(n, n);
            e[n] = 0.0f;
            n--;
            iter = 0;
        } else if (l == n - 1) {
            // A 2 x 2 block has split off. p is half the difference of its diagonal and q the
            // discriminant. For rows (1, 2), (2, 1): w = 4, p = 0, q = 4, z = 2, giving 1 + 2 = 3
            // and 1 - 4 / 2 = -1.
            w = h(n, n - 1) * h(n - 1, n);
            p = (h(n - 1, n - 1) - h(n, n)) * 0.5f;
            q = p * p + w;
            z = std::sqrt(std::fabs(q));
            h(n, n) = h(n, n) + exshift;
            h(n - 1, n - 1) = h(n - 1, n - 1) + exshift;
            x = h(n, n);
            if (q >= 0.0f) {
                // The root of larger magnitude is formed first and the other comes from the
                // product of the two, which avoids subtracting nearly equal numbers. The rotation
                // that follows makes the block upper triangular and is recorded in V.
                z = p >= 0.0f ? p + z : p - z;
                d[n - 1] = x + z;
                d[n] = d[n - 1];
                if (z != 0.0f) d[n] = x - w / z;
                e[n - 1] = 0.0f;
                e[n] = 0.0f;
                x = h(n, n - 1);
                s = std::fabs(x) + std::fabs(z);
                p = x / s;
                q = z / s;
                r = std::sqrt(p * p + q * q);
                p = p / r;
                q = q / r;
                for (int j = n - 1; j < nn; ++j) {
                    z = h(n - 1, j);
                    h(n - 1, j) = q * z + p * h(n, j);
                    h(n, j) = q * h(n, j) - p * z;
                }
                for (int i = 0; i <= n; ++i) {
                    z = h(i, n - 1);
                    h(i, n - 1) = q * z + p * h(i, n);
                    h(i, n) = q * h(i, n) - p * z;
                }
                for (int i = 0; i < nn; ++i) {
                    z = V(i, n - 1);
                    V(i, n - 1) = q * z + p * V(i, n);
                    V(i, n) = q * V(i, n) - p * z;
                }
            } else {
                // Complex pair: the block stays 2 x 2 and the member with positive imaginary part
                // comes first. Back substitution relies on this order, as a negative e[i] marks
                // the second row of a block.
                d[n - 1] = x + p;
                d[n] = x + p;
                e[n - 1] = z;
                e[n] = -z;
            }
            n = n - 2;
            iter = 0;
        } else {
            x = h(n, n);
            y = 0.0f;
            w = 0.0f;
            if (l < n) {
                y = h(n - 1, n - 1);
                w = h(n, n - 1) * h(n - 1, n);
            }
            if (iter == 10) {
                // Shifting the diagonal moves the remaining eigenvalues by the same amount, so
                // exshift collects it for the deflation branches. Rows beyond n are finished and
                // must not move.
                exshift += x;
                for (int i = 0; i <= n; ++i) h(i, i) -= x;
                s = std::fabs(h(n, n - 1)) + std::fabs(h(n - 1, n - 2));
                x = y = 0.75f * s;
                w = -0.4375f * s * s;
            }
            if (iter == 30) {
                s = (y - x) * 0.5f;
                s = s * s + w;
                if (s > 0.0f) {
                    s = std::sqrt(s);
                    if (y < x) s = -s;
                    s = x - w / ((y - x) * 0.5f + s);
                    for (int i = 0; i <= n; ++i) h(i, i) -= s;
                    exshift += s;
                    x = y = w = 0.964f;
                }
            }
            iter = iter + 1;
            if (iter > HQR_MAX_ITERATIONS) return false;

            // Looks upwards for the lowest row where the double-shift step may start: either the
            // block start l or a place where the subdiagonal is small enough. The test m == l
            // comes first because h(m, m - 1) does not exist for m = 0.
            int m = n - 2;
            while (m >= l) {
                z = h(m, m);
                r = x - z;
                s = y - z;
                p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
                q = h(m + 1, m + 1) - z - r - s;
                r = h(m + 2, m + 1);
                s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                p = p / s;
                q = q / s;
                r = r / s;
                if (m == l) break;
                if (std::fabs(h(m, m - 1)) * (std::fabs(q) + std::fabs(r)) <
                    eps * (std::fabs(p) * (std::fabs(h(m - 1, m - 1)) + std::fabs(z) + std::fabs(h(m + 1, m + 1)))))
                    break;
                m--;
            }
            // The chase below adds to these positions and reads them back as its bulge, so remains
            // of earlier reflections have to be cleared first.
            for (int i = m + 2; i <= n; ++i) {
                h(i, i - 2) = 0.0f;
                if (i > m + 2) h(i, i - 3) = 0.0f;
            }
            // Chases the bulge down with reflections on three rows, or two at the last k. After
            // the first step the vector comes from column k - 1, where the previous reflection
            // left the bulge.
            for (int k = m; k <= n - 1; ++k) {
                const bool notlast = (k != n - 1);
                if (k != m) {
                    p = h(k, k - 1);
                    q = h(k + 1, k - 1);
                    r = notlast ? h(k + 2, k - 1) : 0.0f;
                    x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                    if (x != 0.0f) {
                        p = p / x;
                        q = q / x;
                        r = r / x;
                    }
                }
                if (x == 0.0f) break;
                s = std::sqrt(p * p + q * q + r * r);
                if (p < 0.0f) s = -s;
                if (s != 0.0f) {
                    if (k != m) h(k, k - 1) = -s * x;
                    else if (l != m) h(k, k - 1) = -h(k, k - 1);
                    p = p + s;
                    x = p / s;
                    y = q / s;
                    z = r / s;
                    q = q / p;
                    r = r / p;
                    for (int j = k; j < nn; ++j) {
                        p = h(k, j) + q * h(k + 1, j);
                        if (notlast) {
                            p = p + r * h(k + 2, j);
                            h(k + 2, j) = h(k + 2, j) - p * z;
                        }
                        h(k, j) = h(k, j) - p * x;
                        h(k + 1, j) = h(k + 1, j) - p * y;
                    }
                    // Below row k + 3 these columns are zero, so the column update can stop there;
                    // V has no such structure and is updated in full.
                    for (int i = 0; i <= std::min(n, k + 3); ++i) {
                        p = x * h(i, k) + y * h(i, k + 1);
                        if (notlast) {
                            p = p + z * h(i, k + 2);
                            h(i, k + 2) = h(i, k + 2) - p * r;
                        }
                        h(i, k) = h(i, k) - p;
                        h(i, k + 1) = h(i, k + 1) - p * q;
                    }
                    for (int i = 0; i < nn; ++i) {
                        p = x * V(i, k) + y * V(i, k + 1);
                        if (notlast) {
                            p = p + z * V(i, k + 2);
                            V(i, k + 2) = V(i, k + 2) - p * r;
                        }
                        V(i, k) = V(i, k) - p;
                        V(i, k + 1) = V(i, k + 1) - p * q;
                    }
                }
            }
        }
    }

    // Solves (T - lambda) x = 0 upwards from x[n] = 1 for each real eigenvalue. A complex pair is
    // handled once, at its second column, where q < 0; the column with q > 0 is passed over.
    for (n = nn - 1; n >= 0; n--) {
        p = d[n];
        q = e[n];
        if (q == 0.0f) {
            int l = n;
            h(n, n) = 1.0f;
            for (int i = n - 1; i >= 0; i--) {
                w = h(i, i) - p;
                r = 0.0f;
                for (int j = l; j <= n; j++) r = r + h(i, j) * h(j, n);
                if (e[i] < 0.0f) {
                    // Second row of a 2 x 2 block: its two unknowns depend on each other, so the
                    // row is kept in z and s until the next i supplies the other equation.
                    z = w;
                    s = r;
                } else {
                    l = i;
                    if (e[i] == 0.0f) {
                        h(i, n) = w != 0.0f ? -r / w : -r / (eps * norm);
                    } else {
                        x = h(i, i + 1);
                        y = h(i + 1, i);
                        q = (d[i] - p) * (d[i] - p) + e[i] * e[i];
                        t = (x * s - z * r) / q;
                        h(i, n) = t;
                        h(i + 1, n) = std::fabs(x) > std::fabs(z) ? (-r - w * t) / x : (-s - y * t) / z;
                    }
                    t = std::fabs(h(i, n));
                    // Dividing the part of the column computed so far by its largest recent entry
                    // prevents overflow. An eigenvector may be scaled freely, so the result is
                    // still valid.
                    if ((eps * t) * t > 1.0f)
                        for (int j = i; j <= n; j++) h(j, n) = h(j, n) / t;
                }
            }
        } else if (q < 0.0f) {
            int l = n - 1;
            // Columns n - 1 and n receive the real and imaginary parts, with the last component
            // fixed at 0 + 1i. For the block (0, -1), (1, 0) the other component is i / -i = -1,
            // giving (-1, i). These lines must run before h(n, n - 1) is overwritten.
            if (std::fabs(h(n, n - 1)) > std::fabs(h(n - 1, n))) {
                h(n - 1, n - 1) = q / h(n, n - 1);
                h(n - 1, n) = -(h(n, n) - p) / h(n, n - 1);
            } else {
                qvmComplexDivide(0.0f, -h(n - 1, n), h(n - 1, n - 1) - p, q, h(n - 1, n - 1), h(n - 1, n));
            }
            h(n, n - 1) = 0.0f;
            h(n, n) = 1.0f;
            for (int i = n - 2; i >= 0; i--) {
                float ra = 0.0f;
                float sa = 0.0f;
                for (int j = l; j <= n; j++) {
                    ra = ra + h(i, j) * h(j, n - 1);
                    sa = sa + h(i, j) * h(j, n);
                }
                w = h(i, i) - p;
                if (e[i] < 0.0f) {
                    z = w;
                    r = ra;
                    s = sa;
                } else {
                    l = i;
                    if (e[i] == 0.0f) {
                        qvmComplexDivide(-ra, -sa, w, q, h(i, n - 1), h(i, n));
                    } else {
                        x = h(i, i + 1);
                        y = h(i + 1, i);
                        float vr = (d[i] - p) * (d[i] - p) + e[i] * e[i] - q * q;
                        const float vi = (d[i] - p) * 2.0f * q;
                        // The divisor vanishes when this block has the same eigenvalues as the
                        // current one; a tiny value scaled by the matrix takes its place.
                        if (vr == 0.0f && vi == 0.0f)
                            vr = eps * norm * (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(z));
                        qvmComplexDivide(x * r - z * ra + q * sa, x * s - z * sa - q * ra, vr, vi, h(i, n - 1),
                                         h(i, n));
                        if (std::fabs(x) > (std::fabs(z) + std::fabs(q))) {
                            h(i + 1, n - 1) = (-ra - w * h(i, n - 1) + q * h(i, n)) / x;
                            h(i + 1, n) = (-sa - w * h(i, n) - q * h(i, n - 1)) / x;
                        } else {
                            qvmComplexDivide(-r - y * h(i, n - 1), -s - y * h(i, n), z, q, h(i + 1, n - 1),
                                             h(i + 1, n));
                        }
                    }
                    t = std::max(std::fabs(h(i, n - 1)), std::fabs(h(i, n)));
                    if ((eps * t) * t > 1.0f) {
                        for (int j = i; j <= n; j++) {
                            h(j, n - 1) = h(j, n - 1) / t;
                            h(j, n) = h(j, n) / t;
                        }
                    }
                }
            }
        }
    }

    // Columns are processed from the last to the first because column j of the result needs the
    // old columns 0 to j of V, which lets the product be formed in place.
    for (int j = nn - 1; j >= 0; j--) {
        for (int i = 0; i < nn; i++) {
            z = 0.0f;
            for (int k = 0; k <= j; k++) z = z + V(i, k) * h(k, j);
            V(i, j) = z;
        }
    }
    return true;
}

// Replaces the matrix by eigenvectors. A real eigenvalue owns one column; a complex pair at j and
// j + 1 has the real part in column j and the imaginary part in j + 1, for the value with positive
// imaginary part. The vectors are not scaled to unit length. On false the matrix is overwritten as
// well.
bool QvMatrixX::Eigen_Solve(QvVectorX& realEigenValues, QvVectorX& imaginaryEigenValues) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    realEigenValues.SetSize(n);
    imaginaryEigenValues.SetSize(n);
    QvMatrixX H;
    H = *this;
    Eigen_ReduceToHessenberg(H);
    return Eigen_RealSchurFromHessenberg(H, realEigenValues, imaginaryEigenValues);
}

}  // namespace qv_base
