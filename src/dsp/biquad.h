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

BiquadCoefficients designLowPass(float sampleRate, float cutoff);
BiquadCoefficients designHighPass(float sampleRate, float cutoff);

// One step of a section is y = (b0/a0) x[2] + (b1/a0) x[1] + (b2/a0) x[0] - (a1/a0) y[1]
// - (a2/a0) y[0], summed left to right, after which both histories move on by one.

// The quotients b0/a0, b1/a0, b2/a0, a1/a0 and a2/a0, formed once: the same division always
// gives the same double, so a step with them is the step above, bit for bit.
struct BiquadQuotients {
  double b0;
  double b1;
  double b2;
  double a1;
  double a2;
};

BiquadQuotients quotientsOf(const BiquadCoefficients& coefficients);

}  // namespace tirk
