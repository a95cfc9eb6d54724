// The run driver in-process: on N threads, every thread analyses windows, and the output is the
// one-thread run's. The analyses are counted per thread through a kernel set of the test's own,
// the best set with a forward transform that counts its calls and, once a thread has counted
// one, holds it until every thread of the run has (or long after it should have): on a machine
// with fewer processors than threads, a thread started late still finds windows waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/run_settings.h"
#include "kernels/kernel_set.h"
#include "support/test_support.h"
#include "wave/wave_reader.h"

namespace tirk::test {
namespace {

std::mutex countsMutex;
std::condition_variable counted;
std::map<std::thread::id, int> transformsByThread;
std::size_t threadsOfTheRun = 1;
bool waitedOut = false;  // once, for the whole run

void countingForward(const fft_detail::Twiddles& table, float* scratch, const float* input,
                     const float* window, SplitPoints spectrum) {
  {
    std::unique_lock lock(countsMutex);
    ++transformsByThread[std::this_thread::get_id()];
    counted.notify_all();
    // A thread that never analyses leaves the others waiting out the time once: the test then
    // fails on the count, not by hanging.
    waitedOut = waitedOut || !counted.wait_for(lock, std::chrono::seconds(20), [] {
      return waitedOut || transformsByThread.size() >= threadsOfTheRun;
    });
  }
  bestKernelSet().block.forwardFolded(table, scratch, input, window, spectrum);
}

KernelSet countingSet() {
  KernelSet set = bestKernelSet();
  set.name = "counting";
  set.block.forwardFolded = countingForward;
  return set;
}

// The program's run of in.wav into out.wav on the set and that many threads, its messages
// kept in messages; its status.
Status runOn(Messages& messages, const std::string& in, const std::string& out,
             const KernelSet& set, unsigned threads) {
  RunSettings settings;
  settings.inputName = in;
  settings.outputName = out;
  settings.threads = threads;
  WaveInput input;
  const Status opened = openInput(in, false, messages, settings.channel, input);
  if (opened != Status::ok) return opened;
  return processFile(settings, messages, input, set);
}

TEST(RunDriver, EveryThreadAnalysesWindows) {
  const std::uint32_t frames = 32768 + 60 * 8192 + 123;
  TempDir dir;
  const std::string in = dir.file("in.wav");
  writeFile(in, toneWave16(frames));
  const KernelSet counting = countingSet();
  CapturedMessages messages;
  threadsOfTheRun = 1;
  ASSERT_EQ(runOn(messages, in, dir.file("one.wav"), counting, 1), Status::ok);
  const Bytes oneThread = readFile(dir.file("one.wav"));
  for (const unsigned threads : threadCounts()) {
    if (threads == 1) continue;
    SCOPED_TRACE(std::to_string(threads) + " threads");
    {
      const std::lock_guard lock(countsMutex);
      transformsByThread.clear();
      threadsOfTheRun = threads;
      waitedOut = false;
    }
    const std::string out = dir.file("out" + std::to_string(threads) + ".wav");
    ASSERT_EQ(runOn(messages, in, out, counting, threads), Status::ok);
    EXPECT_TRUE(readFile(out) == oneThread) << "the output is not the one-thread run's";
    // Two forward transforms a window, on as many threads as the run has, each of them busy.
    int transforms = 0;
    for (const auto& [thread, count] : transformsByThread) {
      EXPECT_GT(count, 0);
      transforms += count;
    }
    EXPECT_EQ(transformsByThread.size(), threads) << "a thread analysed no window";
    EXPECT_EQ(transforms, 2 * (61 + 3 + 1));
  }
}

}  // namespace
}  // namespace tirk::test
