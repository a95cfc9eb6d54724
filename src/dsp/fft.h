// In-place radix-2 complex FFT over interleaved single-precision points, unnormalised in both
// directions. The twiddle factors follow a single-precision recurrence per stage; the output
// depends on that recurrence bit for bit, so every implementation must reproduce it exactly.
#pragma once

#include <cstdint>

#include "dsp/cache_line_buffer.h"

namespace tirk {

// pi to twelve decimals: the program's value of pi everywhere, not the full-precision one.
inline constexpr double kPi = 3.141592653589;

// count complex points as 2 * count floats, real part first.
using ComplexBuffer = float*;

// A plan serves every power of two up to this many points, the program's 16384 included.
inline constexpr int kFftMaxStages = 14;
inline constexpr std::int32_t kFftMaxCount = std::int32_t{1} << kFftMaxStages;

namespace fft_detail {

// Every twiddle factor of the single-precision recurrence, stage by stage, widened exactly to
// double: for half-span h, re[s][q] and im[s][q] for q = 0..h-1.
struct Twiddles {
  const double* re[kFftMaxStages];
  const double* im[kFftMaxStages];
};

}  // namespace fft_detail

// What a transform needs besides its points: the twiddle factors of both directions and the
// scratch points the vector code works in, all built at construction. A plan serves one
// transform at a time; its tables point into its own storage, so it is neither copied nor moved.
class FftPlan {
 public:
  FftPlan();
  FftPlan(const FftPlan&) = delete;
  FftPlan& operator=(const FftPlan&) = delete;

  // direction -1 or +1.
  const fft_detail::Twiddles& twiddles(std::int32_t direction) const {
    return direction < 0 ? forward_ : inverse_;
  }
  // Room for kFftMaxCount points kept as real parts, then imaginary parts a little further on.
  float* scratch() { return scratch_.data(); }

 private:
  CacheLineBuffer<double> forwardTable_;
  CacheLineBuffer<double> inverseTable_;
  fft_detail::Twiddles forward_{};
  fft_detail::Twiddles inverse_{};
  CacheLineBuffer<float> scratch_;
};

// direction -1: forward transform (negative exponent); +1: inverse, without the 1/count factor.
// Returns false, leaving the points as they are, unless count is a power of two from 1 to
// kFftMaxCount and direction is -1 or +1.
bool fftInPlace(FftPlan& plan, ComplexBuffer data, std::int32_t count, std::int32_t direction);

}  // namespace tirk
