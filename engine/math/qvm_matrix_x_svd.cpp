// Singular value decomposition A = U diag(w) Vt by Householder
// bidiagonalization and implicit-shift QR (Golub-Kahan-Reinsch), with the
// least-squares solve, pseudo-inverse and product of the factors.
#include "qvm_matrix_x.h"

#include "qvm_assert.h"
#include "qvm_matrix_x_impl.h"
#include "qvm_vertex.h"

#include <algorithm>
#include <cmath>

namespace qv_base {

namespace {

// Singular values below this count as zero in the solve, inverse and product.
constexpr float SVD_ZERO = 1.1920929e-7f;
// Counts passes for one singular value, not for the whole matrix. The last pass may only detect
// convergence, so at most 29 QR sweeps run per value.
constexpr int SVD_MAX_ITERATIONS = 30;

// Relative test: x is negligible when adding it leaves anorm unchanged after rounding. In float
// arithmetic with anorm = 1, 5e-8 is lost and passes, while 1e-7 is not. A NaN anorm makes every
// test false.
bool Negligible(float anorm, float x) { return std::fabs(x) + anorm == anorm; }

// A zero b counts as positive, so a nonzero a never turns into 0 here.
double SignOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

}  // namespace

// Leaves the diagonal in w and the superdiagonal in rv1, with rv1[i] standing above w[i]. The
// reflection vectors stay in the matrix, columns from the diagonal down and rows to its right, and
// SVD_AccumulateTransforms reads them from there. anorm is only ever raised, so the caller must
// start it at 0.
void QvMatrixX::SVD_Bidiagonalize(QvVectorX& w, QvVectorX& rv1, float& anorm) {
    const int m = numRows;
    const int n = numColumns;
    double g = 0.0;
    double scale = 0.0;
    for (int i = 0; i < n; ++i) {
        const int l = i + 1;
        // scale and g still belong to the row step of the previous pass, so this must come before
        // they are reset. On the first pass both are 0, which makes rv1[0] = 0.
        rv1[i] = static_cast<float>(scale * g);
        g = 0.0;
        double s = 0.0;
        scale = 0.0;
        if (i < m) {
            // Dividing by the sum of magnitudes keeps the squares in range. For a column (3, 4),
            // scale is 7, s is 25/49, g is -5/7, and w[i] becomes -5.
            for (int k = i; k < m; ++k) scale += std::fabs(Row(k)[i]);
            if (scale != 0.0) {
                for (int k = i; k < m; ++k) {
                    Row(k)[i] = static_cast<float>(Row(k)[i] / scale);
                    s += double(Row(k)[i]) * Row(k)[i];
                }
                const double f = Row(i)[i];
                // g takes the sign opposite to f, so f - g adds magnitudes instead of cancelling.
                // It also makes h = f * g - s at most -s, hence never 0 as a divisor.
                g = -SignOf(std::sqrt(s), f);
                const double h = f * g - s;
                Row(i)[i] = static_cast<float>(f - g);
                for (int j = l; j < n; ++j) {
                    double sum = 0.0;
                    for (int k = i; k < m; ++k) sum += double(Row(k)[i]) * Row(k)[j];
                    const double ff = sum / h;
                    for (int k = i; k < m; ++k) Row(k)[j] = static_cast<float>(Row(k)[j] + ff * Row(k)[i]);
                }
                for (int k = i; k < m; ++k) Row(k)[i] = static_cast<float>(Row(k)[i] * scale);
            }
        }
        w[i] = static_cast<float>(scale * g);
        g = 0.0;
        s = 0.0;
        scale = 0.0;
        // The last column has nothing to its right, so it gets no row reflection.
        if (i < m && i != n - 1) {
            for (int k = l; k < n; ++k) scale += std::fabs(Row(i)[k]);
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    Row(i)[k] = static_cast<float>(Row(i)[k] / scale);
                    s += double(Row(i)[k]) * Row(i)[k];
                }
                const double f = Row(i)[l];
                g = -SignOf(std::sqrt(s), f);
                const double h = f * g - s;
                Row(i)[l] = static_cast<float>(f - g);
                const double rh = 1.0 / h;
                // The part of rv1 from l onward serves as scratch for the row vector divided by h.
                // Each of those entries is assigned its real value at the top of its own later
                // pass.
                for (int k = l; k < n; ++k) rv1[k] = static_cast<float>(Row(i)[k] * rh);
                for (int j = l; j < m; ++j) {
                    double sum = 0.0;
                    for (int k = l; k < n; ++k) sum += double(Row(j)[k]) * Row(i)[k];
                    for (int k = l; k < n; ++k) Row(j)[k] = static_cast<float>(Row(j)[k] + sum * rv1[k]);
                }
                for (int k = l; k < n; ++k) Row(i)[k] = static_cast<float>(Row(i)[k] * scale);
            }
        }
        // The largest column sum of the bidiagonal matrix becomes the yardstick for Negligible.
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }
}

// Builds V first and then turns this matrix into U in place. The order matters, because the second
// loop clears the row vectors that V is made from. Both loops run from the last index down, so
// each reflection only has to be applied to the trailing block already built.
void QvMatrixX::SVD_AccumulateTransforms(QvVectorX& w, QvMatrixX& V, QvVectorX& rv1) {
    const int m = numRows;
    const int n = numColumns;
    double g = 0.0;
    for (int i = n - 1; i >= 0; --i) {
        const int l = i + 1;
        if (i < n - 1) {
            if (g != 0.0) {
                // g is rv1[l], carried over from the previous pass. Row(i)[l] * g equals the h of
                // the row reflection times its scale squared, so the two divisions normalize the
                // vector without h having been stored.
                for (int j = l; j < n; ++j) V.Row(j)[i] = static_cast<float>((double(Row(i)[j]) / Row(i)[l]) / g);
                for (int j = l; j < n; ++j) {
                    double s = 0.0;
                    for (int k = l; k < n; ++k) s += double(Row(i)[k]) * V.Row(k)[j];
                    for (int k = l; k < n; ++k) V.Row(k)[j] = static_cast<float>(V.Row(k)[j] + s * V.Row(k)[i]);
                }
            }
            for (int j = l; j < n; ++j) V.Row(i)[j] = V.Row(j)[i] = 0.0f;
        }
        V.Row(i)[i] = 1.0f;
        g = rv1[i];
    }
    // Indexing Row(i) up to n - 1 relies on there being at least as many rows as columns, which
    // SVD_Factor checks.
    for (int i = n - 1; i >= 0; --i) {
        const int l = i + 1;
        g = w[i];
        for (int j = l; j < n; ++j) Row(i)[j] = 0.0f;
        if (g != 0.0) {
            g = 1.0 / g;
            if (i != n - 1) {
                for (int j = l; j < n; ++j) {
                    double s = 0.0;
                    // The sum can start at l because row i of the later columns is still zero at
                    // this point.
                    for (int k = l; k < m; ++k) s += double(Row(k)[i]) * Row(k)[j];
                    const double f = (s / Row(i)[i]) * g;
                    for (int k = i; k < m; ++k) Row(k)[j] = static_cast<float>(Row(k)[j] + f * Row(k)[i]);
                }
            }
            for (int j = i; j < m; ++j) Row(j)[i] = static_cast<float>(Row(j)[i] * g);
        } else {
            // With a zero diagonal value there is no reflection to apply; the 1 added below turns
            // the cleared column into a unit vector.
            for (int j = i; j < m; ++j) Row(j)[i] = 0.0f;
        }
        Row(i)[i] += 1.0f;
    }
}

// On success this matrix holds U, w the singular values, nonnegative but unsorted, and V is not
// transposed. A matrix with fewer rows than columns, such as 2x3, is refused before anything is
// changed. A false return for lack of convergence comes after the matrix has been overwritten.
bool QvMatrixX::SVD_Factor(QvVectorX& w, QvMatrixX& V) {
    const int m = numRows;
    const int n = numColumns;
    if (m < n) return false;
    QvmScratchVector rv1(n);
    w.Zero(n);
    V.Zero(n, n);
    float anorm = 0.0f;
    SVD_Bidiagonalize(w, *rv1, anorm);
    SVD_AccumulateTransforms(w, V, *rv1);

    // Values are settled from the last to the first; k moves on only once rv1[k] no longer couples
    // w[k] to its neighbour.
    for (int k = n - 1; k >= 0; --k) {
        for (int its = 1;; ++its) {
            bool cancel = true;
            int l = k;
            // Searches upward for the start l of the block that ends at k. A negligible rv1[l]
            // splits the block cleanly, whereas a negligible w[l - 1] leaves rv1[l] to be rotated
            // away first.
            for (; l >= 0; --l) {
                // rv1[0] is always 0; testing l == 0 as well keeps a
                // non-finite anorm from reaching w[-1].
                if (l == 0 || Negligible(anorm, rv1[l])) {
                    cancel = false;
                    break;
                }
                if (Negligible(anorm, w[l - 1])) break;
            }
            // Rotates column l - 1 of U against columns l to k until the coupling has died out. c
            // starts at 0, so the first step clears rv1[l] itself.
            if (cancel) {
                double c = 0.0;
                double s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * rv1[i];
                    rv1[i] = static_cast<float>(c * rv1[i]);
                    if (Negligible(anorm, static_cast<float>(f))) break;
                    const double g = w[i];
                    const double h = qvmHypot(static_cast<float>(f), static_cast<float>(g));
                    w[i] = static_cast<float>(h);
                    c = g / h;
                    s = -f / h;
                    for (int j = 0; j < m; ++j) {
                        const double y = Row(j)[l - 1];
                        const double z = Row(j)[i];
                        Row(j)[l - 1] = static_cast<float>(y * c + z * s);
                        Row(j)[i] = static_cast<float>(z * c - y * s);
                    }
                }
            }
            double z = w[k];
            // Convergence is tested before the iteration limit, so a value that settles on the
            // last pass is accepted. Negating w[k] together with column k of V leaves the product
            // unchanged.
            if (l == k) {
                if (z < 0.0) {
                    w[k] = static_cast<float>(-z);
                    for (int j = 0; j < n; ++j) V.Row(j)[k] = -V.Row(j)[k];
                }
                break;
            }
            if (its >= SVD_MAX_ITERATIONS) return false;
            double x = w[l];
            const int nm = k - 1;
            double y = w[nm];
            double g = rv1[nm];
            double h = rv1[k];
            // The shift comes from the trailing 2x2 block and speeds up convergence at k. Since l
            // < k here, nm is a valid index.
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = qvmHypot(static_cast<float>(f), 1.0f);
            // g is at least 1 and takes the sign of f, so the inner divisor cannot vanish.
            f = ((x - z) * (x + z) + h * ((y / (f + SignOf(g, f))) - h)) / x;
            double c = 1.0;
            double s = 1.0;
            // Each step applies one rotation to columns j and i of V, then one to the same columns
            // of U, pushing the unwanted element down until it leaves the block at k.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = qvmHypot(static_cast<float>(f), static_cast<float>(h));
                rv1[j] = static_cast<float>(z);
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 0; jj < n; ++jj) {
                    const double xv = V.Row(jj)[j];
                    const double zv = V.Row(jj)[i];
                    V.Row(jj)[j] = static_cast<float>(xv * c + zv * s);
                    V.Row(jj)[i] = static_cast<float>(zv * c - xv * s);
                }
                z = qvmHypot(static_cast<float>(f), static_cast<float>(h));
                w[j] = static_cast<float>(z);
                // When z is 0, f and h are both 0 and any rotation will do, so the previous c and
                // s are kept.
                if (z != 0.0) {
                    c = f / z;
                    s = h / z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < m; ++jj) {
                    const double yu = Row(jj)[j];
                    const double zu = Row(jj)[i];
                    Row(jj)[j] = static_cast<float>(yu * c + zu * s);
                    Row(jj)[i] = static_cast<float>(zu * c - yu * s);
                }
            }
            // The first rotation wrote its length into rv1[l], which lies outside the block.
            // Clearing it keeps the split at l and preserves rv1[0] = 0.
            rv1[l] = 0.0f;
            rv1[k] = static_cast<float>(f);
            w[k] = static_cast<float>(x);
        }
    }
    return true;
}

// Computes x = V * diag(1/w) * Ut * b and expects this matrix to hold U from SVD_Factor. b is read
// completely before x is written, so both may be the same vector. Elements of x beyond numColumns
// are not touched.
void QvMatrixX::SVD_Solve(QvVectorX& x, const QvVectorX& b, const QvVectorX& w, const QvMatrixX& V) const {
    QVM_ASSERT_TEXT(x.GetSize() >= numColumns, "x.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(b.GetSize() >= numColumns, "b.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(w.GetSize() == numColumns, "w.GetSize() == numColumns");
    QVM_ASSERT_TEXT(V.GetNumRows() == numColumns && V.GetNumColumns() == numColumns,
                    "V.GetNumRows() == numColumns && V.GetNumColumns() == numColumns");
    // The sum over U's rows reads all m elements of b.
    QVM_ASSERT_TEXT(b.GetSize() >= numRows, "b.GetSize() >= numRows");
    const int n = numColumns;
    QvmScratchVector t(n);
    for (int j = 0; j < n; ++j) {
        // The cutoff is absolute, not relative to the largest singular value, so scaling the whole
        // system can change which directions are used.
        if (w.Ptr()[j] >= SVD_ZERO) {
            double s = 0.0;
            for (int i = 0; i < numRows; ++i) s += double(Row(i)[j]) * b.Ptr()[i];
            t[j] = static_cast<float>(s / w.Ptr()[j]);
        }
    }
    for (int r = 0; r < n; ++r) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += double(V.Row(r)[j]) * t[j];
        x.Ptr()[r] = static_cast<float>(s);
    }
}

// Forms V * diag(1/w) * Ut. inv is not resized here, so the caller must pass it as n x n, and it
// must not be this matrix, whose rows are read until the end.
void QvMatrixX::SVD_Inverse(QvMatrixX& inv, const QvVectorX& w, const QvMatrixX& V) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numColumns;
    QvMatrixX scaled(V);
    for (int i = 0; i < n; ++i) {
        // A zero singular value contributes nothing instead of dividing by 0: w = (4, 0) gives the
        // factors 0.25 and 0.
        const float f = w.Ptr()[i] < SVD_ZERO ? 0.0f : 1.0f / w.Ptr()[i];
        for (int j = 0; j < n; ++j) scaled.Row(j)[i] *= f;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += double(scaled.Row(i)[k]) * Row(j)[k];
            inv.Row(i)[j] = static_cast<float>(s);
        }
    }
}

// m is resized first and written while the factors are read, so it must be neither this matrix nor
// V.
void QvMatrixX::SVD_MultiplyFactors(QvMatrixX& m, const QvVectorX& w, const QvMatrixX& V) const {
    m.SetSize(numRows, V.GetNumRows());
    for (int r = 0; r < numRows; ++r) {
        for (int c = 0; c < V.GetNumRows(); ++c) {
            double s = 0.0;
            for (int i = 0; i < numColumns; ++i) {
                // Values under the cutoff drop out, so the result matches the factored matrix only
                // up to those parts.
                const float wi = w.Ptr()[i] < SVD_ZERO ? 0.0f : w.Ptr()[i];
                s += double(Row(r)[i]) * wi * V.Row(c)[i];
            }
            m.Row(r)[c] = static_cast<float>(s);
        }
    }
}

}  // namespace qv_base
