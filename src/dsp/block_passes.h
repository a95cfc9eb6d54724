// The block's kernels besides the transform, each written once: the centre estimate and the
// emitted frames over the vector wrappers V of fft_passes.h, the sections as one scalar body
// that each set compiles for its instruction set. Included only by the kernel sets' translation
// units; the unnamed namespace keeps every instantiation inside its unit, so that no copy built
// for one instruction set stands in for another's.
//
// Besides what fft_passes.h asks of V, these use on Doubles: addDoubles, subDoubles,
// mulDoubles, divDoubles and sqrtDoubles, each correctly rounded as the scalar operation is;
// Mask with atLeastZero (false for a NaN), notZero (true for a NaN), both, and onlyWhere (the
// lanes outside the mask cleared to +0); and storeFrames (two Doubles stored as kLanes / 2
// frames of a left and a right sample). A set with masked loads and stores gives Lanes, a mask
// of the first n of kLanes / 2 lanes (firstLanes), and loadHalfPart, storeHalfPart,
// loadDoublesPart and storeFramesPart, which touch only those lanes: its estimate and its
// emitter then end in one masked step instead of a scalar loop.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/block_kernels.h"
#include "dsp/fft_passes.h"

namespace tirk::block_detail {
namespace {

// ---- Centre estimate -----------------------------------------------------------------------

// One bin from the left parts a, b and the right parts c, d: the definition every set's
// estimate equals.
TIRK_ALWAYS_INLINE void estimateBin(double a, double b, double c, double d, float& re, float& im) {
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
  re = static_cast<float>(real);
  im = static_cast<float>(imaginary);
}

// Bins first..count-1, one at a time.
TIRK_ALWAYS_INLINE void estimateBins(SplitPoints left, SplitPoints right, SplitPoints center,
                                     std::int32_t first, std::int32_t count) {
  for (std::int32_t bin = first; bin < count; ++bin) {
    estimateBin(left.re[bin], left.im[bin], right.re[bin], right.im[bin], center.re[bin],
                center.im[bin]);
  }
}

// The lanes of a vector step: all of them, or, at a set with masked loads and stores, the
// first few.
template <typename V>
struct WholeStep {
  TIRK_ALWAYS_INLINE typename V::Half loadHalf(const float* p) const { return V::loadHalf(p); }
  TIRK_ALWAYS_INLINE void storeHalf(float* p, typename V::Half x) const { V::storeHalf(p, x); }
  TIRK_ALWAYS_INLINE typename V::Doubles loadDoubles(const double* p) const {
    return V::loadDoubles(p);
  }
  TIRK_ALWAYS_INLINE void storeFrames(double* p, typename V::Doubles left,
                                      typename V::Doubles right) const {
    V::storeFrames(p, left, right);
  }
};

template <typename V>
struct PartStep {
  typename V::Lanes lanes;
  TIRK_ALWAYS_INLINE typename V::Half loadHalf(const float* p) const {
    return V::loadHalfPart(lanes, p);
  }
  TIRK_ALWAYS_INLINE void storeHalf(float* p, typename V::Half x) const {
    V::storeHalfPart(lanes, p, x);
  }
  TIRK_ALWAYS_INLINE typename V::Doubles loadDoubles(const double* p) const {
    return V::loadDoublesPart(lanes, p);
  }
  TIRK_ALWAYS_INLINE void storeFrames(double* p, typename V::Doubles left,
                                      typename V::Doubles right) const {
    V::storeFramesPart(lanes, p, left, right);
  }
};

template <typename V>
concept HasPartSteps = requires {
  typename V::Lanes;
};

// kLanes / 2 bins from bin on, each formed as estimateBin forms it: square root and division
// are correctly rounded in the vector units too, and a lane that fails the test is cleared to
// +0, as the scalar code leaves it.
template <typename V, typename Step>
TIRK_ALWAYS_INLINE void estimateStep(const Step& step, SplitPoints left, SplitPoints right,
                                     SplitPoints center, std::int32_t bin) {
  const auto a = V::widen(step.loadHalf(left.re + bin));
  const auto b = V::widen(step.loadHalf(left.im + bin));
  const auto c = V::widen(step.loadHalf(right.re + bin));
  const auto d = V::widen(step.loadHalf(right.im + bin));
  const auto sr = V::addDoubles(a, c);
  const auto si = V::addDoubles(b, d);
  const auto p = V::addDoubles(V::mulDoubles(sr, sr), V::mulDoubles(si, si));
  const auto q = V::addDoubles(V::mulDoubles(a, c), V::mulDoubles(b, d));
  const auto discriminant =
      V::subDoubles(V::mulDoubles(p, p), V::mulDoubles(V::mulDoubles(V::broadcast(4.0), p), q));
  const auto keep = V::both(V::atLeastZero(discriminant), V::notZero(p));
  const auto k = V::divDoubles(V::subDoubles(p, V::sqrtDoubles(discriminant)), V::addDoubles(p, p));
  step.storeHalf(center.re + bin, V::narrow(V::onlyWhere(keep, V::mulDoubles(sr, k))));
  step.storeHalf(center.im + bin, V::narrow(V::onlyWhere(keep, V::mulDoubles(si, k))));
}

// kLanes / 2 bins per step.
template <typename V>
void estimateCenter(SplitPoints left, SplitPoints right, SplitPoints center, std::int32_t count) {
  if (count <= 0) return;
  constexpr int kHalf = V::kLanes / 2;
  if constexpr (HasPartSteps<V>) {
    // From bin 0, so that no load straddles two lines, and one masked step for the last bins;
    // bin 0 is cleared afterwards.
    std::int32_t bin = 0;
    for (; bin + kHalf <= count; bin += kHalf) {
      estimateStep<V>(WholeStep<V>{}, left, right, center, bin);
    }
    if (bin < count) {
      estimateStep<V>(PartStep<V>{V::firstLanes(count - bin)}, left, right, center, bin);
    }
    center.re[0] = 0.0f;
    center.im[0] = 0.0f;
  } else {
    center.re[0] = 0.0f;
    center.im[0] = 0.0f;
    std::int32_t bin = 1;
    // estimateStep written out: through it, the compiler gives this loop other registers.
    for (; bin + kHalf <= count; bin += kHalf) {
      const auto a = V::widen(V::loadHalf(left.re + bin));
      const auto b = V::widen(V::loadHalf(left.im + bin));
      const auto c = V::widen(V::loadHalf(right.re + bin));
      const auto d = V::widen(V::loadHalf(right.im + bin));
      const auto sr = V::addDoubles(a, c);
      const auto si = V::addDoubles(b, d);
      const auto p = V::addDoubles(V::mulDoubles(sr, sr), V::mulDoubles(si, si));
      const auto q = V::addDoubles(V::mulDoubles(a, c), V::mulDoubles(b, d));
      const auto discriminant =
          V::subDoubles(V::mulDoubles(p, p), V::mulDoubles(V::mulDoubles(V::broadcast(4.0), p), q));
      const auto keep = V::both(V::atLeastZero(discriminant), V::notZero(p));
      const auto k =
          V::divDoubles(V::subDoubles(p, V::sqrtDoubles(discriminant)), V::addDoubles(p, p));
      V::storeHalf(center.re + bin, V::narrow(V::onlyWhere(keep, V::mulDoubles(sr, k))));
      V::storeHalf(center.im + bin, V::narrow(V::onlyWhere(keep, V::mulDoubles(si, k))));
    }
    estimateBins(left, right, center, bin, count);
  }
}

// The same one bin at a time, for a set without vectors.
inline void estimateCenterPortable(SplitPoints left, SplitPoints right, SplitPoints center,
                                   std::int32_t count) {
  if (count <= 0) return;
  center.re[0] = 0.0f;
  center.im[0] = 0.0f;
  estimateBins(left, right, center, 1, count);
}

// ---- Emitted frames ------------------------------------------------------------------------

// A loop the compiler vectorises for each set's own instruction set.
inline void centerOfHop(const BlockBuffers& b, std::uint32_t hop) {
  for (std::uint32_t i = 0; i < hop; ++i) {
    b.hopCenter[i] = static_cast<double>(b.centerSignal[i]) + static_cast<double>(b.rows[0][i]);
  }
}

// One output frame, the two centre terms subtracted one after the other, not as their sum.
TIRK_ALWAYS_INLINE double outputOf(float input, float signal, float row, double low, double high) {
  return (((static_cast<double>(input) - signal) - row) + low) + high;
}

// Frames first..hop-1 one at a time: each frame reads its rows before it updates them.
TIRK_ALWAYS_INLINE void emitFramesFrom(const BlockBuffers& b, std::uint32_t first,
                                       std::uint32_t hop) {
  const float* signal = b.centerSignal;
  float* row0 = b.rows[0];
  float* row1 = b.rows[1];
  float* row2 = b.rows[2];
  for (std::uint32_t i = first; i < hop; ++i) {
    b.hopOutput[2 * i] = outputOf(b.left[i], signal[i], row0[i], b.lowOut[i], b.highOut[i]);
    b.hopOutput[2 * i + 1] = outputOf(b.right[i], signal[i], row0[i], b.lowOut[i], b.highOut[i]);
    row0[i] = row1[i] + signal[kHopLength + i];
    row1[i] = row2[i] + signal[2 * kHopLength + i];
    row2[i] = signal[3 * kHopLength + i];
  }
}

// kLanes / 2 frames from frame i on: the same double operations in the same order per sample,
// and the rows updated once the frames have read them.
template <typename V, typename Step>
TIRK_ALWAYS_INLINE void emitStep(const Step& step, const BlockBuffers& b, const float* signal,
                                 float* row0, float* row1, float* row2, std::uint32_t i) {
  const auto s = V::widen(step.loadHalf(signal + i));
  const auto r = V::widen(step.loadHalf(row0 + i));
  const auto low = step.loadDoubles(b.lowOut + i);
  const auto high = step.loadDoubles(b.highOut + i);
  const auto inL = V::widen(step.loadHalf(b.left + i));
  const auto inR = V::widen(step.loadHalf(b.right + i));
  const auto outL =
      V::addDoubles(V::addDoubles(V::subDoubles(V::subDoubles(inL, s), r), low), high);
  const auto outR =
      V::addDoubles(V::addDoubles(V::subDoubles(V::subDoubles(inR, s), r), low), high);
  step.storeFrames(b.hopOutput + 2 * i, outL, outR);
  step.storeHalf(row0 + i,
                 V::addHalf(step.loadHalf(row1 + i), step.loadHalf(signal + kHopLength + i)));
  step.storeHalf(row1 + i,
                 V::addHalf(step.loadHalf(row2 + i), step.loadHalf(signal + 2 * kHopLength + i)));
  step.storeHalf(row2 + i, step.loadHalf(signal + 3 * kHopLength + i));
}

// kLanes / 2 frames per step.
template <typename V>
void emitFrames(const BlockBuffers& b, std::uint32_t hop) {
  constexpr std::uint32_t kHalf = V::kLanes / 2;
  const float* signal = b.centerSignal;
  float* row0 = b.rows[0];
  float* row1 = b.rows[1];
  float* row2 = b.rows[2];
  std::uint32_t i = 0;
  for (; i + kHalf <= hop; i += kHalf) emitStep<V>(WholeStep<V>{}, b, signal, row0, row1, row2, i);
  if constexpr (HasPartSteps<V>) {
    if (i < hop) {
      const PartStep<V> last{V::firstLanes(static_cast<int>(hop - i))};
      emitStep<V>(last, b, signal, row0, row1, row2, i);
    }
  } else {
    emitFramesFrom(b, i, hop);
  }
}

// The outputs of the hop, then the overlap rows, each loop simple enough for the compiler to
// vectorise: each row is read before the next step overwrites it.
inline void emitFramesPortable(const BlockBuffers& b, std::uint32_t hop) {
  const float* signal = b.centerSignal;
  float* row0 = b.rows[0];
  float* row1 = b.rows[1];
  float* row2 = b.rows[2];
  for (std::uint32_t i = 0; i < hop; ++i) {
    b.hopOutput[2 * i] = outputOf(b.left[i], signal[i], row0[i], b.lowOut[i], b.highOut[i]);
    b.hopOutput[2 * i + 1] = outputOf(b.right[i], signal[i], row0[i], b.lowOut[i], b.highOut[i]);
  }
  for (std::uint32_t i = 0; i < hop; ++i) {
    row0[i] = row1[i] + signal[kHopLength + i];
    row1[i] = row2[i] + signal[2 * kHopLength + i];
    row2[i] = signal[3 * kHopLength + i];
  }
}

// ---- Sections ------------------------------------------------------------------------------

// The running sum of a step, split where it may be: its first three terms depend on the inputs
// alone and are formed for every sample first, in a loop the compiler vectorises; the two
// feedback terms then follow sample by sample, in the same order as in a single step.
TIRK_ALWAYS_INLINE void sectionsBody(const BiquadQuotients& lo, BiquadState& ls,
                                     const BiquadQuotients& hi, BiquadState& hs, const double* x,
                                     double* lowOut, double* highOut, std::size_t count) {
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

// One scalar body: its first loop is the one the compiler vectorises, for each set's own
// instruction set.
inline void stepSections(BandSections& sections, const double* input, double* lowOut,
                         double* highOut, std::size_t count) {
  // Formed afresh for each run: the same quotients every time, at ten divisions a hop.
  const BiquadQuotients low = quotientsOf(sections.low);
  const BiquadQuotients high = quotientsOf(sections.high);
  sectionsBody(low, sections.lowState, high, sections.highState, input, lowOut, highOut, count);
}

}  // namespace
}  // namespace tirk::block_detail
