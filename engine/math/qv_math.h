#pragma once
// Small numeric services: the 16 compass sectors of a ground direction, the
// engine's pseudo-random numbers (a global generator and QvRandom), a draw
// that favours a preferred value, float packing into narrow bit fields,
// triangle measures, box corners and point bounds, and fast trigonometry.
// Main thread only: the global seed and the direction tables are unguarded.
#include "qvm_vertex.h"

#include <cstdint>

namespace qv_base {

class QvMatrix16;

constexpr int32_t QVM_RAND_INITIAL_SEED = 19790213;
constexpr float QVM_RAD2DEG_F = 57.2957764f;
constexpr float QVM_DEG2RAD_F = 0.0174532924f;

// Sector 0..15 of the XY part of v: 0 is +Y, 4 +X, 8 -Y, 12 -X (clockwise from +Z).
uint8_t qvmDirection16(const QvVector3& v);
// (sin, cos) of index x 22.5 degrees; indices above 15 are taken as 15.
void qvmDirectionVector16(QvVector3& out, uint8_t index);

// seed = seed x 214013 + 2531011, result (seed >> 16) & 0x7FFF.
void qvmSRand(int32_t seed);
int32_t qvmRandSeed();
int32_t qvmRand();
// lower..upper-1; lower without a draw when both are equal.
int32_t qvmRandRange(int32_t upper, int32_t lower);
int32_t qvmRandRangeBiased(int32_t min, int32_t max, int32_t preferred, int32_t percent, int32_t mRangeDivisor);

class QvRandom {
public:
    QvRandom() = default;
    explicit QvRandom(int32_t seed) : m_iSeed(seed) {}
    void SetSeed(int32_t seed) { m_iSeed = seed; }
    int32_t GetSeed() const { return m_iSeed; }
    int32_t Rand();
    int32_t RandBelow(int32_t n) { return Rand() % n; }
    // low..high-1 (low first, unlike qvmRandRange); low when equal.
    int32_t RandRange(int32_t low, int32_t high) { return low == high ? low : low + Rand() % (high - low); }
    float RandFloat() { return static_cast<float>(Rand()) * (1.0f / 32768.0f); }
    float RandSigned() { return static_cast<float>(Rand()) * (1.0f / 16384.0f) - 1.0f; }

private:
    int32_t m_iSeed = QVM_RAND_INITIAL_SEED;
};

// 1 + exponentBits + mantissaBits wide; exponentBits 2..8, mantissaBits 2..23 (asserted).
int32_t qvmPackFloat(float value, int32_t exponentBits, int32_t mantissaBits);
float qvmUnpackFloat(int32_t packed, int32_t exponentBits, int32_t mantissaBits);

class QvTriangle {
public:
    QvTriangle() = default;
    QvTriangle(const QvVector3& a, const QvVector3& b, const QvVector3& c) : p0(a), p1(b), p2(c) {}
    float SignedAreaXY() const { return 0.5f * DoubleSignedAreaXY(); }
    float DoubleSignedAreaXY() const {
        return p1.x * (p2.y - p0.y) + p0.x * (p1.y - p2.y) + p2.x * (p0.y - p1.y);
    }
    float HalfDot() const { return 0.5f * (p2 - p0).Dot(p1 - p0); }
    QvVector3& Normal(QvVector3& out) const {
        out = (p1 - p0).Cross(p2 - p0);
        return out;
    }

    QvVector3 p0, p1, p2;
};
static_assert(sizeof(QvTriangle) == 36);

float qvmTriangleHalfDot(const QvVector3& a, const QvVector3& b, const QvVector3& c);
// Degrees between +Z and the triangle's normal; 0 for a degenerate triangle.
float qvmTriangleSlope(const QvVector3& a, const QvVector3& b, const QvVector3& c);
// Corners of the box -h..+h transformed by m, in the device's edge order.
void qvmBoxCorners(const QvVector3& h, const QvMatrix16& m, QvVector3 out[8]);
// min from +1e30 and max from -1e30, widened by every point.
void qvmBoundingBox(QvVector3& min, QvVector3& max, const QvVector3* points, int count);

float qvmMin(float a, float b);
float qvmFastTan(float x);
float qvmFastAtanRatio(float a, float b);
float qvmFastSin(float x);
void qvmSinCos(float x, float* sinOut, float* cosOut);

}  // namespace qv_base
