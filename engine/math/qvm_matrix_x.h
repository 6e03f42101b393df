#pragma once
// QvMatrixX: row-major float matrix of any size and the engine's dense linear
// algebra on it: updates, triangular and Gauss-Jordan inverses, LU, QR, SVD,
// Cholesky and LDLT factorizations with their O(n^2) updates, tridiagonal
// systems, symmetric and general eigen solvers, products, inverse,
// determinant and definiteness tests. Storage follows QvVectorX: 16-byte
// aligned, multiples of four floats with a zeroed tail, owned, caller-provided
// (alloced == -1) or from the matrix temporary pool. Results returned by value
// live in the pool until about 1024 further pool floats are handed out; every
// matrix assignment releases the pool. Main thread only.
//
// Numerical failure is a false result without a log; misuse (sizes, indices)
// raises the engine assertion. Every iterative solver stops after a bounded
// number of iterations and reports false instead of looping.
#include "qvm_vector_x.h"

#include <cstdint>

namespace qv_base {

constexpr int MATX_MAX_TEMP = 1024;

// (ar + i ai) / (br + i bi) by Smith's scaling.
void qvmComplexDivide(float ar, float ai, float br, float bi, float& real, float& imaginary);

class QvMatrixX {
public:
    QvMatrixX() = default;
    QvMatrixX(int rows, int columns);
    // Deep copy into owned storage.
    QvMatrixX(const QvMatrixX& a);
    ~QvMatrixX();
    // Resizes, copies and releases every matrix temporary handed out so far.
    QvMatrixX& operator=(const QvMatrixX& a);

    // --- storage, access and fills ---
    int GetNumRows() const { return numRows; }
    int GetNumColumns() const { return numColumns; }
    float* Ptr() { return mat; }
    const float* Ptr() const { return mat; }
    bool IsSquare() const { return numRows == numColumns; }
    float* operator[](int index);
    const float* operator[](int index) const;

    void SetSize(int rows, int columns);
    // Storage from the temporary pool; valid until the pool wraps over it.
    void SetTempSize(int rows, int columns);
    // Uses the caller's 16-byte aligned buffer of at least rows x columns
    // rounded up to four floats; it must outlive the matrix.
    void SetData(int rows, int columns, float* data);
    // Keeps element (i, j) inside both sizes; new elements are zero with
    // makeZero and unspecified without.
    void ChangeSize(int rows, int columns, bool makeZero = false);
    void RemoveRow(int r);
    void RemoveColumn(int r);
    void RemoveRowColumn(int r);
    void SwapRows(int r1, int r2);
    void SwapColumns(int r1, int r2);

    void Zero();
    void Zero(int rows, int columns);
    void Identity();
    void Identity(int rows, int columns);
    void Diag(const QvVectorX& v);
    // Elements (row order) lower + (upper - lower) * r from a QvRandom seeded with seed.
    void Random(int rows, int columns, int seed, float lower = 0.0f, float upper = 1.0f);
    void ClearUpperTriangle();
    void ClearLowerTriangle();
    void CopyLeadingSquare(const QvMatrixX& m, int length);

    QvMatrixX Transpose() const;   // pool temporary
    QvMatrixX& TransposeInPlace();
    // dst must already hold numRows (numColumns) elements; sizes are not checked.
    void MultiplyVector(QvVectorX& dst, const QvVectorX& v) const;
    void TransposeMultiplyVector(QvVectorX& dst, const QvVectorX& v) const;
    // dst must already have the result's size and share no storage with an operand.
    void Multiply(QvMatrixX& dst, const QvMatrixX& a) const;
    void TransposeMultiply(QvMatrixX& dst, const QvMatrixX& a) const;
    QvMatrixX operator*(const QvMatrixX& a) const;   // pool temporary
    QvMatrixX& operator*=(const QvMatrixX& a);

    // --- tests (a difference exactly equal to epsilon passes) ---
    bool Compare(const QvMatrixX& a, float epsilon) const;
    bool IsIdentity(float epsilon) const;
    bool IsSymmetric(float epsilon) const;
    bool IsInvolution(float epsilon) const;
    bool IsOffDiagonalAtMost(float epsilon) const;
    // Leading element above epsilon, recursively for the trailing block and
    // the Schur complement. Cost doubles with every row.
    bool IsPositiveDefiniteRecursive(float epsilon) const;
    // Tests of the symmetric part A + At by elimination without pivoting.
    bool IsPositiveDefinite(float epsilon) const;
    bool IsPositiveSemiDefinite(float epsilon) const;
    bool IsSymmetricPositiveDefinite(float epsilon) const;
    bool IsSymmetricPositiveSemiDefinite(float epsilon) const;

    // --- updates of the matrix itself ---
    void UpdateRankOne(const QvVectorX& v, const QvVectorX& w, float alpha);
    void UpdateRankOneSymmetric(const QvVectorX& v, float alpha);
    // v added to column r and w to row r; w[r] must be 0.
    void UpdateRowColumn(const QvVectorX& v, const QvVectorX& w, int r);
    void UpdateRowColumnSymmetric(const QvVectorX& v, int r);
    // Grows to [[A, v[0..n-1]], [w[0..n-1], v[n]]].
    void UpdateIncrement(const QvVectorX& v, const QvVectorX& w);
    void UpdateIncrementSymmetric(const QvVectorX& v);

    // --- inverses ---
    [[nodiscard]] bool LowerTriangularInverse();
    [[nodiscard]] bool UpperTriangularInverse();
    // False, with the matrix unchanged, when the matrix is singular.
    [[nodiscard]] bool InverseInPlace();
    [[nodiscard]] bool InverseInPlaceLU();
    // False when singular; the matrix then holds a partly eliminated state.
    [[nodiscard]] bool Inverse_GaussJordan();
    // This holds B = inverse of A; each update leaves the inverse of the changed A.
    [[nodiscard]] bool Inverse_UpdateRankOne(const QvVectorX& v, const QvVectorX& w, float alpha);
    [[nodiscard]] bool Inverse_UpdateRowColumn(const QvVectorX& v, const QvVectorX& w, int r);
    [[nodiscard]] bool Inverse_UpdateIncrement(const QvVectorX& v, const QvVectorX& w);
    // v is column r and w row r of A.
    [[nodiscard]] bool Inverse_UpdateDecrement(const QvVectorX& v, const QvVectorX& w, int r);
    // 0 for a singular matrix.
    float Determinant() const;

    // --- LU: unit lower L and upper U in place; index (numRows ints, may be
    // null) records the row exchanges of partial pivoting ---
    [[nodiscard]] bool LU_Factor(int* index, float* det = nullptr);
    [[nodiscard]] bool LU_UpdateRankOne(const QvVectorX& v, const QvVectorX& w, float alpha, int* index);
    [[nodiscard]] bool LU_UpdateRowColumn(const QvVectorX& v, const QvVectorX& w, int r, int* index);
    [[nodiscard]] bool LU_UpdateIncrement(const QvVectorX& v, const QvVectorX& w, int* index);
    // v column r, w row r and u row index[r] of A.
    [[nodiscard]] bool LU_UpdateDecrement(const QvVectorX& v, const QvVectorX& w, const QvVectorX& u, int r,
                                          int* index);
    void LU_Solve(QvVectorX& x, const QvVectorX& b, const int* index) const;
    void LU_Inverse(QvMatrixX& inv, const int* index) const;
    void LU_UnpackFactors(QvMatrixX& L, QvMatrixX& U) const;
    void LU_MultiplyFactors(QvMatrixX& m, const int* index) const;

    // --- QR: compact Householder factors (this, c, d) or explicit Q (this) and R ---
    [[nodiscard]] bool QR_Factor(QvVectorX& c, QvVectorX& d);
    void QR_Solve(QvVectorX& x, const QvVectorX& b, const QvVectorX& c, const QvVectorX& d) const;
    void QR_Solve(QvVectorX& x, const QvVectorX& b, const QvMatrixX& R) const;
    void QR_Inverse(QvMatrixX& inv, const QvVectorX& c, const QvVectorX& d) const;
    void QR_UnpackFactors(QvMatrixX& Q, QvMatrixX& R, const QvVectorX& c, const QvVectorX& d) const;
    void QR_MultiplyFactors(QvMatrixX& m, const QvVectorX& c, const QvVectorX& d) const;
    // Givens rotation of rows i, i+1 of R and columns i, i+1 of Q taking (a, b) to (rho, 0).
    void QR_Rotate(QvMatrixX& R, int i, float a, float b);
    [[nodiscard]] bool QR_UpdateRankOne(QvMatrixX& R, const QvVectorX& v, const QvVectorX& w, float alpha);
    [[nodiscard]] bool QR_UpdateRowColumn(QvMatrixX& R, const QvVectorX& v, const QvVectorX& w, int r);
    [[nodiscard]] bool QR_UpdateIncrement(QvMatrixX& R, const QvVectorX& v, const QvVectorX& w);
    [[nodiscard]] bool QR_UpdateDecrement(QvMatrixX& R, const QvVectorX& v, const QvVectorX& w, int r);

    // --- SVD: this (m x n, m >= n) becomes U; A = U diag(w) Vt ---
    [[nodiscard]] bool SVD_Factor(QvVectorX& w, QvMatrixX& V);
    void SVD_Solve(QvVectorX& x, const QvVectorX& b, const QvVectorX& w, const QvMatrixX& V) const;
    void SVD_Inverse(QvMatrixX& inv, const QvVectorX& w, const QvMatrixX& V) const;
    void SVD_MultiplyFactors(QvMatrixX& m, const QvVectorX& w, const QvMatrixX& V) const;

    // --- Cholesky: lower L with A = L Lt in place ---
    [[nodiscard]] bool Cholesky_Factor();
    [[nodiscard]] bool Cholesky_UpdateRankOne(const QvVectorX& v, float alpha, int offset);
    [[nodiscard]] bool Cholesky_UpdateRowColumn(const QvVectorX& v, int r);
    [[nodiscard]] bool Cholesky_UpdateIncrement(const QvVectorX& v);
    [[nodiscard]] bool Cholesky_UpdateDecrement(const QvVectorX& v, int r);
    void Cholesky_Solve(QvVectorX& x, const QvVectorX& b) const;
    void Cholesky_Inverse(QvMatrixX& inv) const;
    void Cholesky_MultiplyFactors(QvMatrixX& m) const;

    // --- LDLT: unit lower L below and D on the diagonal in place ---
    [[nodiscard]] bool LDLT_Factor();
    [[nodiscard]] bool LDLT_UpdateRankOne(const QvVectorX& v, float alpha, int offset);
    [[nodiscard]] bool LDLT_UpdateRowColumn(const QvVectorX& v, int r);
    [[nodiscard]] bool LDLT_UpdateIncrement(const QvVectorX& v);
    [[nodiscard]] bool LDLT_UpdateDecrement(const QvVectorX& v, int r);
    void LDLT_Solve(QvVectorX& x, const QvVectorX& b) const;
    void LDLT_Inverse(QvMatrixX& inv) const;
    void LDLT_UnpackFactors(QvMatrixX& L, QvMatrixX& D) const;
    void LDLT_MultiplyFactors(QvMatrixX& m) const;

    // --- tridiagonal systems and eigen solvers ---
    void TriDiagonal_ClearOffBand();
    [[nodiscard]] bool TriDiagonal_Solve(QvVectorX& x, const QvVectorX& b) const;
    void TriDiagonal_Inverse(QvMatrixX& inv) const;
    // The matrix becomes the eigenvectors (columns), eigenValues the values, unsorted.
    [[nodiscard]] bool Eigen_SolveSymmetricTriDiagonal(QvVectorX& eigenValues);
    [[nodiscard]] bool Eigen_SolveSymmetric(QvVectorX& eigenValues);
    // General matrix: a complex pair k, k+1 has imaginary parts +b, -b and
    // columns k, k+1 hold the real and imaginary part of its eigenvector.
    [[nodiscard]] bool Eigen_Solve(QvVectorX& realEigenValues, QvVectorX& imaginaryEigenValues);
    void Eigen_OrderAscending(QvVectorX& eigenValues);
    void Eigen_OrderDescending(QvVectorX& eigenValues);

    // Runs every algorithm on fixed pseudo-random matrices against an
    // independent computation and writes one warning on the "Base" logger per
    // result outside its tolerance; answers the number of such warnings.
    static int SelfCheck();

    // Releases every matrix temporary handed out so far.
    static void ClearTemp() { tempIndex = 0; }
    static float* const tempPtr;
    static int tempIndex;

private:
    bool IsPooled() const;
    void FreeOwned();
    void ClearTail();
    float* Row(int r) { return mat + r * numColumns; }
    const float* Row(int r) const { return mat + r * numColumns; }

    void SVD_Bidiagonalize(QvVectorX& w, QvVectorX& rv1, float& anorm);
    void SVD_AccumulateTransforms(QvVectorX& w, QvMatrixX& V, QvVectorX& rv1);
    void Eigen_ReduceToTriDiagonal(QvVectorX& diag, QvVectorX& subd);
    [[nodiscard]] bool Eigen_DiagonalizeQL(QvVectorX& diag, QvVectorX& subd);
    void Eigen_ReduceToHessenberg(QvMatrixX& H);
    [[nodiscard]] bool Eigen_RealSchurFromHessenberg(QvMatrixX& H, QvVectorX& d, QvVectorX& e);

    int32_t numRows = 0;
    int32_t numColumns = 0;
    int32_t alloced = 0;
    float* mat = nullptr;
};

}  // namespace qv_base
