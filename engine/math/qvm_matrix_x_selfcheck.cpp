// Developer self-check of the general matrix library: every factorization,
// update, inverse and eigen solver against an independent recomputation on
// fixed pseudo-random matrices. Silent when all is well.
#include "qvm_matrix_x.h"

#include "qv_log.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv_base {

namespace {

// Runs the matrix library on one fixed 6x6 matrix and counts the results that disagree with a
// reference. For an update, the reference is the changed matrix factored or inverted from scratch;
// for a factorization, it is usually the original matrix, against which the factors are multiplied
// back. SelfCheck drives the sequence, Close judges the matrices and Checker logs and counts the
// failures, while QVM_REQUIRE guards the steps that the comparisons depend on. The sections share
// their work matrices and vectors, so the order of statements within a section matters.
constexpr float TOLERANCE = 0.0001f;
// Used for the row-and-column and the decrement tests, which repeat for different rows and
// compound more than one change, so they gather more rounding error.
constexpr float LOOSE_TOLERANCE = 0.001f;

// Collects failures without stopping, so one run reports on the whole library. A failure counts
// even when there is no logger to receive the message.
struct Checker {
    int failures = 0;

    void Expect(bool ok, const char* message) {
        if (ok) return;
        ++failures;
        if (QvLog* log = GetBaseLogger()) log->Warn("%s", message);
    }
};

// A reference computation that fails leaves nothing to compare with.
#define QVM_REQUIRE(ok)                                       \
    do {                                                      \
        if (!(ok)) qvAssertFailed("0", __FILE__, __LINE__);   \
    } while (0)

void ColumnOf(const QvMatrixX& m, int c, QvVectorX& out) {
    out.SetSize(m.GetNumRows());
    for (int i = 0; i < m.GetNumRows(); ++i) out[i] = m[i][c];
}

void RowOf(const QvMatrixX& m, int r, QvVectorX& out) {
    out.SetSize(m.GetNumColumns());
    for (int j = 0; j < m.GetNumColumns(); ++j) out[j] = m[r][j];
}

// Equal within epsilon scaled to the reference's largest element: the
// inverses of the test matrix reach about 80, where float spacing alone is
// 8e-6 and a chain of updates legitimately differs by a few units of 1e-4.
bool Close(const QvMatrixX& m, const QvMatrixX& ref, float epsilon) {
    // Differing sizes count as a mismatch, so the increment and decrement tests also prove that
    // the matrix really changed its dimensions.
    if (m.GetNumRows() != ref.GetNumRows() || m.GetNumColumns() != ref.GetNumColumns()) return false;
    // Starting at 1 keeps the limit from dropping below epsilon for small matrices. A largest
    // element of 80 with an epsilon of 0.0001 allows 0.008.
    float largest = 1.0f;
    // Walks the elements as one run from Ptr(), which counts on the rows being stored without
    // gaps.
    for (int i = 0; i < ref.GetNumRows() * ref.GetNumColumns(); ++i)
        largest = std::max(largest, std::fabs(ref.Ptr()[i]));
    return m.Compare(ref, epsilon * largest);
}

// Columns of v scaled by the matching values.
void ScaleColumns(QvMatrixX& v, const QvVectorX& values) {
    for (int i = 0; i < v.GetNumRows(); ++i)
        for (int j = 0; j < v.GetNumColumns(); ++j) v[i][j] *= values[j];
}

}  // namespace

// Returns the number of failed comparisons, with 0 meaning that everything agreed. In the update
// tests m2 takes the reference path (change the matrix, then factor or invert) and m1 the tested
// path (factor or invert, then update).
int QvMatrixX::SelfCheck() {
    Checker check;
    const int size = 6;
    QvMatrixX original;
    QvMatrixX m1, m2, m3, m4, q1, q2, r1, r2;
    QvVectorX v, w, u, c, d;
    // Longer than size because LU_UpdateIncrement writes an entry at index[size].
    std::array<int, 8> index1{};
    std::array<int, 8> index2{};

    original.Random(size, size, 0, 0.0f, 1.0f);
    // A matrix times its own transpose is symmetric with no negative eigenvalues, which the
    // Cholesky, LDLT and symmetric eigen tests further down depend on.
    original = original * original.Transpose();

    // Triangular inverses against the general inverse.
    m1 = original;
    // The other triangle is cleared before the copy, so the general inverse works on the same
    // triangular matrix as the special one.
    m1.ClearUpperTriangle();
    m2 = m1;
    QVM_REQUIRE(m2.InverseInPlace());
    check.Expect(m1.LowerTriangularInverse() && Close(m1, m2, TOLERANCE),
                 "QvMatrixX::LowerTriangularInverse failed");
    m1 = original;
    m1.ClearLowerTriangle();
    m2 = m1;
    QVM_REQUIRE(m2.InverseInPlace());
    check.Expect(m1.UpperTriangularInverse() && Close(m1, m2, TOLERANCE),
                 "QvMatrixX::UpperTriangularInverse failed");

    // Gauss-Jordan and its updates.
    m1 = original;
    bool ok = m1.Inverse_GaussJordan();
    m2 = m1 * original;
    check.Expect(ok && m2.IsIdentity(TOLERANCE), "QvMatrixX::Inverse_GaussJordan failed");

    // Different seeds give different v and w, so the change is not symmetric and swapping the two
    // by mistake would show up.
    v.Random(size, 2);
    w.Random(size, 1);
    m2 = original;
    m2.UpdateRankOne(v, w, 1.0f);
    QVM_REQUIRE(m2.Inverse_GaussJordan());
    m1 = original;
    QVM_REQUIRE(m1.Inverse_GaussJordan());
    ok = m1.Inverse_UpdateRankOne(v, w, 1.0f);
    check.Expect(ok && Close(m1, m2, TOLERANCE), "QvMatrixX::Inverse_UpdateRankOne failed");

    for (int r = 0; r < size; ++r) {
        v.Random(size, 1);
        w.Random(size, 2);
        // The crossing element belongs to v[r] alone; the LU and QR updates assert that w[r] is
        // zero.
        w[r] = 0.0f;
        m2 = original;
        m2.UpdateRowColumn(v, w, r);
        QVM_REQUIRE(m2.Inverse_GaussJordan());
        m1 = original;
        QVM_REQUIRE(m1.Inverse_GaussJordan());
        ok = m1.Inverse_UpdateRowColumn(v, w, r);
        check.Expect(ok && Close(m1, m2, LOOSE_TOLERANCE), "QvMatrixX::Inverse_UpdateRowColumn failed");
    }

    v.Random(size + 1, 1);
    w.Random(size + 1, 2);
    // The new corner element comes from v[size], so its counterpart in w is zero.
    w[size] = 0.0f;
    m2 = original;
    m2.UpdateIncrement(v, w);
    QVM_REQUIRE(m2.Inverse_GaussJordan());
    m1 = original;
    QVM_REQUIRE(m1.Inverse_GaussJordan());
    ok = m1.Inverse_UpdateIncrement(v, w);
    check.Expect(ok && Close(m1, m2, TOLERANCE), "QvMatrixX::Inverse_UpdateIncrement failed");

    for (int r = 0; r < size; ++r) {
        m2 = original;
        m2.RemoveRowColumn(r);
        QVM_REQUIRE(m2.Inverse_GaussJordan());
        m1 = original;
        QVM_REQUIRE(m1.Inverse_GaussJordan());
        // The decrement needs the removed column and row as they stand in the full matrix, so both
        // are taken from original and not from the inverse.
        ColumnOf(original, r, v);
        RowOf(original, r, w);
        ok = m1.Inverse_UpdateDecrement(v, w, r);
        check.Expect(ok && Close(m1, m2, LOOSE_TOLERANCE), "QvMatrixX::Inverse_UpdateDecrement failed");
    }

    // LU and its updates, compared multiplied back.
    m1 = original;
    // Without an index no rows are exchanged, so L * U can be compared with original directly.
    ok = m1.LU_Factor(nullptr);
    m1.LU_UnpackFactors(m2, m3);
    m1 = m2 * m3;
    check.Expect(ok && Close(m1, original, TOLERANCE), "QvMatrixX::LU_Factor failed");

    v.Random(size, 2);
    w.Random(size, 1);
    m2 = original;
    m2.UpdateRankOne(v, w, 1.0f);
    QVM_REQUIRE(m2.LU_Factor(index2.data()));
    // The fresh and the updated factors may have pivoted differently, so their elements need not
    // agree. Multiplying back through each one's own index puts both in matrix row order.
    m2.LU_MultiplyFactors(m4, index2.data());
    m1 = original;
    QVM_REQUIRE(m1.LU_Factor(index1.data()));
    ok = m1.LU_UpdateRankOne(v, w, 1.0f, index1.data());
    m1.LU_MultiplyFactors(m3, index1.data());
    check.Expect(ok && Close(m3, m4, TOLERANCE), "QvMatrixX::LU_UpdateRankOne failed");

    for (int r = 0; r < size; ++r) {
        v.Random(size, 1);
        w.Random(size, 2);
        w[r] = 0.0f;
        m2 = original;
        m2.UpdateRowColumn(v, w, r);
        QVM_REQUIRE(m2.LU_Factor(index2.data()));
        m2.LU_MultiplyFactors(m4, index2.data());
        m1 = original;
        QVM_REQUIRE(m1.LU_Factor(index1.data()));
        ok = m1.LU_UpdateRowColumn(v, w, r, index1.data());
        m1.LU_MultiplyFactors(m3, index1.data());
        check.Expect(ok && Close(m3, m4, LOOSE_TOLERANCE), "QvMatrixX::LU_UpdateRowColumn failed");
    }

    v.Random(size + 1, 1);
    w.Random(size + 1, 2);
    w[size] = 0.0f;
    m2 = original;
    m2.UpdateIncrement(v, w);
    QVM_REQUIRE(m2.LU_Factor(index2.data()));
    m2.LU_MultiplyFactors(m4, index2.data());
    m1 = original;
    QVM_REQUIRE(m1.LU_Factor(index1.data()));
    ok = m1.LU_UpdateIncrement(v, w, index1.data());
    m1.LU_MultiplyFactors(m3, index1.data());
    check.Expect(ok && Close(m3, m4, TOLERANCE), "QvMatrixX::LU_UpdateIncrement failed");

    for (int r = 0; r < size; ++r) {
        m2 = original;
        m2.RemoveRowColumn(r);
        QVM_REQUIRE(m2.LU_Factor(index2.data()));
        m2.LU_MultiplyFactors(m4, index2.data());
        m1 = original;
        QVM_REQUIRE(m1.LU_Factor(index1.data()));
        ColumnOf(original, r, v);
        RowOf(original, r, w);
        // Must come after LU_Factor, which sets index1, and before the update, which rearranges
        // it. When index1[r] equals r, this is the same row as w.
        RowOf(original, index1[r], u);
        ok = m1.LU_UpdateDecrement(v, w, u, r, index1.data());
        m1.LU_MultiplyFactors(m3, index1.data());
        check.Expect(ok && Close(m3, m4, LOOSE_TOLERANCE), "QvMatrixX::LU_UpdateDecrement failed");
    }

    m1 = original;
    QVM_REQUIRE(m1.LU_Factor(nullptr));
    m1.LU_Inverse(m2, nullptr);
    // With the factors built without pivoting, the inverse is also requested without an index;
    // passing one to only one of the two calls would mix up the rows.
    m3 = m2 * original;
    check.Expect(m3.IsIdentity(TOLERANCE), "QvMatrixX::LU_Inverse failed");

    // QR and its updates, compared multiplied back.
    c.SetSize(size);
    d.SetSize(size);
    m1 = original;
    ok = m1.QR_Factor(c, d);
    m1.QR_UnpackFactors(q1, r1, c, d);
    m1 = q1 * r1;
    check.Expect(ok && Close(m1, original, TOLERANCE), "QvMatrixX::QR_Factor failed");

    // Factors Q, R of m (square) through the compact form.
    auto explicitQR = [&c, &d](const QvMatrixX& m, QvMatrixX& q, QvMatrixX& r) {
        QvMatrixX f;
        f = m;
        c.SetSize(m.GetNumRows());
        d.SetSize(m.GetNumRows());
        QVM_REQUIRE(f.QR_Factor(c, d));
        f.QR_UnpackFactors(q, r, c, d);
    };

    v.Random(size, 0);
    w = v;
    m2 = original;
    m2.UpdateRankOne(v, w, 1.0f);
    explicitQR(m2, q2, r2);
    m4 = q2 * r2;
    explicitQR(original, q1, r1);
    // q1 is updated as the object and r1 as the argument. The results are compared as products
    // because Q and R are fixed only up to the signs of Q's columns and the matching rows of R.
    ok = q1.QR_UpdateRankOne(r1, v, w, 1.0f);
    m3 = q1 * r1;
    check.Expect(ok && Close(m3, m4, TOLERANCE), "QvMatrixX::QR_UpdateRankOne failed");

    for (int r = 0; r < size; ++r) {
        v.Random(size, 1);
        w.Random(size, 2);
        w[r] = 0.0f;
        m2 = original;
        m2.UpdateRowColumn(v, w, r);
        explicitQR(m2, q2, r2);
        m4 = q2 * r2;
        // Factored afresh for each r, because the update overwrites both q1 and r1.
        explicitQR(original, q1, r1);
        ok = q1.QR_UpdateRowColumn(r1, v, w, r);
        m3 = q1 * r1;
        check.Expect(ok && Close(m3, m4, LOOSE_TOLERANCE), "QvMatrixX::QR_UpdateRowColumn failed");
    }

    v.Random(size + 1, 1);
    w.Random(size + 1, 2);
    w[size] = 0.0f;
    m2 = original;
    m2.UpdateIncrement(v, w);
    explicitQR(m2, q2, r2);
    m4 = q2 * r2;
    explicitQR(original, q1, r1);
    ok = q1.QR_UpdateIncrement(r1, v, w);
    m3 = q1 * r1;
    check.Expect(ok && Close(m3, m4, TOLERANCE), "QvMatrixX::QR_UpdateIncrement failed");

    for (int r = 0; r < size; ++r) {
        m2 = original;
        m2.RemoveRowColumn(r);
        explicitQR(m2, q2, r2);
        m4 = q2 * r2;
        explicitQR(original, q1, r1);
        ColumnOf(original, r, v);
        RowOf(original, r, w);
        ok = q1.QR_UpdateDecrement(r1, v, w, r);
        m3 = q1 * r1;
        check.Expect(ok && Close(m3, m4, LOOSE_TOLERANCE), "QvMatrixX::QR_UpdateDecrement failed");
    }

    c.SetSize(size);
    d.SetSize(size);
    m1 = original;
    // Here the compact form is kept, since QR_Inverse reads the reflection vectors together with c
    // and d.
    QVM_REQUIRE(m1.QR_Factor(c, d));
    m1.QR_Inverse(m2, c, d);
    m3 = m2 * original;
    check.Expect(m3.IsIdentity(TOLERANCE), "QvMatrixX::QR_Inverse failed");

    // Singular value decomposition.
    m1 = original;
    w.Zero(size);
    q1.Zero(size, size);
    ok = m1.SVD_Factor(w, q1);
    m2.Diag(w);
    // m1 now holds the left factor, m2 the singular values on its diagonal and q1 the right
    // factor, which enters the product transposed.
    m3 = m1 * m2 * q1.Transpose();
    check.Expect(ok && Close(m3, original, TOLERANCE), "QvMatrixX::SVD_Factor failed");

    m2.SetSize(size, size);
    // Reuses the factors left in m1, w and q1 by the test above, so ok still tells whether that
    // factorization succeeded.
    m1.SVD_Inverse(m2, w, q1);
    m3 = m2 * original;
    check.Expect(ok && m3.IsIdentity(TOLERANCE), "QvMatrixX::SVD_Inverse failed");

    // Cholesky and its updates, compared as factors with the upper triangle cleared.
    m1 = original;
    ok = m1.Cholesky_Factor();
    m1.Cholesky_MultiplyFactors(m2);
    check.Expect(ok && Close(m2, original, TOLERANCE), "QvMatrixX::Cholesky_Factor failed");

    v.Random(size, 0);
    m2 = original;
    m2.UpdateRankOneSymmetric(v, 1.0f);
    QVM_REQUIRE(m2.Cholesky_Factor());
    // Only the lower triangle belongs to the factor. With a positive diagonal the Cholesky factor
    // is unique, so the two can be compared element by element without multiplying back.
    m2.ClearUpperTriangle();
    m1 = original;
    QVM_REQUIRE(m1.Cholesky_Factor());
    m1.ClearUpperTriangle();
    ok = m1.Cholesky_UpdateRankOne(v, 1.0f, 0);
    m1.ClearUpperTriangle();
    check.Expect(ok && Close(m1, m2, TOLERANCE), "QvMatrixX::Cholesky_UpdateRankOne failed");

    // One seed per row, so the array is tied to size: growing size without adding seeds would fill
    // in zeros, and shrinking it would not compile.
    static constexpr int ROW_COLUMN_SEEDS[size] = {1, 0, 1, 0, 0, 0};
    for (int r = 0; r < size; ++r) {
        v.Random(size, ROW_COLUMN_SEEDS[r]);
        // Small enough that every changed matrix stays positive definite: the
        // smallest eigenvalue of the test matrix is about 0.02, and a change of
        // a tenth makes rows 0, 2 and 3 indefinite, so no reference exists.
        v *= 0.01f;
        m2 = original;
        m2.UpdateRowColumnSymmetric(v, r);
        QVM_REQUIRE(m2.Cholesky_Factor());
        m2.ClearUpperTriangle();
        m1 = original;
        QVM_REQUIRE(m1.Cholesky_Factor());
        m1.ClearUpperTriangle();
        ok = m1.Cholesky_UpdateRowColumn(v, r);
        m1.ClearUpperTriangle();
        check.Expect(ok && Close(m1, m2, LOOSE_TOLERANCE), "QvMatrixX::Cholesky_UpdateRowColumn failed");
    }

    // A matrix one size larger supplies both the leading square and the row to append. The grown
    // matrix is then big itself, which keeps it positive definite; an unrelated row could make it
    // indefinite and leave no reference.
    QvMatrixX big;
    big.Random(size + 1, size + 1, 0, 0.0f, 1.0f);
    big = big * big.Transpose();
    RowOf(big, size, v);
    m2.CopyLeadingSquare(big, size);
    m2.UpdateIncrementSymmetric(v);
    QVM_REQUIRE(m2.Cholesky_Factor());
    m2.ClearUpperTriangle();
    m1.CopyLeadingSquare(big, size);
    QVM_REQUIRE(m1.Cholesky_Factor());
    m1.ClearUpperTriangle();
    ok = m1.Cholesky_UpdateIncrement(v);
    m1.ClearUpperTriangle();
    check.Expect(ok && Close(m1, m2, TOLERANCE), "QvMatrixX::Cholesky_UpdateIncrement failed");

    // The step visits only the first and the last row, 0 and 5.
    for (int r = 0; r < size; r += size - 1) {
        m2 = original;
        m2.RemoveRowColumn(r);
        QVM_REQUIRE(m2.Cholesky_Factor());
        m2.ClearUpperTriangle();
        m1 = original;
        QVM_REQUIRE(m1.Cholesky_Factor());
        m1.ClearUpperTriangle();
        // The matrix is symmetric, so one vector serves as both the removed column and the removed
        // row.
        ColumnOf(original, r, v);
        ok = m1.Cholesky_UpdateDecrement(v, r);
        m1.ClearUpperTriangle();
        check.Expect(ok && Close(m1, m2, LOOSE_TOLERANCE), "QvMatrixX::Cholesky_UpdateDecrement failed");
    }

    m1 = original;
    QVM_REQUIRE(m1.Cholesky_Factor());
    m1.Cholesky_Inverse(m2);
    m3 = m2 * original;
    check.Expect(m3.IsIdentity(TOLERANCE), "QvMatrixX::Cholesky_Inverse failed");

    // LDLT and its updates.
    m1 = original;
    ok = m1.LDLT_Factor();
    m1.LDLT_MultiplyFactors(m2);
    check.Expect(ok && Close(m2, original, TOLERANCE), "QvMatrixX::LDLT_Factor failed");
    // Checks the separate L and D as well: L * D * L^T must give the same matrix that
    // LDLT_MultiplyFactors produced from the compact form.
    m1.LDLT_UnpackFactors(q1, r1);
    m2 = q1 * r1 * q1.Transpose();
    check.Expect(ok && Close(m2, original, TOLERANCE), "QvMatrixX::LDLT_Factor failed");

    v.Random(size, 0);
    m2 = original;
    m2.UpdateRankOneSymmetric(v, 1.0f);
    QVM_REQUIRE(m2.LDLT_Factor());
    m2.ClearUpperTriangle();
    m1 = original;
    QVM_REQUIRE(m1.LDLT_Factor());
    m1.ClearUpperTriangle();
    ok = m1.LDLT_UpdateRankOne(v, 1.0f, 0);
    m1.ClearUpperTriangle();
    check.Expect(ok && Close(m1, m2, TOLERANCE), "QvMatrixX::LDLT_UpdateRankOne failed");

    for (int r = 0; r < size; ++r) {
        // Unlike in the Cholesky loop, v is not scaled down. LDLT takes no square roots, so an
        // indefinite matrix can still be factored as long as the pivots are not zero.
        v.Random(size, 0);
        m2 = original;
        m2.UpdateRowColumnSymmetric(v, r);
        QVM_REQUIRE(m2.LDLT_Factor());
        m2.ClearUpperTriangle();
        m1 = original;
        QVM_REQUIRE(m1.LDLT_Factor());
        m1.ClearUpperTriangle();
        ok = m1.LDLT_UpdateRowColumn(v, r);
        m1.ClearUpperTriangle();
        check.Expect(ok && Close(m1, m2, LOOSE_TOLERANCE), "QvMatrixX::LDLT_UpdateRowColumn failed");
    }

    // The same bordered matrix as in the Cholesky increment test, so big must stay unchanged up to
    // here.
    RowOf(big, size, v);
    m2.CopyLeadingSquare(big, size);
    m2.UpdateIncrementSymmetric(v);
    QVM_REQUIRE(m2.LDLT_Factor());
    m2.ClearUpperTriangle();
    m1.CopyLeadingSquare(big, size);
    QVM_REQUIRE(m1.LDLT_Factor());
    m1.ClearUpperTriangle();
    ok = m1.LDLT_UpdateIncrement(v);
    m1.ClearUpperTriangle();
    check.Expect(ok && Close(m1, m2, TOLERANCE), "QvMatrixX::LDLT_UpdateIncrement failed");

    for (int r = 0; r < size; ++r) {
        m2 = original;
        m2.RemoveRowColumn(r);
        QVM_REQUIRE(m2.LDLT_Factor());
        m2.ClearUpperTriangle();
        m1 = original;
        QVM_REQUIRE(m1.LDLT_Factor());
        m1.ClearUpperTriangle();
        ColumnOf(original, r, v);
        ok = m1.LDLT_UpdateDecrement(v, r);
        m1.ClearUpperTriangle();
        check.Expect(ok && Close(m1, m2, LOOSE_TOLERANCE), "QvMatrixX::LDLT_UpdateDecrement failed");
    }

    m1 = original;
    QVM_REQUIRE(m1.LDLT_Factor());
    m1.LDLT_Inverse(m2);
    m3 = m2 * original;
    check.Expect(m3.IsIdentity(TOLERANCE), "QvMatrixX::LDLT_Inverse failed");

    // Eigen solvers: A V must equal V diag(values).
    m3.SetSize(size, size);
    m2 = original;
    m2.TriDiagonal_ClearOffBand();
    // The solver replaces its matrix with the eigenvectors, so the input is kept in m2 for the
    // check.
    m1 = m2;
    ok = m1.Eigen_SolveSymmetricTriDiagonal(w);
    // The input is symmetric, so multiplying by its transpose gives the A * V that is wanted. This
    // has to happen before ScaleColumns overwrites the eigenvectors in m1.
    m2.TransposeMultiply(m3, m1);
    ScaleColumns(m1, w);
    check.Expect(ok && Close(m1, m3, TOLERANCE), "QvMatrixX::Eigen_SolveSymmetricTriDiagonal failed");

    m1 = original;
    ok = m1.Eigen_SolveSymmetric(w);
    original.TransposeMultiply(m3, m1);
    ScaleColumns(m1, w);
    check.Expect(ok && Close(m1, m3, TOLERANCE), "QvMatrixX::Eigen_SolveSymmetric failed");

    m1 = original;
    // A symmetric matrix has only real eigenvalues, so the general solver can be held to the same
    // equation using w alone; u is not compared.
    ok = m1.Eigen_Solve(w, u);
    original.TransposeMultiply(m3, m1);
    ScaleColumns(m1, w);
    check.Expect(ok && Close(m1, m3, TOLERANCE), "QvMatrixX::Eigen_Solve failed");

    ClearTemp();
    QvVectorX::ClearTemp();
    return check.failures;
}

}  // namespace qv_base

#undef QVM_REQUIRE
