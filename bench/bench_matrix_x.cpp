// LU and SVD of the general matrix library against plain textbook versions
// (row-exchange Doolittle LU; one-sided Jacobi SVD) on 16x16 and 64x64.
#include "qvm_matrix_x.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace qv_base;

namespace {

QvMatrixX TestMatrix(int n) {
    QvMatrixX m;
    m.Random(n, n, 17, -1.0f, 1.0f);
    // Entries are drawn between -1 and 1, so adding n makes the diagonal dominate: for n = 16 it
    // lies between 15 and 17, while the other 15 entries of the row add up to 15 at most in
    // magnitude. The fixed seed gives the library and the textbook version the same matrix.
    for (int i = 0; i < n; ++i) m[i][i] += static_cast<float>(n);   // well conditioned
    return m;
}

// Textbook LU with partial pivoting on a vector of rows.
bool TextbookLU(std::vector<std::vector<float>>& a, std::vector<int>& perm) {
    // Factors in place: the multipliers of L end up below the diagonal, whose ones are not stored,
    // and U on and above it. perm[k] names the source row now at k. Rows {1, 2} and {4, 6} are
    // exchanged, the multiplier is 1 / 4 = 0.25 and the last entry becomes 2 - 0.25 * 6 = 0.5,
    // with perm {1, 0}.
    const int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i) perm[i] = i;
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
        // The pivot is the largest entry left in the column, so zero here means that all of them
        // are zero and the matrix is singular. The matrix is then left partly factored.
        if (a[p][k] == 0.0f) return false;
        // Whole rows are exchanged, so multipliers already stored to the left move with their row.
        std::swap(a[k], a[p]);
        std::swap(perm[k], perm[p]);
        for (int i = k + 1; i < n; ++i) {
            a[i][k] /= a[k][k];
            for (int j = k + 1; j < n; ++j) a[i][j] -= a[i][k] * a[k][j];
        }
    }
    return true;
}

// Textbook one-sided Jacobi SVD: rotates column pairs of U until orthogonal;
// singular values are the column norms.
void TextbookSVD(std::vector<std::vector<float>>& u, std::vector<std::vector<float>>& v, std::vector<float>& w) {
    const int n = static_cast<int>(u.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) v[i][j] = i == j ? 1.0f : 0.0f;
    for (int sweep = 0; sweep < 30; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < n - 1; ++p) {
            for (int q = p + 1; q < n; ++q) {
                // alpha and beta are the squared lengths of columns p and q and gamma is their dot
                // product, summed in double to limit rounding.
                double alpha = 0.0, beta = 0.0, gamma = 0.0;
                for (int i = 0; i < n; ++i) {
                    alpha += double(u[i][p]) * u[i][p];
                    beta += double(u[i][q]) * u[i][q];
                    gamma += double(u[i][p]) * u[i][q];
                }
                // This is the absolute cosine of the angle between the columns, and off keeps the
                // largest of the sweep. The tiny term avoids dividing by zero when a column is all
                // zeros.
                off = std::max(off, std::fabs(gamma) / std::sqrt(alpha * beta + 1e-300));
                // The columns are already orthogonal, and the next line would divide by gamma.
                if (gamma == 0.0) continue;
                const double zeta = (beta - alpha) / (2.0 * gamma);
                // Takes the smaller of the two possible tangents, so a rotation never exceeds 45
                // degrees. Columns (1, 0) and (1, 1) give alpha 1, beta 2, gamma 1, zeta 0.5 and t
                // about 0.618; they turn into about (0.325, -0.526) and (1.376, 0.851), whose dot
                // product is zero.
                const double t = (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = c * t;
                // v receives the same rotation as u, which keeps the source matrix times v equal
                // to u. The old values are saved first because both columns are overwritten.
                for (int i = 0; i < n; ++i) {
                    const double up = u[i][p], uq = u[i][q];
                    u[i][p] = static_cast<float>(c * up - s * uq);
                    u[i][q] = static_cast<float>(s * up + c * uq);
                    const double vp = v[i][p], vq = v[i][q];
                    v[i][p] = static_cast<float>(c * vp - s * vq);
                    v[i][q] = static_cast<float>(s * vp + c * vq);
                }
            }
        }
        // off was measured before each rotation, so the loop ends only after a sweep that found
        // every pair nearly orthogonal, or after 30 sweeps.
        if (off < 1e-7) break;
    }
    // The columns of u are not scaled to unit length and the values are not sorted.
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += double(u[i][j]) * u[i][j];
        w[j] = static_cast<float>(std::sqrt(s));
    }
}

std::vector<std::vector<float>> Rows(const QvMatrixX& m) {
    std::vector<std::vector<float>> rows(m.GetNumRows(), std::vector<float>(m.GetNumColumns()));
    for (int i = 0; i < m.GetNumRows(); ++i)
        for (int j = 0; j < m.GetNumColumns(); ++j) rows[i][j] = m[i][j];
    return rows;
}

void BM_LuFactor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QvMatrixX source = TestMatrix(n);
    QvMatrixX work(n, n);
    std::vector<int> index(n);
    for (auto _ : state) {
        // The factorisation overwrites work, so each pass restores it first. That copy is timed
        // here and in the textbook benchmark alike.
        std::copy(source.Ptr(), source.Ptr() + n * n, work.Ptr());
        benchmark::DoNotOptimize(work.LU_Factor(index.data()));
    }
}

void BM_LuTextbook(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto source = Rows(TestMatrix(n));
    // Starting as a copy gives work its final size, so the assignment in the loop reuses the row
    // buffers instead of allocating new ones.
    auto work = source;
    std::vector<int> perm(n);
    for (auto _ : state) {
        work = source;
        benchmark::DoNotOptimize(TextbookLU(work, perm));
    }
}

void BM_SvdFactor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QvMatrixX source = TestMatrix(n);
    QvMatrixX work(n, n);
    QvVectorX w(n);
    QvMatrixX V(n, n);
    for (auto _ : state) {
        std::copy(source.Ptr(), source.Ptr() + n * n, work.Ptr());
        benchmark::DoNotOptimize(work.SVD_Factor(w, V));
    }
}

void BM_SvdTextbook(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto source = Rows(TestMatrix(n));
    auto u = source;
    // Only the size of this copy matters, since TextbookSVD resets v to the identity.
    auto v = source;
    std::vector<float> w(n);
    for (auto _ : state) {
        u = source;
        TextbookSVD(u, v, w);
        benchmark::DoNotOptimize(w.data());
    }
}

}  // namespace

BENCHMARK(BM_LuFactor)->Arg(16)->Arg(64);
BENCHMARK(BM_LuTextbook)->Arg(16)->Arg(64);
BENCHMARK(BM_SvdFactor)->Arg(16)->Arg(64);
BENCHMARK(BM_SvdTextbook)->Arg(16)->Arg(64);
