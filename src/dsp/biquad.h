// Second-order sections (cookbook low-pass and high-pass, Q = 1) that give back the centre's
// bass and treble. Coefficients are kept undivided; a0 is 1 + alpha.
#pragma once

namespace tirk {

struct BiquadCoefficients {
  double b[3];  // b0, b1, b2
  double a[3];  // a0, a1, a2
};

// Direct-form-I history: index 0 two steps back, 1 the previous value, 2 the current one.
struct BiquadState {
  double x[3];
  double y[3];
};

void designLowPass(float sampleRate, float cutoff, double a[3], double b[3]);
void designHighPass(float sampleRate, float cutoff, double a[3], double b[3]);

// One sample through the section; the quotients b/a0 and a/a0 are formed at every step.
double stepBiquad(const BiquadCoefficients& coefficients, BiquadState& state, double x);

}  // namespace tirk
