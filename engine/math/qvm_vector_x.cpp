/*
 * Gives a float vector of run-time length its storage and arithmetic. SetSize, SetTempSize and
 * SetData choose between heap memory, a slice of the shared pool and a caller's buffer, and the
 * pointer together with alloced tells which one is in use. Negation and subtraction build their
 * result in a pool slice; assignment copies it into the target's storage and then rewinds the
 * pool. A temporary must therefore be consumed before later ones reuse its slice.
 */
#include "qvm_vector_x.h"

#include "qv_math.h"
#include "qv_memory.h"
#include "qvm_assert.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace qv_base {

namespace {
// The aligned start, with slices rounded up to four floats, keeps the slices 16-byte aligned.
alignas(16) float g_vectorPool[VECX_MAX_TEMP + 4];
}  // namespace

float* const QvVectorX::tempPtr = g_vectorPool;
int QvVectorX::tempIndex = 0;

QvVectorX::QvVectorX(int length) { SetSize(length); }

QvVectorX::QvVectorX(const QvVectorX& a) {
    SetSize(a.size);
    if (a.size > 0) std::memcpy(p, a.p, sizeof(float) * a.size);
}

QvVectorX::~QvVectorX() { FreeOwned(); }

QvVectorX& QvVectorX::operator=(const QvVectorX& a) {
    if (this != &a) {
        SetSize(a.size);
        // memmove, because both vectors can refer to overlapping pool or caller memory.
        if (a.size > 0) std::memmove(p, a.p, sizeof(float) * a.size);
    }
    // Runs on self-assignment too, so the next temporary starts at the front of the pool again.
    tempIndex = 0;
    return *this;
}

bool QvVectorX::IsPooled() const { return p >= tempPtr && p < tempPtr + VECX_MAX_TEMP; }

void QvVectorX::FreeOwned() {
    if (p && !IsPooled() && alloced != -1) qvFreeAligned16(p, __FILE__, __LINE__);
    p = nullptr;
    // Also clears a -1 left by SetData, so that a later SetSize can allocate again.
    alloced = 0;
}

void QvVectorX::ClearTail() {
    const int alloc = (size + 3) & ~3;
    for (int i = size; i < alloc; ++i) p[i] = 0.0f;
}

float& QvVectorX::operator[](int index) {
    QVM_ASSERT_TEXT(index >= 0 && index < size, "index >= 0 && index < size");
    return p[index];
}

float QvVectorX::operator[](int index) const {
    QVM_ASSERT_TEXT(index >= 0 && index < size, "index >= 0 && index < size");
    return p[index];
}

void QvVectorX::SetSize(int newSize) {
    QVM_ASSERT_TEXT(newSize >= 0, "newSize >= 0");
    const int alloc = (newSize + 3) & ~3;
    // Size 5 reserves 8 floats; going to 7 reuses that block, while 9 needs 12 and gets a new one
    // without the old elements.
    if (alloc > alloced && alloced != -1) {
        // A pooled vector is released, never freed, when it grows.
        if (p && !IsPooled()) qvFreeAligned16(p, __FILE__, __LINE__);
        p = static_cast<float*>(qvMallocAligned16(sizeof(float) * alloc, __FILE__, __LINE__));
        alloced = alloc;
    }
    size = newSize;
    if (p) ClearTail();
}

void QvVectorX::SetTempSize(int newSize) {
    QVM_ASSERT_TEXT(newSize >= 0, "newSize >= 0");
    const int alloc = (newSize + 3) & ~3;
    QVM_ASSERT_TEXT(alloc < VECX_MAX_TEMP, "alloced < VECX_MAX_TEMP");
    FreeOwned();
    // At index 1020 a request for 8 floats would end at 1028, past 1024, so it starts over at 0
    // and overwrites whatever temporary was there.
    if (tempIndex + alloc > VECX_MAX_TEMP) tempIndex = 0;
    p = tempPtr + tempIndex;
    tempIndex += alloc;
    size = newSize;
    alloced = alloc;
    ClearTail();
}

void QvVectorX::SetData(int length, float* data) {
    FreeOwned();
    QVM_ASSERT_TEXT((reinterpret_cast<uintptr_t>(data) & 15) == 0, "( ((int)data) & 15 ) == 0");
    p = data;
    size = length;
    // The -1 keeps SetSize from reallocating and FreeOwned from freeing the caller's buffer.
    alloced = -1;
    ClearTail();
}

void QvVectorX::Zero() {
    if (size > 0) std::memset(p, 0, sizeof(float) * size);
}

void QvVectorX::Zero(int length) {
    SetSize(length);
    Zero();
}

void QvVectorX::Random(int length, int seed, float lower, float upper) {
    SetSize(length);
    QvRandom rnd(seed);
    const float range = upper - lower;
    for (int i = 0; i < size; ++i) p[i] = lower + range * rnd.RandFloat();
}

void QvVectorX::SwapElements(int e1, int e2) { std::swap(p[e1], p[e2]); }

QvVectorX QvVectorX::operator-() const {
    QvVectorX m;
    m.SetTempSize(size);
    for (int i = 0; i < size; ++i) m.p[i] = -p[i];
    return m;
}

QvVectorX QvVectorX::operator-(const QvVectorX& a) const {
    QVM_ASSERT_TEXT(size == a.size, "size == a.size");
    QvVectorX m;
    m.SetTempSize(size);
    for (int i = 0; i < size; ++i) m.p[i] = p[i] - a.p[i];
    return m;
}

QvVectorX& QvVectorX::operator*=(float f) {
    for (int i = 0; i < size; ++i) p[i] *= f;
    return *this;
}

float QvVectorX::Dot(const QvVectorX& a) const {
    QVM_ASSERT_TEXT(size == a.size, "size == a.size");
    float sum = 0.0f;
    for (int i = 0; i < size; ++i) sum += p[i] * a.p[i];
    return sum;
}

bool QvVectorX::Compare(const QvVectorX& a, float epsilon) const {
    if (size != a.size) return false;
    for (int i = 0; i < size; ++i)
        if (std::fabs(p[i] - a.p[i]) > epsilon) return false;
    return true;
}

}  // namespace qv_base
