// The literal set: its kernels written line by line from their definitions and kept
// deliberately slow and obvious. tirk_literal is the program on this set, and the tests hold
// every other set to its output bit for bit.
#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "dsp/fft.h"
#include "kernels/kernel_set.h"

namespace tirk::literal {

// The transform of interleaved points, its twiddle factors formed as it goes.
void fftInPlace(ComplexBuffer data, std::int32_t count, FftDirection direction);

// Every bin of the centre; bin 0 is zero.
void estimateCenter(SplitPoints left, SplitPoints right, SplitPoints center, std::int32_t count);

// The quotients b/a0 and a/a0 are formed afresh at every step.
double stepBiquad(const BiquadCoefficients& coefficients, BiquadState& state, double x);

}  // namespace tirk::literal

namespace tirk {

const KernelSet& literalKernelSet();

}  // namespace tirk
