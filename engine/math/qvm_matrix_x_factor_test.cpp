// Factorizations, inverses and eigen solvers of QvMatrixX on small matrices
// with known properties, checked by reconstruction.
#include "qvm_matrix_x.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

// Takes the values row by row. There is no count check, so the list has to supply exactly rows *
// columns values.
QvMatrixX Make(int rows, int columns, std::initializer_list<float> values) {
    QvMatrixX m(rows, columns);
    int i = 0;
    for (float v : values) m.Ptr()[i++] = v;
    return m;
}

QvMatrixX Identity(int n) {
    QvMatrixX m;
    m.Identity(n, n);
    return m;
}

// Multiply writes into its first argument, so the result is sized here beforehand.
QvMatrixX Mul(const QvMatrixX& a, const QvMatrixX& b) {
    QvMatrixX d(a.GetNumRows(), b.GetNumColumns());
    a.Multiply(d, b);
    return d;
}

QvMatrixX Transposed(const QvMatrixX& a) {
    QvMatrixX t(a.GetNumColumns(), a.GetNumRows());
    for (int i = 0; i < a.GetNumRows(); ++i)
        for (int j = 0; j < a.GetNumColumns(); ++j) t[j][i] = a[i][j];
    return t;
}

// Largest absolute difference of two elements. Different shapes give INFINITY, which fails
// whatever finite tolerance the caller uses, so tests need no size check of their own.
float MaxDiff(const QvMatrixX& a, const QvMatrixX& b) {
    if (a.GetNumRows() != b.GetNumRows() || a.GetNumColumns() != b.GetNumColumns()) return INFINITY;
    float m = 0.0f;
    for (int i = 0; i < a.GetNumRows() * a.GetNumColumns(); ++i) m = std::fmax(m, std::fabs(a.Ptr()[i] - b.Ptr()[i]));
    return m;
}

// Hilbert matrices are symmetric positive definite yet have nearly dependent rows, so float
// inverses lose several digits. That is why this sample gets a much larger tolerance.
QvMatrixX Hilbert(int n) {
    QvMatrixX m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i][j] = 1.0f / static_cast<float>(i + j + 1);
    return m;
}

// The vector size follows from the list, which lets tests pass a fifth entry to 4 x 4 updates for
// the growing case.
QvVectorX Vec(std::initializer_list<float> values) {
    QvVectorX v(static_cast<int>(values.size()));
    int i = 0;
    for (float x : values) v[i++] = x;
    return v;
}

// The regular test matrices, with the tolerance a reconstruction may need.
struct Sample {
    std::string name;
    QvMatrixX m;
    // Bounds errors of results that went through a solve or an inverse; several tests use a fixed
    // 1e-5 for plain reconstruction instead.
    float tolerance;
    // Opens the Cholesky checks for the sample. LDLT is chosen by symmetry instead, so the
    // diagonal sample with its -3 still reaches LDLT.
    bool symmetricPositive;
};

// Invertible matrices shared by the inverse, LU, QR, SVD and Cholesky tests. A new entry has to be
// square, have at most 8 rows because of the fixed index arrays, and factor without a zero LDLT
// pivot if it is symmetric.
std::vector<Sample> RegularSamples() {
    return {
        {"identity", Identity(3), 1e-6f, true},
        {"diagonal", Make(4, 4, {2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 4}), 1e-6f, false},
        {"spd", Make(4, 4, {4, 1, 0, 0.5f, 1, 3, 0.2f, 0, 0, 0.2f, 2, 0.3f, 0.5f, 0, 0.3f, 1.5f}), 1e-5f, true},
        {"needs pivoting", Make(3, 3, {0, 2, 1, 1, 0, 3, 4, 1, 0}), 1e-5f, false},
        {"hilbert (ill-conditioned)", Hilbert(4), 2e-2f, true},
    };
}

// Matrices of deficient rank; the tolerance field is unused here. Tenths are not exact in float,
// so the scaled 1..9 matrix may show a small nonzero pivot where the integer version shows zero.
std::vector<Sample> SingularSamples() {
    return {
        {"rank one", Make(2, 2, {1, 2, 2, 4}), 0, false},
        {"zero row", Make(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 7}), 0, false},
        {"1..9", Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 0, false},
        {"1..9 scaled", Make(3, 3, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}), 0, false},
        {"1..16", Make(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), 0, false},
        {"5x5 repeated row", Make(5, 5, {1, 2, 0, 1, 3, 0, 1, 4, 2, 1, 1, 2, 0, 1, 3, 3, 0, 1, 1, 2, 2, 2, 2, 0, 1}), 0,
         false},
        {"zero", Make(2, 2, {0, 0, 0, 0}), 0, false},
    };
}

QvMatrixX ZeroMatrix(int r, int c) {
    QvMatrixX m;
    m.Zero(r, c);
    return m;
}

}  // namespace

TEST(QvMatrixXInverse, EveryMethodInvertsTheRegularSamples) {
    for (const Sample& s : RegularSamples()) {
        SCOPED_TRACE(s.name);
        const int n = s.m.GetNumRows();
        const QvMatrixX I = Identity(n);
        // The methods overwrite their matrix, so each one starts again from s.m, and the product
        // is always taken with the untouched original.
        QvMatrixX inv = s.m;
        ASSERT_TRUE(inv.InverseInPlace());
        EXPECT_LE(MaxDiff(Mul(s.m, inv), I), s.tolerance);
        inv = s.m;
        ASSERT_TRUE(inv.InverseInPlaceLU());
        EXPECT_LE(MaxDiff(Mul(s.m, inv), I), s.tolerance);
        inv = s.m;
        ASSERT_TRUE(inv.Inverse_GaussJordan());
        EXPECT_LE(MaxDiff(Mul(s.m, inv), I), s.tolerance);

        std::array<int, 8> index{};
        QvMatrixX f = s.m;
        ASSERT_TRUE(f.LU_Factor(index.data()));
        f.LU_Inverse(inv, index.data());
        EXPECT_LE(MaxDiff(Mul(s.m, inv), I), s.tolerance);

        // c and d carry the part of the QR factorization that does not fit into f, so QR_Inverse
        // must get the same pair that QR_Factor filled.
        QvVectorX c(n), d(n);
        f = s.m;
        ASSERT_TRUE(f.QR_Factor(c, d));
        f.QR_Inverse(inv, c, d);
        EXPECT_LE(MaxDiff(Mul(s.m, inv), I), s.tolerance);

        QvVectorX w;
        QvMatrixX V;
        f = s.m;
        ASSERT_TRUE(f.SVD_Factor(w, V));
        // inv is sized explicitly before the SVD inverse writes to it.
        inv.SetSize(n, n);
        f.SVD_Inverse(inv, w, V);
        EXPECT_LE(MaxDiff(Mul(s.m, inv), I), s.tolerance);

        if (s.symmetricPositive) {
            f = s.m;
            ASSERT_TRUE(f.Cholesky_Factor());
            f.Cholesky_Inverse(inv);
            EXPECT_LE(MaxDiff(Mul(s.m, inv), I), s.tolerance);
        }
        // Exact symmetry is enough for this branch: LDLT accepts negative pivots, while Cholesky
        // above needs them positive.
        if (s.m.IsSymmetric(0.0f)) {
            f = s.m;
            ASSERT_TRUE(f.LDLT_Factor());
            f.LDLT_Inverse(inv);
            EXPECT_LE(MaxDiff(Mul(s.m, inv), I), s.tolerance);
        }
    }
}

// A singular matrix must never come back as inverted, whatever the size path
// (1, 3 and 4 have their own formulas) and however rounding disguises it.
TEST(QvMatrixXInverse, SingularMatricesAreRefusedUnchanged) {
    for (const Sample& s : SingularSamples()) {
        SCOPED_TRACE(s.name);
        QvMatrixX m = s.m;
        // Refusal has two parts, a false return and bit-for-bit unchanged contents.
        // Inverse_GaussJordan is held to the first part alone.
        EXPECT_FALSE(m.InverseInPlace());
        EXPECT_EQ(MaxDiff(m, s.m), 0.0f);
        m = s.m;
        EXPECT_FALSE(m.InverseInPlaceLU());
        EXPECT_EQ(MaxDiff(m, s.m), 0.0f);
        m = s.m;
        EXPECT_FALSE(m.Inverse_GaussJordan());
    }
    // 1e-15 is not zero, yet it must be refused: the 1 x 1 path rejects values by magnitude, not
    // by comparison with 0.
    QvMatrixX tiny = Make(1, 1, {1e-15f});
    EXPECT_FALSE(tiny.InverseInPlace());
    EXPECT_EQ(tiny[0][0], 1e-15f);
    QvMatrixX one = Make(1, 1, {2});
    ASSERT_TRUE(one.InverseInPlace());
    EXPECT_EQ(one[0][0], 0.5f);
    // NaN must lead to refusal too. Comparisons with NaN are false, so a pivot test has to be
    // written in a form that fails for it.
    QvMatrixX nan = Make(2, 2, {1, NAN, 0, 1});
    EXPECT_FALSE(nan.InverseInPlace());
    EXPECT_FALSE(nan.Inverse_GaussJordan());
}

TEST(QvMatrixXInverse, DeterminantAndTriangularInverses) {
    struct Case {
        const char* name;
        QvMatrixX m;
        float det;
    };
    // Expected values by hand: the diagonal case is 2 * -3 * 0.5 = -3, and the general one expands
    // along row 0 to -2 * (0 - 12) + 1 * (1 - 0) = 25. The row swap gives -1 and checks the sign.
    const Case cases[] = {
        {"identity", Identity(3), 1.0f},
        {"swap", Make(2, 2, {0, 1, 1, 0}), -1.0f},
        {"diagonal", Make(3, 3, {2, 0, 0, 0, -3, 0, 0, 0, 0.5f}), -3.0f},
        {"singular", Make(2, 2, {1, 2, 2, 4}), 0.0f},
        {"general", Make(3, 3, {0, 2, 1, 1, 0, 3, 4, 1, 0}), 25.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.m.Determinant(), c.det, 1e-5f);
    }

    const QvMatrixX lower = Make(3, 3, {2, 0, 0, 1, 4, 0, -1, 3, 0.5f});
    QvMatrixX inv = lower;
    ASSERT_TRUE(inv.LowerTriangularInverse());
    EXPECT_LE(MaxDiff(Mul(lower, inv), Identity(3)), 1e-6f);
    // The transpose of the lower matrix is upper triangular with the same diagonal, so one set of
    // numbers exercises both routines.
    QvMatrixX upper = Transposed(lower);
    inv = upper;
    ASSERT_TRUE(inv.UpperTriangularInverse());
    EXPECT_LE(MaxDiff(Mul(upper, inv), Identity(3)), 1e-6f);
    inv = Identity(4);
    ASSERT_TRUE(inv.LowerTriangularInverse());
    EXPECT_TRUE(inv.IsIdentity(0.0f));

    // A zero pivot stops at its row: rows above are inverted, it stays as given.
    QvMatrixX broken = Make(3, 3, {2, 0, 0, 1, 4, 0, -1, 3, 0});
    EXPECT_FALSE(broken.LowerTriangularInverse());
    EXPECT_EQ(broken[0][0], 0.5f);
    EXPECT_EQ(broken[1][1], 0.25f);
    EXPECT_EQ(broken[2][0], -1.0f);
    EXPECT_EQ(broken[2][1], 3.0f);
}

// Updates the known inverse B for a change in A and compares it with an inverse computed from the
// changed matrix. The same v and w are used throughout; their fifth entries matter only once the
// matrix grows to 5 x 5.
TEST(QvMatrixXInverse, UpdatesMatchAFreshInversion) {
    const QvMatrixX A = Make(4, 4, {4, 1, 0, 0.5f, 1, 3, 0.2f, 0, 0, 0.2f, 2, 0.3f, 0.5f, 0, 0.3f, 1.5f});
    QvMatrixX B = A;
    ASSERT_TRUE(B.Inverse_GaussJordan());
    const QvVectorX v = Vec({0.3f, -0.2f, 0.5f, 0.1f, 0.7f});
    const QvVectorX w = Vec({0.1f, 0.4f, -0.3f, 0.2f, 0.0f});

    QvMatrixX changed = A;
    changed.UpdateRankOne(v, w, 2.0f);
    ASSERT_TRUE(changed.Inverse_GaussJordan());
    QvMatrixX updated = B;
    ASSERT_TRUE(updated.Inverse_UpdateRankOne(v, w, 2.0f));
    EXPECT_LE(MaxDiff(updated, changed), 1e-5f);

    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        QvVectorX wr = w;
        // Row r and column r cross at the diagonal element. With a zero here, only v contributes
        // an entry at that crossing.
        wr[r] = 0.0f;
        changed = A;
        changed.UpdateRowColumn(v, wr, r);
        ASSERT_TRUE(changed.Inverse_GaussJordan());
        updated = B;
        ASSERT_TRUE(updated.Inverse_UpdateRowColumn(v, wr, r));
        EXPECT_LE(MaxDiff(updated, changed), 1e-5f);
    }

    // Growing and then removing the new row and column gives the start back.
    QvMatrixX grown = A;
    grown.UpdateIncrement(v, w);
    updated = B;
    ASSERT_TRUE(updated.Inverse_UpdateIncrement(v, w));
    QvMatrixX grownInverse = grown;
    ASSERT_TRUE(grownInverse.Inverse_GaussJordan());
    EXPECT_LE(MaxDiff(updated, grownInverse), 1e-5f);
    // The decrement is given the column and row of the grown matrix itself, not of its inverse, so
    // they are read from grown.
    QvVectorX column(5), row(5);
    for (int i = 0; i < 5; ++i) {
        column[i] = grown[i][4];
        row[i] = grown[4][i];
    }
    ASSERT_TRUE(updated.Inverse_UpdateDecrement(column, row, 4));
    EXPECT_LE(MaxDiff(updated, B), 1e-5f);
}

TEST(QvMatrixXInverse, RankOneUpdateToASingularMatrixIsRefused) {
    // B = I: w . (B v) = -1 makes I + v wt singular.
    QvMatrixX B = Identity(2);
    EXPECT_FALSE(B.Inverse_UpdateRankOne(Vec({1, 0}), Vec({-1, 0}), 1.0f));
    EXPECT_TRUE(B.IsIdentity(0.0f));
    // The same with a beta that rounding leaves a hair away from 0.
    const QvMatrixX A = Make(2, 2, {3, 1, 1, 2});
    QvMatrixX inv = A;
    ASSERT_TRUE(inv.Inverse_GaussJordan());
    // Taking v = (3, 1), which is column 0 of A, times w = (1, 0) away leaves rows (0, 1) and (0,
    // 2). The result is singular, so the update must be refused and inv must still equal this
    // copy.
    const QvMatrixX before = inv;
    // A - (1/10) (col 0 of A)(e0 scaled by 10): column 0 becomes zero.
    EXPECT_FALSE(inv.Inverse_UpdateRankOne(Vec({3, 1}), Vec({1, 0}), -1.0f));
    EXPECT_EQ(MaxDiff(inv, before), 0.0f);
    // A matrix that is not square breaks a precondition, which is expected to throw instead of
    // returning false.
    QvMatrixX wrongSize = Make(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_ANY_THROW((void)wrongSize.Inverse_GaussJordan());
}

TEST(QvMatrixXLU, FactorsReconstructThePermutedMatrix) {
    for (const Sample& s : RegularSamples()) {
        SCOPED_TRACE(s.name);
        std::array<int, 8> index{};
        QvMatrixX f = s.m;
        float det = 0.0f;
        ASSERT_TRUE(f.LU_Factor(index.data(), &det));
        QvMatrixX L, U;
        f.LU_UnpackFactors(L, U);
        const QvMatrixX LU = Mul(L, U);
        // index[i] names the row of the original that ended up in factor row i, so L * U must
        // equal A with its rows taken in that order. LU_MultiplyFactors undoes the permutation and
        // is compared with A itself.
        QvMatrixX PA = s.m;
        for (int i = 0; i < s.m.GetNumRows(); ++i)
            for (int j = 0; j < s.m.GetNumColumns(); ++j) PA[i][j] = s.m[index[i]][j];
        EXPECT_LE(MaxDiff(LU, PA), s.tolerance);
        QvMatrixX back;
        f.LU_MultiplyFactors(back, index.data());
        EXPECT_LE(MaxDiff(back, s.m), s.tolerance);
        EXPECT_NEAR(det, s.m.Determinant(), 1e-5f);
        // The diagonal of L is implied as 1 by the packed form, and U must hold exact zeros below
        // its diagonal, not merely small values.
        for (int i = 0; i < L.GetNumRows(); ++i) {
            EXPECT_EQ(L[i][i], 1.0f);
            for (int j = 0; j < i; ++j) EXPECT_EQ(U[i][j], 0.0f);
        }

        QvVectorX b(s.m.GetNumRows()), x(s.m.GetNumRows()), ax(s.m.GetNumRows());
        b.Random(b.GetSize(), 4, -1.0f, 1.0f);
        f.LU_Solve(x, b, index.data());
        // The check multiplies x back and compares with b. A residual stays small even for the
        // Hilbert sample, where x itself may carry a larger error.
        s.m.MultiplyVector(ax, x);
        EXPECT_TRUE(ax.Compare(b, s.tolerance));
    }
    // Without an index a zero leading element fails at once; with one it pivots.
    QvMatrixX swap = Make(2, 2, {0, 1, 1, 0});
    EXPECT_FALSE(swap.LU_Factor(nullptr));
    // The matrix is built again, because the failed call above may have changed it.
    swap = Make(2, 2, {0, 1, 1, 0});
    std::array<int, 2> index{};
    float det = 0.0f;
    ASSERT_TRUE(swap.LU_Factor(index.data(), &det));
    EXPECT_EQ(det, -1.0f);
    EXPECT_EQ(index[0], 1);
    QvMatrixX singular = Make(2, 2, {1, 2, 2, 4});
    EXPECT_FALSE(singular.LU_Factor(index.data()));
}

TEST(QvMatrixXLU, UpdatesMatchAFreshFactorization) {
    // A general matrix whose pivoting puts row 2 first. The updates do not
    // pivot again, so it has no zero that would meet them as a pivot.
    const QvMatrixX A = Make(4, 4, {1, 2, 0.5f, 1, 3, 1, 4, 0.2f, 5, 0.3f, 1, 2, 0.4f, 1, 2, 6});
    std::array<int, 8> index{};
    QvMatrixX F = A;
    ASSERT_TRUE(F.LU_Factor(index.data()));
    // Guards the purpose of the test: if the factorization did not swap rows, the permutation
    // handling below would go untested.
    ASSERT_NE(index[0], 0);
    const QvVectorX v = Vec({0.3f, -0.2f, 0.5f, 0.1f, 0.7f});
    const QvVectorX w = Vec({0.1f, 0.4f, -0.3f, 0.2f, 0.0f});
    QvMatrixX back;

    QvMatrixX f = F;
    // Updates may rewrite the index as well as the factors, so both are copied and the pair f and
    // idx is always used together.
    std::array<int, 8> idx = index;
    ASSERT_TRUE(f.LU_UpdateRankOne(v, w, 1.5f, idx.data()));
    QvMatrixX expected = A;
    expected.UpdateRankOne(v, w, 1.5f);
    f.LU_MultiplyFactors(back, idx.data());
    EXPECT_LE(MaxDiff(back, expected), 1e-5f);

    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        QvVectorX wr = w;
        wr[r] = 0.0f;
        f = F;
        idx = index;
        ASSERT_TRUE(f.LU_UpdateRowColumn(v, wr, r, idx.data()));
        expected = A;
        expected.UpdateRowColumn(v, wr, r);
        f.LU_MultiplyFactors(back, idx.data());
        EXPECT_LE(MaxDiff(back, expected), 1e-5f);

        // Removal of a row whose factor row sits elsewhere (index[r] != r).
        f = F;
        idx = index;
        // Besides column and row r of A, the decrement needs the original row that sits in factor
        // row r, which is A[idx[r]]. It differs from row r whenever pivoting moved that row.
        QvVectorX column(4), row(4), pivotRow(4);
        for (int i = 0; i < 4; ++i) {
            column[i] = A[i][r];
            row[i] = A[r][i];
            pivotRow[i] = A[idx[r]][i];
        }
        ASSERT_TRUE(f.LU_UpdateDecrement(column, row, pivotRow, r, idx.data()));
        expected = A;
        expected.RemoveRowColumn(r);
        f.LU_MultiplyFactors(back, idx.data());
        EXPECT_LE(MaxDiff(back, expected), 1e-4f);
    }

    // Increment then decrement of the new last row and column.
    f = F;
    idx = index;
    ASSERT_TRUE(f.LU_UpdateIncrement(v, w, idx.data()));
    QvMatrixX grown = A;
    grown.UpdateIncrement(v, w);
    f.LU_MultiplyFactors(back, idx.data());
    EXPECT_LE(MaxDiff(back, grown), 1e-5f);
    // For the grown matrix the same three vectors have five entries, and the pivot row is looked
    // up through the updated idx, not the old index.
    QvVectorX column(5), row(5), pivotRow(5);
    for (int i = 0; i < 5; ++i) {
        column[i] = grown[i][4];
        row[i] = grown[4][i];
        pivotRow[i] = grown[idx[4]][i];
    }
    ASSERT_TRUE(f.LU_UpdateDecrement(column, row, pivotRow, 4, idx.data()));
    f.LU_MultiplyFactors(back, idx.data());
    EXPECT_LE(MaxDiff(back, A), 1e-5f);
    // After growing and shrinking, the permutation has to be the original one again, entry by
    // entry, not just one that gives the same product.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(idx[i], index[i]);
}

TEST(QvMatrixXQR, FactorsReconstructWithOrthogonalQ) {
    for (const Sample& s : RegularSamples()) {
        SCOPED_TRACE(s.name);
        const int n = s.m.GetNumRows();
        QvVectorX c(n), d(n);
        QvMatrixX f = s.m;
        ASSERT_TRUE(f.QR_Factor(c, d));
        QvMatrixX Q, R;
        f.QR_UnpackFactors(Q, R, c, d);
        EXPECT_LE(MaxDiff(Mul(Q, R), s.m), 1e-5f);
        EXPECT_LE(MaxDiff(Mul(Transposed(Q), Q), Identity(n)), 1e-5f);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) EXPECT_EQ(R[i][j], 0.0f);
        QvMatrixX m(n, n);
        f.QR_MultiplyFactors(m, c, d);
        EXPECT_LE(MaxDiff(m, Mul(Q, R)), 1e-5f);

        QvVectorX b(n), x(n), y(n), ax(n);
        b.Random(n, 5, -1.0f, 1.0f);
        f.QR_Solve(x, b, c, d);
        s.m.MultiplyVector(ax, x);
        EXPECT_TRUE(ax.Compare(b, s.tolerance));
        // Second form of the solve, called on the unpacked Q with R passed in. It is compared with
        // x directly, where conditioning enlarges the error, hence the tenfold tolerance.
        Q.QR_Solve(y, b, R);
        EXPECT_TRUE(y.Compare(x, s.tolerance * 10.0f));
    }
    // Column 0 is zero, so no reflection exists for it: c[0] and d[0] become 0 and the call
    // reports false at the end.
    QvMatrixX zeroColumn = Make(3, 3, {0, 1, 2, 0, 3, 1, 0, 2, 5});
    QvVectorX c(3), d(3);
    EXPECT_FALSE(zeroColumn.QR_Factor(c, d));
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_NE(c[1], 0.0f);   // later columns are still processed
    QvMatrixX one = Make(1, 1, {-2});
    QvVectorX c1(1), d1(1);
    EXPECT_TRUE(one.QR_Factor(c1, d1));
    // For 1 x 1 there is nothing to reflect, and d holds the single element of R with its sign.
    EXPECT_EQ(d1[0], -2.0f);
    one = Make(1, 1, {0});
    EXPECT_FALSE(one.QR_Factor(c1, d1));
}

TEST(QvMatrixXQR, RotationsAndUpdatesKeepQTimesR) {
    // (a, b) = (0, -2) turns with c = 0, s = -1.
    QvMatrixX Q = Identity(2);
    QvMatrixX R = Make(2, 2, {0, 1, -2, 3});
    // Afterwards Q has rows (0, -1), (1, 0) and R has rows (-2, 3), (0, -1). Their product is
    // still (0, 1), (-2, 3), the R that was passed in with Q = I.
    Q.QR_Rotate(R, 0, 0.0f, -2.0f);
    EXPECT_EQ(R[0][0], -2.0f);
    EXPECT_EQ(R[1][0], 0.0f);
    EXPECT_EQ(Q[0][1], -1.0f);
    EXPECT_EQ(Q[1][0], 1.0f);

    const QvMatrixX A = Make(4, 4, {1, 2, 0, 1, 3, 1, 4, 0, 5, 0, 1, 2, 0, 1, 2, 6});
    // Returns its results through references because ASSERT_TRUE needs a function returning void.
    // A failed assertion leaves only the lambda, not the test.
    auto factor = [](const QvMatrixX& a, QvMatrixX& q, QvMatrixX& r) {
        QvMatrixX f = a;
        QvVectorX c(a.GetNumRows()), d(a.GetNumRows());
        ASSERT_TRUE(f.QR_Factor(c, d));
        f.QR_UnpackFactors(q, r, c, d);
    };
    const QvVectorX v = Vec({0.3f, -0.2f, 0.5f, 0.1f, 0.7f});
    const QvVectorX w = Vec({0.1f, 0.4f, -0.3f, 0.2f, 0.0f});
    QvMatrixX q, r;

    factor(A, q, r);
    const QvMatrixX q0 = q, r0 = r;
    // With v = 0 there is no change to absorb, so q and r must stay identical, without even
    // rounding differences.
    QvVectorX zero;
    zero.Zero(4);
    ASSERT_TRUE(q.QR_UpdateRankOne(r, zero, w, 1.0f));   // v = 0: nothing turns
    EXPECT_EQ(MaxDiff(q, q0), 0.0f);
    EXPECT_EQ(MaxDiff(r, r0), 0.0f);

    ASSERT_TRUE(q.QR_UpdateRankOne(r, v, w, 0.5f));
    QvMatrixX expected = A;
    expected.UpdateRankOne(v, w, 0.5f);
    EXPECT_LE(MaxDiff(Mul(q, r), expected), 1e-5f);
    // The update passes through a form with entries below the diagonal; this checks that R is
    // upper triangular again up to rounding.
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(r[i][i - 1], 0.0f, 1e-6f);

    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        QvVectorX wr = w;
        wr[k] = 0.0f;
        factor(A, q, r);
        ASSERT_TRUE(q.QR_UpdateRowColumn(r, v, wr, k));
        expected = A;
        expected.UpdateRowColumn(v, wr, k);
        EXPECT_LE(MaxDiff(Mul(q, r), expected), 1e-5f);
        // The row and column update has already changed q and r, so they are computed afresh from
        // A before the decrement is tried.
        factor(A, q, r);
        QvVectorX column(4), row(4);
        for (int i = 0; i < 4; ++i) {
            column[i] = A[i][k];
            row[i] = A[k][i];
        }
        ASSERT_TRUE(q.QR_UpdateDecrement(r, column, row, k));
        expected = A;
        expected.RemoveRowColumn(k);
        EXPECT_LE(MaxDiff(Mul(q, r), expected), 1e-5f);
    }

    factor(A, q, r);
    // q and r change size together here, so the decrement that follows has to use the same pair.
    ASSERT_TRUE(q.QR_UpdateIncrement(r, v, w));
    QvMatrixX grown = A;
    grown.UpdateIncrement(v, w);
    EXPECT_LE(MaxDiff(Mul(q, r), grown), 1e-5f);
    QvVectorX column(5), row(5);
    for (int i = 0; i < 5; ++i) {
        column[i] = grown[i][4];
        row[i] = grown[4][i];
    }
    ASSERT_TRUE(q.QR_UpdateDecrement(r, column, row, 4));
    EXPECT_LE(MaxDiff(Mul(q, r), A), 1e-5f);
}

TEST(QvMatrixXSVD, FactorsReconstructWithNonNegativeValues) {
    // Two shapes the inverse tests cannot use are added: a tall 4 x 2 matrix and a singular one,
    // since SVD must succeed for both.
    std::vector<Sample> samples = RegularSamples();
    samples.push_back({"tall", Make(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}), 1e-5f, false});
    samples.push_back({"rank one", Make(2, 2, {1, 2, 2, 4}), 1e-5f, false});
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        // Sizes follow the column count: for the tall sample U stays 4 x 2 with Ut U the 2 x 2
        // identity, even when a singular value is zero.
        const int n = s.m.GetNumColumns();
        QvMatrixX U = s.m;
        QvVectorX w;
        QvMatrixX V;
        ASSERT_TRUE(U.SVD_Factor(w, V));
        for (int i = 0; i < n; ++i) EXPECT_GE(w[i], 0.0f);
        QvMatrixX D;
        D.Diag(w);
        EXPECT_LE(MaxDiff(Mul(Mul(U, D), Transposed(V)), s.m), 1e-5f);
        EXPECT_LE(MaxDiff(Mul(Transposed(V), V), Identity(n)), 1e-5f);
        EXPECT_LE(MaxDiff(Mul(Transposed(U), U), Identity(n)), 1e-5f);
        QvMatrixX m;
        U.SVD_MultiplyFactors(m, w, V);
        EXPECT_LE(MaxDiff(m, s.m), 1e-5f);
    }
}

TEST(QvMatrixXSVD, EdgeShapesAndRankDeficientSolve) {
    // A matrix with more columns than rows is refused before anything is written. The 7 and the 9
    // are markers that show w and V were left as they were.
    QvMatrixX wide = Make(2, 3, {1, 2, 3, 4, 5, 6});
    QvVectorX w = Vec({7});
    QvMatrixX V = Make(1, 1, {9});
    EXPECT_FALSE(wide.SVD_Factor(w, V));
    EXPECT_EQ(wide[1][2], 6.0f);
    EXPECT_EQ(w.GetSize(), 1);
    EXPECT_EQ(V[0][0], 9.0f);

    // For a zero matrix the singular values are 0, and U still has to consist of orthonormal
    // columns, here the first two unit vectors.
    QvMatrixX zero = ZeroMatrix(3, 2);
    ASSERT_TRUE(zero.SVD_Factor(w, V));
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_TRUE(V.IsIdentity(0.0f));
    EXPECT_EQ(zero[0][0], 1.0f);
    EXPECT_EQ(zero[1][1], 1.0f);
    EXPECT_EQ(zero[2][0], 0.0f);

    // Singular values may not be negative, so the sign moves into U: -3 = -1 * 3 * 1.
    QvMatrixX neg = Make(1, 1, {-3});
    ASSERT_TRUE(neg.SVD_Factor(w, V));
    EXPECT_EQ(neg[0][0], -1.0f);
    EXPECT_EQ(w[0], 3.0f);
    EXPECT_EQ(V[0][0], 1.0f);

    // [[1, 1], [1, 1]] x = (2, 2): the minimum-norm solution is (1, 1).
    QvMatrixX A = Make(2, 2, {1, 1, 1, 1});
    ASSERT_TRUE(A.SVD_Factor(w, V));
    QvVectorX x(2);
    // The singular values are 2 and 0. The zero one must be skipped instead of divided by; the
    // other gives (2 * sqrt 2 / 2) * (1, 1) / sqrt 2 = (1, 1).
    A.SVD_Solve(x, Vec({2, 2}), w, V);
    EXPECT_NEAR(x[0], 1.0f, 1e-5f);
    EXPECT_NEAR(x[1], 1.0f, 1e-5f);
}

TEST(QvMatrixXSVD, NonConvergingInputStopsAndReportsFailure) {
    // One NaN is enough to keep the iteration from settling, so the call has to end through its
    // limit or another test and return false.
    QvMatrixX m = Make(3, 3, {1, NAN, 0, 2, 1, 3, 0, 1, 1});
    QvVectorX w;
    QvMatrixX V;
    EXPECT_FALSE(m.SVD_Factor(w, V));
}

TEST(QvMatrixXCholesky, FactorReconstructsAndIndefiniteIsRefused) {
    for (const Sample& s : RegularSamples()) {
        if (!s.symmetricPositive) continue;
        SCOPED_TRACE(s.name);
        const int n = s.m.GetNumRows();
        QvMatrixX L = s.m;
        ASSERT_TRUE(L.Cholesky_Factor());
        // The factor is the lower triangle alone. What is left above the diagonal has to go before
        // L is used as an ordinary matrix in Mul.
        L.ClearUpperTriangle();
        EXPECT_LE(MaxDiff(Mul(L, Transposed(L)), s.m), 1e-5f);
        QvMatrixX m;
        L.Cholesky_MultiplyFactors(m);
        EXPECT_LE(MaxDiff(m, s.m), 1e-5f);
        QvVectorX b(n), x(n), ax(n);
        b.Random(n, 6, -1.0f, 1.0f);
        L.Cholesky_Solve(x, b);
        s.m.MultiplyVector(ax, x);
        EXPECT_TRUE(ax.Compare(b, s.tolerance));
    }
    QvMatrixX four = Make(1, 1, {4});
    ASSERT_TRUE(four.Cholesky_Factor());
    EXPECT_NEAR(four[0][0], 2.0f, 1e-6f);
    // Three ways to fail: a second pivot of 1 - 2 * 2 = -3, a first pivot of 0, and NaN, which is
    // neither positive nor negative.
    for (QvMatrixX bad : {Make(2, 2, {1, 2, 2, 1}), Make(2, 2, {0, 0, 0, 1}), Make(1, 1, {NAN})}) {
        EXPECT_FALSE(bad.Cholesky_Factor());
    }
}

TEST(QvMatrixXCholesky, UpdatesMatchAFreshFactorization) {
    const QvMatrixX A = Make(4, 4, {4, 1, 0, 0.5f, 1, 3, 0.2f, 0, 0, 0.2f, 2, 0.3f, 0.5f, 0, 0.3f, 1.5f});
    // Clears the upper triangle so that MaxDiff, which compares whole matrices, sees the factor
    // alone.
    auto factor = [](QvMatrixX m) {
        EXPECT_TRUE(m.Cholesky_Factor());
        m.ClearUpperTriangle();
        return m;
    };
    const QvMatrixX L = factor(A);
    // The fifth entry becomes the new diagonal element when the matrix grows. It is large so that
    // the grown matrix remains positive definite.
    const QvVectorX v = Vec({0.3f, -0.2f, 0.5f, 0.1f, 5.0f});

    QvMatrixX f = L;
    ASSERT_TRUE(f.Cholesky_UpdateRankOne(v, 1.0f, 0));
    QvMatrixX changed = A;
    changed.UpdateRankOneSymmetric(v, 1.0f);
    EXPECT_LE(MaxDiff(f, factor(changed)), 1e-5f);
    f = L;
    EXPECT_FALSE(f.Cholesky_UpdateRankOne(Vec({4, 0, 0, 0}), -1.0f, 0));   // 4 - 16 < 0

    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        f = L;
        ASSERT_TRUE(f.Cholesky_UpdateRowColumn(v, r));
        // The upper triangle is not part of the factor and is cleared before the comparison with
        // factor(), which clears it too.
        f.ClearUpperTriangle();
        changed = A;
        changed.UpdateRowColumnSymmetric(v, r);
        EXPECT_LE(MaxDiff(f, factor(changed)), 1e-5f);
    }

    f = L;
    ASSERT_TRUE(f.Cholesky_UpdateIncrement(v));
    f.ClearUpperTriangle();
    QvMatrixX grown = A;
    grown.UpdateIncrementSymmetric(v);
    EXPECT_LE(MaxDiff(f, factor(grown)), 1e-5f);
    QvVectorX column(5);
    for (int i = 0; i < 5; ++i) column[i] = grown[i][4];
    ASSERT_TRUE(f.Cholesky_UpdateDecrement(column, 4));
    f.ClearUpperTriangle();
    EXPECT_LE(MaxDiff(f, L), 1e-5f);
    f = L;
    // The new pivot is 0.5 minus 2 * 2 times element (0,0) of the inverse of A. That element is at
    // least 1/4, so the pivot is at most -0.5.
    EXPECT_FALSE(f.Cholesky_UpdateIncrement(Vec({2, 0, 0, 0, 0.5f})));   // grown matrix is indefinite
}

TEST(QvMatrixXLDLT, FactorsReconstructAndUpdatesMatch) {
    // The indefinite sample has pivots 2, -3.5 and about 1.29. It shows that LDLT needs nonzero
    // pivots, not positive ones.
    const std::vector<Sample> samples = {
        {"spd", Make(4, 4, {4, 1, 0, 0.5f, 1, 3, 0.2f, 0, 0, 0.2f, 2, 0.3f, 0.5f, 0, 0.3f, 1.5f}), 1e-5f, true},
        {"indefinite", Make(3, 3, {2, 1, 0, 1, -3, 1, 0, 1, 1}), 1e-5f, false},
        {"hilbert", Hilbert(4), 1e-2f, true},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        QvMatrixX f = s.m;
        ASSERT_TRUE(f.LDLT_Factor());
        QvMatrixX m;
        f.LDLT_MultiplyFactors(m);
        EXPECT_LE(MaxDiff(m, s.m), 1e-5f);
        QvMatrixX L, D;
        f.LDLT_UnpackFactors(L, D);
        EXPECT_LE(MaxDiff(Mul(Mul(L, D), Transposed(L)), s.m), 1e-5f);
        for (int i = 0; i < s.m.GetNumRows(); ++i)
            for (int j = i + 1; j < s.m.GetNumColumns(); ++j) EXPECT_EQ(f[i][j], s.m[i][j]);   // upper kept
        QvVectorX b(s.m.GetNumRows()), x(s.m.GetNumRows()), ax(s.m.GetNumRows());
        b.Random(b.GetSize(), 8, -1.0f, 1.0f);
        f.LDLT_Solve(x, b);
        s.m.MultiplyVector(ax, x);
        EXPECT_TRUE(ax.Compare(b, s.tolerance));
    }
    QvMatrixX empty;
    EXPECT_TRUE(empty.LDLT_Factor());
    // Invertible, but its first pivot is 0. LDLT does not reorder rows, so it has to give up.
    QvMatrixX zeroLead = Make(2, 2, {0, 1, 1, 0});
    EXPECT_FALSE(zeroLead.LDLT_Factor());

    // The updates are tried on the indefinite sample, so a square root of a pivot anywhere in them
    // would show.
    const QvMatrixX A = samples[1].m;
    auto factor = [](QvMatrixX m) {
        EXPECT_TRUE(m.LDLT_Factor());
        m.ClearUpperTriangle();
        return m;
    };
    const QvMatrixX F = factor(A);
    const QvVectorX v = Vec({0.3f, -0.2f, 0.5f, 0.7f});
    QvMatrixX f = F;
    ASSERT_TRUE(f.LDLT_UpdateRankOne(v, 0.5f, 0));
    QvMatrixX changed = A;
    changed.UpdateRankOneSymmetric(v, 0.5f);
    EXPECT_LE(MaxDiff(f, factor(changed)), 1e-5f);
    // From offset 1 on, row and column 0 stay as they were.
    f = F;
    // The first entry is 0, so the full update applied to A below changes nothing in row and
    // column 0 and agrees with an update of the factor starting at offset 1.
    const QvVectorX tail = Vec({0.0f, 0.4f, -0.1f});
    ASSERT_TRUE(f.LDLT_UpdateRankOne(tail, 1.0f, 1));
    EXPECT_EQ(f[0][0], F[0][0]);
    EXPECT_EQ(f[1][0], F[1][0]);
    changed = A;
    changed.UpdateRankOneSymmetric(tail, 1.0f);
    EXPECT_LE(MaxDiff(f, factor(changed)), 1e-5f);

    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        f = F;
        ASSERT_TRUE(f.LDLT_UpdateRowColumn(v, r));
        f.ClearUpperTriangle();
        changed = A;
        changed.UpdateRowColumnSymmetric(v, r);
        EXPECT_LE(MaxDiff(f, factor(changed)), 1e-5f);
    }
    QvMatrixX single = Make(1, 1, {2});
    // 2 + (-2) = 0 is stored and reported as success.
    ASSERT_TRUE(single.LDLT_UpdateRowColumn(Vec({-2}), 0));   // no zero test for 1 x 1
    EXPECT_EQ(single[0][0], 0.0f);

    f = F;
    ASSERT_TRUE(f.LDLT_UpdateIncrement(v));
    f.ClearUpperTriangle();
    QvMatrixX grown = A;
    grown.UpdateIncrementSymmetric(v);
    EXPECT_LE(MaxDiff(f, factor(grown)), 1e-5f);
    QvVectorX row(4);
    for (int i = 0; i < 4; ++i) row[i] = grown[3][i];
    ASSERT_TRUE(f.LDLT_UpdateDecrement(row, 3));
    f.ClearUpperTriangle();
    EXPECT_LE(MaxDiff(f, F), 1e-5f);
}

TEST(QvMatrixXDefiniteness, TestsOfPositiveDefiniteness) {
    struct Case {
        const char* name;
        QvMatrixX m;
        bool pd, psd, spd, spsd, recursive;
    };
    // The skew case has x . A x = 2 |x|^2, because the 3 and -3 cancel: it is positive definite
    // without being symmetric. The nilpotent case has a symmetric part with eigenvalues +-0.5 and
    // fails all five tests.
    const Case cases[] = {
        {"identity", Identity(3), true, true, true, true, true},
        {"spd", Make(2, 2, {2, 1, 1, 2}), true, true, true, true, true},
        {"indefinite", Make(2, 2, {1, 2, 2, 1}), false, false, false, false, false},
        {"zero", ZeroMatrix(2, 2), false, true, false, true, false},
        {"nilpotent", Make(2, 2, {0, 1, 0, 0}), false, false, false, false, false},
        {"skew part", Make(2, 2, {2, 3, -3, 2}), true, true, false, false, true},
        {"semidefinite", Make(2, 2, {1, 1, 1, 1}), false, true, false, true, false},
        {"wide", Make(2, 3, {1, 0, 0, 0, 1, 0}), false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.m.IsPositiveDefinite(0.0f), c.pd);
        // The semidefinite tests get a small epsilon so that a pivot that should be zero may come
        // out slightly negative through rounding.
        EXPECT_EQ(c.m.IsPositiveSemiDefinite(1e-6f), c.psd);
        EXPECT_EQ(c.m.IsSymmetricPositiveDefinite(0.0f), c.spd);
        EXPECT_EQ(c.m.IsSymmetricPositiveSemiDefinite(1e-6f), c.spsd);
        EXPECT_EQ(c.m.IsPositiveDefiniteRecursive(0.0f), c.recursive);
    }
    EXPECT_TRUE(QvMatrixX().IsPositiveDefiniteRecursive(0.0f));
    // The pivot must be strictly greater than epsilon: 0.5 passes against 0.25, while 0.25 against
    // itself does not. The empty matrix has no pivot that could fail.
    EXPECT_TRUE(Make(1, 1, {0.5f}).IsPositiveDefiniteRecursive(0.25f));
    EXPECT_FALSE(Make(1, 1, {0.25f}).IsPositiveDefiniteRecursive(0.25f));
}

TEST(QvMatrixXTriDiagonal, SolveInverseAndBand) {
    // The 9s lie outside the three bands and must vanish, while neighbours such as T[2][3] stay.
    QvMatrixX T = Make(4, 4, {4, 1, 9, 9, 2, 5, 1, 9, 9, 1, 6, 2, 9, 9, 3, 7});
    T.TriDiagonal_ClearOffBand();
    EXPECT_EQ(T[0][2], 0.0f);
    EXPECT_EQ(T[3][0], 0.0f);
    EXPECT_EQ(T[2][3], 2.0f);
    QvVectorX b = Vec({1, -2, 3, 0.5f});
    QvVectorX x(4), tx(4);
    ASSERT_TRUE(T.TriDiagonal_Solve(x, b));
    T.MultiplyVector(tx, x);
    EXPECT_TRUE(tx.Compare(b, 1e-5f));
    QvMatrixX inv;
    T.TriDiagonal_Inverse(inv);
    EXPECT_LE(MaxDiff(Mul(T, inv), Identity(4)), 1e-5f);

    // In a 2 x 2 matrix the bands cover every element, so nothing may be cleared.
    QvMatrixX two = Make(2, 2, {1, 2, 3, 4});
    two.TriDiagonal_ClearOffBand();
    EXPECT_EQ(two[0][1], 2.0f);
    EXPECT_EQ(two[1][0], 3.0f);

    // The determinant is -1, but the solver does not pivot and stops at the leading 0. It stops
    // before its first write, so the vector keeps its 7s.
    QvMatrixX zeroPivot = Make(2, 2, {0, 1, 1, 1});
    QvVectorX untouched = Vec({7, 7});
    EXPECT_FALSE(zeroPivot.TriDiagonal_Solve(untouched, Vec({1, 1})));
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST(QvMatrixXEigen, SymmetricSolversSatisfyAVEqualsVLambda) {
    const std::vector<Sample> samples = {
        {"spd", Make(4, 4, {4, 1, 0, 0.5f, 1, 3, 0.2f, 0, 0, 0.2f, 2, 0.3f, 0.5f, 0, 0.3f, 1.5f}), 1e-5f, true},
        {"indefinite", Make(3, 3, {2, 1, 0, 1, -3, 1, 0, 1, 1}), 1e-5f, false},
        {"repeated", Make(3, 3, {2, 0, 0, 0, 1, 1, 0, 1, 1}), 1e-5f, false},
        {"1x1", Make(1, 1, {-4}), 0, false},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        const int n = s.m.GetNumRows();
        QvMatrixX V = s.m;
        QvVectorX values;
        ASSERT_TRUE(V.Eigen_SolveSymmetric(values));
        QvMatrixX D;
        D.Diag(values);
        // Compares A V with V D, which states A v = lambda v for all columns at once and does not
        // depend on the order or sign of the eigenvectors.
        EXPECT_LE(MaxDiff(Mul(s.m, V), Mul(V, D)), 1e-5f);
        EXPECT_LE(MaxDiff(Mul(Transposed(V), V), Identity(n)), 1e-5f);

        QvMatrixX T = s.m;
        // Clearing the band can change the matrix, as it does for the spd sample with its 0.5 in
        // the corner. T therefore has eigenvalues of its own and is checked against itself, not
        // against s.m.
        T.TriDiagonal_ClearOffBand();
        QvMatrixX W = T;
        ASSERT_TRUE(W.Eigen_SolveSymmetricTriDiagonal(values));
        D.Diag(values);
        EXPECT_LE(MaxDiff(Mul(T, W), Mul(W, D)), 1e-5f);
    }
    // A diagonal matrix needs no sweep: values in diagonal order, unit vectors.
    QvMatrixX diag = Make(3, 3, {3, 0, 0, 0, -1, 0, 0, 0, 2});
    QvVectorX values;
    ASSERT_TRUE(diag.Eigen_SolveSymmetric(values));
    EXPECT_EQ(values[0], 3.0f);
    EXPECT_EQ(values[1], -1.0f);
    EXPECT_EQ(values[2], 2.0f);
    EXPECT_TRUE(diag.IsIdentity(0.0f));
}

TEST(QvMatrixXEigen, GeneralSolverRealAndComplexPairs) {
    // Real eigenvalues of a non-symmetric matrix: A V = V diag(re).
    const QvMatrixX A = Make(3, 3, {2, 1, 0, 0, 3, 1, 0, 0, 5});
    QvMatrixX V = A;
    QvVectorX re, im;
    ASSERT_TRUE(V.Eigen_Solve(re, im));
    QvMatrixX D;
    D.Diag(re);
    EXPECT_LE(MaxDiff(Mul(A, V), Mul(V, D)), 1e-5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(im[i], 0.0f);

    QvMatrixX diag = Make(3, 3, {3, 0, 0, 0, -1, 0, 0, 0, 2});
    ASSERT_TRUE(diag.Eigen_Solve(re, im));
    EXPECT_EQ(re[0], 3.0f);
    EXPECT_EQ(re[1], -1.0f);
    EXPECT_EQ(re[2], 2.0f);
    EXPECT_TRUE(diag.IsIdentity(0.0f));

    // The rotation has 0 +- 1i; columns 0 and 1 are the real and imaginary
    // parts of the eigenvector of +i: A (a + ib) = i (a + ib).
    const QvMatrixX rot = Make(2, 2, {0, -1, 1, 0});
    QvMatrixX E = rot;
    ASSERT_TRUE(E.Eigen_Solve(re, im));
    EXPECT_NEAR(re[0], 0.0f, 1e-6f);
    EXPECT_NEAR(re[1], 0.0f, 1e-6f);
    EXPECT_NEAR(im[0], 1.0f, 1e-6f);
    EXPECT_NEAR(im[1], -1.0f, 1e-6f);
    for (int i = 0; i < 2; ++i) {
        // Multiplying a + ib by i gives -b + ia, so the real part of the product must equal minus
        // column 1 and the imaginary part column 0.
        const float ar = rot[i][0] * E[0][0] + rot[i][1] * E[1][0];
        const float ai = rot[i][0] * E[0][1] + rot[i][1] * E[1][1];
        EXPECT_NEAR(ar, -E[i][1], 1e-6f);
        EXPECT_NEAR(ai, E[i][0], 1e-6f);
    }

    QvMatrixX one = Make(1, 1, {2.5f});
    ASSERT_TRUE(one.Eigen_Solve(re, im));
    EXPECT_EQ(re[0], 2.5f);
    EXPECT_EQ(one[0][0], 1.0f);
    // The zero matrix is reported as false, because its norm is 0, but the value vectors have been
    // resized by then.
    QvMatrixX zero = ZeroMatrix(3, 3);
    EXPECT_FALSE(zero.Eigen_Solve(re, im));
    EXPECT_EQ(re.GetSize(), 3);
}

// Input that can never converge ends with false instead of iterating forever.
TEST(QvMatrixXEigen, NonConvergingInputStops) {
    // The NaN reaches the norm of the reduced matrix, so the general solver returns before its
    // first iteration. The infinite matrix below ends at the same test.
    QvMatrixX general = Make(3, 3, {1, 2, 0, NAN, 1, 3, 0, 1, 1});
    QvVectorX re, im;
    EXPECT_FALSE(general.Eigen_Solve(re, im));
    // The symmetric solver has no such test up front. A NaN off-diagonal never counts as
    // negligible, so the limit on QL sweeps is what ends the loop.
    QvMatrixX symmetric = Make(3, 3, {1, NAN, 0, NAN, 1, 3, 0, 3, 1});
    QvVectorX values;
    EXPECT_FALSE(symmetric.Eigen_SolveSymmetric(values));
    QvMatrixX infinite = Make(2, 2, {1, INFINITY, 0, 1});
    EXPECT_FALSE(infinite.Eigen_Solve(re, im));
}
