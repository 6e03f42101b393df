// Storage, fills, element tests, products and definiteness tests of QvMatrixX.
#include "qvm_matrix_x.h"

#include "qv_math.h"
#include "qv_memory.h"
#include "qvm_assert.h"
#include "qvm_matrix_x_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace qv_base {

namespace {
// Backing store of the temporaries. Slots start at 0 and are multiples of four floats long, so
// each one keeps the 16-byte alignment of the array.
alignas(16) float g_matrixPool[MATX_MAX_TEMP + 4];

constexpr const char* NOT_POOLED_TEXT = "mat < QvMatrixX::tempPtr || mat > QvMatrixX::tempPtr + MATX_MAX_TEMP";
}  // namespace

float* const QvMatrixX::tempPtr = g_matrixPool;
// Next free float of the pool, shared by all matrices without a lock. Assignments and in-place
// products write it too, so such calls must not run on several threads at once.
int QvMatrixX::tempIndex = 0;

// Dividing by the larger part of the divisor first avoids squaring both parts, which could
// overflow. (1 + 2i) / (3 + 4i) takes the second branch: t = 0.75, d = 6.25, real = 2.75 / 6.25 =
// 0.44, imaginary = 0.5 / 6.25 = 0.08. The divisor must not be zero.
void qvmComplexDivide(float ar, float ai, float br, float bi, float& real, float& imaginary) {
    if (std::fabs(bi) < std::fabs(br)) {
        const float t = bi / br;
        const float d = br + bi * t;
        real = (ar + ai * t) / d;
        imaginary = (ai - ar * t) / d;
    } else {
        const float t = br / bi;
        const float d = bi + br * t;
        real = (ar * t + ai) / d;
        imaginary = (ai * t - ar) / d;
    }
}

QvMatrixX::QvMatrixX(int rows, int columns) { SetSize(rows, columns); }

// A deep copy in storage of its own, so a copy of a pooled temporary stays valid when the pool
// slot is used again. An empty source may have no buffer, hence the size test.
QvMatrixX::QvMatrixX(const QvMatrixX& a) {
    SetSize(a.numRows, a.numColumns);
    if (a.numRows * a.numColumns > 0) std::memcpy(mat, a.mat, sizeof(float) * a.numRows * a.numColumns);
}

QvMatrixX::~QvMatrixX() { FreeOwned(); }

QvMatrixX& QvMatrixX::operator=(const QvMatrixX& a) {
    if (this != &a) {
        SetSize(a.numRows, a.numColumns);
        if (a.numRows * a.numColumns > 0) std::memmove(mat, a.mat, sizeof(float) * a.numRows * a.numColumns);
    }
    // Rewinds the pool on the understanding that the temporaries of the assigned expression are
    // now used up. A pooled matrix held across an assignment is overwritten by later temporaries.
    tempIndex = 0;
    return *this;
}

// A plain address test. The upper bound is inclusive because an empty temporary taken when the
// pool is exactly full points at its end.
bool QvMatrixX::IsPooled() const { return mat >= tempPtr && mat <= tempPtr + MATX_MAX_TEMP; }

// Storage is of three kinds: heap blocks, which are freed here, and pool slots and caller's
// buffers (alloced of -1), which are merely let go. The dimensions stay as they were, so a caller
// that goes on using the matrix must set them again.
void QvMatrixX::FreeOwned() {
    if (mat && !IsPooled() && alloced != -1) qvFreeAligned16(mat, __FILE__, __LINE__);
    mat = nullptr;
    alloced = 0;
}

// Zeroes the padding up to the next multiple of four floats: a 3x3 matrix has 9 values, so
// elements 9 to 11 are cleared. The buffer must have room for the rounded count.
void QvMatrixX::ClearTail() {
    const int count = numRows * numColumns;
    const int alloc = (count + 3) & ~3;
    for (int i = count; i < alloc; ++i) mat[i] = 0.0f;
}

float* QvMatrixX::operator[](int index) {
    QVM_ASSERT_TEXT(index >= 0 && index < numRows, "( index >= 0 ) && ( index < numRows )");
    return mat + index * numColumns;
}

const float* QvMatrixX::operator[](int index) const {
    QVM_ASSERT_TEXT(index >= 0 && index < numRows, "( index >= 0 ) && ( index < numRows )");
    return mat + index * numColumns;
}

// Values are not preserved: growth frees the old block, and reuse leaves the old floats under a
// new row length. Storage never shrinks, so a 3x3 matrix (12 floats) can become 2x6 without
// allocating. A caller's buffer is never replaced and must already be large enough.
void QvMatrixX::SetSize(int rows, int columns) {
    QVM_ASSERT_TEXT(!IsPooled(), NOT_POOLED_TEXT);
    QVM_ASSERT_TEXT(rows >= 0 && columns >= 0, "rows >= 0 && columns >= 0");
    const int alloc = (rows * columns + 3) & ~3;
    if (alloc > alloced && alloced != -1) {
        if (mat) qvFreeAligned16(mat, __FILE__, __LINE__);
        mat = static_cast<float*>(qvMallocAligned16(sizeof(float) * alloc, __FILE__, __LINE__));
        alloced = alloc;
    }
    numRows = rows;
    numColumns = columns;
    // An empty matrix that never allocated has no buffer to pad.
    if (mat) ClearTail();
}

// Takes the next slot of the pool, which works as a ring: after the wrap new temporaries overwrite
// the oldest, so a result has to be consumed or copied before the pool comes round.
void QvMatrixX::SetTempSize(int rows, int columns) {
    QVM_ASSERT_TEXT(rows >= 0 && columns >= 0, "rows >= 0 && columns >= 0");
    const int newSize = (rows * columns + 3) & ~3;
    QVM_ASSERT_TEXT(newSize < MATX_MAX_TEMP, "newSize < MATX_MAX_TEMP");
    FreeOwned();
    // A slot is never split over the end; the floats left there are skipped.
    if (tempIndex + newSize > MATX_MAX_TEMP) tempIndex = 0;
    mat = tempPtr + tempIndex;
    tempIndex += newSize;
    alloced = newSize;
    numRows = rows;
    numColumns = columns;
    ClearTail();
}

// The matrix works directly on data without owning it, so the caller must keep it alive and free
// it. Since the padding is written as well, a 3x3 matrix needs room for 12 floats.
void QvMatrixX::SetData(int rows, int columns, float* data) {
    QVM_ASSERT_TEXT(!IsPooled(), NOT_POOLED_TEXT);
    FreeOwned();
    QVM_ASSERT_TEXT((reinterpret_cast<uintptr_t>(data) & 15) == 0, "( ( (int) data ) & 15 ) == 0");
    numRows = rows;
    numColumns = columns;
    mat = data;
    alloced = -1;
    ClearTail();
}

// Resizes while keeping the upper left part common to both sizes. Without makeZero the added
// elements hold no defined value.
void QvMatrixX::ChangeSize(int rows, int columns, bool makeZero) {
    QVM_ASSERT_TEXT(rows >= 0 && columns >= 0, "rows >= 0 && columns >= 0");
    const int alloc = (rows * columns + 3) & ~3;
    const int keepRows = std::min(numRows, rows);
    const int keepColumns = std::min(numColumns, columns);
    // A caller's buffer takes this branch whatever the new size, so it must have room for it.
    if (alloced >= alloc || alloced == -1) {
        if (columns < numColumns) {
            // Each kept row moves to an earlier place: front to back is safe.
            for (int i = 0; i < keepRows; ++i)
                std::memmove(mat + i * columns, mat + i * numColumns, sizeof(float) * keepColumns);
        } else if (columns > numColumns) {
            // Each kept row moves to a later place: back to front is safe.
            for (int i = keepRows - 1; i >= 0; --i) {
                std::memmove(mat + i * columns, mat + i * numColumns, sizeof(float) * keepColumns);
                // The gap may be cleared only after the later rows have moved. From 2x3 to 2x4,
                // row 1 goes from elements 3-5 to 4-6 and 7 is cleared; then row 0 clears 3, where
                // row 1 used to begin.
                if (makeZero) std::fill(mat + i * columns + numColumns, mat + (i + 1) * columns, 0.0f);
            }
        }
        if (makeZero && rows > numRows) std::fill(mat + numRows * columns, mat + rows * columns, 0.0f);
    } else {
        float* fresh = static_cast<float*>(qvMallocAligned16(sizeof(float) * alloc, __FILE__, __LINE__));
        if (makeZero) std::memset(fresh, 0, sizeof(float) * alloc);
        for (int i = 0; i < keepRows; ++i)
            std::memcpy(fresh + i * columns, mat + i * numColumns, sizeof(float) * keepColumns);
        // The old block is the source of the copy above, so it is released only now.
        FreeOwned();
        mat = fresh;
        alloced = alloc;
    }
    numRows = rows;
    numColumns = columns;
    if (mat) ClearTail();
}

void QvMatrixX::RemoveRow(int r) {
    QVM_ASSERT_TEXT(r < numRows, "r < numRows");
    // Counting down first makes numRows - r the number of rows behind the removed one: with 3 rows
    // and r = 1, one row moves up.
    numRows--;
    if (r < numRows)
        std::memmove(mat + r * numColumns, mat + (r + 1) * numColumns, sizeof(float) * (numRows - r) * numColumns);
    ClearTail();
}

// Compacts in place. The write position k never passes the element being read, so nothing is lost.
void QvMatrixX::RemoveColumn(int r) {
    QVM_ASSERT_TEXT(r < numColumns, "r < numColumns");
    int k = 0;
    for (int i = 0; i < numRows; ++i)
        for (int j = 0; j < numColumns; ++j)
            if (j != r) mat[k++] = mat[i * numColumns + j];
    // Changed only after the loop, which still reads with the old row length.
    numColumns--;
    ClearTail();
}

void QvMatrixX::RemoveRowColumn(int r) {
    QVM_ASSERT_TEXT(r < numRows && r < numColumns, "r < numRows && r < numColumns");
    int k = 0;
    for (int i = 0; i < numRows; ++i) {
        if (i == r) continue;
        for (int j = 0; j < numColumns; ++j)
            if (j != r) mat[k++] = mat[i * numColumns + j];
    }
    numRows--;
    numColumns--;
    ClearTail();
}

void QvMatrixX::SwapRows(int r1, int r2) {
    // swap_ranges requires ranges that do not overlap, so a row is not swapped with itself.
    if (r1 == r2) return;
    std::swap_ranges(Row(r1), Row(r1) + numColumns, Row(r2));
}

void QvMatrixX::SwapColumns(int r1, int r2) {
    for (int i = 0; i < numRows; ++i) std::swap(mat[i * numColumns + r1], mat[i * numColumns + r2]);
}

void QvMatrixX::Zero() {
    if (numRows * numColumns > 0) std::memset(mat, 0, sizeof(float) * numRows * numColumns);
}

void QvMatrixX::Zero(int rows, int columns) {
    SetSize(rows, columns);
    Zero();
}

void QvMatrixX::Identity() {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    Zero();
    for (int i = 0; i < numRows; ++i) mat[i * numColumns + i] = 1.0f;
}

void QvMatrixX::Identity(int rows, int columns) {
    QVM_ASSERT_TEXT(rows == columns, "rows == columns");
    SetSize(rows, columns);
    Identity();
}

void QvMatrixX::Diag(const QvVectorX& v) {
    Zero(v.GetSize(), v.GetSize());
    for (int i = 0; i < v.GetSize(); ++i) mat[i * numColumns + i] = v[i];
}

void QvMatrixX::Random(int rows, int columns, int seed, float lower, float upper) {
    SetSize(rows, columns);
    QvRandom rnd(seed);
    const float range = upper - lower;
    for (int i = 0; i < rows * columns; ++i) mat[i] = lower + range * rnd.RandFloat();
}

void QvMatrixX::ClearUpperTriangle() {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    for (int i = 0; i < numRows; ++i)
        for (int j = i + 1; j < numColumns; ++j) mat[i * numColumns + j] = 0.0f;
}

void QvMatrixX::ClearLowerTriangle() {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    for (int i = 0; i < numRows; ++i)
        for (int j = 0; j < i; ++j) mat[i * numColumns + j] = 0.0f;
}

// m must be a different matrix, as SetSize would change its row length before the rows are read.
void QvMatrixX::CopyLeadingSquare(const QvMatrixX& m, int length) {
    QVM_ASSERT_TEXT(length <= m.numRows && length <= m.numColumns, "size <= m.numRows && size <= m.numColumns");
    SetSize(length, length);
    for (int i = 0; i < length; ++i) std::memcpy(Row(i), m.Row(i), sizeof(float) * length);
}

// The result lives in the pool. In a 2x3 matrix, element 2 (row 0, column 2) goes to element 2 * 2
// + 0 = 4 of the 3x2 result.
QvMatrixX QvMatrixX::Transpose() const {
    QvMatrixX t;
    t.SetTempSize(numColumns, numRows);
    for (int i = 0; i < numRows; ++i)
        for (int j = 0; j < numColumns; ++j) t.mat[j * numRows + i] = mat[i * numColumns + j];
    return t;
}

QvMatrixX& QvMatrixX::TransposeInPlace() {
    const QvMatrixX t = Transpose();
    SetSize(t.numRows, t.numColumns);
    if (numRows * numColumns > 0) std::memcpy(mat, t.mat, sizeof(float) * numRows * numColumns);
    tempIndex = 0;
    return *this;
}

// dst must already hold numRows elements and v numColumns; neither is checked. dst must not share
// storage with v, which is read again for each row.
void QvMatrixX::MultiplyVector(QvVectorX& dst, const QvVectorX& v) const {
    const float* vp = v.Ptr();
    float* out = dst.Ptr();
    for (int i = 0; i < numRows; ++i) {
        const float* row = Row(i);
        float sum = 0.0f;
        for (int j = 0; j < numColumns; ++j) sum += row[j] * vp[j];
        out[i] = sum;
    }
}

// Same as multiplying by the transpose, without building it: here dst needs numColumns elements
// and v numRows.
void QvMatrixX::TransposeMultiplyVector(QvVectorX& dst, const QvVectorX& v) const {
    const float* vp = v.Ptr();
    float* out = dst.Ptr();
    for (int i = 0; i < numColumns; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < numRows; ++j) sum += mat[j * numColumns + i] * vp[j];
        out[i] = sum;
    }
}

// dst must already be numRows x a.numColumns and be neither operand, since it is filled while both
// are still read. The sums run in double to limit rounding error over long rows.
void QvMatrixX::Multiply(QvMatrixX& dst, const QvMatrixX& a) const {
    QVM_ASSERT_TEXT(numColumns == a.numRows, "numColumns == a.numRows");
    float* out = dst.mat;
    for (int r = 0; r < numRows; ++r) {
        const float* row = Row(r);
        for (int c = 0; c < a.numColumns; ++c) {
            double sum = 0.0;
            for (int j = 0; j < numColumns; ++j) sum += double(row[j]) * a.mat[j * a.numColumns + c];
            *out++ = static_cast<float>(sum);
        }
    }
}

void QvMatrixX::TransposeMultiply(QvMatrixX& dst, const QvMatrixX& a) const {
    QVM_ASSERT_TEXT(numRows == a.numRows, "numRows == a.numRows");
    float* out = dst.mat;
    for (int i = 0; i < numColumns; ++i) {
        for (int c = 0; c < a.numColumns; ++c) {
            double sum = 0.0;
            for (int k = 0; k < numRows; ++k) sum += double(mat[k * numColumns + i]) * a.mat[k * a.numColumns + c];
            *out++ = static_cast<float>(sum);
        }
    }
}

QvMatrixX QvMatrixX::operator*(const QvMatrixX& a) const {
    QVM_ASSERT_TEXT(numColumns == a.numRows, "numColumns == a.numRows");
    QvMatrixX result;
    result.SetTempSize(numRows, a.numColumns);
    Multiply(result, a);
    return result;
}

QvMatrixX& QvMatrixX::operator*=(const QvMatrixX& a) {
    // The whole product is finished before SetSize may free the old block, so a may be this
    // matrix.
    const QvMatrixX t = *this * a;
    SetSize(t.numRows, t.numColumns);
    if (numRows * numColumns > 0) std::memcpy(mat, t.mat, sizeof(float) * numRows * numColumns);
    tempIndex = 0;
    return *this;
}

bool QvMatrixX::Compare(const QvMatrixX& a, float epsilon) const {
    QVM_ASSERT_TEXT(numRows == a.numRows && numColumns == a.numColumns,
                    "numRows == a.numRows && numColumns == a.numColumns");
    for (int i = 0; i < numRows * numColumns; ++i)
        if (std::fabs(mat[i] - a.mat[i]) > epsilon) return false;
    return true;
}

bool QvMatrixX::IsIdentity(float epsilon) const {
    QVM_ASSERT_TEXT(numRows == numColumns, "numRows == numColumns");
    for (int i = 0; i < numRows; ++i)
        for (int j = 0; j < numColumns; ++j)
            if (std::fabs(mat[i * numColumns + j] - (i == j ? 1.0f : 0.0f)) > epsilon) return false;
    return true;
}

bool QvMatrixX::IsSymmetric(float epsilon) const {
    if (numRows != numColumns) return false;
    for (int i = 0; i < numRows; ++i)
        for (int j = 0; j < numColumns; ++j)
            if (std::fabs(mat[i * numColumns + j] - mat[j * numColumns + i]) > epsilon) return false;
    return true;
}

// True when the matrix times itself is the identity, that is, when it is its own inverse, as
// diag(1, -1) is.
bool QvMatrixX::IsInvolution(float epsilon) const {
    if (numRows != numColumns) return false;
    for (int i = 0; i < numRows; ++i) {
        for (int j = 0; j < numColumns; ++j) {
            float s = 0.0f;
            for (int k = 0; k < numColumns; ++k) s += mat[i * numColumns + k] * mat[k * numColumns + j];
            if (i == j) s -= 1.0f;
            if (std::fabs(s) > epsilon) return false;
        }
    }
    return true;
}

// The comparison is signed: with epsilon 0.01 an off-diagonal -5 passes and 0.02 fails. The
// diagonal is ignored.
bool QvMatrixX::IsOffDiagonalAtMost(float epsilon) const {
    if (numRows != numColumns) return false;
    for (int i = 0; i < numRows; ++i)
        for (int j = 0; j < numColumns; ++j)
            if (i != j && mat[i * numColumns + j] > epsilon) return false;
    return true;
}

// Tests that the principal minors are positive: the first element, then the matrix without row and
// column 0, then what remains after eliminating with that element. For symmetric input this means
// positive definite; otherwise it is weaker. Rows (1, -3) and (0, 1) pass here but fail
// IsPositiveDefinite. Two recursive calls per level make the cost double with each added row.
bool QvMatrixX::IsPositiveDefiniteRecursive(float epsilon) const {
    if (numRows != numColumns) return false;
    const int n = numRows;
    if (n < 1) return true;
    if (mat[0] <= epsilon) return false;
    if (n == 1) return true;
    QvmScratchMatrix scratch(n - 1, n - 1);
    QvMatrixX& m = *scratch;
    for (int i = 1; i < n; ++i)
        for (int j = 1; j < n; ++j) m.mat[(i - 1) * (n - 1) + (j - 1)] = mat[i * n + j];
    if (!m.IsPositiveDefiniteRecursive(epsilon)) return false;
    // The first recursion is over, so its scratch matrix can be refilled with the Schur
    // complement.
    for (int i = 1; i < n; ++i) {
        const float s = mat[i * n] / mat[0];
        for (int j = 1; j < n; ++j) m.mat[(i - 1) * (n - 1) + (j - 1)] = mat[i * n + j] - mat[j] * s;
    }
    return m.IsPositiveDefiniteRecursive(epsilon);
}

namespace {

// Elimination step with pivot i on the n x n row-major m.
void EliminateBelow(float* m, int n, int i) {
    // The pivot must not be zero; both callers compare it with epsilon before coming here.
    const float d = 1.0f / m[i * n + i];
    for (int j = i + 1; j < n; ++j) {
        const float s = d * m[j * n + i];
        m[j * n + i] = 0.0f;
        for (int k = i + 1; k < n; ++k) m[j * n + k] -= s * m[i * n + k];
    }
}

}  // namespace

// The sign of x A x depends only on the symmetric part, so A plus its transpose is eliminated
// instead. This doubles the values that epsilon is compared with. Rows (1, 2) and (0, 1) become
// (2, 2) and (2, 2); the second pivot is 2 - 2 = 0, so the answer is false for epsilon 0.
bool QvMatrixX::IsPositiveDefinite(float epsilon) const {
    if (numRows != numColumns) return false;
    const int n = numRows;
    QvmScratch<float> storage(n * n);
    float* m = storage.Get();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i * n + j] = mat[i * n + j] + mat[j * n + i];
    for (int i = 0; i < n; ++i) {
        // The whole remaining diagonal is checked, not just the pivot, because one entry that is
        // not positive already rules the matrix out.
        for (int j = i; j < n; ++j)
            if (m[j * n + j] <= epsilon) return false;
        EliminateBelow(m, n, i);
    }
    return true;
}

// Works like IsPositiveDefinite but lets pivots vanish: rows (1, 2) and (0, 1), which fail there,
// pass here, as the zero pivot has no other entries left beside it.
bool QvMatrixX::IsPositiveSemiDefinite(float epsilon) const {
    if (numRows != numColumns) return false;
    const int n = numRows;
    QvmScratch<float> storage(n * n);
    float* m = storage.Get();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i * n + j] = mat[i * n + j] + mat[j * n + i];
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            if (m[j * n + j] < -epsilon) return false;
            // A vanishing pivot of a semi-definite matrix has a zero row and
            // column in the part still to be eliminated; rows and columns
            // before i are done and keep their values.
            if (m[j * n + j] <= epsilon) {
                for (int k = i; k < n; ++k)
                    if (std::fabs(m[j * n + k]) > epsilon || std::fabs(m[k * n + j]) > epsilon) return false;
            }
        }
        // A vanishing pivot cannot be divided by, and its row and column were just found to be
        // within epsilon of zero, so the step is skipped.
        if (m[i * n + i] > epsilon) EliminateBelow(m, n, i);
    }
    return true;
}

// epsilon governs the symmetry test alone; the rest is decided by whether the factorisation
// succeeds. It runs on a copy so that this matrix stays intact, and memcpy, unlike assignment,
// leaves the pool index alone.
bool QvMatrixX::IsSymmetricPositiveDefinite(float epsilon) const {
    if (!IsSymmetric(epsilon)) return false;
    QvmScratchMatrix copy(numRows, numColumns);
    if (numRows * numColumns > 0) std::memcpy(copy->Ptr(), mat, sizeof(float) * numRows * numColumns);
    return copy->Cholesky_Factor();
}

bool QvMatrixX::IsSymmetricPositiveSemiDefinite(float epsilon) const {
    return IsSymmetric(epsilon) && IsPositiveSemiDefinite(epsilon);
}

// Selection sort that moves column i together with value i, so each eigenvector stays with its
// eigenvalue. It needs at most numRows - 1 column swaps. Values (3, 1, 2) become (1, 3, 2), then
// (1, 2, 3).
void QvMatrixX::Eigen_OrderAscending(QvVectorX& eigenValues) {
    for (int i = 0; i < numRows - 1; ++i) {
        int k = i;
        for (int j = i + 1; j < numRows; ++j)
            if (eigenValues[j] < eigenValues[k]) k = j;
        if (k != i) {
            eigenValues.SwapElements(i, k);
            SwapColumns(i, k);
        }
    }
}

// The same sort with the comparison reversed: (1, 3, 2) becomes (3, 1, 2), then (3, 2, 1). Equal
// values cause no swap.
void QvMatrixX::Eigen_OrderDescending(QvVectorX& eigenValues) {
    for (int i = 0; i < numRows - 1; ++i) {
        int k = i;
        for (int j = i + 1; j < numRows; ++j)
            if (eigenValues[j] > eigenValues[k]) k = j;
        if (k != i) {
            eigenValues.SwapElements(i, k);
            SwapColumns(i, k);
        }
    }
}

}  // namespace qv_base
