// The blocks emitted in order, encoded and written with each header's sizes, the progress marks,
// and the end of the run: a failed write leaves every file with a header true to the blocks that
// reached it.
#include "app/output_stage.h"

#include <algorithm>

#include "platform/platform.h"
#include "wave/flac_writer.h"
#include "wave/wave_writer.h"

namespace tirk {
namespace {

// Error 12 and the line that says why.
Status reportWriteFailure(Messages& messages, const RunSettings& settings, const OutputFile& file) {
  reportStatus(messages, settings.channel, Status::outputWriteFailed, file.name);
  reportReason(messages, settings.channel, writeFailureReason(file.wave));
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

Status failOne(Messages& messages, const RunSettings& settings, const OutputFile& failed,
               const OutputFile* other) {
  restoreAfterFailure(failed);
  if (other != nullptr) {
    if (other->wave.stream.error()) {
      restoreAfterFailure(*other);
    } else {
      // Its header may still declare an unknown length: before the first block it has none.
      patchSizes(other->wave, 0);
    }
  }
  reportWriteFailure(messages, settings, failed);
  failed.wave.stream.close();
  if (other != nullptr) other->wave.stream.close();
  return Status::outputWriteFailed;
}

// Ends a run whose files could not all be written: a full disk is a failure, not a success.
// Error 12 names the output when both failed. The input is closed by the caller, once the first
// stage has let go of it.
Status failWrite(Messages& messages, const RunSettings& settings, const OutputFile& output,
                 const OutputFile* vocals) {
  if (vocals != nullptr && !output.wave.stream.error())
    return failOne(messages, settings, *vocals, &output);
  return failOne(messages, settings, output, vocals);
}

// A block's bytes into one file, and its header's sizes for them; false once the file has failed.
bool writeBlock(const OutputFile& file, const std::uint8_t* bytes, std::size_t count,
                std::uint32_t hop) {
  // An interrupt that comes meanwhile waits for the header to declare what was written.
  const platform::InterruptHold hold(file.wave.stream.rewritable());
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
  const platform::InterruptHold hold(file.wave.stream.rewritable());
  if (file.flac != nullptr) file.flac->finish(file.wave);
  writeFinalSizes(file.wave, finalDataSize);
  return file.wave.stream.flush();
}

}  // namespace

OutputStage::OutputStage(Messages& messages, const RunSettings& settings, WaveInput& input,
                         const OutputFile& output, const std::optional<OutputFile>& vocals,
                         BlockEmitter& emitter, const FrameCodec& codec)
    : messages_(messages),
      settings_(settings),
      input_(input),
      output_(output),
      vocals_(vocals),
      emitter_(emitter),
      codec_(codec),
      progress_(messages, settings.channel,
                (input.dataSize == kUnknownLength ? kUnknownDataSize : input.dataSize) /
                    input.format.blockAlign) {}

EmittedBlock OutputStage::emit(const float* left, const float* right, AnalysedBlock& block,
                               std::uint32_t hop, std::uint8_t* bytes, std::uint8_t* vocalsBytes) {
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

bool OutputStage::write(const EmittedBlock& emitted, std::uint8_t* bytes, std::uint8_t* vocalsBytes,
                        std::uint32_t hop) {
  const platform::InterruptHold hold(bothFiles());
  const std::size_t count = emitted.encoded ? emitted.bytes
                                            : encodeSamples(codec_, emitted.samples.data(),
                                                            emitted.samples.size(), bytes);
  if (!writeBlock(output_, bytes, count, hop)) {
    status_ = failWrite(messages_, settings_, output_, vocals());
    return false;
  }
  if (!vocals_) return true;
  const std::size_t vocalsCount =
      emitted.encoded
          ? emitted.vocalsBytes
          : encodeSamples(codec_, emitted.vocals.data(), emitted.vocals.size(), vocalsBytes);
  if (!writeBlock(*vocals_, vocalsBytes, vocalsCount, hop)) {
    status_ = failWrite(messages_, settings_, output_, vocals());
    return false;
  }
  return true;
}

Status OutputStage::start() {
  const bool written = output_.wave.stream.flush();
  if (written && (!vocals_ || vocals_->wave.stream.flush())) return Status::ok;
  return status_ = failWrite(messages_, settings_, output_, vocals());
}

Status OutputStage::finish(const ReadingEnd& end) {
  markThrough(end.framesRead);
  bool written = false;
  bool vocalsWritten = false;
  {
    const platform::InterruptHold hold(bothFiles());
    written = finishFile(output_, end.finalDataSize);
    vocalsWritten = !vocals_ || finishFile(*vocals_, end.finalDataSize);
  }
  if (!written || !vocalsWritten)
    return status_ = failWrite(messages_, settings_, output_, vocals());
  if (end.ended) {
    reportStatus(messages_, settings_.channel, Status::inputEnded, settings_.inputName);
  } else {
    printMessage(messages_, settings_.channel, "\n(i)Done processing file!\n");
  }
  input_.stream.close();
  const bool closed = output_.wave.stream.close();
  const bool vocalsClosed = !vocals_ || vocals_->wave.stream.close();
  if (!closed) return status_ = reportWriteFailure(messages_, settings_, output_);
  if (!vocalsClosed) return status_ = reportWriteFailure(messages_, settings_, *vocals_);
  return status_ = end.ended ? Status::inputEnded : Status::ok;
}

// An interrupt leaves the output and the vocals at the same block when both are files: it waits
// for the block (or the end) of both, not of one.
bool OutputStage::bothFiles() const {
  return vocals_ && output_.wave.stream.rewritable() && vocals_->wave.stream.rewritable();
}

std::uint64_t OutputStage::markDue() const {
  return std::max(progress_.nextMarkFrame(), framesMarked_ + 1);
}

void OutputStage::markThrough(std::uint64_t framesRead) {
  if (framesRead <= framesMarked_) return;
  progress_.updateThrough(framesMarked_ + 1, framesRead);
  framesMarked_ = framesRead;
}

}  // namespace tirk
