#include "platform/platform.h"
#include "wave/wave_format.h"

namespace tirk {
namespace {

void putLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

void putLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void writeChunkHeader(OutputStream& stream, const char* id, std::uint32_t size) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(id[i]);
  putLe32(bytes + 4, size);
  stream.write(bytes, sizeof bytes);
}

bool isInput(const platform::FileIdentity& file, const InputStream& input) {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  return input.identity(device, inode) && file == platform::FileIdentity{device, inode};
}

// True when the named output already exists and is the very file the input is read from:
// opening it would truncate the recording before it is read.
bool isSameFile(const std::string& outputName, const InputStream& input) {
  platform::FileIdentity output;
  return platform::identity(outputName, output) && isInput(output, input);
}

// Standard output redirected onto the input (`>> in.wav`, `1<> in.wav`) would grow or overwrite
// it; a FIFO or a pipe that is the input would feed the run its own output for ever. Terminals
// and sockets, read and written both ways, are two streams under one identity.
bool isStandardOutputTheInput(const InputStream& input) {
  platform::FileIdentity output;
  return platform::isFileOrPipe(platform::kStandardOutput) &&
         platform::identity(platform::kStandardOutput, output) && isInput(output, input);
}

constexpr const char* kClosedStreamReasons[3] = {
    "Standard input is closed", "Standard output is closed", "Standard error is closed"};

Status refuseOutput(const std::string& outputName, MessageChannel messages, WaveInput& input,
                    const char* reason) {
  reportStatus(messages, Status::outputOpenFailed, outputName);
  if (reason != nullptr) reportReason(messages, reason);
  input.stream.close();
  return Status::outputOpenFailed;
}

// Rewrites both size fields and returns to the end of the frames written so far.
void writeBackSizes(WaveOutput& output) {
  const std::uint32_t riffSize = output.dataSize + 36u;
  if (!output.canRewriteHeader) return;
  OutputStream& stream = output.stream;
  const std::uint64_t end = stream.tell();
  std::uint8_t bytes[4];
  if (!stream.seek(output.headerOffset + 4)) {
    // A stream that cannot be repositioned (a FIFO, a terminal) would get the sizes in the
    // middle of its audio.
    if (!stream.error()) output.canRewriteHeader = false;
    return;
  }
  putLe32(bytes, riffSize);
  stream.write(bytes, 4);
  stream.seek(output.headerOffset + 40);
  putLe32(bytes, output.dataSize);
  stream.write(bytes, 4);
  stream.seek(end);
}

}  // namespace

bool isStandardOutputFile(const std::string& outputName) {
  platform::FileIdentity named;
  platform::FileIdentity standard;
  return !platform::startedClosed(platform::kStandardOutput) &&
         platform::identity(outputName, named) &&
         platform::identity(platform::kStandardOutput, standard) && named == standard;
}

int closedStreamNamed(const std::string& outputName) {
  const int stream = platform::standardStreamNamed(outputName);
  return stream >= 0 && platform::startedClosed(stream) ? stream : -1;
}

Status openWaveOutput(const std::string& outputName, bool isStandardOutput, MessageChannel messages,
                      WaveInput& input, WaveOutput& output) {
  printMessage(messages, "Output: %s\n", outputName.c_str());
  output.isStandardOutput = isStandardOutput;
  // The null device that holds a closed stream would take the audio and discard it.
  const int closed = isStandardOutput ? -1 : closedStreamNamed(outputName);
  if (closed >= 0) return refuseOutput(outputName, messages, input, kClosedStreamReasons[closed]);
  // Reopening standard output's file by name would empty it under the bytes it already holds.
  if (isStandardOutput || isStandardOutputFile(outputName)) {
    if (isStandardOutputTheInput(input.stream)) {
      return refuseOutput(outputName, messages, input, nullptr);
    }
    if (!output.stream.attachStandardOutput()) {
      return refuseOutput(outputName, messages, input, "Another program is writing it");
    }
  } else if (isSameFile(outputName, input.stream) || !output.stream.openFile(outputName)) {
    return refuseOutput(outputName, messages, input, nullptr);
  }
  output.dataSize = 0;
  output.format = input.format;
  output.canRewriteHeader = output.stream.rewritable();
  output.headerOffset = output.stream.tell();

  writeChunkHeader(output.stream, "RIFF", output.dataSize + 36u);
  output.stream.write("WAVE", 4);
  writeChunkHeader(output.stream, "fmt ", 16);
  std::uint8_t format[16];
  putLe16(format, output.format.formatTag);
  putLe16(format + 2, output.format.channels);
  putLe32(format + 4, output.format.sampleRate);
  putLe32(format + 8, output.format.byteRate);
  putLe16(format + 12, output.format.blockAlign);
  putLe16(format + 14, output.format.bitsPerSample);
  output.stream.write(format, sizeof format);
  writeChunkHeader(output.stream, "data", output.dataSize);
  return Status::ok;
}

void patchSizes(WaveOutput& output, std::uint32_t frames) {
  output.dataSize += static_cast<std::uint32_t>(output.format.blockAlign) * frames;
  writeBackSizes(output);
}

void writeFinalSizes(WaveOutput& output, std::uint32_t dataSize) {
  output.dataSize = dataSize;
  writeBackSizes(output);
}

}  // namespace tirk
