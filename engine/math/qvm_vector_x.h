#pragma once
// QvVectorX: float vector of any size for the general matrix library. Storage
// is 16-byte aligned, reserved in multiples of four floats with the tail after
// the last element kept at zero, and either owned, caller-provided
// (alloced == -1) or taken from the process-wide temporary pool, which is
// reused round-robin and never freed. Main thread only: the pool is unguarded.
#include <cstdint>

namespace qv_base {

constexpr int VECX_MAX_TEMP = 1024;

class QvVectorX {
public:
    QvVectorX() = default;
    explicit QvVectorX(int length);
    // Deep copy into owned storage.
    QvVectorX(const QvVectorX& a);
    ~QvVectorX();
    // Resizes, copies and releases every vector temporary handed out so far.
    QvVectorX& operator=(const QvVectorX& a);

    int GetSize() const { return size; }
    float* Ptr() { return p; }
    const float* Ptr() const { return p; }
    float& operator[](int index);
    float operator[](int index) const;

    void SetSize(int newSize);
    // Storage from the temporary pool; valid until the pool wraps over it.
    void SetTempSize(int newSize);
    // Uses the caller's 16-byte aligned buffer, which must hold the size
    // rounded up to four floats and outlive the vector.
    void SetData(int length, float* data);
    void Zero();
    void Zero(int length);
    // Elements lower + (upper - lower) * r from a QvRandom seeded with seed.
    void Random(int length, int seed, float lower = 0.0f, float upper = 1.0f);
    void SwapElements(int e1, int e2);

    QvVectorX operator-() const;                 // pool temporary
    QvVectorX operator-(const QvVectorX& a) const;   // pool temporary
    QvVectorX& operator*=(float f);
    float Dot(const QvVectorX& a) const;

    // True when the two vectors have the same size and every element differs
    // by at most epsilon.
    bool Compare(const QvVectorX& a, float epsilon) const;

    // Releases every vector temporary handed out so far.
    static void ClearTemp() { tempIndex = 0; }
    static float* const tempPtr;
    static int tempIndex;

private:
    bool IsPooled() const;
    void FreeOwned();
    void ClearTail();

    int32_t size = 0;
    int32_t alloced = 0;
    float* p = nullptr;
};

}  // namespace qv_base
