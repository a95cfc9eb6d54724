// The literal centre estimate, bin by bin, as its definition writes it.
#include <cmath>

#include "literal_kernels.h"

namespace tirk::literal {

void estimateCenter(SplitPoints left, SplitPoints right, SplitPoints center, std::int32_t count) {
  if (count <= 0) return;
  center.re[0] = 0.0f;
  center.im[0] = 0.0f;
  for (std::int32_t bin = 1; bin < count; ++bin) {
    const double a = left.re[bin];
    const double b = left.im[bin];
    const double c = right.re[bin];
    const double d = right.im[bin];
    const double sr = a + c;
    const double si = b + d;
    const double p = sr * sr + si * si;
    const double q = a * c + b * d;
    const double discriminant = p * p - (4.0 * p) * q;
    double real = 0.0;
    double imaginary = 0.0;
    // Written so that a NaN anywhere fails the test and gives no centre.
    if (discriminant >= 0.0 && p != 0.0) {
      // Equal channels of 1 give p = 4, q = 1 and k = 0.5, so the centre is 1; a silent channel
      // gives q = 0 and no centre.
      const double k = (p - std::sqrt(discriminant)) / (p + p);
      real = sr * k;
      imaginary = si * k;
    }
    center.re[bin] = static_cast<float>(real);
    center.im[bin] = static_cast<float>(imaginary);
  }
}

}  // namespace tirk::literal
