#pragma once
// Easing curves: pure functions of the elapsed fraction u in [0, 1] giving the fraction of the change.
// Each gives exactly 0 at u = 0 and exactly 1 at u >= 1.
#include <cmath>

namespace wob {

enum class Ease { Linear, QuadIn, QuadOut, QuadInOut, QuinticIn, ElasticOut };

inline double easeValue(Ease e, double u) {
    if (u <= 0) return 0;
    if (u >= 1) return 1;
    switch (e) {
        case Ease::Linear: return u;
        case Ease::QuadIn: return u * u;
        case Ease::QuadOut: return 1 - (1 - u) * (1 - u);
        case Ease::QuadInOut: return u < 0.5 ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u);
        case Ease::QuinticIn: return u * u * u * u * u;
        case Ease::ElasticOut: {
            // Elastic ease-out with the amplitude equal to the whole change and the period 0.3 of the
            // duration: 1 + 2^(-10u) * sin(2*pi*(u - p/4) / p), p = 0.3.
            const double p = 0.3, s = p / 4;
            return 1 + std::pow(2.0, -10 * u) * std::sin(2 * M_PI * (u - s) / p);
        }
    }
    return u;
}

}  // namespace wob
