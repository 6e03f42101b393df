#pragma once
// Scratch storage of the general matrix library: zeroed, 16-byte aligned
// arrays that live for one call. Small sizes stay inline (on the stack of the
// caller); larger ones take one heap block, so no call depends on the size of
// the thread's stack.
#include "qvm_matrix_x.h"
#include "qvm_vector_x.h"

#include <cstring>
#include <memory>

namespace qv_base {

template <typename T>
class QvmScratch {
public:
    explicit QvmScratch(int count) {
        const int n = count > 0 ? count : 1;
        const int blocks = static_cast<int>((static_cast<size_t>(n) * sizeof(T) + 15) / 16);
        if (blocks <= INLINE_BLOCKS) {
            m_p = reinterpret_cast<T*>(m_inline);
            std::memset(m_inline, 0, sizeof m_inline);
        } else {
            m_heap.reset(new Block[blocks]());
            m_p = reinterpret_cast<T*>(m_heap.get());
        }
    }
    QvmScratch(const QvmScratch&) = delete;
    QvmScratch& operator=(const QvmScratch&) = delete;

    T* Get() { return m_p; }
    T& operator[](int i) { return m_p[i]; }

private:
    struct alignas(16) Block {
        unsigned char bytes[16];
    };
    static constexpr int INLINE_BLOCKS = 32;   // 128 floats

    Block m_inline[INLINE_BLOCKS];
    std::unique_ptr<Block[]> m_heap;
    T* m_p = nullptr;
};

// A QvVectorX of n zeroed floats over scratch storage.
class QvmScratchVector {
public:
    explicit QvmScratchVector(int n) : m_storage((n + 3) & ~3) { m_vector.SetData(n, m_storage.Get()); }
    QvVectorX& operator*() { return m_vector; }
    QvVectorX* operator->() { return &m_vector; }
    float& operator[](int i) { return m_vector.Ptr()[i]; }

private:
    QvmScratch<float> m_storage;
    QvVectorX m_vector;
};

// A QvMatrixX of rows x columns zeroed floats over scratch storage.
class QvmScratchMatrix {
public:
    QvmScratchMatrix(int rows, int columns) : m_storage((rows * columns + 3) & ~3) {
        m_matrix.SetData(rows, columns, m_storage.Get());
    }
    QvMatrixX& operator*() { return m_matrix; }
    QvMatrixX* operator->() { return &m_matrix; }

private:
    QvmScratch<float> m_storage;
    QvMatrixX m_matrix;
};

constexpr float QVM_SQRT_HALF = 0.70710677f;

// inv = the n x n matrix whose column i is solve(x, e_i), the solution for
// the i-th unit vector.
template <typename Solve>
void QvmInverseByColumns(QvMatrixX& inv, int n, Solve solve) {
    QvmScratchVector x(n);
    QvmScratchVector b(n);
    for (int i = 0; i < n; ++i) {
        b[i] = 1.0f;
        solve(*x, *b);
        for (int j = 0; j < n; ++j) inv[j][i] = x[j];
        b[i] = 0.0f;
    }
}

// Writes a change a of row and column r of a symmetric trailing block as
// g gt - h ht: g[r] = (a[r]/2 + 1) c, h[r] = (a[r]/2 - 1) c and
// g[i] = h[i] = a[i] c below, with c = sqrt(1/2); a[r] lands once on the diagonal.
inline void QvmSplitRowColumnChange(const float* a, int r, int n, float* g, float* h) {
    g[r] = (0.5f * a[r] + 1.0f) * QVM_SQRT_HALF;
    h[r] = (0.5f * a[r] - 1.0f) * QVM_SQRT_HALF;
    for (int i = r + 1; i < n; ++i) g[i] = h[i] = a[i] * QVM_SQRT_HALF;
}

}  // namespace qv_base
