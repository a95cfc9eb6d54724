// The scheduling every thread of a run shares, each taking the task most due (the emission,
// the writing, a read that cannot wait, an analysis, a read that may), the storage it works in,
// and the threads started beside the calling one.
#include "app/run_threads.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tirk {
namespace {

// Each started thread's stack. The deepest the run's work goes is a message's formatting, a few
// KiB; the sanitizers' builds take several times the stack of a plain one.
constexpr std::size_t kThreadStackBytes = 256 * 1024;

// One thread reads a hop only once the block before has been emitted: a window's places are
// enough. Two keep a window in analysis on each and a block in hand, waiting for the emission
// or done by it, while the next hop is read. From three on, the analyses of the blocks ahead
// must be done before the emission, which takes a block in about a quarter of an analysis,
// reaches them, while every thread is busy: a window's analysis starts only once the place of
// its last hop is free, so a place more for each thread (one at three threads, where the
// memory of a run with the vocals allows no more) keeps the emission from waiting for them.
// Each place costs 192 KiB (its frames and its slot).
std::uint32_t ringHops(unsigned threads) {
  if (threads == 1) return kWindowHops;
  const unsigned ahead = threads == 2 ? 0 : threads == 3 ? 1 : threads;
  return threads + 1 + ahead + kWindowHops - 1;
}
// The writing keeps up with the emission: a few blocks between them are enough, whatever the
// number of slots; at two threads one more than the slots, so that a writing held up by the
// disk's queue (a writeback hint, some 0.4 ms) leaves the other thread blocks to emit.
constexpr std::size_t kMostBlocksEncoded = 4;

}  // namespace

RunStorage::RunStorage(unsigned threads, std::uint16_t blockAlign, const BlockKernels& kernels,
                       const BlockTables& tables, bool withVocals, std::uint32_t emitterPlaces)
    : ring(ringHops(threads)),
      slots(ring.hops() - (kWindowHops - 1)),
      writingEncodes(threads > 1 && emitterPlaces > 1),
      emitted(writingEncodes ? emitterPlaces
                             : std::min<std::size_t>(slots.size() + (threads == 2 ? 1 : 0),
                                                     kMostBlocksEncoded)) {
  for (unsigned t = 0; t < threads; ++t) analysers.emplace_back(kernels, tables);
  const std::size_t places = writingEncodes ? 1 : emitted.size();
  encoded.resize(places);
  for (auto& bytes : encoded) bytes.assign(std::size_t{kHopLength} * blockAlign, 0);
  if (withVocals) {
    encodedVocals.resize(places);
    for (auto& bytes : encodedVocals) bytes.assign(std::size_t{kHopLength} * blockAlign, 0);
  }
}

Run::Run(WaveInput& input, const FrameCodec& codec, RunStorage& storage, OutputStage& output,
         const platform::Wakeup* wakeup)
    : input_(input),
      codec_(codec),
      storage_(storage),
      output_(output),
      wakeup_(wakeup),
      slotDone_(storage.slots.size(), 0),
      slotOf_(storage.slots.size(), 0),
      slotTaken_(storage.slots.size(), 0),
      unknownLength_(input.dataSize == kUnknownLength),
      // An unknown length has no frame limit: the frames are counted in 64 bits, and the
      // sizes written for them stop at 0xFFFFFFFF, itself an unknown length.
      totalFrames_(unknownLength_ ? UINT64_MAX
                                  : std::uint64_t{input.dataSize / input.format.blockAlign}),
      markDue_(output.markDue()) {
  if (totalFrames_ == 0) endInput(0, false, false);
}

// Lets the threads started before the output was opened begin, or, with go false, end.
void Run::begin(bool go) {
  {
    const std::lock_guard lock(mutex_);
    begun_ = true;
    if (!go) stopped_ = true;
  }
  changed_.notify_all();
}

// One thread's part of the run, with its analyser, until every block is written or the
// output has failed.
void Run::work(BlockAnalyser& analyser) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return begun_; });
  std::size_t lastSlot = SIZE_MAX;
  while (!over()) {
    if (!emitting_ && emitDue()) {
      emit(lock);
    } else if (!writing_ && writeDue()) {
      write(lock);
    } else if (!reading_ && canRead() && !readMayWait()) {
      read(lock);
    } else if (windowReady()) {
      analyse(lock, analyser, lastSlot);
    } else if (!reading_ && canRead()) {
      read(lock);
    } else {
      changed_.wait(lock);
    }
  }
}

bool Run::over() const {
  return stopped_ || (inputDone_ && written_ == blocks_);
}

bool Run::windowReady() const {
  return analysing_ < blocks_ && filled_ >= windowEnd(analysing_) &&
         analysing_ < emitted_ + storage_.slots.size();
}

// The next block to emit is analysed, and the bytes of the one in its slot are written.
bool Run::emitDue() const {
  return emitted_ < blocks_ && slotDone_[emitted_ % slotDone_.size()] == emitted_ + 1 &&
         emitted_ < written_ + storage_.emitted.size();
}

// The progress marks may go as far as the frames read, but not past the frame that completes
// the window of the next block to write: those come after it, as on one thread.
std::uint64_t Run::markLimit() const {
  const std::uint64_t completes =
      inputDone_ ? std::min(windowEnd(written_), end_.framesRead) : windowEnd(written_);
  return std::min(framesSeen_, completes);
}

bool Run::writeDue() const {
  return written_ < emitted_ || markLimit() >= markDue_;
}

bool Run::anyTask() const {
  return (!writing_ && writeDue()) || (!emitting_ && emitDue()) || (!reading_ && canRead()) ||
         windowReady();
}

// The windows whose frames are in and whose slots are free, not yet taken.
std::uint64_t Run::windowsWaiting() const {
  if (filled_ < kWindowLength) return 0;
  const std::uint64_t framed = (filled_ - kWindowLength) / kHopLength + 1;
  const std::uint64_t last = std::min({framed, blocks_, emitted_ + storage_.slots.size()});
  return last > analysing_ ? last - analysing_ : 0;
}

// With a task just taken, and the lock to be let go: whether a thread that sleeps is to take
// the next one. The emission wakes one only for half the slots' windows, which the threads
// woken then share out among themselves: where the emission sets the pace, the analyses wait
// for its slots, and a wake-up per block would cost it a system call each. The writing wakes
// none: the emission that gave it its block takes the next.
bool Run::share(bool emitting) const {
  if (emitting) return windowsWaiting() >= std::max<std::size_t>(2, storage_.slots.size() / 2);
  return anyTask();
}

void Run::emit(std::unique_lock<std::mutex>& lock) {
  emitting_ = true;
  const std::uint64_t block = emitted_;
  const std::uint32_t hop = inputDone_ ? hopOf(block, end_.framesRead) : kHopLength;
  const bool wake = share(true);
  lock.unlock();
  if (wake) changed_.notify_one();
  const std::size_t slot = slotOf_[block % slotOf_.size()];
  const bool encode = !storage_.writingEncodes;
  const EmittedBlock emitted = output_.emit(
      storage_.ring.left(block), storage_.ring.right(block), storage_.slots[slot], hop,
      encode ? storage_.bytes(block) : nullptr, encode ? storage_.vocalsBytes(block) : nullptr);
  lock.lock();
  storage_.emitted[block % storage_.emitted.size()] = emitted;
  slotTaken_[slot] = 0;
  emitting_ = false;
  ++emitted_;
}

void Run::write(std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  const std::uint64_t block = written_;
  const bool emitted = written_ < emitted_;
  const std::uint64_t marks = markLimit();
  const std::uint32_t hop = inputDone_ ? hopOf(block, end_.framesRead) : kHopLength;
  const EmittedBlock samples = storage_.emitted[block % storage_.emitted.size()];
  lock.unlock();
  output_.markThrough(marks);
  const bool written =
      !emitted || output_.write(samples, storage_.bytes(block), storage_.vocalsBytes(block), hop);
  lock.lock();
  writing_ = false;
  markDue_ = output_.markDue();
  if (emitted) ++written_;
  if (!written) {
    failed_ = true;
    stop();
  } else if (over()) {
    changed_.notify_all();
  }
}

// A window's analysis goes into the slot its thread used last when that one is free, else into
// the first free one (one is: a slot is taken from the start of a block's analysis to the end
// of its emission, and fewer blocks than slots are between). The right spectrum is transformed
// in the slot, and a slot that keeps its thread finds its lines in that processor's cache;
// taken in turn by block, at two threads a slot went to the other thread at nearly every
// block, whose cache then gave them up.
void Run::analyse(std::unique_lock<std::mutex>& lock, BlockAnalyser& analyser,
                  std::size_t& lastSlot) {
  const std::uint64_t block = analysing_++;
  if (lastSlot >= slotTaken_.size() || slotTaken_[lastSlot] != 0) {
    lastSlot = static_cast<std::size_t>(std::find(slotTaken_.begin(), slotTaken_.end(), 0) -
                                        slotTaken_.begin());
  }
  slotTaken_[lastSlot] = 1;
  slotOf_[block % slotOf_.size()] = static_cast<std::uint32_t>(lastSlot);
  const bool wake = share(false);
  lock.unlock();
  if (wake) changed_.notify_one();
  AnalysedBlock& slot = storage_.slots[lastSlot];
  analyser.analyse(storage_.ring.left(block), storage_.ring.right(block), slot);
  lock.lock();
  slotDone_[block % slotDone_.size()] = block + 1;
}

// The run is over for every thread: one that waits for the input is woken too.
void Run::stop() {
  stopped_ = true;
  if (wakeup_ != nullptr) platform::wake(*wakeup_);
  changed_.notify_all();
}

Helpers::Helpers(Run& run, RunStorage& storage, unsigned threads) : run_(run) {
  records_.reserve(threads);
  for (unsigned t = 1; t < threads; ++t) {
    Record& record = records_.emplace_back(Record{{}, &run_, &storage.analysers[t]});
    platform::startThread(record.thread, kThreadStackBytes, &Helpers::entry, &record);
  }
}

Helpers::~Helpers() {
  for (Record& record : records_) platform::joinThread(record.thread);
}

void Helpers::entry(void* record) {
  const Record& r = *static_cast<const Record*>(record);
  r.run->work(*r.analyser);
}

}  // namespace tirk
