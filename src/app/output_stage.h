// The writer's side of a run: the emission of the analysed blocks in order, their encoding and
// writing into the output (and the vocals) with each header's sizes, the progress marks, and the
// end of the run, a failed write's included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/progress_line.h"
#include "app/run_settings.h"
#include "dsp/block_processor.h"
#include "wave/sample_codec.h"

namespace tirk {

class FlacWriter;

// One file the run writes: the output, or the vocals beside it.
struct OutputFile {
  const std::string& name;
  WaveOutput& wave;
  FlacWriter* flac;  // for a FLAC file, else none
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

// The emission of the blocks in order into the output (and the vocals), and every message of the
// run from the first progress mark on. Its emission is one thread's at a time, and so is the
// rest (the writing, the marks, the end); the two may run side by side.
class OutputStage {
 public:
  OutputStage(Messages& messages, const RunSettings& settings, WaveInput& input,
              const OutputFile& output, const std::optional<OutputFile>& vocals,
              BlockEmitter& emitter, const FrameCodec& codec);

  // A block's output frames, and its vocals when the run writes them; encoded into bytes (room
  // for kHopLength frames each) when they are given.
  EmittedBlock emit(const float* left, const float* right, AnalysedBlock& block, std::uint32_t hop,
                    std::uint8_t* bytes, std::uint8_t* vocalsBytes);
  // A block's bytes (encoded here into bytes and vocalsBytes unless the emission did), the
  // output's before the vocals', and each header's sizes for them. False once a file has failed:
  // the run is over (Error 12 reported), and the vocals of a block whose output failed are not
  // written.
  bool write(const EmittedBlock& emitted, std::uint8_t* bytes, std::uint8_t* vocalsBytes,
             std::uint32_t hop);

  // After the headers: both handed to the system, or Error 12.
  Status start();
  // The end of every run whose blocks were all written, whether the input held all the frames
  // it declared or ended early: each header gets its final sizes, and only then is an early end
  // reported. No thread reads the input any more.
  Status finish(const ReadingEnd& end);

  // The first frame read whose mark is still to come.
  std::uint64_t markDue() const;
  // The progress marks of the frames read: the marks come as the frames are read, whether or
  // not their block is complete.
  void markThrough(std::uint64_t framesRead);

  Status status() const { return status_; }

 private:
  const OutputFile* vocals() const { return vocals_ ? &*vocals_ : nullptr; }
  bool bothFiles() const;

  Messages& messages_;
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

}  // namespace tirk
