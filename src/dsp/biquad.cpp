#include "dsp/biquad.h"

#include <cmath>

#include "cpu/kernel_level.h"

namespace tirk {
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

BiquadQuotients quotientsOf(const BiquadCoefficients& c) {
  BiquadQuotients q{};
  q.b0 = c.b[0] / c.a[0];
  q.b1 = c.b[1] / c.a[0];
  q.b2 = c.b[2] / c.a[0];
  q.a1 = c.a[1] / c.a[0];
  q.a2 = c.a[2] / c.a[0];
  return q;
}

namespace {

// The running sum of a step, split where it may be: its first three terms depend on the inputs
// alone and are formed for every sample first, in a loop the compiler vectorises; the two
// feedback terms then follow sample by sample, in the same order as in a single step.
inline __attribute__((always_inline)) void sectionsBody(const BiquadQuotients& lo, BiquadState& ls,
                                                        const BiquadQuotients& hi, BiquadState& hs,
                                                        const double* x, double* lowOut,
                                                        double* highOut, std::size_t count) {
  if (count == 0) return;
  lowOut[0] = (lo.b0 * x[0] + lo.b1 * ls.x[1]) + lo.b2 * ls.x[0];
  highOut[0] = (hi.b0 * x[0] + hi.b1 * hs.x[1]) + hi.b2 * hs.x[0];
  if (count > 1) {
    lowOut[1] = (lo.b0 * x[1] + lo.b1 * x[0]) + lo.b2 * ls.x[1];
    highOut[1] = (hi.b0 * x[1] + hi.b1 * x[0]) + hi.b2 * hs.x[1];
  }
  for (std::size_t i = 2; i < count; ++i) {
    lowOut[i] = (lo.b0 * x[i] + lo.b1 * x[i - 1]) + lo.b2 * x[i - 2];
    highOut[i] = (hi.b0 * x[i] + hi.b1 * x[i - 1]) + hi.b2 * x[i - 2];
  }
  double ly1 = ls.y[1], ly0 = ls.y[0];
  double hy1 = hs.y[1], hy0 = hs.y[0];
  for (std::size_t i = 0; i < count; ++i) {
    const double l = (lowOut[i] - lo.a1 * ly1) - lo.a2 * ly0;
    const double h = (highOut[i] - hi.a1 * hy1) - hi.a2 * hy0;
    lowOut[i] = l;
    highOut[i] = h;
    ly0 = ly1;
    ly1 = l;
    hy0 = hy1;
    hy1 = h;
  }
  // The histories as count single steps leave them.
  const double last = x[count - 1];
  const double beforeLast = count > 1 ? x[count - 2] : ls.x[1];
  const double beforeLastHigh = count > 1 ? x[count - 2] : hs.x[1];
  ls.x[0] = beforeLast;
  ls.x[1] = ls.x[2] = last;
  hs.x[0] = beforeLastHigh;
  hs.x[1] = hs.x[2] = last;
  ls.y[0] = ly0;
  ls.y[1] = ls.y[2] = ly1;
  hs.y[0] = hy0;
  hs.y[1] = hs.y[2] = hy1;
}

void sectionsDefault(const BiquadQuotients& lo, BiquadState& ls, const BiquadQuotients& hi,
                     BiquadState& hs, const double* x, double* lowOut, double* highOut,
                     std::size_t count) {
  sectionsBody(lo, ls, hi, hs, x, lowOut, highOut, count);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void sectionsAvx2(const BiquadQuotients& lo, BiquadState& ls,
                                                  const BiquadQuotients& hi, BiquadState& hs,
                                                  const double* x, double* lowOut, double* highOut,
                                                  std::size_t count) {
  sectionsBody(lo, ls, hi, hs, x, lowOut, highOut, count);
}
#endif

}  // namespace

void stepSections(const BiquadQuotients& low, BiquadState& lowState, const BiquadQuotients& high,
                  BiquadState& highState, const double* input, double* lowOut, double* highOut,
                  std::size_t count) {
#if defined(__x86_64__)
  if (kernelLevel() == KernelLevel::avx2) {
    sectionsAvx2(low, lowState, high, highState, input, lowOut, highOut, count);
    return;
  }
#endif
  sectionsDefault(low, lowState, high, highState, input, lowOut, highOut, count);
}

}  // namespace tirk
