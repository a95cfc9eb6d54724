// The run on many threads as a user meets it: a stream that stalls has every block its frames
// allow written at once, whatever the number of threads; a failed output ends the run while the
// input stalls; and the number of threads follows the processors the process may run on.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace tirk::test {
namespace {

#ifndef _WIN32

constexpr std::uint32_t kHopFrames = 8192;
constexpr std::uint32_t kHopBytes16 = 4 * kHopFrames;
// The window and five hops more: the frames of six blocks.
constexpr std::uint32_t kFedFrames = 32768 + 5 * kHopFrames;
constexpr std::uint32_t kFedBlocks = 6;

using Clock = std::chrono::steady_clock;

// The bounds the runs are held to; under the sanitizers or an emulator, which run many times
// slower, only that they are met at all.
Clock::duration bound(std::chrono::milliseconds plain) {
  if (kSanitized || programsRunEmulated()) return std::chrono::seconds(30);
  return plain;
}

// A FIFO that the test holds open for writing, so that the program's reads of it wait for more
// rather than meet its end.
class StalledFifo {
 public:
  // The test's own end is never blocking, so that a feed the program stops taking can be
  // stopped.
  explicit StalledFifo(const std::string& path) : path_(path) {
    if (::mkfifo(path.c_str(), 0600) == 0) {
      fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
  }
  ~StalledFifo() {
    if (fd_ >= 0) ::close(fd_);
  }
  StalledFifo(const StalledFifo&) = delete;
  StalledFifo& operator=(const StalledFifo&) = delete;
  bool open() const { return fd_ >= 0; }
  // Everything written, on a thread of the test's own (a FIFO holds only 64 KiB until read),
  // unless stop() comes first.
  std::thread feed(const Bytes& bytes) {
    return std::thread([this, bytes] {
      std::size_t done = 0;
      while (done < bytes.size() && !stopped_) {
        const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
          done += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EAGAIN) {
          pollfd room{fd_, POLLOUT, 0};
          ::poll(&room, 1, 10);
        } else {
          return;
        }
      }
    });
  }
  void stop() { stopped_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stopped_{false};
};

std::uint64_t sizeOf(const std::string& path) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : static_cast<std::uint64_t>(size);
}

// Waits until the file holds at least size bytes, or the deadline passes.
bool waitForSize(const std::string& path, std::uint64_t size, Clock::time_point deadline) {
  while (sizeOf(path) < size) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The complete run of the input on one thread, whose first blocks a stalled run must hold.
Bytes oneThreadRun(const TempDir& dir, const Bytes& input) {
  writeFile(dir.file("whole.wav"), input);
  RunOptions one;
  one.environment = {kOneThread};
  EXPECT_EQ(runTirk({dir.file("whole.wav"), dir.file("whole.out")}, one).status, 0);
  return readFile(dir.file("whole.out"));
}

// The environments the stalled runs take: each count of threadCounts(), and none (the
// default, one thread per processor up to eight).
std::vector<std::vector<std::string>> everyCount() {
  std::vector<std::vector<std::string>> environments;
  for (const unsigned threads : threadCounts()) environments.push_back({threadsVariable(threads)});
  environments.push_back({});
  return environments;
}

std::string describe(const std::vector<std::string>& environment) {
  return environment.empty() ? std::string("default threads") : environment.front();
}

// A 16-bit stream, declared in full or of unknown length, fed the frames of six blocks and then
// stalled: within 0.5 s the output holds those six blocks, the bytes of the complete one-thread
// run, under a header that declares them; an interrupt then leaves them so.
TEST(Threads, AStalledStreamHasEveryBlockItsFramesAllowWritten) {
  const Bytes whole = toneWave16(kFedFrames + 7 * kHopFrames);
  TempDir dir;
  const Bytes complete = oneThreadRun(dir, whole);
  const std::uint64_t expected = 44 + kFedBlocks * kHopBytes16;
  ASSERT_GE(complete.size(), expected);

  for (const bool declared : {true, false}) {
    Bytes fed(whole.begin(), whole.begin() + 44 + kFedFrames * 4);
    if (!declared) setLe32At(fed, 40, 0);
    for (const std::vector<std::string>& environment : everyCount()) {
      SCOPED_TRACE(describe(environment) + (declared ? ", declared length" : ", unknown length"));
      const std::string fifo = dir.file("fifo");
      const std::string output = dir.file("out.wav");
      std::filesystem::remove(fifo);
      std::filesystem::remove(output);
      StalledFifo input(fifo);
      ASSERT_TRUE(input.open());
      RunOptions options;
      options.environment = environment;
      RunningProgram run({fifo, output}, options);
      std::thread feeding = input.feed(fed);
      feeding.join();
      const Clock::time_point fedAt = Clock::now();
      const bool written =
          waitForSize(output, expected, fedAt + bound(std::chrono::milliseconds(500)));
      // Whatever is late would come now: none may.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const Bytes early = readFile(output);
      run.interrupt(SIGINT);
      const RunResult result = run.finish();
      EXPECT_TRUE(written) << "not every block within the bound";
      EXPECT_EQ(result.status, 128 + SIGINT);
      for (const Bytes& file : {early, readFile(output)}) {
        ASSERT_EQ(file.size(), expected);
        EXPECT_EQ(le32At(file, 40), kFedBlocks * kHopBytes16);
        EXPECT_EQ(le32At(file, 4), kFedBlocks * kHopBytes16 + 36);
        EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), complete.begin() + 44))
            << "the audio is not the one-thread run's";
      }
    }
  }
}

// The same stalled stream with its output on a pipe, whose header stays as first written: each
// block reaches the pipe's reader as it is written, not once a buffer's worth has gathered.
TEST(Threads, AStalledStreamReachesAPipeBlockByBlock) {
  const Bytes whole = toneWave16(kFedFrames + 7 * kHopFrames);
  TempDir dir;
  const Bytes complete = oneThreadRun(dir, whole);
  const std::uint64_t expected = 44 + kFedBlocks * kHopBytes16;
  ASSERT_GE(complete.size(), expected);
  const Bytes fed(whole.begin(), whole.begin() + 44 + kFedFrames * 4);
  for (const std::vector<std::string>& environment : everyCount()) {
    SCOPED_TRACE(describe(environment));
    const std::string fifo = dir.file("fifo");
    std::filesystem::remove(fifo);
    StalledFifo input(fifo);
    ASSERT_TRUE(input.open());
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    RunOptions options;
    options.environment = environment;
    options.stdoutFd = ends[1];
    options.ignoreBrokenPipe = true;
    RunningProgram run({fifo, "-"}, options);
    ::close(ends[1]);
    std::mutex receivedMutex;
    Bytes received;
    std::thread reading([&] {
      std::uint8_t buffer[65536];
      for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        const std::lock_guard lock(receivedMutex);
        received.insert(received.end(), buffer, buffer + got);
      }
    });
    const auto receivedSize = [&] {
      const std::lock_guard lock(receivedMutex);
      return received.size();
    };
    std::thread feeding = input.feed(fed);
    feeding.join();
    const Clock::time_point deadline = Clock::now() + bound(std::chrono::milliseconds(500));
    while (receivedSize() < expected && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::size_t early = receivedSize();
    run.interrupt(SIGINT);
    run.finish();
    reading.join();
    ::close(ends[0]);
    EXPECT_EQ(early, expected) << "not every block within the bound";
    ASSERT_EQ(received.size(), expected);
    EXPECT_TRUE(std::equal(received.begin() + 44, received.end(), complete.begin() + 44))
        << "the audio is not the one-thread run's";
  }
}

// The output fails while the input stalls after the sixth block: a file-size limit at the
// fourth block, once the program has read everything it was given, or a pipe on standard output
// that fills and whose reader then goes. The run ends with Error 12 within 1 s, as on one
// thread, whatever the input does.
TEST(Threads, AFailedOutputEndsTheRunWhileTheInputStalls) {
  const Bytes whole = toneWave16(kFedFrames + 7 * kHopFrames);
  for (const bool declared : {true, false}) {
    Bytes fed(whole.begin(), whole.begin() + 44 + kFedFrames * 4);
    if (!declared) setLe32At(fed, 40, 0);
    for (const bool toPipe : {false, true}) {
      for (const std::vector<std::string>& environment : everyCount()) {
        SCOPED_TRACE(describe(environment) + (declared ? ", declared length" : ", unknown length") +
                     (toPipe ? ", to a pipe" : ", to a file"));
        TempDir dir;
        const std::string fifo = dir.file("fifo");
        const std::string output = dir.file("out.wav");
        StalledFifo input(fifo);
        ASSERT_TRUE(input.open());
        RunOptions options;
        options.environment = environment;
        int pipeEnds[2] = {-1, -1};
        // A run that waits for the input after all is ended, the test failed, not hung.
        options.prefix = {"timeout", "-s", "KILL", kSanitized ? "120" : "5"};
        if (toPipe) {
          ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
          options.stdoutFd = pipeEnds[1];
          options.ignoreBrokenPipe = true;
        } else {
          options.prefix.push_back("prlimit");
          options.prefix.push_back("--fsize=" + std::to_string(44 + 3 * kHopBytes16 + 1000));
        }
        RunningProgram run({fifo, toPipe ? "-" : output}, options);
        std::thread feeding = input.feed(fed);
        if (toPipe) {
          ::close(pipeEnds[1]);
          // Long enough for every thread to be blocked: the writer on the full pipe (each block
          // is handed to it as written), the reader on the FIFO or on a full ring.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          ::close(pipeEnds[0]);
        } else {
          feeding.join();
        }
        const Clock::time_point failedAt = Clock::now();
        const RunResult result = run.finish();
        input.stop();
        if (feeding.joinable()) feeding.join();
        EXPECT_LT(Clock::now() - failedAt, bound(std::chrono::milliseconds(1000)));
        EXPECT_EQ(result.status, 12);
        const std::string& messages = toPipe ? result.err : result.out;
        EXPECT_TRUE(messages.ends_with("\nError(12): Could not write output file \"" +
                                       (toPipe ? std::string("-") : output) + "\".\n(i)" +
                                       (toPipe ? "Broken pipe" : "File too large") + ".\n"))
            << messages;
        if (!toPipe) {
          const Bytes file = readFile(output);
          ASSERT_GE(file.size(), 44u);
          EXPECT_EQ(le32At(file, 40), 3 * kHopBytes16);
        }
      }
    }
  }
}

// The threads of a running program, the one that starts it included.
std::size_t threadsOf(int pid) {
  std::size_t count = 0;
  std::error_code ignored;
  for (auto it =
           std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored);
       it != std::filesystem::directory_iterator(); it.increment(ignored)) {
    ++count;
  }
  return count;
}

unsigned processorsOfTheTest() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// By default a run takes one thread per processor it may run on, at most eight: one under
// `taskset -c 0`; TIRK_THREADS=N takes N wherever it runs. Counted while the run waits for
// input. ThreadSanitizer starts a thread of its own with a program's second.
TEST(Threads, TheDefaultFollowsTheProcessorsTheRunMayUse) {
  if (programsRunEmulated()) GTEST_SKIP() << "the emulator's threads are its own";
  struct Case {
    std::vector<std::string> prefix;
    std::vector<std::string> environment;
    std::size_t threads;
  };
  const unsigned here = processorsOfTheTest();
  const Case cases[] = {
      {{"taskset", "-c", "0"}, {}, 1},
      {{"taskset", "-c", "0,1"}, {}, here >= 2 ? 2u : 1u},
      {{}, {}, std::min(here, 8u)},
      {{}, {"TIRK_THREADS=3"}, 3},
      {{"taskset", "-c", "0"}, {"TIRK_THREADS=4"}, 4},
  };
  const Bytes header = toneWave16(kFedFrames);
  TempDir dir;
  const auto threadsWhileWaiting = [&](const std::vector<std::string>& prefix,
                                       const std::vector<std::string>& environment) {
    const std::string fifo = dir.file("fifo");
    const std::string output = dir.file("out.wav");
    std::filesystem::remove(fifo);
    std::filesystem::remove(output);
    StalledFifo input(fifo);
    EXPECT_TRUE(input.open());
    RunOptions options;
    options.prefix = prefix;
    options.environment = environment;
    RunningProgram run({fifo, output}, options);
    std::thread feeding = input.feed(Bytes(header.begin(), header.begin() + 44 + 4 * 1000));
    feeding.join();
    // The threads are started before the output is opened.
    EXPECT_TRUE(waitForSize(output, 44, Clock::now() + std::chrono::seconds(30)));
    const std::size_t threads = threadsOf(run.pid());
    run.interrupt(SIGTERM);
    run.finish();
    return threads;
  };
  EXPECT_EQ(threadsWhileWaiting({}, {kOneThread}), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE((c.prefix.empty() ? std::string("no taskset") : c.prefix.back()) + ", " +
                 (c.environment.empty() ? std::string("no TIRK_THREADS") : c.environment.front()));
    const std::size_t sanitizers = kThreadSanitizer && c.threads > 1 ? 1 : 0;
    EXPECT_EQ(threadsWhileWaiting(c.prefix, c.environment), c.threads + sanitizers);
  }
}

#else

TEST(Threads, NeedFifosAndSignals) {
  TIRK_SKIP_ON_WINDOWS("no named FIFOs, signals or taskset");
}

#endif

}  // namespace
}  // namespace tirk::test
