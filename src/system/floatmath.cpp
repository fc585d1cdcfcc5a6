#include "system/floatmath.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLog2e = 1.44269504088896340736;
constexpr double kTwoOverPi = 0.63661977236758134308;
// pi/2 split in two: the first part has 33 significant bits, so k times it is exact for every
// k below 2^20, which covers any argument the synthesis makes (well under 10^6 radians).
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Lo = 6.07710050650619224932e-11;

// 2^x for |x| within the float range and a little beyond.
double exp2_d(double x) {
    if (std::isnan(x)) return x;
    if (x > 130.0) return std::numeric_limits<double>::infinity();
    if (x < -160.0) return 0.0;
    double k = std::nearbyint(x);
    double y = (x - k) * kLn2;  // |y| <= 0.35
    // e^y by its Taylor series, to y^14/14! (the rest is below 1e-18).
    double p = 1.0 / 87178291200.0;
    p = p * y + 1.0 / 6227020800.0;
    p = p * y + 1.0 / 479001600.0;
    p = p * y + 1.0 / 39916800.0;
    p = p * y + 1.0 / 3628800.0;
    p = p * y + 1.0 / 362880.0;
    p = p * y + 1.0 / 40320.0;
    p = p * y + 1.0 / 5040.0;
    p = p * y + 1.0 / 720.0;
    p = p * y + 1.0 / 120.0;
    p = p * y + 1.0 / 24.0;
    p = p * y + 1.0 / 6.0;
    p = p * y + 0.5;
    p = p * y + 1.0;
    p = p * y + 1.0;
    return std::ldexp(p, int(k));
}

// log2(x) for a finite x > 0.
double log2_d(double x) {
    int e = 0;
    double m = std::frexp(x, &e);  // m in [0.5, 1)
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        --e;
    }
    // ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), |s| <= 0.172.
    double s = (m - 1.0) / (m + 1.0);
    double s2 = s * s;
    double p = 1.0 / 23.0;
    p = p * s2 + 1.0 / 21.0;
    p = p * s2 + 1.0 / 19.0;
    p = p * s2 + 1.0 / 17.0;
    p = p * s2 + 1.0 / 15.0;
    p = p * s2 + 1.0 / 13.0;
    p = p * s2 + 1.0 / 11.0;
    p = p * s2 + 1.0 / 9.0;
    p = p * s2 + 1.0 / 7.0;
    p = p * s2 + 1.0 / 5.0;
    p = p * s2 + 1.0 / 3.0;
    p = p * s2 + 1.0;
    double ln_m = 2.0 * s * p;
    return double(e) + ln_m * kLog2e;
}

// sin and cos on [-pi/4, pi/4] by their Taylor series.
double sin_poly(double r) {
    double r2 = r * r;
    double p = -1.0 / 1307674368000.0;
    p = p * r2 + 1.0 / 6227020800.0;
    p = p * r2 - 1.0 / 39916800.0;
    p = p * r2 + 1.0 / 362880.0;
    p = p * r2 - 1.0 / 5040.0;
    p = p * r2 + 1.0 / 120.0;
    p = p * r2 - 1.0 / 6.0;
    return r + r * r2 * p;
}

double cos_poly(double r) {
    double r2 = r * r;
    double p = 1.0 / 20922789888000.0;
    p = p * r2 - 1.0 / 87178291200.0;
    p = p * r2 + 1.0 / 479001600.0;
    p = p * r2 - 1.0 / 3628800.0;
    p = p * r2 + 1.0 / 40320.0;
    p = p * r2 - 1.0 / 720.0;
    p = p * r2 + 1.0 / 24.0;
    p = p * r2 - 0.5;
    return 1.0 + r2 * p;
}

}  // namespace

float f32_sin(float x) {
    if (!std::isfinite(x)) return std::numeric_limits<float>::quiet_NaN();
    double xd = x;
    if (std::fabs(xd) < 0.78539816339744830962) return float(sin_poly(xd));
    if (std::fabs(xd) >= 1.0e6) return float(std::sin(xd));  // never reached by the synthesis
    double k = std::nearbyint(xd * kTwoOverPi);
    double r = (xd - k * kPio2Hi) - k * kPio2Lo;
    switch (int(static_cast<long long>(k) & 3)) {
    case 0: return float(sin_poly(r));
    case 1: return float(cos_poly(r));
    case 2: return float(-sin_poly(r));
    default: return float(-cos_poly(r));
    }
}

float f32_exp(float x) { return float(exp2_d(double(x) * kLog2e)); }

float f32_exp2(float x) { return float(exp2_d(double(x))); }

float f32_pow(float base, float exponent) {
    if (std::isnan(base) || std::isnan(exponent) || base < 0.0f) return std::numeric_limits<float>::quiet_NaN();
    if (exponent == 0.0f || base == 1.0f) return 1.0f;
    if (base == 0.0f) return exponent > 0.0f ? 0.0f : std::numeric_limits<float>::infinity();
    if (std::isinf(base)) return exponent > 0.0f ? base : 0.0f;
    return float(exp2_d(double(exponent) * log2_d(double(base))));
}
