/*
 * Exercises the vector and matrix classes against literal expected values, and checks that misuse
 * trips the intended assertion. Failed assertions arrive as thrown text, which two helpers turn
 * into a string and match against the condition. Two more helpers convert between matrices and
 * flat row-major lists. The temporary pools are static state shared by all cases, so tests that
 * depend on a pool's position call ClearTemp first. Many checks read through Ptr(), because the
 * padding behind the last element is part of what is tested and indexing there would assert.
 */
#include "qvm_matrix_x.h"

#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

// Returns an empty string when f finishes without asserting. The handler matches char* exactly, so
// any other exception type passes through and fails the test.
std::string AssertText(const std::function<void()>& f) {
    try {
        f();
    } catch (char* text) {
        return text;
    }
    return "";
}

// The prefix and the trailing newline force a match on the whole condition: "r < numRows" does not
// match a message for "r < numRows && r < numColumns".
bool AssertsWith(const std::function<void()>& f, const std::string& condition) {
    return AssertText(f).find("Assert: " + condition + "\n") != std::string::npos;
}

// Values go in row by row, with no gap between rows. The list must not hold more than rows *
// columns values.
QvMatrixX MakeMatrixX(int rows, int columns, std::initializer_list<float> values) {
    QvMatrixX m(rows, columns);
    int i = 0;
    for (float v : values) m.Ptr()[i++] = v;
    return m;
}

// Copies only the real elements, leaving out the padding, so two results can be compared exactly.
std::vector<float> Elements(const QvMatrixX& m) {
    return std::vector<float>(m.Ptr(), m.Ptr() + m.GetNumRows() * m.GetNumColumns());
}

}  // namespace

TEST(QvVectorX, SizingKeepsStorageAndClearsTheTail) {
    QvVectorX v;
    EXPECT_EQ(v.GetSize(), 0);
    EXPECT_EQ(v.Ptr(), nullptr);
    v.SetSize(5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.Ptr()) & 15, 0u);
    // Five elements occupy storage rounded up to eight, so writing all eight stays in bounds and
    // dirties the padding.
    for (int i = 0; i < 8; ++i) v.Ptr()[i] = 9.0f;
    // Setting the same size again must still clear elements 5 to 7.
    v.SetSize(5);
    EXPECT_EQ(v.Ptr()[5], 0.0f);
    EXPECT_EQ(v.Ptr()[6], 0.0f);
    EXPECT_EQ(v.Ptr()[7], 0.0f);
    const float* before = v.Ptr();
    v.SetSize(3);   // storage never shrinks
    EXPECT_EQ(v.Ptr(), before);
    // Size 3 rounds up to 4, so element 3 is now padding and gets cleared, while element 2 keeps
    // its value.
    EXPECT_EQ(v.Ptr()[3], 0.0f);
    EXPECT_EQ(v.Ptr()[2], 9.0f);
    EXPECT_TRUE(AssertsWith([&] { (void)v[3]; }, "index >= 0 && index < size"));
    EXPECT_TRUE(AssertsWith([&] { (void)v[-1]; }, "index >= 0 && index < size"));
}

TEST(QvVectorX, TemporaryPoolLimitsAndRelease) {
    QvVectorX::ClearTemp();
    QvVectorX a;
    a.SetTempSize(1020);
    EXPECT_EQ(a.Ptr(), QvVectorX::tempPtr);
    QvVectorX b;
    // 1020 is a multiple of four and fits; 1021 rounds up to 1024 and fails the strict comparison.
    EXPECT_TRUE(AssertsWith([&] { b.SetTempSize(1021); }, "alloced < VECX_MAX_TEMP"));
    // Negation and difference are pool temporaries; assignment copies them out
    // and releases the pool.
    QvVectorX x;
    x.Random(3, 1);
    QvVectorX y;
    y = -x;
    EXPECT_EQ(QvVectorX::tempIndex, 0);
    EXPECT_EQ(y[1], -x[1]);
    QvVectorX z;
    z = x - y;
    // y is -x, so x - y doubles each element.
    EXPECT_FLOAT_EQ(z[2], 2.0f * x[2]);
    QvVectorX shortOne(2);
    EXPECT_TRUE(AssertsWith([&] { (void)x.Dot(shortOne); }, "size == a.size"));
    alignas(16) float buffer[8] = {};
    // Two floats are 8 bytes, which moves the pointer off the 16-byte boundary.
    EXPECT_TRUE(AssertsWith([&] { z.SetData(3, buffer + 2); }, "( ((int)data) & 15 ) == 0"));
}

TEST(QvMatrixX, TemporaryPoolWrapsAndPooledMatricesAreNotResized) {
    QvMatrixX::ClearTemp();
    QvMatrixX a;
    a.SetTempSize(20, 30);
    QvMatrixX b;
    b.SetTempSize(20, 30);   // 600 + 600 > 1024: back to the start
    // After the wrap both matrices use the same memory, so a pooled matrix is valid only until
    // later requests come round to it.
    EXPECT_EQ(a.Ptr(), QvMatrixX::tempPtr);
    EXPECT_EQ(b.Ptr(), QvMatrixX::tempPtr);
    QvMatrixX c;
    // 32 * 32 is exactly 1024, and the comparison is strict, so even a request for the full pool
    // fails.
    EXPECT_TRUE(AssertsWith([&] { c.SetTempSize(32, 32); }, "newSize < MATX_MAX_TEMP"));

    QvMatrixX m = MakeMatrixX(2, 3, {1, 2, 3, 4, 5, 6});
    QvMatrixX t = m.Transpose();
    EXPECT_EQ(Elements(t), (std::vector<float>{1, 4, 2, 5, 3, 6}));
    const char* pooled = "mat < QvMatrixX::tempPtr || mat > QvMatrixX::tempPtr + MATX_MAX_TEMP";
    // Whether t still points into the pool depends on whether returning it made a copy, so the
    // assertion is expected only when it does.
    if (t.Ptr() >= QvMatrixX::tempPtr && t.Ptr() <= QvMatrixX::tempPtr + MATX_MAX_TEMP) {
        EXPECT_TRUE(AssertsWith([&] { t.SetSize(4, 4); }, pooled));
    }

    alignas(16) float buffer[12] = {};
    QvMatrixX d;
    EXPECT_TRUE(AssertsWith([&] { d.SetData(2, 2, buffer + 2); }, "( ( (int) data ) & 15 ) == 0"));
    // Two elements round up to four, so a buffer handed to SetData needs room for the padding as
    // well.
    d.SetData(2, 1, buffer);
    buffer[2] = 7.0f;
    d.SetData(2, 1, buffer);   // the tail of the caller's buffer is cleared too
    EXPECT_EQ(buffer[2], 0.0f);
}

TEST(QvMatrixX, ChangeSizeKeepsTheCommonBlock) {
    struct Case {
        int rows, columns;
        bool makeZero;
        std::vector<float> expected;   // NAN: unspecified
    };
    const float X = NAN;
    // All cases start from the 2x2 matrix 1, 2, 3, 4. Changing the column count moves elements in
    // the flat storage: the 3 at index 2 goes to index 5 for 2x5 and to index 1 for 2x1, so a
    // plain copy of the block would not do.
    const Case cases[] = {
        {3, 3, true, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
        {3, 3, false, {1, 2, X, 3, 4, X, X, X, X}},
        {1, 3, true, {1, 2, 0}},
        {1, 3, false, {1, 2, X}},
        {2, 1, false, {1, 3}},
        {1, 1, true, {1}},
        {4, 2, true, {1, 2, 3, 4, 0, 0, 0, 0}},
        {2, 5, true, {1, 2, 0, 0, 0, 3, 4, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " zero " << c.makeZero);
        QvMatrixX m = MakeMatrixX(2, 2, {1, 2, 3, 4});
        m.ChangeSize(c.rows, c.columns, c.makeZero);
        ASSERT_EQ(m.GetNumRows(), c.rows);
        ASSERT_EQ(m.GetNumColumns(), c.columns);
        // NAN never equals anything, so unspecified elements have to be skipped rather than
        // compared.
        for (size_t i = 0; i < c.expected.size(); ++i)
            if (!std::isnan(c.expected[i])) {
                EXPECT_EQ(m.Ptr()[i], c.expected[i]) << "element " << i;
            }
        const int count = c.rows * c.columns;
        // The padding must be zero even when makeZero is false. For 3x3 this checks indices 9 to
        // 11; for 4x2 there is none.
        for (int i = count; i < ((count + 3) & ~3); ++i) EXPECT_EQ(m.Ptr()[i], 0.0f) << "tail " << i;
    }
}

TEST(QvMatrixX, RemovalOfRowsAndColumns) {
    const QvMatrixX nine = MakeMatrixX(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    QvMatrixX m = nine;
    m.RemoveRowColumn(1);
    EXPECT_EQ(Elements(m), (std::vector<float>{1, 3, 7, 9}));
    m = nine;
    m.RemoveRow(0);
    EXPECT_EQ(Elements(m), (std::vector<float>{4, 5, 6, 7, 8, 9}));
    m = nine;
    m.RemoveColumn(2);
    EXPECT_EQ(Elements(m), (std::vector<float>{1, 2, 4, 5, 7, 8}));
    // m is 3x2 by now, so 3 is the first invalid row and 2 the first invalid column. The checks
    // share m and rely on a failed call leaving its size alone.
    EXPECT_TRUE(AssertsWith([&] { m.RemoveRow(3); }, "r < numRows"));
    EXPECT_TRUE(AssertsWith([&] { m.RemoveColumn(2); }, "r < numColumns"));
    EXPECT_TRUE(AssertsWith([&] { m.RemoveRowColumn(2); }, "r < numRows && r < numColumns"));
    EXPECT_TRUE(AssertsWith([&] { (void)m[3]; }, "( index >= 0 ) && ( index < numRows )"));
}

TEST(QvMatrixX, FillsAndElementTests) {
    QvMatrixX m;
    m.Identity(3, 3);
    EXPECT_TRUE(m.IsIdentity(0.0f));
    EXPECT_TRUE(m.IsInvolution(0.0f));
    EXPECT_TRUE(AssertsWith([&] { m.Identity(2, 3); }, "rows == columns"));

    QvMatrixX a = MakeMatrixX(2, 2, {1.0f, 2.0f, 3.0f, 4.0f});
    QvMatrixX b = MakeMatrixX(2, 2, {1.5f, 2.0f, 3.0f, 4.0f});
    EXPECT_TRUE(a.Compare(b, 0.5f));   // a difference equal to epsilon passes
    EXPECT_FALSE(a.Compare(b, 0.25f));
    QvMatrixX wide = MakeMatrixX(2, 3, {1, 0, 0, 0, 1, 0});
    EXPECT_TRUE(AssertsWith([&] { (void)a.Compare(wide, 1.0f); }, "numRows == a.numRows && numColumns == a.numColumns"));
    // IsSymmetric answers false for a matrix that is not square, whereas IsIdentity asserts.
    EXPECT_FALSE(wide.IsSymmetric(1.0f));
    EXPECT_TRUE(AssertsWith([&] { (void)wide.IsIdentity(1.0f); }, "numRows == numColumns"));
    EXPECT_TRUE(MakeMatrixX(2, 2, {1, 2, 2, 5}).IsSymmetric(0.0f));
    // The mirrored elements differ by 0.5, twice the tolerance.
    EXPECT_FALSE(MakeMatrixX(2, 2, {1, 2, 2.5f, 5}).IsSymmetric(0.25f));

    QvVectorX d;
    d.Random(3, 7, -1.0f, 1.0f);
    m.Diag(d);
    EXPECT_EQ(m[1][1], d[1]);
    EXPECT_EQ(m[0][1], 0.0f);
    QvMatrixX r;
    r.Random(2, 2, 7, -1.0f, 1.0f);   // same generator, same sequence
    EXPECT_EQ(r[0][0], d[0]);
    EXPECT_EQ(r[0][1], d[1]);

    QvMatrixX s = MakeMatrixX(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    s.ClearUpperTriangle();
    EXPECT_EQ(Elements(s), (std::vector<float>{1, 0, 0, 4, 5, 0, 7, 8, 9}));
    // Runs on the already cleared matrix, so the result also shows that both calls keep the
    // diagonal.
    s.ClearLowerTriangle();
    EXPECT_EQ(Elements(s), (std::vector<float>{1, 0, 0, 0, 5, 0, 0, 0, 9}));
    QvMatrixX lead;
    lead.CopyLeadingSquare(MakeMatrixX(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 2);
    EXPECT_EQ(Elements(lead), (std::vector<float>{1, 2, 4, 5}));
    // wide has three columns but only two rows, so a leading square of 3 does not fit.
    EXPECT_TRUE(AssertsWith([&] { lead.CopyLeadingSquare(wide, 3); }, "size <= m.numRows && size <= m.numColumns"));

    QvMatrixX offDiagonal = MakeMatrixX(3, 3, {1, -5, -5, -5, 1, -5, -5, -5, 1});
    EXPECT_TRUE(offDiagonal.IsOffDiagonalAtMost(0.0f));   // signed comparison
    EXPECT_FALSE(MakeMatrixX(2, 2, {1, 0.5f, 0, 1}).IsOffDiagonalAtMost(0.25f));
    EXPECT_FALSE(wide.IsOffDiagonalAtMost(1.0f));
}

TEST(QvMatrixX, ProductsAgreeAndReleaseThePool) {
    QvMatrixX b;
    b.Random(3, 4, 1, -1.0f, 1.0f);
    QvMatrixX a;
    a.Random(4, 2, 2, -1.0f, 1.0f);
    QvMatrixX bt = b.Transpose();
    QvMatrixX direct(3, 2);
    b.Multiply(direct, a);
    QvMatrixX viaTranspose(3, 2);
    bt.TransposeMultiply(viaTranspose, a);
    // Exact equality requires both routes to add the same products in the same order and
    // precision. The hand-written sum below accumulates in float and gets a tolerance.
    EXPECT_EQ(Elements(direct), Elements(viaTranspose));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += b[r][k] * a[k][c];
            EXPECT_NEAR(direct[r][c], s, 1e-6f);
        }
    QvVectorX v;
    v.Random(4, 3);
    QvVectorX bv(3);
    b.MultiplyVector(bv, v);
    QvVectorX btv(3);
    bt.TransposeMultiplyVector(btv, v);
    EXPECT_TRUE(bv.Compare(btv, 1e-6f));

    QvMatrixX p = b;
    // The product changes p from 3x4 to 3x2, so the in-place operator has to handle a new shape.
    p *= a;
    EXPECT_EQ(QvMatrixX::tempIndex, 0);
    EXPECT_TRUE(p.Compare(direct, 1e-6f));
    EXPECT_TRUE(AssertsWith([&] { (void)(a * a); }, "numColumns == a.numRows"));
    QvMatrixX sq = b;
    // A 3x4 matrix shows that the in-place transpose also works when rows and columns differ.
    sq.TransposeInPlace();
    EXPECT_EQ(Elements(sq), Elements(bt));
}

TEST(QvMatrixX, EigenOrderingSortsValuesWithTheirColumns) {
    // The tens digit names the value a column belongs to and the units digit its row, so a column
    // that is split or paired with the wrong value shows up at once.
    QvMatrixX m = MakeMatrixX(3, 3, {30, 10, 20, 31, 11, 21, 32, 12, 22});
    QvVectorX values(3);
    values[0] = 3;
    values[1] = 1;
    values[2] = 2;
    m.Eigen_OrderAscending(values);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(Elements(m), (std::vector<float>{10, 20, 30, 11, 21, 31, 12, 22, 32}));
    QvMatrixX square = MakeMatrixX(3, 3, {1, 2, 3, 1, 2, 3, 1, 2, 3});
    QvVectorX ties(3);
    ties[0] = 5;
    ties[1] = 5;
    ties[2] = 7;
    // The 7 belongs to column 3. Exchanging it with the first entry sends column 1 to the end, and
    // the two remaining fives are not exchanged, which gives 3, 2, 1.
    square.Eigen_OrderDescending(ties);
    EXPECT_EQ(ties[0], 7);
    EXPECT_EQ(Elements(square), (std::vector<float>{3, 2, 1, 3, 2, 1, 3, 2, 1}));   // equal values keep their order
}

TEST(QvMatrixX, ComplexDivision) {
    struct Case {
        float ar, ai, br, bi, real, imaginary;
    };
    // In the last case the squared magnitude of the divisor would be 2e40, beyond the float range
    // of about 3.4e38, so the textbook formula would fail there.
    const Case cases[] = {
        {1, 0, 0, 1, 0, -1},    // 1 / i
        {1, 1, 1, -1, 0, 1},    // (1 + i) / (1 - i)
        {4, 2, 2, 0, 2, 1},     // by a real number
        {0, 3, 0, 3, 1, 0},
        {1e20f, 1e20f, 1e20f, 1e20f, 1, 0},   // no overflow in the scaling
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ar << "," << c.ai << " / " << c.br << "," << c.bi);
        float re = 0.0f;
        float im = 0.0f;
        qvmComplexDivide(c.ar, c.ai, c.br, c.bi, re, im);
        EXPECT_NEAR(re, c.real, 1e-6f);
        EXPECT_NEAR(im, c.imaginary, 1e-6f);
    }
}

TEST(QvMatrixX, SelfCheckIsSilent) {
    qv_test::ScopedLogCapture log;
    // Starting at -1 makes the count check fail as well if SelfCheck throws before returning.
    int failures = -1;
    try {
        failures = QvMatrixX::SelfCheck();
    } catch (char* text) {
        ADD_FAILURE() << text;
    }
    EXPECT_EQ(failures, 0);
    // A passing self-check must also log nothing, so the capture has to exist before the call.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{});
}
