/*
 * Sorts ground directions into compass sectors, draws pseudo-random numbers, packs floats into
 * narrow bit fields and computes triangle, bounds and trigonometry values. Both kinds of random
 * draw go through Step: the free functions keep their state in one file-wide seed, QvRandom in its
 * own. The direction functions fill shared tables before reading them. Packing takes its
 * saturation limits from qvmUnpackFloat, so the two must agree on the bit layout.
 */
#include "qv_math.h"

#include "qvm_assert.h"
#include "qvm_matrix.h"
#include "qvm_tables.h"

#include <cmath>
#include <cstring>

namespace qv_base {

namespace {

int32_t g_iRandSeed = QVM_RAND_INITIAL_SEED;

void FillDirectionTables() {
    if (!qvmDirectionReady) qvmInitDirectionTables();
}

// Returns the id for the first threshold that w reaches, or ids[4] when it reaches none, so the
// thresholds have to run from high to low.
int Sector(float w, const int (&ids)[5]) {
    const float* t = qvmDirectionThresholds;
    for (int i = 0; i < 4; ++i)
        if (w >= t[i]) return ids[i];
    return ids[4];
}

int32_t Step(int32_t& seed) {
    // The product is formed unsigned because signed overflow would be undefined; the seed simply
    // wraps at 32 bits.
    seed = static_cast<int32_t>(static_cast<uint32_t>(seed) * 214013u + 2531011u);
    return (seed >> 16) & 0x7FFF;
}

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// These limits keep the shift 23 - M from going negative and the whole code within 32 bits (1 + 8
// + 23).
void CheckPackWidths(int32_t exponentBits, int32_t mantissaBits) {
    QVM_ASSERT_TEXT(exponentBits >= 2 && exponentBits <= 8, "exponentBits >= 2 && exponentBits <= 8");
    QVM_ASSERT_TEXT(mantissaBits >= 2 && mantissaBits <= 23, "mantissaBits >= 2 && mantissaBits <= 23");
}

}  // namespace

uint8_t qvmDirection16(const QvVector3& v) {
    FillDirectionTables();
    QvVector3 d(v.x, v.y, 0.0f);
    d.Normalize();
    const float x = d.x, y = d.y;
    // Each quarter of the plane tests |y| against the same thresholds; only the id list differs.
    // (1, -1) has x >= 0 and y < 0, so it picks from 8, 7, 6, 5, 4 and gets 6.
    if (x >= 0.0f) return static_cast<uint8_t>(y >= 0.0f ? Sector(y, {0, 1, 2, 3, 4}) : Sector(-y, {8, 7, 6, 5, 4}));
    return static_cast<uint8_t>(y >= 0.0f ? Sector(y, {0, 15, 14, 13, 12}) : Sector(-y, {8, 9, 10, 11, 12}));
}

void qvmDirectionVector16(QvVector3& out, uint8_t index) {
    FillDirectionTables();
    if (index > 15) index = 15;
    out.Set(qvmDirectionSin[index], qvmDirectionCos[index], 0.0f);
}

void qvmSRand(int32_t seed) { g_iRandSeed = seed; }
int32_t qvmRandSeed() { return g_iRandSeed; }
int32_t qvmRand() { return Step(g_iRandSeed); }

int32_t qvmRandRange(int32_t upper, int32_t lower) {
    if (upper == lower) return lower;
    return lower + qvmRand() % (upper - lower);
}

// percent is the chance in a hundred of drawing near preferred. An empty range costs no draw, a
// preferred value outside the range costs one, and the other paths cost two.
int32_t qvmRandRangeBiased(int32_t min, int32_t max, int32_t preferred, int32_t percent, int32_t mRangeDivisor) {
    if (max < min) return min;
    const int32_t n = max - min + 1;
    if (preferred < min || preferred > max) return min + qvmRand() % n;
    if (qvmRand() % 100 < percent) {
        QVM_ASSERT_TEXT(mRangeDivisor != 0, "mRangeDivisor!=0");
        // For 0..99 and a divisor of 10, w is 10 and the window around 50 is 45..54. A divisor
        // above n gives w = 0, and r2 then spreads over the full range.
        const int32_t w = n / mRangeDivisor;
        const int32_t r2 = qvmRand();
        if (w > 0) return preferred - w / 2 + r2 % w;
        return min + r2 % n;
    }
    return min + qvmRand() % n;
}

int32_t QvRandom::Rand() { return Step(m_iSeed); }

// From the top, the code holds the sign, the exponent's own sign, E - 1 bits of exponent size and
// the leading M mantissa bits; the lower mantissa bits are cut, not rounded. With widths 5 and 10,
// 0.5 has exponent -1, so the exponent field is 16 + 1 = 17 and the code 17 << 10 = 17408.
int32_t qvmPackFloat(float value, int32_t exponentBits, int32_t mantissaBits) {
    CheckPackWidths(exponentBits, mantissaBits);
    const int32_t E = exponentBits, M = mantissaBits;
    const int32_t maxCode = (((1 << (E - 1)) - 1) << M) | ((1 << M) - 1);
    // The lowest exponent is -14 for E = 5 and -126 for E = 8. One lower at E = 8 would unpack to
    // a biased exponent of 0, which a float reserves for zero and denormals.
    const int32_t minCode = (((1 << E) - 2) << M) | 1;
    const float maxVal = qvmUnpackFloat(maxCode, E, M);
    const float minVal = qvmUnpackFloat(minCode, E, M);
    const int32_t signBit = 1 << (E + M);
    // Zero has no code of its own: it compares >= 0 and comes back as minCode.
    if (value >= 0.0f) {
        if (value >= maxVal) return maxCode;
        if (value <= minVal) return minCode;
    } else {
        if (value <= -maxVal) return maxCode | signBit;
        if (value >= -minVal) return minCode | signBit;
    }
    const uint32_t bits = Bits(value);
    const int32_t f = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
    const int32_t magnitude = (f < 0 ? -f : f) & ((1 << (E - 1)) - 1);
    int32_t result = (((f < 0 ? 1 : 0) << (E - 1)) | magnitude) << M;
    if (bits >> 31) result |= signBit;
    result |= static_cast<int32_t>((bits & 0x7FFFFF) >> (23 - M));
    return result;
}

float qvmUnpackFloat(int32_t packed, int32_t exponentBits, int32_t mantissaBits) {
    CheckPackWidths(exponentBits, mantissaBits);
    const int32_t E = exponentBits, M = mantissaBits;
    const uint32_t p = static_cast<uint32_t>(packed);
    const uint32_t mantissa = p & ((1u << M) - 1);
    int32_t exponent = static_cast<int32_t>((p >> M) & ((1u << (E - 1)) - 1));
    if ((p >> (M + E - 1)) & 1) exponent = -exponent;
    const uint32_t bits = (static_cast<uint32_t>(exponent + 127) << 23) | (mantissa << (23 - M)) |
                          (((p >> (M + E)) & 1) << 31);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

float qvmTriangleHalfDot(const QvVector3& a, const QvVector3& b, const QvVector3& c) {
    return 0.5f * (b - a).Dot(c - a);
}

float qvmTriangleSlope(const QvVector3& a, const QvVector3& b, const QvVector3& c) {
    const QvVector3 n = (b - a).Cross(c - a);
    const float len = n.Length();
    if (len == 0.0f) return 0.0f;
    const float k = n.z / len;
    float rad;
    // Rounding can push k slightly past 1 or -1, where acos returns NaN, so both ends are handled
    // apart.
    if (k <= -1.0f)
        rad = QVM_PI;
    else if (k >= 1.0f)
        rad = 0.0f;
    else
        rad = std::acos(k);
    return rad * QVM_RAD2DEG_F;
}

void qvmBoxCorners(const QvVector3& h, const QvMatrix16& m, QvVector3 out[8]) {
    static const int8_t signs[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                       {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
    for (int i = 0; i < 8; ++i) {
        const QvVector3 p(signs[i][0] * h.x, signs[i][1] * h.y, signs[i][2] * h.z);
        qvmTransformPoint(out[i], p, m);
    }
}

void qvmBoundingBox(QvVector3& min, QvVector3& max, const QvVector3* points, int count) {
    min.Set(1e30f, 1e30f, 1e30f);
    max.Set(-1e30f, -1e30f, -1e30f);
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            // The two tests stay independent because the first point has to replace both starting
            // bounds.
            if (points[i][k] < min[k]) min[k] = points[i][k];
            if (points[i][k] > max[k]) max[k] = points[i][k];
        }
}

float qvmMin(float a, float b) { return b <= a ? b : a; }

namespace {
constexpr float PI_F = 3.1415927f;
constexpr float HALF_PI_F = 1.5707964f;
constexpr float QUARTER_PI_F = 0.7853982f;
constexpr float TWO_PI_F = 6.2831855f;
}  // namespace

float qvmFastTan(float x) {
    if (x < 0.0f || x >= PI_F) x -= std::floor(x / PI_F) * PI_F;
    float u;
    bool reciprocal = false;
    if (x < HALF_PI_F) {
        if (x > QUARTER_PI_F) {
            // tan(x) = 1 / tan(pi/2 - x) keeps u within a quarter pi: 1.2 gives u = 0.371, and 1 /
            // 0.389 = 2.57.
            u = HALF_PI_F - x;
            reciprocal = true;
        } else {
            u = x;
        }
    } else if (x > HALF_PI_F + QUARTER_PI_F) {
        u = x - PI_F;
    } else {
        u = HALF_PI_F - x;
        reciprocal = true;
    }
    const double u2 = static_cast<double>(u) * u;
    const double t =
        u * (1.0 + u2 * (0.3333314061164856 +
                         u2 * (0.13339239358901978 +
                               u2 * (0.05337405949831009 +
                                     u2 * (0.024565089493989944 +
                                           u2 * (0.0029005249962210655 + u2 * 0.00951680913567543))))));
    return static_cast<float>(reciprocal ? 1.0 / t : t);
}

namespace {

double AtanPoly(double q) {
    const double q2 = q * q;
    return q * (1.0 + q2 * (-0.33333146572113037 +
                            q2 * (0.19993551075458527 +
                                  q2 * (-0.14208899438381195 +
                                        q2 * (0.10656263679265976 +
                                              q2 * (-0.07528963685035706 +
                                                    q2 * (0.042909614741802216 +
                                                          q2 * (-0.016165737062692642 +
                                                                q2 * 0.0028662257827818394))))))));
}

}  // namespace

float qvmFastAtanRatio(float a, float b) {
    if (std::fabs(b) < std::fabs(a)) {
        // Inverting the ratio keeps the polynomial's argument within -1..1; atan(a/b) is then pi/2
        // or -pi/2, by the ratio's sign, minus atan(b/a).
        const float q = b / a;
        return static_cast<float>(q >= 0.0f ? HALF_PI_F - AtanPoly(q) : -HALF_PI_F - AtanPoly(q));
    }
    return static_cast<float>(AtanPoly(a / b));
}

float qvmFastSin(float x) {
    if (x < 0.0f || x >= TWO_PI_F) x -= std::floor(x / TWO_PI_F) * TWO_PI_F;
    // Folds x into -pi/2..pi/2 without changing its sine: 4 becomes pi - 4 = -0.858, and both have
    // the sine -0.757.
    float u;
    if (x < PI_F)
        u = x > HALF_PI_F ? PI_F - x : x;
    else
        u = x > PI_F + HALF_PI_F ? x - TWO_PI_F : PI_F - x;
    const double u2 = static_cast<double>(u) * u;
    return static_cast<float>(
        u * (1.0 + u2 * (-0.1666666716337204 +
                         u2 * (0.008333331905305386 +
                               u2 * (-0.00019840900495182723 +
                                     u2 * (0.0000027526000394573202 + u2 * -0.000000023900000201138027))))));
}

void qvmSinCos(float x, float* sinOut, float* cosOut) {
    *sinOut = std::sin(x);
    *cosOut = std::cos(x);
}

}  // namespace qv_base
