// The kernels of one block, fast and plain, and single-precision FFTW as the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "cpu/kernel_level.h"
#include "dsp/biquad.h"
#include "dsp/block_processor.h"
#include "dsp/cache_line_buffer.h"
#include "dsp/center_estimator.h"
#include "dsp/fft.h"
#include "dsp/fft_internal.h"
#include "literal/literal_kernels.h"

#if TIRK_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

using namespace tirk;

std::vector<float> randomFloats(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = unit(rng);
  return v;
}

// Levels are passed as the benchmark argument; the best one is restored afterwards.
bool useLevel(benchmark::State& state, int level) {
  if (!setKernelLevel(static_cast<KernelLevel>(level))) {
    state.SkipWithError("level not available on this processor");
    return false;
  }
  state.SetLabel(kernelLevelName(static_cast<KernelLevel>(level)));
  return true;
}

void restoreBest() {
  for (const KernelLevel level : kAllKernelLevels) setKernelLevel(level);
}

// The same 16384 points transformed over and over; they are refreshed every eighth time so
// that the values stay finite. The points start on a cache line, as FFTW's own allocation
// gives it and as the block processor's buffers do, or offset floats past one.
template <typename Transform>
void repeatFft(benchmark::State& state, float* data, Transform transform) {
  const std::vector<float> input = randomFloats(2 * kFftSize, 1);
  std::memcpy(data, input.data(), input.size() * sizeof(float));
  int round = 0;
  for (auto _ : state) {
    transform(data);
    benchmark::DoNotOptimize(data);
    if (++round == 8) {
      std::memcpy(data, input.data(), input.size() * sizeof(float));
      round = 0;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFftSize);
}

template <typename Transform>
void runFft(benchmark::State& state, Transform transform, std::size_t offset = 0) {
  CacheLineBuffer<float> storage(2 * kFftSize + offset);
  repeatFft(state, storage.data() + offset, transform);
}

// The interleaved transform; the AVX2 level runs the SSE2 one on it.
void BM_FftFast(benchmark::State& state) {
  if (!useLevel(state, static_cast<int>(state.range(0)))) return;
  const auto direction = static_cast<std::int32_t>(state.range(1));
  FftPlan plan;
  runFft(state, [&](float* d) { fftInPlace(plan, d, kFftSize, direction); });
  restoreBest();
}
BENCHMARK(BM_FftFast)->ArgsProduct({{0, 1}, {-1, +1}});

#if defined(__x86_64__)
// The block kernels' AVX2 transforms: forward from the folded window into split spectra
// (-1), and inverse from a split spectrum into the unfolded signal (+1).
void BM_FftSplitAvx2(benchmark::State& state) {
  if (!useLevel(state, static_cast<int>(KernelLevel::avx2))) return;
  const std::vector<float> input = randomFloats(2 * kFftSize, 1);
  const std::vector<float> window = randomFloats(2 * kFftSize, 2);
  FftPlan plan;
  CacheLineBuffer<float> spectrum(2 * kFftSize + fft_detail::kScratchPadding);
  CacheLineBuffer<float> signal(2 * kFftSize);
  const fft_detail::SplitPoints split{spectrum.data(),
                                      spectrum.data() + kFftSize + fft_detail::kScratchPadding};
  fft_detail::forwardFoldedAvx2(plan.twiddles(-1), plan.scratch(), input.data(), window.data(),
                                split);
  for (auto _ : state) {
    if (state.range(0) < 0) {
      fft_detail::forwardFoldedAvx2(plan.twiddles(-1), plan.scratch(), input.data(), window.data(),
                                    split);
      benchmark::DoNotOptimize(spectrum.data());
    } else {
      fft_detail::inverseUnfoldedAvx2(plan.twiddles(+1), plan.scratch(), split, signal.data());
      benchmark::DoNotOptimize(signal.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFftSize);
  restoreBest();
}
BENCHMARK(BM_FftSplitAvx2)->Arg(-1)->Arg(+1);
#endif

// The best level on points 16 bytes past a cache line, where a plain std::vector of this size
// puts them: half of the 32-byte reads and writes then straddle two lines.
void BM_FftFastOffset16(benchmark::State& state) {
  const auto direction = static_cast<std::int32_t>(state.range(0));
  FftPlan plan;
  runFft(
      state, [&](float* d) { fftInPlace(plan, d, kFftSize, direction); }, 4);
}
BENCHMARK(BM_FftFastOffset16)->Arg(-1)->Arg(+1);

void BM_FftLiteral(benchmark::State& state) {
  const auto direction = static_cast<std::int32_t>(state.range(0));
  runFft(state, [&](float* d) { literal::fftInPlace(d, kFftSize, direction); });
}
BENCHMARK(BM_FftLiteral)->Arg(-1)->Arg(+1);

#if TIRK_HAVE_FFTW
void BM_FftwMeasured(benchmark::State& state) {
  const int sign = state.range(0) < 0 ? FFTW_FORWARD : FFTW_BACKWARD;
  auto* buffer = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kFftSize));
  // Planning overwrites the buffer; the points are put in afterwards.
  fftwf_plan plan = fftwf_plan_dft_1d(kFftSize, buffer, buffer, sign, FFTW_MEASURE);
  repeatFft(state, reinterpret_cast<float*>(buffer), [&](float*) { fftwf_execute(plan); });
  fftwf_destroy_plan(plan);
  fftwf_free(buffer);
}
BENCHMARK(BM_FftwMeasured)->Arg(-1)->Arg(+1);
#endif

void BM_EstimateFast(benchmark::State& state) {
  if (!useLevel(state, static_cast<int>(state.range(0)))) return;
  const std::vector<float> left = randomFloats(2 * kFftSize, 2);
  const std::vector<float> right = randomFloats(2 * kFftSize, 3);
  std::vector<float> center(2 * kFftSize);
  for (auto _ : state) {
    estimateCenter(left.data(), right.data(), center.data(), kFftSize);
    benchmark::DoNotOptimize(center.data());
  }
  state.SetItemsProcessed(state.iterations() * kFftSize);
  restoreBest();
}
// On interleaved spectra; the AVX2 level runs the SSE2 loop on them.
BENCHMARK(BM_EstimateFast)->Arg(0)->Arg(1);

#if defined(__x86_64__)
// The block kernels' AVX2 estimate on split spectra.
void BM_EstimateSplitAvx2(benchmark::State& state) {
  if (!useLevel(state, static_cast<int>(KernelLevel::avx2))) return;
  std::vector<float> left = randomFloats(2 * kFftSize, 2);
  std::vector<float> right = randomFloats(2 * kFftSize, 3);
  std::vector<float> center(2 * kFftSize);
  const auto split = [](std::vector<float>& points) {
    return fft_detail::SplitPoints{points.data(), points.data() + kFftSize};
  };
  for (auto _ : state) {
    fft_detail::estimateSplitAvx2(split(left), split(right), split(center), kFftSize);
    benchmark::DoNotOptimize(center.data());
  }
  state.SetItemsProcessed(state.iterations() * kFftSize);
  restoreBest();
}
BENCHMARK(BM_EstimateSplitAvx2);
#endif

void BM_EstimateLiteral(benchmark::State& state) {
  const std::vector<float> left = randomFloats(2 * kFftSize, 2);
  const std::vector<float> right = randomFloats(2 * kFftSize, 3);
  std::vector<float> center(2 * kFftSize);
  for (auto _ : state) {
    literal::estimateCenter(left.data(), right.data(), center.data(), kFftSize);
    benchmark::DoNotOptimize(center.data());
  }
  state.SetItemsProcessed(state.iterations() * kFftSize);
}
BENCHMARK(BM_EstimateLiteral);

BiquadCoefficients designed(bool lowPass) {
  BiquadCoefficients c{};
  if (lowPass) {
    designLowPass(44100.0f, 200.0f, c.a, c.b);
  } else {
    designHighPass(44100.0f, 8000.0f, c.a, c.b);
  }
  return c;
}

std::vector<double> hopInput() {
  const std::vector<float> f = randomFloats(kHopLength, 4);
  return std::vector<double>(f.begin(), f.end());
}

// One hop: 8192 steps of the low-pass and the high-pass section.
void BM_SectionsFast(benchmark::State& state) {
  if (!useLevel(state, static_cast<int>(state.range(0)))) return;
  const BiquadQuotients low = quotientsOf(designed(true));
  const BiquadQuotients high = quotientsOf(designed(false));
  BiquadState lowState{};
  BiquadState highState{};
  const std::vector<double> input = hopInput();
  std::vector<double> lowOut(kHopLength), highOut(kHopLength);
  for (auto _ : state) {
    stepSections(low, lowState, high, highState, input.data(), lowOut.data(), highOut.data(),
                 kHopLength);
    benchmark::DoNotOptimize(lowOut.data());
    benchmark::DoNotOptimize(highOut.data());
  }
  state.SetItemsProcessed(state.iterations() * kHopLength);
  restoreBest();
}
BENCHMARK(BM_SectionsFast)->Arg(0)->Arg(2);

void BM_SectionsLiteral(benchmark::State& state) {
  const BiquadCoefficients low = designed(true);
  const BiquadCoefficients high = designed(false);
  BiquadState lowState{};
  BiquadState highState{};
  const std::vector<double> input = hopInput();
  for (auto _ : state) {
    double sum = 0.0;
    for (const double x : input) {
      sum += literal::stepBiquad(low, lowState, x);
      sum += literal::stepBiquad(high, highState, x);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kHopLength);
}
BENCHMARK(BM_SectionsLiteral);

// One processBlock with a full hop.
template <typename Processor>
void runProcessBlock(benchmark::State& state) {
  Processor processor(designed(true), designed(false));
  const std::vector<float> left = randomFloats(kWindowLength, 5);
  const std::vector<float> right = randomFloats(kWindowLength, 6);
  for (std::uint32_t i = 0; i < kWindowLength; ++i) {
    processor.pushFrame(left[i] * 20000.0, (left[i] * 0.7 + right[i] * 0.3) * 20000.0);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(processor.processBlock(kHopLength).data());
  }
  state.SetItemsProcessed(state.iterations() * kHopLength);
}

void BM_ProcessBlockFast(benchmark::State& state) {
  if (!useLevel(state, static_cast<int>(state.range(0)))) return;
  runProcessBlock<BlockProcessor>(state);
  restoreBest();
}
BENCHMARK(BM_ProcessBlockFast)->Arg(0)->Arg(1)->Arg(2);

void BM_ProcessBlockLiteral(benchmark::State& state) {
  runProcessBlock<literal::BlockProcessor>(state);
}
BENCHMARK(BM_ProcessBlockLiteral);

}  // namespace

BENCHMARK_MAIN();
