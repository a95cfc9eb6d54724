// How long a cache line takes to go from one core to another and back: two threads, pinned to
// the two cores given, hand a counter to each other on one line many times; the mean time of one
// hand-over in nanoseconds. On a virtual machine two cores may share the host's cache at one
// moment and not at the next, and whether they do sets how much two threads of a run cost over
// one (bench/threads.sh prints it beside each round). Linux only.
//
//   core_round_trip CORE_A CORE_B [HAND_OVERS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace {

bool pinTo(int core) {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
#else
  (void)core;
  return false;
#endif
}

// The counter alone on its line: odd values are the first thread's hand-overs, even the second's.
struct alignas(64) Line {
  std::atomic<long> value{0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: core_round_trip CORE_A CORE_B [HAND_OVERS]\n");
    return 2;
  }
  const int a = std::atoi(argv[1]);
  const int b = std::atoi(argv[2]);
  const long rounds = argc > 3 ? std::atol(argv[3]) : 200000;
  Line line;
  std::atomic<bool> pinned{true};
  std::thread other([&] {
    if (!pinTo(b)) pinned = false;
    for (long i = 0; i < rounds; ++i) {
      while (line.value.load(std::memory_order_acquire) != 2 * i + 1) {
      }
      line.value.store(2 * i + 2, std::memory_order_release);
    }
  });
  if (!pinTo(a)) pinned = false;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < rounds; ++i) {
    line.value.store(2 * i + 1, std::memory_order_release);
    while (line.value.load(std::memory_order_acquire) != 2 * i + 2) {
    }
  }
  const auto end = std::chrono::steady_clock::now();
  other.join();
  if (!pinned) {
    std::fprintf(stderr, "core_round_trip: cannot pin to cores %d and %d\n", a, b);
    return 1;
  }
  const double ns = std::chrono::duration<double, std::nano>(end - start).count();
  std::printf("%.0f\n", ns / static_cast<double>(2 * rounds));
  return 0;
}
