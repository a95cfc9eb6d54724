// Per-bin estimate of the centre: the real multiple k of (left + right) that leaves the two
// residual channels uncorrelated in that bin, the smaller root of P k^2 - P k + Q = 0.
#pragma once

#include <cstdint>

#include "dsp/fft.h"

namespace tirk {

// Writes all count bins of centerSpectrum; bin 0 is always zero. Symmetric in its inputs bit
// for bit; a bin whose inputs hold a NaN gives zero.
void estimateCenter(const float* leftSpectrum, const float* rightSpectrum,
                    ComplexBuffer centerSpectrum, std::int32_t count);

}  // namespace tirk
