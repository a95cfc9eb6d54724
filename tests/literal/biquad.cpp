// The literal band-keep section: one step of the biquad, its terms in the order they are defined.
#include <cmath>

#include "literal_kernels.h"

namespace tirk::literal {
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
