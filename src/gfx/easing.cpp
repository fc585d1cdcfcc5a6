/*
 * Maps clamped progress to eased motion with polynomials, or a decaying cosine for the spring; the
 * curves run from 0 to 1.
 */
#include "gfx/easing.h"

#include <algorithm>
#include <cmath>

float ease_smooth(float t) {
    t = std::clamp(t, 0.f, 1.f);
    return t * t * (3 - 2 * t);
}

float ease_out_quint(float t) {
    t = std::clamp(t, 0.f, 1.f);
    float u = 1 - t;
    return 1 - u * u * u * u * u;
}

float ease_out_cubic(float t) {
    t = std::clamp(t, 0.f, 1.f);
    float u = 1 - t;
    return 1 - u * u * u;
}

float ease_out_back(float t) {
    t = std::clamp(t, 0.f, 1.f);
    const float u = t - 1;
    return 1 + 2.9f * u * u * u + 1.9f * u * u;
}

float ease_spring(float t) {
    t = std::clamp(t, 0.f, 1.f);
    // Without this the spring would end near 1.006, as exp(-5) * cos(9) is about -0.006.
    if (t >= 1) return 1;
    return 1 - std::exp(-5 * t) * std::cos(9 * t);
}
