// The centre-removal kernels: the facts the transform, the estimator and the sections must
// show, and every kernel set held bit for bit to the literal one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/block_processor.h"
#include "dsp/fft.h"
#include "dsp/fft_guts.h"
#include "kernels/kernel_set.h"
#include "literal/literal_kernels.h"
#include "support/test_support.h"
#include "wave/byte_stream.h"
#include "wave/sample_codec.h"
#include "wave/wave_records.h"

namespace tirk {
namespace {

using Floats = std::vector<float>;

std::uint32_t bitsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float floatOfBits(std::uint32_t bits) {
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Names the first float whose bits differ, so that a failure shows where and how.
::testing::AssertionResult sameBits(const Floats& expected, const Floats& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
  }
  if (std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)) == 0) {
    return ::testing::AssertionSuccess();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (bitsOf(expected[i]) != bitsOf(actual[i])) {
      std::ostringstream text;
      text << "float " << i << " of " << expected.size() << ": expected " << expected[i] << " (0x"
           << std::hex << bitsOf(expected[i]) << "), got " << std::dec << actual[i] << " (0x"
           << std::hex << bitsOf(actual[i]) << ")";
      return ::testing::AssertionFailure() << text.str();
    }
  }
  return ::testing::AssertionSuccess();
}

// The NaN this processor itself makes (inf - inf). Which of two different NaNs an addition
// passes on is the compiler's choice of operand order, so the data holds only this one.
float machineNan() {
  volatile float infinity = std::numeric_limits<float>::infinity();
  return infinity - infinity;
}

enum class Data { random, tiny, huge, special, mixed };
const Data kAllData[] = {Data::random, Data::tiny, Data::huge, Data::special, Data::mixed};

const char* dataName(Data data) {
  switch (data) {
    case Data::random:
      return "random";
    case Data::tiny:
      return "tiny";
    case Data::huge:
      return "huge";
    case Data::special:
      return "special";
    case Data::mixed:
      return "mixed";
  }
  return "?";
}

// values floats of the given kind: random parts in [-1, 1]; denormals and signed zeros; values
// near the top of the range that overflow in the sums; a few infinities and NaNs among random
// values; and random values of every magnitude with some of all the above.
Floats makeData(Data data, std::size_t values, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  const float kMaxFloat = std::numeric_limits<float>::max();
  const float kInfinity = std::numeric_limits<float>::infinity();
  const float kNan = machineNan();
  Floats out(values);
  for (float& v : out) {
    switch (data) {
      case Data::random:
        v = unit(rng);
        break;
      case Data::tiny: {
        const int p = pick(rng);
        if (p < 10) {
          v = p < 5 ? 0.0f : -0.0f;
        } else if (p < 70) {
          // A denormal: a random sign and a random 23-bit fraction with a zero exponent.
          v = floatOfBits((static_cast<std::uint32_t>(rng()) & 0x807fffffu) | 1u);
        } else {
          v = unit(rng) * std::numeric_limits<float>::min() * 4.0f;
        }
        break;
      }
      case Data::huge:
        v = unit(rng) * kMaxFloat;
        break;
      case Data::special: {
        const int p = pick(rng);
        if (p == 0) {
          v = kInfinity;
        } else if (p == 1) {
          v = -kInfinity;
        } else if (p == 2) {
          v = kNan;
        } else {
          v = unit(rng);
        }
        break;
      }
      case Data::mixed: {
        const int p = pick(rng);
        if (p < 3) {
          v = p == 0 ? 0.0f : -0.0f;
        } else if (p < 6) {
          v = floatOfBits((static_cast<std::uint32_t>(rng()) & 0x807fffffu) | 1u);
        } else if (p == 6) {
          v = unit(rng) * kMaxFloat;
        } else {
          v = std::ldexp(unit(rng), static_cast<int>(rng() % 200) - 100);
        }
        break;
      }
    }
  }
  return out;
}

// ---- Transform facts ----------------------------------------------------------------------

// One plan serves every transform of these tests, one at a time.
const FftPlan& plan() {
  static const FftPlan shared;
  return shared;
}

// The scratch points a transform of the kernel sets works in.
float* scratch() {
  static CacheLineBuffer<float> points(fft_detail::kScratchFloats, 0.0f);
  return points.data();
}

const FftDirection kDirections[] = {FftDirection::forward, FftDirection::inverse};

const char* directionName(FftDirection direction) {
  return direction == FftDirection::forward ? "forward" : "inverse";
}

Floats transformed(Floats data, FftDirection direction) {
  EXPECT_TRUE(
      fftInPlace(plan(), data.data(), static_cast<std::int32_t>(data.size() / 2), direction));
  return data;
}

TEST(Fft, RefusesWhatItDoesNotServe) {
  const Floats points = makeData(Data::random, 2 * 64, 5);
  // The last two are no direction at all.
  const std::pair<std::int32_t, FftDirection> cases[] = {{0, FftDirection::forward},
                                                         {-8, FftDirection::forward},
                                                         {3, FftDirection::forward},
                                                         {12, FftDirection::inverse},
                                                         {2 * kFftMaxCount, FftDirection::forward},
                                                         {16, static_cast<FftDirection>(2)},
                                                         {16, static_cast<FftDirection>(-1)}};
  for (const auto& [count, direction] : cases) {
    Floats data = points;
    EXPECT_FALSE(fftInPlace(plan(), data.data(), count, direction))
        << count << " points, direction " << static_cast<int>(direction);
    EXPECT_TRUE(sameBits(points, data))
        << count << " points, direction " << static_cast<int>(direction);
  }
}

TEST(Fft, OnePointIsLeftAsItIs) {
  const Floats point = {machineNan(), -0.0f};
  for (const FftDirection direction : kDirections) {
    EXPECT_TRUE(sameBits(point, transformed(point, direction)));
  }
}

TEST(Fft, TwoPointsGiveSumAndDifference) {
  const Floats cases[] = {
      {1.0f, 2.0f, 3.0f, -5.0f}, {0.1f, -0.7f, 1e-3f, 3e7f}, {-0.0f, 0.0f, 0.0f, -0.0f}};
  for (const Floats& x : cases) {
    const Floats expected = {x[0] + x[2], x[1] + x[3], x[0] - x[2], x[1] - x[3]};
    for (const FftDirection direction : kDirections) {
      EXPECT_TRUE(sameBits(expected, transformed(x, direction))) << directionName(direction);
    }
  }
}

TEST(Fft, ImpulseAndConstantAreExact) {
  for (const std::int32_t count : {64, 16384}) {
    for (const FftDirection direction : kDirections) {
      Floats impulse(2 * count, 0.0f);
      impulse[0] = 1.0f;
      const Floats spread = transformed(impulse, direction);
      Floats ones(2 * count, 0.0f);
      for (std::int32_t i = 0; i < count; ++i) ones[2 * i] = 1.0f;
      const Floats peak = transformed(ones, direction);
      for (std::int32_t k = 0; k < count; ++k) {
        ASSERT_EQ(spread[2 * k], 1.0f) << count << " points, point " << k;
        ASSERT_EQ(spread[2 * k + 1], 0.0f) << count << " points, point " << k;
        ASSERT_EQ(peak[2 * k], k == 0 ? static_cast<float>(count) : 0.0f) << "point " << k;
        ASSERT_EQ(peak[2 * k + 1], 0.0f) << count << " points, point " << k;
      }
    }
  }
}

TEST(Fft, ForwardUsesTheNegativeExponent) {
  const std::int32_t count = 64;
  Floats tone(2 * count);
  for (std::int32_t n = 0; n < count; ++n) {
    const double angle = 2.0 * 3.141592653589793 * 5.0 * n / count;
    tone[2 * n] = static_cast<float>(std::cos(angle));
    tone[2 * n + 1] = static_cast<float>(std::sin(angle));
  }
  for (const auto& [direction, expectedPeak] :
       {std::pair{FftDirection::forward, 5}, std::pair{FftDirection::inverse, 59}}) {
    const Floats spectrum = transformed(tone, direction);
    for (std::int32_t k = 0; k < count; ++k) {
      const double magnitude = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
      if (k == expectedPeak) {
        EXPECT_NEAR(magnitude, 64.0, 1e-3) << directionName(direction);
      } else {
        EXPECT_LT(magnitude, 1e-3) << directionName(direction) << ", point " << k;
      }
    }
  }
}

TEST(Fft, RoundTripReturnsCountTimesTheInput) {
  const std::int32_t count = 16384;
  const Floats input = makeData(Data::random, 2 * count, 11);
  const Floats back = transformed(transformed(input, FftDirection::forward), FftDirection::inverse);
  double error = 0.0;
  double energy = 0.0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const double expected = static_cast<double>(input[i]) * count;
    error += (back[i] - expected) * (back[i] - expected);
    energy += expected * expected;
  }
  const double relativeRms = std::sqrt(error / energy);
  EXPECT_GT(relativeRms, 2e-5);
  EXPECT_LT(relativeRms, 1.2e-4);
}

// ---- Estimator facts ----------------------------------------------------------------------

// Interleaved spectra apart into real parts and imaginary parts, and back.
struct SplitFloats {
  Floats re;
  Floats im;
  explicit SplitFloats(const Floats& interleaved)
      : re(interleaved.size() / 2), im(interleaved.size() / 2) {
    for (std::size_t k = 0; k < re.size(); ++k) {
      re[k] = interleaved[2 * k];
      im[k] = interleaved[2 * k + 1];
    }
  }
  SplitPoints points() { return {re.data(), im.data()}; }
  Floats interleaved() const {
    Floats out(2 * re.size());
    for (std::size_t k = 0; k < re.size(); ++k) {
      out[2 * k] = re[k];
      out[2 * k + 1] = im[k];
    }
    return out;
  }
};

// The set's estimate on interleaved spectra; center holds count bins on entry.
void estimateCenter(const KernelSet& kernels, const Floats& left, const Floats& right,
                    Floats& center, std::int32_t count) {
  SplitFloats l(left), r(right), c(center);
  kernels.block.estimateCenter(l.points(), r.points(), c.points(), count);
  center = c.interleaved();
}

void estimateCenter(const Floats& left, const Floats& right, Floats& center, std::int32_t count) {
  estimateCenter(bestKernelSet(), left, right, center, count);
}

struct BinCase {
  const char* name;
  float left[2];
  float right[2];
  float center[2];
};

TEST(Estimator, GivesTheListedBins) {
  const BinCase cases[] = {
      {"equal channels", {0.3f, -1.7f}, {0.3f, -1.7f}, {0.3f, -1.7f}},
      {"opposite channels", {1.0f, 2.0f}, {-1.0f, -2.0f}, {0.0f, 0.0f}},
      {"uncorrelated", {1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}},
      {"out of phase", {1.0f, 0.0f}, {-0.5f, 0.0f}, {-0.5f, -0.0f}},  // Si * k = 0 * -1
      {"silence", {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
      {"NaN in one part", {machineNan(), 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}},
  };
  for (const BinCase& c : cases) {
    // Bin 0 holds values that would give a centre; it must come out as +0 all the same.
    const Floats left = {5.0f, 1.0f, c.left[0], c.left[1]};
    const Floats right = {5.0f, 1.0f, c.right[0], c.right[1]};
    Floats center(4, 7.0f);
    estimateCenter(left, right, center, 2);
    EXPECT_TRUE(sameBits({0.0f, 0.0f, c.center[0], c.center[1]}, center)) << c.name;
  }
}

TEST(Estimator, IsSymmetricAndANanStaysInItsBin) {
  const std::int32_t count = 16384;
  const Floats left = makeData(Data::random, 2 * count, 21);
  const Floats right = makeData(Data::random, 2 * count, 22);
  Floats forward(2 * count);
  Floats exchanged(2 * count);
  estimateCenter(left, right, forward, count);
  estimateCenter(right, left, exchanged, count);
  EXPECT_TRUE(sameBits(forward, exchanged));

  Floats spoiled = right;
  spoiled[2 * 777 + 1] = machineNan();
  Floats withNan(2 * count);
  estimateCenter(left, spoiled, withNan, count);
  Floats expected = forward;
  expected[2 * 777] = 0.0f;
  expected[2 * 777 + 1] = 0.0f;
  EXPECT_TRUE(sameBits(expected, withNan));
}

// ---- Section facts ------------------------------------------------------------------------

// Samples through the literal sections, from rest: what the design gives. Every set runs the
// same sections bit for bit (EverySet.EmitHopMatchesTheLiteralOne).
void runSections(const BiquadCoefficients& low, const BiquadCoefficients& high,
                 const std::vector<double>& input, std::vector<double>& lowOut,
                 std::vector<double>& highOut) {
  BiquadState lowState{}, highState{};
  for (std::size_t i = 0; i < input.size(); ++i) {
    lowOut[i] = literal::stepBiquad(low, lowState, input[i]);
    highOut[i] = literal::stepBiquad(high, highState, input[i]);
  }
}

TEST(Biquad, QuarterOfTheRate) {
  const BiquadCoefficients low = designLowPass(800.0f, 200.0f);
  const BiquadCoefficients high = designHighPass(800.0f, 200.0f);
  const double lowB[3] = {0.5, 1.0, 0.5};
  const double highB[3] = {0.5, -1.0, 0.5};
  const double a[3] = {1.5, 0.0, 0.5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(low.b[i], lowB[i], 1e-9) << i;
    EXPECT_NEAR(high.b[i], highB[i], 1e-9) << i;
    EXPECT_NEAR(low.a[i], a[i], 1e-9) << i;
    EXPECT_EQ(low.a[i], high.a[i]) << i;
  }
  // The program's 2 pi is a hair short, so w0 lies just below pi/2 and cos(w0) is positive.
  EXPECT_LT(low.a[1], 0.0);
  EXPECT_LT(low.b[0], 0.5);
}

TEST(Biquad, SixthOfTheRate) {
  const BiquadCoefficients high = designHighPass(48000.0f, 8000.0f);
  const double b[3] = {0.75, -1.5, 0.75};
  const double a[3] = {1.0 + std::sqrt(3.0) / 4.0, -1.0, 1.0 - std::sqrt(3.0) / 4.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(high.b[i], b[i], 1e-9) << i;
    EXPECT_NEAR(high.a[i], a[i], 1e-9) << i;
  }
  EXPECT_LT(high.a[1], -1.0);
}

// Steady-state gain, in dB, of each designed section at a frequency: a tone run through both
// sections until it settles, then measured over whole periods.
std::pair<double, double> gainsDb(float rate, float cutoff, double frequency) {
  const BiquadCoefficients low = designLowPass(rate, cutoff);
  const BiquadCoefficients high = designHighPass(rate, cutoff);
  constexpr std::size_t kSettle = 40000;
  constexpr std::size_t kMeasure = 48000;
  std::vector<double> input(kSettle + kMeasure);
  const double step = 2.0 * std::numbers::pi * frequency / static_cast<double>(rate);
  for (std::size_t n = 0; n < input.size(); ++n) {
    input[n] = 1000.0 * std::cos(step * static_cast<double>(n));
  }
  std::vector<double> lowOut(input.size()), highOut(input.size());
  runSections(low, high, input, lowOut, highOut);
  const auto amplitude = [&](const std::vector<double>& y) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = kSettle; n < y.size(); ++n) {
      sum += y[n] * std::polar(1.0, -step * static_cast<double>(n));
    }
    // A tone at half the rate is a real alternation: all of it lands in the one bin.
    const double bins = frequency * 2.0 == static_cast<double>(rate) ? 1.0 : 2.0;
    return bins * std::abs(sum) / static_cast<double>(kMeasure);
  };
  return {20.0 * std::log10(amplitude(lowOut) / 1000.0),
          20.0 * std::log10(amplitude(highOut) / 1000.0)};
}

// What the design promises: sections of Q 1 pass their cut-off at unity gain (the gain there is
// Q), pass their own band's far end at unity gain too (the low-pass at 0 Hz, where
// ConstantInputSettles holds it, the high-pass at half the rate), and fall 12 dB per octave
// beyond the cut-off.
TEST(Biquad, DesignedResponseMeetsItsBounds) {
  const float rate = 48000.0f;
  const float cutoff = 1200.0f;
  struct Row {
    double frequency;
    double lowFromDb, lowToDb;
    double highFromDb, highToDb;
  };
  const double kFloor = -std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {1200.0, -0.05, 0.05, -0.05, 0.05},      // the cut-off
      {300.0, -0.5, 0.5, kFloor, -22.0},       // two octaves below
      {4800.0, kFloor, -22.0, -0.5, 0.5},      // two octaves above
      {24000.0, kFloor, -100.0, -0.01, 0.01},  // half the rate
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frequency);
    const auto [low, high] = gainsDb(rate, cutoff, row.frequency);
    EXPECT_GE(low, row.lowFromDb);
    EXPECT_LE(low, row.lowToDb);
    EXPECT_GE(high, row.highFromDb);
    EXPECT_LE(high, row.highToDb);
  }
}

TEST(Biquad, ConstantInputSettles) {
  const BiquadCoefficients low = designLowPass(44100.0f, 200.0f);
  const BiquadCoefficients high = designHighPass(44100.0f, 8000.0f);
  const std::vector<double> input(20000, 1000.0);
  std::vector<double> lowOut(input.size()), highOut(input.size());
  runSections(low, high, input, lowOut, highOut);
  EXPECT_NEAR(lowOut.back(), 1000.0, 1e-6);
  EXPECT_NEAR(highOut.back(), 0.0, 1e-6);
}

// ---- Every set against the literal one ------------------------------------------------------

// 32 is the smallest count the vector transform takes, with one pair of stages after the first
// pass; 64 ends on a single stage; 512 is the largest count whose first pass takes the groups in
// order, 1024 the smallest that takes them in tiles.
const std::int32_t kCounts[] = {1, 2, 4, 8, 16, 32, 64, 128, 512, 1024, 16384};

TEST(Fft, MatchesTheLiteralOne) {
  std::uint32_t seed = 100;
  for (const std::int32_t count : kCounts) {
    for (const Data data : kAllData) {
      for (const FftDirection direction : kDirections) {
        const Floats input = makeData(data, 2 * static_cast<std::size_t>(count), ++seed);
        Floats expected = input;
        literal::fftInPlace(expected.data(), count, direction);
        Floats actual = input;
        EXPECT_TRUE(fftInPlace(plan(), actual.data(), count, direction));
        EXPECT_TRUE(sameBits(expected, actual))
            << count << " points, " << dataName(data) << ", " << directionName(direction);
      }
    }
  }
}

class EverySet : public test::AtEverySet {};

TEST_P(EverySet, EstimatorMatchesTheLiteralOne) {
  std::uint32_t seed = 200;
  // Besides the transform's counts, two that end inside a vector step: the bins after them
  // keep what they held.
  std::vector<std::int32_t> counts(std::begin(kCounts), std::end(kCounts));
  counts.insert(counts.end(), {13, 16381});
  for (const std::int32_t count : counts) {
    for (const Data data : kAllData) {
      const std::size_t values = 2 * static_cast<std::size_t>(count);
      const Floats left = makeData(data, values, ++seed);
      Floats right = makeData(data, values, ++seed);
      // Some bins equal and some opposite: a discriminant of exactly 0 and a P of exactly 0.
      for (std::size_t i = 0; i + 1 < values; i += 14) {
        right[i] = left[i];
        right[i + 1] = left[i + 1];
      }
      for (std::size_t i = 6; i + 1 < values; i += 22) {
        right[i] = -left[i];
        right[i + 1] = -left[i + 1];
      }
      Floats expected(values, 9.0f);
      estimateCenter(literalKernelSet(), left, right, expected, count);
      Floats actual(values, 9.0f);
      estimateCenter(kernels(), left, right, actual, count);
      EXPECT_TRUE(sameBits(expected, actual)) << count << " bins, " << dataName(data);
    }
  }
}

// The analysis estimates into the right spectrum's own storage: the same bins as into storage
// of their own, and the bins past count keep what they held.
TEST_P(EverySet, EstimatorMayWriteOverTheRightSpectrum) {
  std::uint32_t seed = 300;
  for (const std::int32_t count :
       {std::int32_t{13}, std::int32_t{1024}, std::int32_t{16381}, std::int32_t{kFftSize}}) {
    for (const Data data : kAllData) {
      const std::size_t values = 2 * static_cast<std::size_t>(count) + 32;
      const Floats left = makeData(data, values, ++seed);
      const Floats right = makeData(data, values, ++seed);
      Floats expected = right;
      estimateCenter(literalKernelSet(), left, right, expected, count);
      SplitFloats l(left);
      SplitFloats inPlace(right);
      kernels().block.estimateCenter(l.points(), inPlace.points(), inPlace.points(), count);
      EXPECT_TRUE(sameBits(expected, inPlace.interleaved()))
          << count << " bins, " << dataName(data);
    }
  }
}

// The transforms the block processor runs, which keep the spectra as real parts and imaginary
// parts: each against the literal fold, transform and unfold.
TEST_P(EverySet, TransformsMatchTheLiteralOnes) {
  const BlockKernels& set = kernels().block;
  constexpr std::size_t n = kFftSize;
  std::uint32_t seed = 400;
  for (const Data data : kAllData) {
    const Floats input = makeData(data, 2 * n, ++seed);
    const Floats window = makeData(Data::random, 2 * n, ++seed);
    Floats folded(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
      folded[2 * k] = input[k] * window[k];
      folded[2 * k + 1] = input[2 * n - 1 - k] * window[2 * n - 1 - k];
    }
    literal::fftInPlace(folded.data(), kFftSize, FftDirection::forward);
    const SplitFloats expected(folded);
    SplitFloats spectrum(Floats(2 * n));
    set.forwardFolded(plan().twiddles(FftDirection::forward), scratch(), input.data(),
                      window.data(), spectrum.points());
    EXPECT_TRUE(sameBits(expected.re, spectrum.re)) << "forward, real parts, " << dataName(data);
    EXPECT_TRUE(sameBits(expected.im, spectrum.im))
        << "forward, imaginary parts, " << dataName(data);

    const Floats points = makeData(data, 2 * n, ++seed);
    Floats transformed = points;
    literal::fftInPlace(transformed.data(), kFftSize, FftDirection::inverse);
    Floats expectedSignal(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
      expectedSignal[k] = transformed[2 * k];
      expectedSignal[2 * n - 1 - k] = transformed[2 * k + 1];
    }
    SplitFloats split(points);
    const SplitFloats kept = split;
    Floats signal(2 * n);
    const fft_detail::Twiddles& inverse = plan().twiddles(FftDirection::inverse);
    set.inverseBegin(inverse, split.points(), scratch());
    set.inverseFinish(inverse, scratch(), signal.data());
    EXPECT_TRUE(sameBits(expectedSignal, signal)) << "inverse, " << dataName(data);
    EXPECT_TRUE(sameBits(kept.re, split.re) && sameBits(kept.im, split.im))
        << "inverse, " << dataName(data);
  }
}

// The emitting half's storage for one set: the block's centre signal and frames, the overlap
// rows, the output, the vocals and the sections.
struct EmitStorage {
  Floats centerSignal = Floats(kWindowLength);
  Floats left = Floats(kHopLength);
  Floats right = Floats(kHopLength);
  Floats rows[kOverlapRows] = {Floats(kHopLength), Floats(kHopLength), Floats(kHopLength)};
  std::vector<double> output = std::vector<double>(2 * kHopLength);
  std::vector<double> vocals = std::vector<double>(2 * kHopLength);
  BandSections sections{designLowPass(44100.0f, 200.0f), designHighPass(44100.0f, 8000.0f), {}, {}};

  BlockBuffers buffers() {
    BlockBuffers b{};
    b.centerSignal = centerSignal.data();
    b.left = left.data();
    b.right = right.data();
    for (std::uint32_t r = 0; r < kOverlapRows; ++r) b.rows[r] = rows[r].data();
    b.hopOutput = output.data();
    b.hopVocals = vocals.data();
    return b;
  }

  // The hop's inputs from the data kinds given, the rows left as they are; the output and the
  // vocals filled with a value no frame takes, so that what a hop leaves alone shows.
  void giveHop(Data centre, Data frames, std::uint32_t& seed) {
    centerSignal = makeData(centre, kWindowLength, ++seed);
    left = makeData(frames, kHopLength, ++seed);
    right = makeData(frames, kHopLength, ++seed);
    std::fill(output.begin(), output.end(), 7.0);
    std::fill(vocals.begin(), vocals.end(), 7.0);
  }
};

// Names the first double whose bits differ.
::testing::AssertionResult sameDoubleBits(const std::vector<double>& expected,
                                          const std::vector<double>& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0) {
      return ::testing::AssertionFailure() << "double " << i << " of " << expected.size()
                                           << ": expected " << expected[i] << ", got " << actual[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// The output samples, the rows and the sections' histories of two storages after their hops.
void expectSameEmission(const EmitStorage& expected, const EmitStorage& actual,
                        const std::string& what) {
  EXPECT_TRUE(sameDoubleBits(expected.output, actual.output)) << what;
  for (std::uint32_t r = 0; r < kOverlapRows; ++r) {
    EXPECT_TRUE(sameBits(expected.rows[r], actual.rows[r])) << what << ", row " << r;
  }
  EXPECT_EQ(
      std::memcmp(&expected.sections.lowState, &actual.sections.lowState, sizeof(BiquadState)), 0)
      << what;
  EXPECT_EQ(
      std::memcmp(&expected.sections.highState, &actual.sections.highState, sizeof(BiquadState)), 0)
      << what;
}

// Hops through the centre, the sections and the frames, the rows moving on: the samples, the
// rows and the sections' histories after each. Runs of 1 and 2 samples take the edges of the
// history, 3, 13 and 100 end inside a vector step, and whole hops span the rest; the output
// after the hop's frames keeps what it held.
TEST_P(EverySet, EmitHopMatchesTheLiteralOne) {
  const std::uint32_t runs[] = {1, 2, 1, 3, kHopLength, 100, 13, kHopLength};
  std::uint32_t seed = 300;
  for (const Data data : kAllData) {
    EmitStorage expected, actual;
    for (std::uint32_t r = 0; r < kOverlapRows; ++r) {
      expected.rows[r] = actual.rows[r] = makeData(data, kHopLength, ++seed);
    }
    for (const std::uint32_t run : runs) {
      const std::string what = std::string(dataName(data)) + ", a hop of " + std::to_string(run);
      // The frames and the centre of every other hop from the rows' own data kind, the rest
      // from random values: centres at the edges of the range meet ordinary frames.
      const Data frames = run % 2 == 0 ? data : Data::random;
      std::uint32_t same = seed;
      expected.giveHop(data, frames, same);
      actual.giveHop(data, frames, seed);
      literalKernelSet().block.emitHop(expected.sections, expected.buffers(), run);
      kernels().block.emitHop(actual.sections, actual.buffers(), run);
      expectSameEmission(expected, actual, what);
      // No vocals asked for, none written.
      EXPECT_TRUE(sameDoubleBits(expected.vocals, actual.vocals)) << what << ", the vocals";
    }
  }
}

// The same with the vocals, over short hops of every length up to two vector steps and beyond,
// odd long ones and whole ones, the histories and rows carried from hop to hop: the vocals as
// the literal set forms them, and the set's output, rows and histories exactly as its own entry
// without the vocals leaves them. After the hop's frames the vocals keep what they held.
TEST_P(EverySet, EmitHopWithVocalsMatchesTheLiteralOne) {
  const std::uint32_t runs[] = {1, 2,          1,  3,  4,          5,   6,  7,    8,
                                9, 15,         16, 17, kHopLength, 100, 13, 4097, kHopLength - 1,
                                6, kHopLength, 1};
  std::uint32_t seed = 900;
  for (const Data data : kAllData) {
    EmitStorage expected, actual, plain;
    for (std::uint32_t r = 0; r < kOverlapRows; ++r) {
      expected.rows[r] = actual.rows[r] = plain.rows[r] = makeData(data, kHopLength, ++seed);
    }
    for (const std::uint32_t run : runs) {
      const std::string what = std::string(dataName(data)) + ", a hop of " + std::to_string(run);
      const Data frames = run % 2 == 0 ? data : Data::random;
      std::uint32_t same = seed;
      expected.giveHop(data, frames, same);
      same = seed;
      plain.giveHop(data, frames, same);
      actual.giveHop(data, frames, seed);
      literalKernelSet().block.emitHopWithVocals(expected.sections, expected.buffers(), run);
      kernels().block.emitHopWithVocals(actual.sections, actual.buffers(), run);
      kernels().block.emitHop(plain.sections, plain.buffers(), run);
      expectSameEmission(expected, actual, what);
      EXPECT_TRUE(sameDoubleBits(expected.vocals, actual.vocals)) << what << ", the vocals";
      expectSameEmission(plain, actual, what + ", without the vocals");
      EXPECT_TRUE(
          std::all_of(plain.vocals.begin(), plain.vocals.end(), [](double v) { return v == 7.0; }))
          << what << ", without the vocals";
    }
  }
}

// The frame's two samples as the codec decodes them, rounded to single precision; past the
// last frame, silence.
std::pair<float, float> frameAt(const std::vector<double>& frames, std::size_t frame) {
  const std::size_t at = 2 * frame;
  if (at >= frames.size()) return {0.0f, 0.0f};
  return {static_cast<float>(frames[at]), static_cast<float>(frames[at + 1])};
}

// Gives the ring up to most interleaved frames from frame first on, as many as the hop has room
// for. Returns how many it took.
std::uint32_t giveFrames(FrameRing& ring, const std::vector<double>& frames, std::size_t first,
                         std::size_t most) {
  const WindowRoom room = ring.room(first);
  const auto count = static_cast<std::uint32_t>(std::min(most, std::size_t{room.frames}));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::tie(room.left[i], room.right[i]) = frameAt(frames, first + i);
  }
  ring.keep(first, count);
  return count;
}

// Feeds the frames to a ring and runs the parts as the driver does: every block the frames
// make (blocksOf), each window analysed once its frames are in, its silence past the last frame
// included, and emitted in order. Gives the ring run frames at a time (a hop's last run only
// what fits). With `ahead` blocks in flight the analyses run that many blocks ahead of the
// emission, in the reverse of their order, as analysers on threads of their own may run them;
// the ring has only the places those windows need. Returns every output sample in order and,
// with the vocals asked for, every vocals sample.
struct Emitted {
  std::vector<double> output;
  std::vector<double> vocals;
};

Emitted runProcessor(const KernelSet& kernels, const std::vector<double>& frames, std::size_t run,
                     std::size_t ahead = 1, bool withVocals = false) {
  const BlockTables tables;
  BlockAnalyser analyser(kernels.block, tables);
  BlockEmitter emitter(kernels.block, designLowPass(44100.0f, 250.0f),
                       designHighPass(44100.0f, 7000.0f), withVocals);
  FrameRing ring(static_cast<std::uint32_t>(ahead + kWindowHops - 1));
  std::vector<AnalysedBlock> blocks(ahead);
  const std::uint64_t frameCount = frames.size() / 2;
  const std::uint64_t blockCount = blocksOf(frameCount);
  std::uint64_t given = 0;
  Emitted samples;
  for (std::uint64_t first = 0; first < blockCount; first += ahead) {
    const std::uint64_t last = std::min<std::uint64_t>(first + ahead, blockCount);
    while (given < windowEnd(last - 1)) {
      const std::size_t most =
          given < frameCount ? std::min<std::uint64_t>(run, frameCount - given) : kHopLength;
      given += giveFrames(ring, frames, given, most);
    }
    for (std::uint64_t k = last; k-- > first;) {
      analyser.analyse(ring.left(k), ring.right(k), blocks[k - first]);
    }
    for (std::uint64_t k = first; k < last; ++k) {
      const std::span<const double> hopSamples =
          emitter.emit(ring.left(k), ring.right(k), blocks[k - first], hopOf(k, frameCount));
      samples.output.insert(samples.output.end(), hopSamples.begin(), hopSamples.end());
      const std::span<const double> hopVocals = emitter.vocals();
      // Every frame the output gets, the vocals get.
      EXPECT_EQ(hopVocals.size(), withVocals ? hopSamples.size() : 0u);
      samples.vocals.insert(samples.vocals.end(), hopVocals.begin(), hopVocals.end());
    }
  }
  return samples;
}

// Left and right share a centre and each has its own part; one stretch is silent and one holds
// denormals, values that overflow, an infinity and a NaN.
std::vector<double> blockFrames(std::uint32_t frameCount, double scale) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> frames(2 * static_cast<std::size_t>(frameCount));
  for (std::uint32_t n = 0; n < frameCount; ++n) {
    const double centre = std::sin(n * 0.01) * 0.6 + unit(rng) * 0.1;
    frames[2 * n] = (centre + unit(rng) * 0.3) * scale;
    frames[2 * n + 1] = (centre + unit(rng) * 0.3) * scale;
  }
  for (std::uint32_t n = 50000; n < 60000 && n < frameCount; ++n) {
    frames[2 * n] = 0.0;
    frames[2 * n + 1] = n % 3 == 0 ? -0.0 : 0.0;
  }
  for (std::uint32_t n = 70000; n < 70100 && n < frameCount; ++n) frames[2 * n] = 1e-41;
  if (frameCount > 120000) {
    frames[2 * 110000] = 3e38;
    frames[2 * 110001 + 1] = -3e38;
    frames[2 * 118000] = std::numeric_limits<double>::infinity();
    frames[2 * 119000 + 1] = static_cast<double>(machineNan());
  }
  return frames;
}

struct BlockCase {
  double scale;
  std::uint32_t frames;
};
// Long enough for several blocks plus a partial hop; the first run reaches the odd values. The
// last hops of 777, 4321 and 1006 frames end one and six frames after a multiple of eight.
const BlockCase kBlockCases[] = {{1.0, 5 * kHopLength + 131072 + 777},
                                 {30000.0, 3 * kHopLength + 32768 + 4321},
                                 {8e6, 1000},
                                 {2.0, kHopLength + 32768 + 1006}};

TEST_P(EverySet, BlockProcessorGivesTheLiteralSamples) {
  for (const BlockCase& c : kBlockCases) {
    const std::vector<double> frames = blockFrames(c.frames, c.scale);
    const std::vector<double> expected = runProcessor(literalKernelSet(), frames, 1).output;
    // One frame at a time, in runs that end anywhere, and in runs that fill a hop; the
    // analysis in step with the emission, and two and five blocks ahead of it.
    struct Feed {
      std::size_t run;
      std::size_t ahead;
    };
    const Feed feeds[] = {{1, 1}, {1000, 1}, {kHopLength, 1}, {1000, 3}, {kHopLength, 3}, {777, 6}};
    for (const Feed& feed : feeds) {
      const std::vector<double> actual =
          runProcessor(kernels(), frames, feed.run, feed.ahead).output;
      const std::string what = std::to_string(c.frames) + " frames, runs of " +
                               std::to_string(feed.run) + ", " + std::to_string(feed.ahead) +
                               " blocks in flight";
      ASSERT_EQ(expected.size(), actual.size()) << what;
      std::size_t firstDifference = expected.size();
      for (std::size_t i = 0; i < expected.size() && firstDifference == expected.size(); ++i) {
        if (std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0) firstDifference = i;
      }
      EXPECT_EQ(firstDifference, expected.size()) << what << ": first differing sample";
    }
  }
}

// The vocals through the parts, the end of the input's hops included: the literal set's at
// every set, one frame at a time and in whole hops with the analysis ahead, and the output
// beside them the same as without the vocals.
TEST_P(EverySet, BlockProcessorGivesTheLiteralVocals) {
  for (const BlockCase& c : kBlockCases) {
    const std::vector<double> frames = blockFrames(c.frames, c.scale);
    const std::vector<double> plainOutput = runProcessor(literalKernelSet(), frames, 1).output;
    const Emitted expected = runProcessor(literalKernelSet(), frames, 1, 1, true);
    EXPECT_TRUE(sameDoubleBits(plainOutput, expected.output)) << c.frames << " frames, literal";
    for (const std::size_t ahead : {std::size_t{1}, std::size_t{3}}) {
      const std::size_t run = ahead == 1 ? 1 : kHopLength;
      const Emitted actual = runProcessor(kernels(), frames, run, ahead, true);
      const std::string what = std::to_string(c.frames) + " frames, runs of " +
                               std::to_string(run) + ", " + std::to_string(ahead) +
                               " blocks in flight";
      EXPECT_TRUE(sameDoubleBits(expected.output, actual.output)) << what << ", the output";
      EXPECT_TRUE(sameDoubleBits(expected.vocals, actual.vocals)) << what << ", the vocals";
    }
  }
}

// Left and right of a mix in the encoding's own units, about half of full scale at most: a
// centre of two tones and noise, a tone on the left alone and noise of each side's own. Whole
// numbers for the integer encodings, floats for f32, any double for f64.
std::vector<double> mixFrames(const test::Encoding& e, std::uint32_t frameCount) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scale = 0.45 * test::fullScale(e);
  std::vector<double> frames(2 * static_cast<std::size_t>(frameCount));
  for (std::uint32_t n = 0; n < frameCount; ++n) {
    const double centre = std::sin(n * 0.031) * 0.5 + std::sin(n * 0.0021) * 0.3 + unit(rng) * 0.05;
    frames[2 * n] = (centre + std::sin(n * 0.05) * 0.2 + unit(rng) * 0.15) * scale;
    frames[2 * n + 1] = (centre + unit(rng) * 0.15) * scale;
  }
  for (double& x : frames) {
    if (e.formatTag == kFormatPcm) x = std::round(x);
    if (e.formatTag == kFormatFloat && e.bits == 32) x = static_cast<float>(x);
  }
  return frames;
}

// The values as the codec writes them, read back.
std::vector<double> encoded(const CodecKernels& codec, const test::Encoding& e,
                            const std::vector<double>& values) {
  OutputStream out;
  out.attachMemory();
  EXPECT_EQ(writeSamples(test::codecOf(codec, e), values.data(), values.size(), out),
            values.size());
  InputStream in;
  in.attachMemory(out.memoryBytes());
  std::vector<double> back;
  for (double v = 0.0; readSample(v, e.bits, e.formatTag, in);) back.push_back(v);
  return back;
}

// The distance from |x| to the next value of x's own type.
template <typename T>
double ulpOf(T x) {
  const T magnitude = std::fabs(x);
  return static_cast<double>(std::nextafter(magnitude, std::numeric_limits<T>::infinity()) -
                             magnitude);
}

// Output plus vocals is the input, sample for sample: the vocals are the centre less what the
// sections keep of it, which the output adds back. In double, to the rounding of the sums,
// against the window's single-precision copy of the input; once encoded, within one least
// significant bit for 8-, 16-, 24- and 32-bit integers (plus how far single precision moved
// the 32-bit input), and for floats within half a unit in the last place of each sample plus
// that move. The vocals frames are (v, v); nothing here comes near clipping.
TEST_P(EverySet, OutputAndVocalsSumToTheInput) {
  const std::uint32_t frameCount = 3 * kHopLength + 32768 + 1234;
  for (const test::Encoding& e : test::kAllEncodings) {
    const std::vector<double> frames = mixFrames(e, frameCount);
    const Emitted emitted = runProcessor(kernels(), frames, kHopLength, 1, true);
    ASSERT_EQ(emitted.output.size(), frames.size()) << e.name;
    ASSERT_EQ(emitted.vocals.size(), frames.size()) << e.name;
    // What the sums' rounding may leave, far below the least significant bit of any encoding
    // but f64's.
    const double sumsRounding = std::ldexp(test::fullScale(e), -40);
    const std::vector<double> output = encoded(kernels().codec, e, emitted.output);
    const std::vector<double> vocals = encoded(kernels().codec, e, emitted.vocals);
    ASSERT_EQ(output.size(), frames.size()) << e.name;
    ASSERT_EQ(vocals.size(), frames.size()) << e.name;
    std::size_t failures = 0;
    double peakVocals = 0.0;
    for (std::size_t k = 0; k < frames.size() && failures < 5; ++k) {
      const double x = frames[k];
      const double single = static_cast<float>(x);
      const double out = emitted.output[k];
      const double v = emitted.vocals[k];
      peakVocals = std::max(peakVocals, std::fabs(v));
      const std::string what = std::string(e.name) + ", sample " + std::to_string(k);
      if (k % 2 == 1) {
        EXPECT_EQ(std::memcmp(&emitted.vocals[k - 1], &v, sizeof v), 0) << what;
      }
      const double before = std::fabs(out + v - single);
      const double after = std::fabs(output[k] + vocals[k] - x);
      double bound = 0.0;
      if (e.formatTag == kFormatPcm) {
        bound = 1.0 + std::fabs(x - single);
      } else if (e.bits == 32) {
        bound = 0.5 * ulpOf(static_cast<float>(output[k])) +
                0.5 * ulpOf(static_cast<float>(vocals[k])) + sumsRounding;
      } else {
        bound =
            0.5 * ulpOf(output[k]) + 0.5 * ulpOf(vocals[k]) + std::fabs(x - single) + sumsRounding;
      }
      if (before > sumsRounding || after > bound) {
        ++failures;
        ADD_FAILURE() << what << ": input " << x << ", output " << out << ", vocals " << v
                      << ", encoded " << output[k] << " and " << vocals[k];
      }
    }
    // The centre is there to remove: the vocals are no silence.
    EXPECT_GT(peakVocals, 0.1 * test::fullScale(e)) << e.name;
  }
}

// The ring keeps each hop once and wraps many times: every window, the silence of the end's
// included, must be exactly the frames of its own, and analyse as a window of those frames
// alone does, whatever the number of places.
TEST(FrameRing, GivesEveryWindowItsOwnFrames) {
  const KernelSet& set = bestKernelSet();
  const BlockTables tables;
  BlockAnalyser analyser(set.block, tables);
  // Long enough for the ring to wrap many times, and to end in a partial hop.
  const std::uint32_t frameCount = 13 * kHopLength + 32768 + 2345;
  const std::vector<double> frames = blockFrames(frameCount, 30000.0);
  const std::uint64_t blockCount = blocksOf(frameCount);
  // The windows that filled, three whole hops, the rest.
  EXPECT_EQ(blockCount, (frameCount - kWindowLength) / kHopLength + 1 + 3 + 1);
  std::vector<float> left(kWindowLength);
  std::vector<float> right(kWindowLength);
  AnalysedBlock inRing;
  AnalysedBlock alone;
  for (const std::uint32_t places : {kWindowHops, kWindowHops + 1, kWindowHops + 7}) {
    FrameRing ring(places);
    std::uint64_t given = 0;
    for (std::uint64_t k = 0; k < blockCount; ++k) {
      while (given < windowEnd(k)) given += giveFrames(ring, frames, given, 1000);
      const std::string what =
          "window " + std::to_string(k) + ", " + std::to_string(places) + " places";
      for (std::uint32_t i = 0; i < kWindowLength; ++i) {
        std::tie(left[i], right[i]) = frameAt(frames, k * kHopLength + i);
      }
      ASSERT_EQ(std::memcmp(ring.left(k), left.data(), kWindowLength * sizeof(float)), 0) << what;
      ASSERT_EQ(std::memcmp(ring.right(k), right.data(), kWindowLength * sizeof(float)), 0) << what;
      analyser.analyse(ring.left(k), ring.right(k), inRing);
      BlockAnalyser fresh(set.block, tables);
      fresh.analyse(left.data(), right.data(), alone);
      EXPECT_EQ(
          std::memcmp(inRing.center.data(), alone.center.data(), kWindowLength * sizeof(float)), 0)
          << what;
    }
  }
}

// The blocks of every length: the frames written are the input's, or 24576 for less.
TEST(BlockGeometry, BlocksEmitTheInputsFrames) {
  for (const std::uint64_t frames :
       {0ull, 1ull, 7ull, 24575ull, 24576ull, 24577ull, 32767ull, 32768ull, 32769ull,
        32768ull + 8192 + 1, 1000000ull, 4294967295ull / 4}) {
    std::uint64_t written = 0;
    for (std::uint64_t k = 0; k < blocksOf(frames); ++k) written += hopOf(k, frames);
    EXPECT_EQ(written, std::max<std::uint64_t>(frames, kKeepLength)) << frames;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, EverySet, ::testing::ValuesIn(availableKernelSets()), test::setName);

}  // namespace
}  // namespace tirk
