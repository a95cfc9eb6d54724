// One run from the accepted input to its status: the outputs opened, the threads started, the
// input read into the ring, the windows analysed, the blocks emitted and written in order, the
// progress line and the ending.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "app/run_settings.h"
#include "dsp/block_processor.h"
#include "platform/platform.h"
#include "wave/flac_writer.h"
#include "wave/sample_codec.h"
#include "wave/wave_writer.h"

namespace tirk {
namespace {

// The most threads a run takes by itself, one per processor it may run on up to this: past it
// the emission, which only one thread can do, sets the pace.
constexpr unsigned kMostThreadsByDefault = 8;
// Up to this many threads a file the run emptied has its bytes handed to the disk as they are
// written (see OutputStream); past it the emission and the writing set the pace, and a hint
// that waits for the disk's queue would hold up the writing: there the close writes the file
// out, as the system would (eight threads 0.120 s with the close's writeout, 0.131 s with the
// hints; two threads 0.242 against 0.227 s, four 0.160 against 0.151 s; the disk idle at the
// start of each run).
constexpr unsigned kMostThreadsHandingOnWriteback = 4;
// Each started thread's stack. The deepest the run's work goes is a message's formatting, a few
// KiB; the sanitizers' builds take several times the stack of a plain one.
constexpr std::size_t kThreadStackBytes = 256 * 1024;

// One file the run writes: the output, or the vocals beside it.
struct OutputFile {
  const std::string& name;
  WaveOutput& wave;
  FlacWriter* flac;  // for a FLAC file, else none
};

// Error 12 and the line that says why.
Status reportWriteFailure(const RunSettings& settings, const OutputFile& file) {
  reportStatus(settings.messages, Status::outputWriteFailed, file.name);
  reportReason(settings.messages, writeFailureReason(file.wave));
  return Status::outputWriteFailed;
}

// After a failed write: the header of each file keeps declaring the whole blocks that reached
// it (the one that failed is put back; the other is up to date), and both are written before the
// failure is reported.
// A FLAC file that failed is cut back to its whole frames.
void restoreAfterFailure(const OutputFile& file) {
  restoreSizesAfterFailure(file.wave);
  if (file.flac != nullptr) file.flac->restoreAfterFailure(file.wave);
}

Status failOne(const RunSettings& settings, const OutputFile& failed, const OutputFile* other) {
  restoreAfterFailure(failed);
  if (other != nullptr) {
    if (other->wave.stream.error()) {
      restoreAfterFailure(*other);
    } else {
      // Its header may still declare an unknown length: before the first block it has none.
      patchSizes(other->wave, 0);
    }
  }
  reportWriteFailure(settings, failed);
  failed.wave.stream.close();
  if (other != nullptr) other->wave.stream.close();
  return Status::outputWriteFailed;
}

// Ends a run whose files could not all be written: a full disk is a failure, not a success.
// Error 12 names the output when both failed. The input is closed by the caller, once the first
// stage has let go of it.
Status failWrite(const RunSettings& settings, const OutputFile& output, const OutputFile* vocals) {
  if (vocals != nullptr && !output.wave.stream.error()) return failOne(settings, *vocals, &output);
  return failOne(settings, output, vocals);
}

class ProgressLine {
 public:
  // totalFrames is the declared length, or what a data size of all ones would hold when the
  // length is unknown; frames past it print nothing more.
  ProgressLine(MessageChannel channel, std::uint64_t totalFrames)
      : channel_(channel), totalFrames_(totalFrames), nextFrame_(firstFrameAfter(0)) {}

  // Prints what frames first..last would, one at a time: frame c marks the step
  // q = c * 20 / totalFrames when q passes the step reached. Only the frames that reach the next
  // twentieth can, so only those are computed.
  void updateThrough(std::uint64_t first, std::uint64_t last) {
    while (nextFrame_ <= last) {
      const std::uint64_t before = nextFrame_;
      update(std::max(nextFrame_, first));
      if (nextFrame_ == before) return;
    }
  }
  // The first frame that prints a mark; UINT64_MAX once the line is complete.
  std::uint64_t nextMarkFrame() const { return nextFrame_; }

 private:
  MessageChannel channel_;
  std::uint64_t totalFrames_;
  std::int16_t step_ = 0;
  std::uint64_t nextFrame_;

  void update(std::uint64_t frame) {
    const auto q =
        static_cast<std::int16_t>(std::min<std::uint64_t>(frame * 20u / totalFrames_, 20u));
    if (step_ >= q) return;
    step_ = q;
    // One message per mark, so that each reaches the channel in one piece.
    if (step_ % 5 == 0) {
      printMessage(channel_, ".%d%c", step_ * 5, '%');
    } else {
      printMessage(channel_, ".");
    }
    nextFrame_ = step_ >= 20 ? UINT64_MAX : firstFrameAfter(step_);
  }

  // The first frame c with c * 20 / totalFrames above step: c * 20 >= (step + 1) * totalFrames,
  // the product taken in two parts that cannot overflow for a length past 2^59 frames.
  std::uint64_t firstFrameAfter(std::int16_t step) const {
    const std::uint64_t steps = static_cast<std::uint64_t>(step) + 1u;
    return steps * (totalFrames_ / 20u) + (steps * (totalFrames_ % 20u) + 19u) / 20u;
  }
};

// How the input ended, known once the last frame has been read.
struct ReadingEnd {
  std::uint64_t framesRead = 0;
  // When the input ended the header declares the whole frames read, as a truthful one would.
  std::uint64_t finalDataSize = 0;
  bool ended = false;  // early: Error 11 once everything is written
};

// A block as emitted: its samples, the output's and the vocals' (empty when the run writes
// none), valid until the emitter's places come round to it again; or, when the emission encoded
// them, the counts of their bytes.
struct EmittedBlock {
  std::span<const double> samples;
  std::span<const double> vocals;
  bool encoded = false;
  std::size_t bytes = 0;
  std::size_t vocalsBytes = 0;
};

// A block's bytes into one file, and its header's sizes for them; false once the file has failed.
bool writeBlock(const OutputFile& file, const std::uint8_t* bytes, std::size_t count,
                std::uint32_t hop) {
  if (file.flac != nullptr) {
    file.flac->write(bytes, count, file.wave);
    file.flac->patch(file.wave);
  } else {
    file.wave.stream.write(bytes, count);
  }
  patchSizes(file.wave, hop);
  return !file.wave.stream.error();
}

// A file's final sizes, and everything handed to the system; false when it failed.
bool finishFile(const OutputFile& file, std::uint64_t finalDataSize) {
  if (file.flac != nullptr) file.flac->finish(file.wave);
  writeFinalSizes(file.wave, finalDataSize);
  return file.wave.stream.flush();
}

// The emission of the blocks in order into the output (and the vocals), and every message of the
// run from the first progress mark on; one thread at a time.
class OutputStage {
 public:
  OutputStage(const RunSettings& settings, WaveInput& input, const OutputFile& output,
              const std::optional<OutputFile>& vocals, BlockEmitter& emitter,
              const FrameCodec& codec)
      : settings_(settings),
        input_(input),
        output_(output),
        vocals_(vocals),
        emitter_(emitter),
        codec_(codec),
        progress_(settings.messages,
                  (input.dataSize == kUnknownLength ? kUnknownDataSize : input.dataSize) /
                      input.format.blockAlign) {}

  // A block's output frames, and its vocals when the run writes them; encoded into bytes (room
  // for kHopLength frames each) when they are given.
  EmittedBlock emit(const float* left, const float* right, AnalysedBlock& block, std::uint32_t hop,
                    std::uint8_t* bytes, std::uint8_t* vocalsBytes) {
    EmittedBlock emitted;
    emitted.samples = emitter_.emit(left, right, block, hop);
    if (vocals_) emitted.vocals = emitter_.vocals();
    if (bytes != nullptr) {
      emitted.encoded = true;
      emitted.bytes = encodeSamples(codec_, emitted.samples.data(), emitted.samples.size(), bytes);
      if (vocals_) {
        emitted.vocalsBytes =
            encodeSamples(codec_, emitted.vocals.data(), emitted.vocals.size(), vocalsBytes);
      }
    }
    return emitted;
  }
  // A block's bytes (encoded here into bytes and vocalsBytes unless the emission did), the
  // output's before the vocals', and each header's sizes for them. False once a file has failed:
  // the run is over (Error 12 reported), and the vocals of a block whose output failed are not
  // written.
  bool write(const EmittedBlock& emitted, std::uint8_t* bytes, std::uint8_t* vocalsBytes,
             std::uint32_t hop) {
    const std::size_t count = emitted.encoded ? emitted.bytes
                                              : encodeSamples(codec_, emitted.samples.data(),
                                                              emitted.samples.size(), bytes);
    if (!writeBlock(output_, bytes, count, hop)) {
      status_ = failWrite(settings_, output_, vocals());
      return false;
    }
    if (!vocals_) return true;
    const std::size_t vocalsCount =
        emitted.encoded
            ? emitted.vocalsBytes
            : encodeSamples(codec_, emitted.vocals.data(), emitted.vocals.size(), vocalsBytes);
    if (!writeBlock(*vocals_, vocalsBytes, vocalsCount, hop)) {
      status_ = failWrite(settings_, output_, vocals());
      return false;
    }
    return true;
  }

  // After the headers: both handed to the system, or Error 12.
  Status start() {
    const bool written = output_.wave.stream.flush();
    if (written && (!vocals_ || vocals_->wave.stream.flush())) return Status::ok;
    return status_ = failWrite(settings_, output_, vocals());
  }

  // The end of every run whose blocks were all written, whether the input held all the frames
  // it declared or ended early: each header gets its final sizes, and only then is an early end
  // reported. No thread reads the input any more.
  Status finish(const ReadingEnd& end) {
    markThrough(end.framesRead);
    const bool written = finishFile(output_, end.finalDataSize);
    const bool vocalsWritten = !vocals_ || finishFile(*vocals_, end.finalDataSize);
    if (!written || !vocalsWritten) return status_ = failWrite(settings_, output_, vocals());
    if (end.ended) {
      reportStatus(settings_.messages, Status::inputEnded, settings_.inputName);
    } else {
      printMessage(settings_.messages, "\n(i)Done processing file!\n");
    }
    input_.stream.close();
    const bool closed = output_.wave.stream.close();
    const bool vocalsClosed = !vocals_ || vocals_->wave.stream.close();
    if (!closed) return status_ = reportWriteFailure(settings_, output_);
    if (!vocalsClosed) return status_ = reportWriteFailure(settings_, *vocals_);
    return status_ = end.ended ? Status::inputEnded : Status::ok;
  }

  // The first frame read whose mark is still to come.
  std::uint64_t markDue() const { return std::max(progress_.nextMarkFrame(), framesMarked_ + 1); }
  // The progress marks of the frames read: the marks come as the frames are read, whether or
  // not their block is complete.
  void markThrough(std::uint64_t framesRead) {
    if (framesRead <= framesMarked_) return;
    progress_.updateThrough(framesMarked_ + 1, framesRead);
    framesMarked_ = framesRead;
  }

  Status status() const { return status_; }

 private:
  const OutputFile* vocals() const { return vocals_ ? &*vocals_ : nullptr; }

  const RunSettings& settings_;
  WaveInput& input_;
  const OutputFile& output_;
  const std::optional<OutputFile>& vocals_;
  BlockEmitter& emitter_;
  const FrameCodec& codec_;
  ProgressLine progress_;
  std::uint64_t framesMarked_ = 0;
  Status status_ = Status::ok;
};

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
  // One thread reads a hop only once the block before has been emitted: a window's places are
  // enough. Two keep a window in analysis on each and a block in hand, waiting for the emission
  // or done by it, while the next hop is read. From three on, the analyses of the blocks ahead
  // must be done before the emission, which takes a block in about a quarter of an analysis,
  // reaches them, while every thread is busy: a window's analysis starts only once the place of
  // its last hop is free, so a place more for each thread (one at three threads, where the
  // memory of a run with the vocals allows no more) keeps the emission from waiting for them.
  // Each place costs 192 KiB (its frames and its slot).
  static std::uint32_t ringHops(unsigned threads) {
    if (threads == 1) return kWindowHops;
    const unsigned ahead = threads == 2 ? 0 : threads == 3 ? 1 : threads;
    return threads + 1 + ahead + kWindowHops - 1;
  }
  // The writing keeps up with the emission: a few blocks between them are enough, whatever the
  // number of slots; at two threads one more than the slots, so that a writing held up by the
  // disk's queue (a writeback hint, some 0.4 ms) leaves the other thread blocks to emit.
  static constexpr std::size_t kMostBlocksEncoded = 4;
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
  void begin(bool go) {
    {
      const std::lock_guard lock(mutex_);
      begun_ = true;
      if (!go) stopped_ = true;
    }
    changed_.notify_all();
  }

  // One thread's part of the run, with its analyser, until every block is written or the
  // output has failed.
  void work(BlockAnalyser& analyser) {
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

  // Once every thread has left work(): how the input ended, and whether the output failed.
  const ReadingEnd& end() const { return end_; }
  bool failed() const { return failed_; }

 private:
  bool over() const { return stopped_ || (inputDone_ && written_ == blocks_); }

  // The blocks emitted so far let the reader put the frames of this hop into the ring.
  bool placeFree(std::uint64_t frame) const {
    return frame / kHopLength < emitted_ + storage_.ring.hops();
  }
  bool canRead() const {
    if (inputDone_ && filled_ >= windowEnd(blocks_ - 1)) return false;
    return placeFree(filled_);
  }
  // A read that may have to wait for the input's writer: no whole frame is buffered and the
  // source is no file. Asked only while no thread reads.
  bool readMayWait() const {
    return !inputDone_ && !input_.stream.seekable() &&
           input_.stream.buffered().size() < input_.format.blockAlign;
  }
  bool windowReady() const {
    return analysing_ < blocks_ && filled_ >= windowEnd(analysing_) &&
           analysing_ < emitted_ + storage_.slots.size();
  }
  // The next block to emit is analysed, and the bytes of the one in its slot are written.
  bool emitDue() const {
    return emitted_ < blocks_ && slotDone_[emitted_ % slotDone_.size()] == emitted_ + 1 &&
           emitted_ < written_ + storage_.emitted.size();
  }
  // The progress marks may go as far as the frames read, but not past the frame that completes
  // the window of the next block to write: those come after it, as on one thread.
  std::uint64_t markLimit() const {
    const std::uint64_t completes =
        inputDone_ ? std::min(windowEnd(written_), end_.framesRead) : windowEnd(written_);
    return std::min(framesSeen_, completes);
  }
  bool writeDue() const { return written_ < emitted_ || markLimit() >= markDue_; }
  bool anyTask() const {
    return (!writing_ && writeDue()) || (!emitting_ && emitDue()) || (!reading_ && canRead()) ||
           windowReady();
  }
  // The windows whose frames are in and whose slots are free, not yet taken.
  std::uint64_t windowsWaiting() const {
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
  bool share(bool emitting) const {
    if (emitting) return windowsWaiting() >= std::max<std::size_t>(2, storage_.slots.size() / 2);
    return anyTask();
  }

  void emit(std::unique_lock<std::mutex>& lock) {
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

  void write(std::unique_lock<std::mutex>& lock) {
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
  void analyse(std::unique_lock<std::mutex>& lock, BlockAnalyser& analyser, std::size_t& lastSlot) {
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

  // Reads and decodes what the input has buffered straight into the ring, never past the end of
  // a hop (so that a window is handed on before a read that may wait), or, past the input's
  // end, a hop of silence. Up to a hop at a time, so that the lock is taken the fewer times.
  void read(std::unique_lock<std::mutex>& lock) {
    reading_ = true;
    const std::uint64_t frame = filled_;
    const bool silence = inputDone_;
    const bool wake = share(false);
    lock.unlock();
    if (wake) changed_.notify_one();
    if (silence) {
      storage_.ring.silenceFrom(frame);
      lock.lock();
      reading_ = false;
      filled_ = (frame / kHopLength + 1) * kHopLength;
      return;
    }
    const std::uint64_t framesLeft = totalFrames_ - frame;
    const WindowRoom room = storage_.ring.room(frame);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room.frames, framesLeft));
    const FramesRead got =
        readFrames(codec_, room.left, room.right, wanted, input_.stream, wanted == framesLeft);
    storage_.ring.keep(frame, static_cast<std::uint32_t>(got.frames));
    const std::uint64_t read = frame + got.frames;
    bool ended = false;
    bool betweenFrames = false;
    if (got.end != InputEnd::notYet) {
      // A stream of unknown length ends where its writer stopped: after a whole frame that is
      // its normal end; inside one, or by a read error, it was cut. A declared length is owed.
      betweenFrames = unknownLength_ && got.end == InputEnd::betweenFrames;
      ended = !betweenFrames;
    }
    const bool done = ended || betweenFrames || read == totalFrames_;
    // The rest of the hop is silence (the end's hops of silence come whole).
    if (done && read % kHopLength != 0) storage_.ring.silenceFrom(read);
    lock.lock();
    reading_ = false;
    framesSeen_ = read;
    filled_ = read;
    if (done) endInput(read, ended, betweenFrames);
  }

  void endInput(std::uint64_t framesRead, bool ended, bool betweenFrames) {
    end_.framesRead = framesRead;
    end_.finalDataSize = ended || betweenFrames ? framesRead * input_.format.blockAlign
                                                : std::uint64_t{input_.dataSize};
    end_.ended = ended;
    inputDone_ = true;
    blocks_ = blocksOf(framesRead);
    if (framesRead % kHopLength != 0) filled_ = (framesRead / kHopLength + 1) * kHopLength;
  }

  // The run is over for every thread: one that waits for the input is woken too.
  void stop() {
    stopped_ = true;
    if (wakeup_ != nullptr) platform::wake(*wakeup_);
    changed_.notify_all();
  }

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

// The threads the run asks for: 0 for one per processor the process may run on, at most
// kMostThreadsByDefault.
unsigned threadsWanted(const RunSettings& settings) {
  if (settings.threads != 0) return settings.threads;
  return std::clamp(platform::processorsAvailable(), 1u, kMostThreadsByDefault);
}

// The blocks whose samples stay in the emitter, emitted and waiting for the writing. With one
// the emission encodes them: below six threads, where the analyses set the pace, and with the
// vocals, whose places cost twice as much, that costs least memory (at four, the writing's
// encoding measured no faster; at five, and with the vocals, the places would cost more than
// 1 MB a thread). From six on, where the emission sets the pace, the writing encodes each block
// instead, taking the encoding off the emission, which only one thread at a time can do; the
// writing then takes nearly as long a block as the emission, and a few blocks between them
// absorb its uneven system calls (two measured slower than eight threads' emission encoding;
// 128 KiB each).
std::uint32_t emitterPlacesFor(unsigned threads, bool withVocals) {
  return threads < 6 || withVocals ? 1 : 5;
}

// The run's storage for its threads, or, where memory is short for them, for one.
std::unique_ptr<RunStorage> storageFor(unsigned& threads, std::uint16_t blockAlign,
                                       const BlockKernels& kernels, const BlockTables& tables,
                                       bool withVocals, std::uint32_t emitterPlaces) {
  if (threads > 1) {
    try {
      return std::make_unique<RunStorage>(threads, blockAlign, kernels, tables, withVocals,
                                          emitterPlaces);
    } catch (const std::bad_alloc&) {
      threads = 1;
    }
  }
  return std::make_unique<RunStorage>(threads, blockAlign, kernels, tables, withVocals,
                                      emitterPlaces);
}

// The threads started besides the calling one, each running the run's work with an analyser
// of its own; those the system cannot start are left out. Joined when it goes.
class Helpers {
 public:
  Helpers(Run& run, RunStorage& storage, unsigned threads) : run_(run) {
    records_.reserve(threads);
    for (unsigned t = 1; t < threads; ++t) {
      Record& record = records_.emplace_back(Record{{}, &run_, &storage.analysers[t]});
      platform::startThread(record.thread, kThreadStackBytes, &Helpers::entry, &record);
    }
  }
  ~Helpers() {
    for (Record& record : records_) platform::joinThread(record.thread);
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  unsigned started() const {
    unsigned count = 0;
    for (const Record& record : records_) count += record.thread.started ? 1 : 0;
    return count;
  }

 private:
  struct Record {
    platform::Thread thread;
    Run* run;
    BlockAnalyser* analyser;
  };
  static void entry(void* record) {
    const Record& r = *static_cast<const Record*>(record);
    r.run->work(*r.analyser);
  }
  Run& run_;
  std::vector<Record> records_;
};

// The wake-up of a thread that waits for the input, for a run with threads that may end it.
class InputWakeup {
 public:
  explicit InputWakeup(bool wanted) : open_(wanted && platform::openWakeup(wakeup_)) {}
  ~InputWakeup() {
    if (open_) platform::closeWakeup(wakeup_);
  }
  InputWakeup(const InputWakeup&) = delete;
  InputWakeup& operator=(const InputWakeup&) = delete;
  const platform::Wakeup* get() const { return open_ ? &wakeup_ : nullptr; }

 private:
  platform::Wakeup wakeup_;
  bool open_;
};

constexpr const char* kFlacHoldsIntegers =
    "FLAC holds 8- to 24-bit integer samples: give a .wav name";

// Error 2 for a file the run will not write, and the line that says why.
Status refuseOutput(const RunSettings& settings, const std::string& name, const char* reason) {
  reportStatus(settings.messages, Status::outputOpenFailed, name);
  reportReason(settings.messages, reason);
  return Status::outputOpenFailed;
}

// The identity of the file the vocals' name leads to, before it is opened; false for none.
bool vocalsIdentity(const RunSettings& settings, platform::FileIdentity& identity) {
  return settings.vocalsIsStandardOutput ? platform::identity(platform::kStandardOutput, identity)
                                         : platform::identity(settings.vocalsName, identity);
}

// The vocals would go into the output's own file, both writing over each other: one file by two
// names (a link included), or standard output's file by name and as "-". A character device keeps
// no bytes, so the null device may take both.
bool isTheOutputFile(const RunSettings& settings, const WaveOutput& output,
                     const platform::FileIdentity& vocals) {
  platform::FileIdentity own;
  if (!output.stream.identity(own) || !(own == vocals)) return false;
  return settings.vocalsIsStandardOutput ? platform::isFileOrPipe(platform::kStandardOutput)
                                         : !platform::isCharacterDevice(settings.vocalsName);
}

// Every check of the vocals that needs no question, with the output open: its own refusals, and
// then the output's file. A closed standard stream the name leads to is refused for that.
Status openVocals(const RunSettings& settings, const WaveInput& input, const WaveOutput& output,
                  WaveOutput& vocals, bool flacRefused) {
  const std::string& name = settings.vocalsName;
  if (flacRefused) return refuseOutput(settings, name, kFlacHoldsIntegers);
  constexpr const char* kIsTheOutput = "It is the output file";
  platform::FileIdentity named;
  const bool closed = !settings.vocalsIsStandardOutput && closedStreamNamed(name) >= 0;
  const bool bothStandardOutput =
      settings.vocalsIsStandardOutput && settings.outputIsStandardOutput;
  if (bothStandardOutput ||
      (!closed && vocalsIdentity(settings, named) && isTheOutputFile(settings, output, named))) {
    return refuseOutput(settings, name, kIsTheOutput);
  }
  const Status status =
      openOutput(name, settings.vocalsIsStandardOutput, settings.messages, input, vocals);
  if (status != Status::ok) return status;
  // What was opened decides, should the name have led elsewhere a moment before.
  platform::FileIdentity opened;
  if (vocals.stream.identity(opened) && isTheOutputFile(settings, output, opened)) {
    abandonOutput(name, vocals);
    return refuseOutput(settings, name, kIsTheOutput);
  }
  return Status::ok;
}

// Opens the output and the vocals, when the run writes them, in steps: the output's line and its
// checks, the vocals' line and theirs, the questions of overwriting (the output's first), and only
// then is each emptied and given its header. A run refused at either leaves both names as they
// were: an existing file untouched, a file this run created removed.
Status openOutputs(const RunSettings& settings, const WaveInput& input, WaveOutput& output,
                   WaveOutput* vocals, bool vocalsFlacRefused) {
  const std::string& outputName = settings.outputName;
  const std::string& vocalsName = settings.vocalsName;
  const MessageChannel messages = settings.messages;
  const auto abandonVocals = [&] {
    if (vocals != nullptr) abandonOutput(vocalsName, *vocals);
  };
  printMessage(messages, "Output: %s\n", outputName.c_str());
  Status status = openOutput(outputName, settings.outputIsStandardOutput, messages, input, output);
  if (status != Status::ok) return status;
  if (vocals != nullptr) {
    printMessage(messages, "Vocals: %s\n", vocalsName.c_str());
    status = openVocals(settings, input, output, *vocals, vocalsFlacRefused);
    if (status != Status::ok) {
      abandonOutput(outputName, output);
      return status;
    }
    // Vocals for a closed standard output can never be written: the run ends as it would at
    // their first write, but before the output's file is emptied for nothing.
    if (settings.vocalsIsStandardOutput && platform::startedClosed(platform::kStandardOutput)) {
      abandonVocals();
      abandonOutput(outputName, output);
      reportStatus(messages, Status::outputWriteFailed, vocalsName);
      reportReason(messages, "Standard output is closed");
      return Status::outputWriteFailed;
    }
  }
  status = settleOverwrite(outputName, settings.overwrite, messages, output);
  if (status != Status::ok) {
    abandonVocals();
    return status;
  }
  if (vocals != nullptr) {
    status = settleOverwrite(vocalsName, settings.overwrite, messages, *vocals);
    if (status != Status::ok) {
      abandonOutput(outputName, output);
      return status;
    }
  }
  status = startOutput(outputName, messages, input, output);
  if (status != Status::ok) {
    abandonVocals();
    return status;
  }
  if (vocals != nullptr) {
    status = startOutput(vocalsName, messages, input, *vocals);
    if (status != Status::ok) abandonOutput(outputName, output);
  }
  return status;
}

}  // namespace

Status processFile(RunSettings& settings, WaveInput& input, const KernelSet& kernels) {
  // Everything the run needs is allocated before the output is opened, its threads' stacks
  // included: a run that runs out of memory leaves the output as it was.
  clampCutoffs(settings, input.format.sampleRate);
  // A .flac name asks for FLAC, which holds only integers of up to 24 bits: anything else is
  // refused before the output is opened. The vocals' name is refused so at their turn.
  std::optional<FlacWriter> flac;
  if (!settings.outputIsStandardOutput && isFlacOutputName(settings.outputName)) {
    if (!flacHolds(input.format)) {
      printMessage(settings.messages, "Output: %s\n", settings.outputName.c_str());
      input.stream.close();
      return refuseOutput(settings, settings.outputName, kFlacHoldsIntegers);
    }
    flac.emplace(input.format);
  }
  const bool withVocals = !settings.vocalsName.empty();
  std::optional<FlacWriter> vocalsFlac;
  bool vocalsFlacRefused = false;
  if (withVocals && !settings.vocalsIsStandardOutput && isFlacOutputName(settings.vocalsName)) {
    vocalsFlacRefused = !flacHolds(input.format);
    if (!vocalsFlacRefused) vocalsFlac.emplace(input.format);
  }
  const auto rate = static_cast<float>(input.format.sampleRate);
  const BlockTables tables;
  unsigned threads = threadsWanted(settings);
  const std::uint32_t emitterPlaces = emitterPlacesFor(threads, withVocals);
  BlockEmitter emitter(kernels.block, designLowPass(rate, settings.lowpass),
                       designHighPass(rate, settings.highpass), withVocals, emitterPlaces);
  const std::unique_ptr<RunStorage> storage = storageFor(
      threads, input.format.blockAlign, kernels.block, tables, withVocals, emitterPlaces);

  WaveOutput output;
  output.waveHeader = !flac;
  // The vocals' stream and its buffer only for a run that writes them.
  std::optional<WaveOutput> vocals;
  if (withVocals) {
    vocals.emplace();
    vocals->waveHeader = !vocalsFlac;
  }
  const OutputFile outputFile{settings.outputName, output, flac ? &*flac : nullptr};
  std::optional<OutputFile> vocalsFile;
  if (vocals) {
    vocalsFile.emplace(
        OutputFile{settings.vocalsName, *vocals, vocalsFlac ? &*vocalsFlac : nullptr});
  }
  // The input's encoding is the output's: one codec reads and writes, chosen here once.
  const FrameCodec codec = frameCodecFor(kernels.codec, input.encoding);
  OutputStage outputStage(settings, input, outputFile, vocalsFile, emitter, codec);
  // A thread blocked in a read of a pipe must not hold the run once the output has failed.
  const InputWakeup wakeup(threads > 1);
  input.stream.wakeWith(wakeup.get());
  Run run(input, codec, *storage, outputStage, wakeup.get());
  Status status = Status::ok;
  {
    const Helpers helpers(run, *storage, threads);
    status = openOutputs(settings, input, output, vocals ? &*vocals : nullptr, vocalsFlacRefused);
    // The messages share a file the audio goes to: accepted, it holds the audio; refused, it is
    // another run's (the lock is the one refusal left for such a file).
    if (settings.messagesShareOutput) dropMessages(settings.messages);
    if (status == Status::ok) {
      if (threads > kMostThreadsHandingOnWriteback) {
        output.stream.leaveWritebackToClose();
        if (vocals) vocals->stream.leaveWritebackToClose();
      }
      if (flac) flac->start(output);
      if (vocalsFlac) vocalsFlac->start(*vocals);
      printMessage(settings.messages, "(i)Lowpass: %.1f Hz, Highpass: %.1f Hz\n",
                   static_cast<double>(settings.lowpass), static_cast<double>(settings.highpass));
      printMessage(settings.messages, "(!)Press [Ctrl+C] to exit\n(i)Process: ");
      status = outputStage.start();
    }
    run.begin(status == Status::ok);
    if (status == Status::ok) run.work(storage->analysers[0]);
  }
  if (status != Status::ok) {
    input.stream.close();
    return status;
  }
  if (run.failed()) {
    input.stream.close();
    return outputStage.status();
  }
  return outputStage.finish(run.end());
}

}  // namespace tirk
