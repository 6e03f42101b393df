// Updates of a plain matrix, triangular inverses, the Gauss-Jordan inverse
// with its O(n^2) updates, the general in-place inverse and the determinant.
#include "qvm_matrix_x.h"

#include "qvm_assert.h"
#include "qvm_matrix.h"
#include "qvm_matrix3.h"
#include "qvm_matrix_x_impl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace qv_base {

namespace {

// Largest magnitude of the n x n row-major m; infinity when an element is not finite.
float MaxMagnitude(const float* m, int count) {
    float largest = 0.0f;
    for (int i = 0; i < count; ++i) {
        // Tested on each element because std::max(largest, NaN) keeps largest, so a NaN would
        // otherwise vanish. The infinity carries into SingularPivotLimit, where callers catch it
        // with one isfinite test. A count of zero gives 0.
        if (!std::isfinite(m[i])) return INFINITY;
        largest = std::max(largest, std::fabs(m[i]));
    }
    return largest;
}

// A pivot counts as zero below this: rounding alone produces pivots of about
// n * FLT_EPSILON * largest element from a singular float matrix, so an exact
// zero test would let singular matrices through with huge, meaningless inverses.
float SingularPivotLimit(int n, float largest) { return static_cast<float>(n) * FLT_EPSILON * largest; }

// True when partial-pivoting elimination of the square matrix meets a pivot
// that is negligible next to the largest element (or the matrix holds a
// non-finite value): such a matrix has no usable single-precision inverse.
bool IsNumericallySingular(const float* a, int n) {
    const float largest = MaxMagnitude(a, n * n);
    if (!std::isfinite(largest) || largest == 0.0f) return true;
    // The limit is taken from the input's largest element and stays fixed while elimination
    // changes the values. For n = 4 and a largest element of 10 it is about 4.8e-6.
    const double limit = SingularPivotLimit(n, largest);
    QvmScratch<double> storage(n * n);
    double* m = storage.Get();
    // Elimination works on a double copy, so the caller's matrix is intact whatever the answer.
    for (int i = 0; i < n * n; ++i) m[i] = a[i];
    for (int i = 0; i < n; ++i) {
        int p = i;
        for (int j = i + 1; j < n; ++j)
            if (std::fabs(m[j * n + i]) > std::fabs(m[p * n + i])) p = j;
        // Row p holds the largest candidate left in column i, so if it is negligible no row
        // exchange can help. The test precedes the division by the pivot below.
        if (std::fabs(m[p * n + i]) <= limit) return true;
        if (p != i)
            for (int k = 0; k < n; ++k) std::swap(m[i * n + k], m[p * n + k]);
        for (int j = i + 1; j < n; ++j) {
            const double f = m[j * n + i] / m[i * n + i];
            // Starts at i + 1: the entries under the pivot are left stale, since no later step
            // uses column i for a pivot or a factor.
            for (int k = i + 1; k < n; ++k) m[j * n + k] -= f * m[i * n + k];
        }
    }
    return false;
}

}  // namespace

// Adds alpha * v * wT: element (i, j) grows by alpha * v[i] * w[j]. With alpha = 2, v[i] = 3 and
// w[j] = 5 it grows by 30.
void QvMatrixX::UpdateRankOne(const QvVectorX& v, const QvVectorX& w, float alpha) {
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    QVM_ASSERT_TEXT(w.GetSize() >= numColumns, "w.GetSize() >= numColumns");
    for (int i = 0; i < numRows; ++i) {
        const float s = alpha * v.Ptr()[i];
        float* row = Row(i);
        for (int j = 0; j < numColumns; ++j) row[j] += w.Ptr()[j] * s;
    }
}

// Adds alpha * v * vT over the full square, both triangles included, so a symmetric matrix stays
// symmetric up to rounding.
void QvMatrixX::UpdateRankOneSymmetric(const QvVectorX& v, float alpha) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    for (int i = 0; i < numRows; ++i) {
        const float s = alpha * v.Ptr()[i];
        float* row = Row(i);
        for (int j = 0; j < numColumns; ++j) row[j] += v.Ptr()[j] * s;
    }
}

// Adds v to column r and w to row r. Element (r, r) lies on both, so w[r] must be zero and v[r]
// alone carries the change of the diagonal.
void QvMatrixX::UpdateRowColumn(const QvVectorX& v, const QvVectorX& w, int r) {
    QVM_ASSERT_TEXT(w[r] == 0.0f, "w[r] == 0.0f");
    QVM_ASSERT_TEXT(v.GetSize() >= numColumns, "v.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(w.GetSize() >= numRows, "w.GetSize() >= numRows");
    for (int i = 0; i < numRows; ++i) Row(i)[r] += v.Ptr()[i];
    for (int j = 0; j < numColumns; ++j) Row(r)[j] += w.Ptr()[j];
}

void QvMatrixX::UpdateRowColumnSymmetric(const QvVectorX& v, int r) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows, "v.GetSize() >= numRows");
    for (int i = 0; i < numRows; ++i) {
        // The diagonal is skipped here because both statements below would hit the same element
        // and add v[r] twice; it is added once after the loop.
        if (i == r) continue;
        Row(i)[r] += v.Ptr()[i];
        Row(r)[i] += v.Ptr()[i];
    }
    Row(r)[r] += v.Ptr()[r];
}

// Grows an n x n matrix by one row and column. v is the new column including the corner, w the new
// row left of it; w[n] is never read, although w must have n + 1 elements.
void QvMatrixX::UpdateIncrement(const QvVectorX& v, const QvVectorX& w) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows + 1, "v.GetSize() >= numRows+1");
    QVM_ASSERT_TEXT(w.GetSize() >= numColumns + 1, "w.GetSize() >= numColumns+1");
    const int n = numRows;
    // The new cells need no clearing: the two loops below write every one of them.
    ChangeSize(n + 1, n + 1, false);
    for (int i = 0; i <= n; ++i) Row(i)[n] = v.Ptr()[i];
    for (int j = 0; j < n; ++j) Row(n)[j] = w.Ptr()[j];
}

// Here v serves as both the new column and the new row; its last element is the corner, written
// once by the second loop.
void QvMatrixX::UpdateIncrementSymmetric(const QvVectorX& v) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows + 1, "v.GetSize() >= numRows+1");
    const int n = numRows;
    ChangeSize(n + 1, n + 1, false);
    for (int i = 0; i < n; ++i) Row(i)[n] = v.Ptr()[i];
    for (int j = 0; j <= n; ++j) Row(n)[j] = v.Ptr()[j];
}

// Inverts in place by forward substitution, top row first. Elements above the diagonal are neither
// read nor written. For rows (2, 0) and (3, 4) the result is (0.5, 0) and (-0.375, 0.25).
bool QvMatrixX::LowerTriangularInverse() {
    for (int i = 0; i < numRows; ++i) {
        const float d = Row(i)[i];
        // A zero diagonal element stops the work midway: the rows above already hold inverse
        // values, so after false the matrix is neither the input nor its inverse.
        if (d == 0.0f) return false;
        const double inv = 1.0 / d;
        Row(i)[i] = static_cast<float>(inv);
        for (int j = 0; j < i; ++j) {
            double s = 0.0;
            // Mixes old and new values on purpose: Row(k) with k < i is already inverted, while
            // Row(i)[k] for k >= j is still the input, because j ascends and only columns left of
            // j have been replaced.
            for (int k = j; k < i; ++k) s -= double(Row(i)[k]) * Row(k)[j];
            Row(i)[j] = static_cast<float>(s * inv);
        }
    }
    return true;
}

// Mirror image of the lower version: rows run bottom up and columns right to left, so Row(k) below
// is already inverted and Row(i)[k] for k <= j is still input. A zero diagonal element leaves the
// rows below it overwritten.
bool QvMatrixX::UpperTriangularInverse() {
    for (int i = numRows - 1; i >= 0; --i) {
        const float d = Row(i)[i];
        if (d == 0.0f) return false;
        const double inv = 1.0 / d;
        Row(i)[i] = static_cast<float>(inv);
        for (int j = numRows - 1; j > i; --j) {
            double s = 0.0;
            for (int k = j; k > i; --k) s -= double(Row(i)[k]) * Row(k)[j];
            Row(i)[j] = static_cast<float>(s * inv);
        }
    }
    return true;
}

// Full-pivoting elimination that builds the inverse in the storage of the matrix itself. A
// non-finite input is refused before anything is written; a pivot at or below the limit fails
// later, with mat already overwritten.
bool QvMatrixX::Inverse_GaussJordan() {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    const int n = numRows;
    const float limit = SingularPivotLimit(n, MaxMagnitude(mat, n * n));
    if (!std::isfinite(limit)) return false;
    // The elimination runs in double: the O(n^2) inverse updates start from
    // this result and would carry a single-precision elimination's error on.
    QvmScratch<double> storage(n * n);
    double* m = storage.Get();
    for (int i = 0; i < n * n; ++i) m[i] = mat[i];
    QvmScratch<int> rowOf(n);
    QvmScratch<int> colOf(n);
    QvmScratch<unsigned char> used(n);
    for (int k = 0; k < n; ++k) {
        double largest = 0.0;
        int prow = 0;
        int pcol = 0;
        for (int j = 0; j < n; ++j) {
            // One flag array covers rows and columns alike, because each pivot is moved to the
            // diagonal: once column pcol is done, row pcol is done too.
            if (used[j]) continue;
            for (int c = 0; c < n; ++c) {
                if (used[c]) continue;
                const double a = std::fabs(m[j * n + c]);
                if (a > largest) {
                    largest = a;
                    prow = j;
                    pcol = c;
                }
            }
        }
        if (largest == 0.0 || largest <= limit) {
            // Stores the partly reduced matrix, so after this failure the caller no longer has its
            // input and needs a copy to try another method.
            for (int i = 0; i < n * n; ++i) mat[i] = static_cast<float>(m[i]);
            return false;
        }
        used[pcol] = 1;
        if (prow != pcol)
            for (int c = 0; c < n; ++c) std::swap(m[prow * n + c], m[pcol * n + c]);
        // Records the row exchange so that it can be undone on the columns once all pivots are
        // processed.
        rowOf[k] = prow;
        colOf[k] = pcol;
        double* prowp = m + pcol * n;
        const double p = 1.0 / prowp[pcol];
        // The pivot is replaced by 1 before the row is scaled, which leaves 1/pivot in its place.
        // This is how the inverse column takes over the cell that elimination frees.
        prowp[pcol] = 1.0;
        for (int c = 0; c < n; ++c) prowp[c] *= p;
        for (int j = 0; j < n; ++j) {
            if (j == pcol) continue;
            double* row = m + j * n;
            const double f = row[pcol];
            // Same device for the other rows: clearing the element first makes the subtraction
            // leave -f/pivot there, the inverse's entry. f has to be saved beforehand.
            row[pcol] = 0.0;
            for (int c = 0; c < n; ++c) row[c] -= prowp[c] * f;
        }
    }
    for (int i = 0; i < n * n; ++i) mat[i] = static_cast<float>(m[i]);
    // Inverting a matrix with exchanged rows gives the inverse with exchanged columns, so the
    // swaps are undone last to first. Rows (0, 2) and (4, 0) are swapped to (4, 0) and (0, 2),
    // invert to (0.25, 0) and (0, 0.5), and the column swap gives (0, 0.25) and (0.5, 0).
    for (int k = n - 1; k >= 0; --k)
        if (rowOf[k] != colOf[k]) SwapColumns(rowOf[k], colOf[k]);
    return true;
}

// The matrix holds the inverse of some A and becomes the inverse of A + alpha * v * wT by the
// Sherman-Morrison formula. In 1 x 1 form with inverse 0.5, v = 3, w = 1 and alpha = 1: y = 1.5, z
// = 0.5, beta = 2.5, and 0.5 - 0.5 * 1.5 / 2.5 = 0.2, the inverse of 2 + 3. On false the matrix is
// unchanged.
bool QvMatrixX::Inverse_UpdateRankOne(const QvVectorX& v, const QvVectorX& w, float alpha) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numColumns, "v.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(w.GetSize() >= numRows, "w.GetSize() >= numRows");
    const int n = numRows;
    // Double throughout: the result is a difference of terms much larger than
    // its elements, and an update is meant to match a fresh inversion.
    QvmScratch<double> y(n);
    QvmScratch<double> z(n);
    // y is the inverse times v, z the transposed inverse times w. Both must be complete before the
    // last loop starts overwriting the rows they are computed from.
    for (int i = 0; i < n; ++i) {
        double sy = 0.0;
        double sz = 0.0;
        for (int j = 0; j < n; ++j) {
            sy += double(Row(i)[j]) * v.Ptr()[j];
            sz += double(Row(j)[i]) * w.Ptr()[j];
        }
        y[i] = sy;
        z[i] = sz;
    }
    double wy = 0.0;
    for (int i = 0; i < n; ++i) wy += double(w.Ptr()[i]) * y[i];
    const double change = alpha * wy;
    const double beta = 1.0 + change;
    // beta is a difference of two numbers of size |change|; when it is lost in
    // the single-precision rounding of the inverse, the updated matrix is singular.
    if (beta == 0.0 || std::fabs(beta) <= 4.0 * FLT_EPSILON * std::max(1.0, std::fabs(change)) ||
        !std::isfinite(beta))
        return false;
    const double f = alpha / beta;
    for (int i = 0; i < n; ++i) {
        const double s = y[i] * f;
        float* row = Row(i);
        for (int j = 0; j < n; ++j) row[j] = static_cast<float>(row[j] - z[j] * s);
    }
    return true;
}

// Treats the change as two rank-one updates: v times the unit row e first, adding v to column r of
// the original, then e times w, adding w to row r.
bool QvMatrixX::Inverse_UpdateRowColumn(const QvVectorX& v, const QvVectorX& w, int r) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numColumns, "v.GetSize() >= numColumns");
    QVM_ASSERT_TEXT(w.GetSize() >= numRows, "w.GetSize() >= numRows");
    QVM_ASSERT_TEXT(r >= 0 && r < numRows && r < numColumns, "r >= 0 && r < numRows && r < numColumns");
    QVM_ASSERT_TEXT(w[r] == 0.0f, "w[r] == 0.0f");
    QvmScratchVector e(std::max(numRows, numColumns));
    e[r] = 1.0f;
    if (!Inverse_UpdateRankOne(v, *e, 1.0f)) return false;
    // Works on the inverse the first update produced. If this one fails, the matrix already
    // includes the column change and is no longer the inverse the caller passed in.
    return Inverse_UpdateRankOne(*e, w, 1.0f);
}

bool QvMatrixX::Inverse_UpdateIncrement(const QvVectorX& v, const QvVectorX& w) {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    QVM_ASSERT_TEXT(v.GetSize() >= numRows + 1, "v.GetSize() >= numRows+1");
    QVM_ASSERT_TEXT(w.GetSize() >= numColumns + 1, "w.GetSize() >= numColumns+1");
    const int n = numRows;
    ChangeSize(n + 1, n + 1, true);
    // Sets up the inverse of the original matrix bordered by a unit row and column, which is the
    // old inverse with a 1 in the corner. The row and column update then replaces that border by v
    // and w.
    Row(n)[n] = 1.0f;
    QvmScratchVector t(n + 1);
    for (int i = 0; i <= n; ++i) t[i] = v.Ptr()[i];
    // The bordered matrix already has 1 in its corner, so only the difference is added: a wanted
    // corner of 5 needs a change of 4. w[n] must be zero, as the update asserts.
    t[n] -= 1.0f;
    return Inverse_UpdateRowColumn(*t, w, n);
}

// v and w are column r and row r of the original matrix. The update turns both into those of the
// identity; the inverse then has a unit row and column there too, and removing them leaves the
// inverse of the smaller matrix.
bool QvMatrixX::Inverse_UpdateDecrement(const QvVectorX& v, const QvVectorX& w, int r) {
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
    // Makes the diagonal change 1 - v[r], so the element becomes exactly 1 in exact arithmetic.
    // z[r] is cleared next, because the diagonal is handled through y alone; w[r] therefore has no
    // effect.
    y[r] += 1.0f;
    z[r] = 0.0f;
    if (!Inverse_UpdateRowColumn(*y, *z, r)) return false;
    RemoveRowColumn(r);
    return true;
}

bool QvMatrixX::InverseInPlace() {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    // Sizes 1, 3 and 4 have direct paths; the rest, 2 included, go through LU. The direct paths
    // write to mat only after success, so a false return leaves it as it was.
    switch (numRows) {
        case 1:
            // The threshold is absolute here: a single element has no larger neighbour to be
            // measured against.
            if (std::fabs(mat[0]) < 1e-14 || !std::isfinite(mat[0])) return false;
            mat[0] = 1.0f / mat[0];
            return true;
        case 3: {
            if (IsNumericallySingular(mat, 3)) return false;
            QvMatrix3x3 m;
            std::memcpy(m.Ptr(), mat, sizeof(float) * 9);
            if (!m.Invert()) return false;
            std::memcpy(mat, m.Ptr(), sizeof(float) * 9);
            return true;
        }
        case 4: {
            // The adjugate inverse has no singularity test of its own.
            if (IsNumericallySingular(mat, 4)) return false;
            QvMatrix16 m;
            std::memcpy(m.Ptr(), mat, sizeof(float) * 16);
            QvMatrix16 inv;
            m.GetInverse(inv);
            std::memcpy(mat, inv.Ptr(), sizeof(float) * 16);
            return true;
        }
        default:
            return InverseInPlaceLU();
    }
}

bool QvMatrixX::InverseInPlaceLU() {
    const int n = numRows;
    if (n != numColumns) return false;
    const float limit = SingularPivotLimit(n, MaxMagnitude(mat, n * n));
    if (!std::isfinite(limit)) return false;
    // LU factors overwrite their matrix, so they go into a copy. That keeps mat intact when a test
    // below fails, and lets the columns of the inverse be written to mat while the solves still
    // read the factors.
    QvmScratchMatrix copy(n, n);
    if (n > 0) std::memcpy(copy->Ptr(), mat, sizeof(float) * n * n);
    QvmScratch<int> index(n);
    if (!copy->LU_Factor(index.Get())) return false;
    // Factoring may succeed on pivots made of rounding error only, so the diagonal is also held
    // against the limit computed from the input.
    for (int i = 0; i < n; ++i)
        if (std::fabs((*copy)[i][i]) <= limit) return false;
    QvmInverseByColumns(*this, n, [&](QvVectorX& x, const QvVectorX& b) { copy->LU_Solve(x, b, index.Get()); });
    return true;
}

float QvMatrixX::Determinant() const {
    QvmScratchMatrix copy(numRows, numColumns);
    if (numRows * numColumns > 0) std::memcpy(copy->Ptr(), mat, sizeof(float) * numRows * numColumns);
    QvmScratch<int> index(numRows);
    float det = 0.0f;
    // Factors a copy, since the method is const. A matrix that cannot be factored reports 0, and
    // no pivot limit is applied here, so a nearly singular matrix can still give a tiny nonzero
    // value.
    if (!copy->LU_Factor(index.Get(), &det)) return 0.0f;
    return det;
}

}  // namespace qv_base
