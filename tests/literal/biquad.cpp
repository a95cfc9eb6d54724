#include <cmath>

#include "literal_kernels.h"

namespace tirk::literal {
namespace {

// 2 pi as the program has always written it, not to full precision.
constexpr double kTwoPi = 6.283185307178;
constexpr double kQuality = 1.0;

struct Angle {
  double alpha;
  double k;
};

Angle designAngle(float sampleRate, float cutoff) {
  const double w0 = (static_cast<double>(cutoff) * kTwoPi) / static_cast<double>(sampleRate);
  return {std::sin(w0) / (2.0 * kQuality), std::cos(w0)};
}

void designDenominator(const Angle& angle, double a[3]) {
  a[0] = 1.0 + angle.alpha;
  a[1] = -2.0 * angle.k;
  a[2] = 1.0 - angle.alpha;
}

}  // namespace

void designLowPass(float sampleRate, float cutoff, double a[3], double b[3]) {
  const Angle angle = designAngle(sampleRate, cutoff);
  b[0] = (1.0 - angle.k) / 2.0;
  b[1] = 1.0 - angle.k;
  b[2] = (1.0 - angle.k) / 2.0;
  designDenominator(angle, a);
}

void designHighPass(float sampleRate, float cutoff, double a[3], double b[3]) {
  const Angle angle = designAngle(sampleRate, cutoff);
  b[0] = (1.0 + angle.k) / 2.0;
  b[1] = -(1.0 + angle.k);
  b[2] = (1.0 + angle.k) / 2.0;
  designDenominator(angle, a);
}

double stepBiquad(const BiquadCoefficients& c, BiquadState& s, double x) {
  s.x[2] = x;
  const double y = (c.b[0] / c.a[0]) * s.x[2] + (c.b[1] / c.a[0]) * s.x[1] +
                   (c.b[2] / c.a[0]) * s.x[0] - (c.a[1] / c.a[0]) * s.y[1] -
                   (c.a[2] / c.a[0]) * s.y[0];
  s.y[2] = y;
  s.x[0] = s.x[1];
  s.x[1] = s.x[2];
  s.y[0] = s.y[1];
  s.y[1] = s.y[2];
  return y;
}

}  // namespace tirk::literal
