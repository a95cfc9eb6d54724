#include <cmath>

#include "literal_kernels.h"

namespace tirk::literal {

void estimateCenter(const float* leftSpectrum, const float* rightSpectrum,
                    ComplexBuffer centerSpectrum, std::int32_t count) {
  if (count <= 0) return;
  centerSpectrum[0] = 0.0f;
  centerSpectrum[1] = 0.0f;
  for (std::int32_t bin = 1; bin < count; ++bin) {
    const double a = leftSpectrum[2 * bin];
    const double b = leftSpectrum[2 * bin + 1];
    const double c = rightSpectrum[2 * bin];
    const double d = rightSpectrum[2 * bin + 1];
    const double sr = a + c;
    const double si = b + d;
    const double p = sr * sr + si * si;
    const double q = a * c + b * d;
    const double discriminant = p * p - (4.0 * p) * q;
    double real = 0.0;
    double imaginary = 0.0;
    // Written so that a NaN anywhere fails the test and gives no centre.
    if (discriminant >= 0.0 && p != 0.0) {
      const double k = (p - std::sqrt(discriminant)) / (p + p);
      real = sr * k;
      imaginary = si * k;
    }
    centerSpectrum[2 * bin] = static_cast<float>(real);
    centerSpectrum[2 * bin + 1] = static_cast<float>(imaginary);
  }
}

}  // namespace tirk::literal
