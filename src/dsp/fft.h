// In-place radix-2 complex FFT over interleaved single-precision points, unnormalised in both
// directions. The twiddle factors follow a single-precision recurrence per stage; the output
// depends on that recurrence bit for bit, so every implementation must reproduce it exactly.
#pragma once

#include <cstdint>

namespace tirk {

// pi to twelve decimals: the program's value of pi everywhere, not the full-precision one.
inline constexpr double kPi = 3.141592653589;

// count complex points as 2 * count floats, real part first.
using ComplexBuffer = float*;

// direction -1: forward transform (negative exponent); +1: inverse, without the 1/count factor.
// count must be a power of two.
void fftInPlace(ComplexBuffer data, std::int32_t count, std::int32_t direction);

}  // namespace tirk
