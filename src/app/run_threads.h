// The run's threads and what they work in: the storage of a run on N threads, the scheduling
// that every thread shares (class Run: its reading side in run_reading.cpp, the rest in
// run_threads.cpp), the threads started beside the calling one, and the wake-up of a thread
// blocked in a read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "app/output_stage.h"
#include "dsp/block_processor.h"
#include "platform/platform.h"
#include "wave/sample_codec.h"

namespace tirk {

// Everything a run on `threads` threads works in besides the emitter: the ring of the frames,
// the analysed blocks between the analysers and the emission and the emitted ones between the
// emission and the writing (block k in slot k % size of each), the bytes each emitted block is
// encoded into (block k's in k % their number; the vocals' in bytes of their own, only for a
// run that writes them), and an analyser for each thread. With an emitter of one place the
// emission encodes each block, into bytes of its own, up to four blocks' waiting to be
// written; with more the writing encodes each, into the one place for bytes, from the
// emitter's places.
struct RunStorage {
  RunStorage(unsigned threads, std::uint16_t blockAlign, const BlockKernels& kernels,
             const BlockTables& tables, bool withVocals, std::uint32_t emitterPlaces);
  std::uint8_t* bytes(std::uint64_t block) { return encoded[block % encoded.size()].data(); }
  std::uint8_t* vocalsBytes(std::uint64_t block) {
    return encodedVocals.empty() ? nullptr : encodedVocals[block % encodedVocals.size()].data();
  }
  FrameRing ring;
  std::vector<AnalysedBlock> slots;
  bool writingEncodes;
  std::vector<EmittedBlock> emitted;
  std::vector<CacheLineBuffer<std::uint8_t>> encoded;
  std::vector<CacheLineBuffer<std::uint8_t>> encodedVocals;  // empty without vocals
  std::deque<BlockAnalyser> analysers;
};

// A run's threads, every one alike: each takes, in this order, the emission of the next block
// analysed when no other thread has it, the writing of the next block emitted (or the progress
// marks due before it) when no other has it, a read of the input that cannot wait, the
// analysis of the next window whose frames are in, and a read that may wait for the input's
// writer; or sleeps until another's work makes some. The emission, whose sections must run in
// order, is the one part no two threads can share: the writing of its bytes, their system
// calls and the header's, is a part of its own, so that the two run side by side. So a block is
// emitted as soon as it and every block before it are analysed, and no thread waits for the input
// while there is anything else to do: a stream that stalls has every block its frames allow
// written. The frames past the input's last are silence, which the reads give as well.
class Run {
 public:
  Run(WaveInput& input, const FrameCodec& codec, RunStorage& storage, OutputStage& output,
      const platform::Wakeup* wakeup);

  // Lets the threads started before the output was opened begin, or, with go false, end.
  void begin(bool go);
  // One thread's part of the run, with its analyser, until every block is written or the
  // output has failed.
  void work(BlockAnalyser& analyser);

  // Once every thread has left work(): how the input ended, and whether the output failed.
  const ReadingEnd& end() const { return end_; }
  bool failed() const { return failed_; }

 private:
  // What there is to do, asked under the lock.
  bool over() const;
  bool placeFree(std::uint64_t frame) const;
  bool canRead() const;
  bool readMayWait() const;
  bool windowReady() const;
  bool emitDue() const;
  std::uint64_t markLimit() const;
  bool writeDue() const;
  bool anyTask() const;
  std::uint64_t windowsWaiting() const;
  bool share(bool emitting) const;

  // The tasks, each entered and left with the lock held, which it lets go while it works.
  void emit(std::unique_lock<std::mutex>& lock);
  void write(std::unique_lock<std::mutex>& lock);
  void analyse(std::unique_lock<std::mutex>& lock, BlockAnalyser& analyser, std::size_t& lastSlot);
  void read(std::unique_lock<std::mutex>& lock);

  void endInput(std::uint64_t framesRead, bool ended, bool betweenFrames);
  void stop();

  WaveInput& input_;
  const FrameCodec& codec_;
  RunStorage& storage_;
  OutputStage& output_;
  const platform::Wakeup* wakeup_;

  std::mutex mutex_;
  // Every thread that has nothing to do waits here.
  std::condition_variable changed_;
  bool begun_ = false;
  bool stopped_ = false;
  bool failed_ = false;
  bool reading_ = false;
  bool emitting_ = false;
  bool writing_ = false;
  // Block k + 1 in slot k % size once block k is analysed.
  std::vector<std::uint64_t> slotDone_;
  // The slot of block k in slotOf_[k % slots], and which slots a block holds.
  std::vector<std::uint32_t> slotOf_;
  std::vector<char> slotTaken_;
  const bool unknownLength_;
  const std::uint64_t totalFrames_;
  std::uint64_t framesSeen_ = 0;  // frames read from the input
  std::uint64_t filled_ = 0;      // frames in the ring, the silence after the input's included
  bool inputDone_ = false;
  ReadingEnd end_;
  std::uint64_t blocks_ = UINT64_MAX;  // known once the input is done
  std::uint64_t analysing_ = 0;        // the next block to analyse
  std::uint64_t emitted_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t markDue_;
};

// The threads started besides the calling one, each running the run's work with an analyser
// of its own; those the system cannot start are left out. Joined when it goes.
class Helpers {
 public:
  Helpers(Run& run, RunStorage& storage, unsigned threads);
  ~Helpers();
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

 private:
  struct Record {
    platform::Thread thread;
    Run* run;
    BlockAnalyser* analyser;
  };
  static void entry(void* record);
  Run& run_;
  std::vector<Record> records_;
};

// The wake-up of a thread that waits for the input, for a run with threads that may end it.
class InputWakeup {
 public:
  explicit InputWakeup(bool wanted);
  ~InputWakeup();
  InputWakeup(const InputWakeup&) = delete;
  InputWakeup& operator=(const InputWakeup&) = delete;
  const platform::Wakeup* get() const { return open_ ? &wakeup_ : nullptr; }

 private:
  platform::Wakeup wakeup_;
  bool open_;
};

}  // namespace tirk
