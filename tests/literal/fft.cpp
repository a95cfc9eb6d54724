// The literal transform: the bit reversal, then every stage's butterflies, each twiddle stepped
// from the one before as the definition writes it.
#include <cmath>
#include <utility>

#include "literal_kernels.h"

namespace tirk::literal {
namespace {

constexpr double kLn2 = 0.6931471805599453;

std::int32_t reverseBits(std::int32_t value, int bits) {
  std::int32_t reversed = 0;
  for (int b = 0; b < bits; ++b) {
    reversed = (reversed << 1) | ((value >> b) & 1);
  }
  return reversed;
}

}  // namespace

void fftInPlace(ComplexBuffer data, std::int32_t count, FftDirection direction) {
  const double sign = direction == FftDirection::forward ? -1.0 : 1.0;
  int bits = 0;
  while ((std::int32_t{1} << bits) < count) ++bits;
  for (std::int32_t i = 1; i < count - 1; ++i) {
    const std::int32_t r = reverseBits(i, bits);
    if (i < r) {
      std::swap(data[2 * i], data[2 * r]);
      std::swap(data[2 * i + 1], data[2 * r + 1]);
    }
  }

  const int stages = static_cast<int>(std::log(static_cast<double>(count)) / kLn2 + 0.5);
  for (int s = 0; s < stages; ++s) {
    const std::int32_t h = std::int32_t{1} << s;
    const float theta = static_cast<float>(kPi / h);
    const float wpr = static_cast<float>(std::cos(static_cast<double>(theta)));
    const float wpi = static_cast<float>(sign * std::sin(static_cast<double>(theta)));
    float wr = 1.0f;
    float wi = 0.0f;
    for (std::int32_t q = 0; q < h; ++q) {
      for (std::int32_t g = 0; g < count; g += 2 * h) {
        float* upper = data + 2 * (g + q);
        float* lower = data + 2 * (g + q + h);
        const double ur = upper[0], ui = upper[1];
        const double lr = lower[0], li = lower[1];
        const float tr = static_cast<float>(lr * wr - li * wi);
        const float ti = static_cast<float>(lr * wi + li * wr);
        lower[0] = static_cast<float>(ur - tr);
        lower[1] = static_cast<float>(ui - ti);
        upper[0] = static_cast<float>(ur + tr);
        upper[1] = static_cast<float>(ui + ti);
      }
      const float nextWr =
          static_cast<float>(static_cast<double>(wr) * wpr - static_cast<double>(wi) * wpi);
      const float nextWi =
          static_cast<float>(static_cast<double>(wr) * wpi + static_cast<double>(wi) * wpr);
      wr = nextWr;
      wi = nextWi;
    }
  }
}

}  // namespace tirk::literal
