// A whole run on a small arbitrary input. The first byte chooses how the input arrives (memory,
// file, pipe or packet socket), whether it counts as standard input, and a pair of cut-offs
// (including values that the command line's number conversion can produce: 0, huge, infinite,
// not a number); the rest is the WAVE stream. The output goes to a scratch file, which must then
// hold exactly what the status says: every frame and the declared sizes after a completed run
// (every whole frame for a stream of unknown length that ended between frames), every whole
// frame read and their sizes after an early end of input, in the header form of the input. A run
// from a file, pipe or socket must also write the same bytes as the run over the same input in
// memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "dsp/block_processor.h"
#include "fuzz_source.h"

namespace tirk::fuzz {
namespace {

struct Cutoffs {
  float lowpass;
  float highpass;
};

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr Cutoffs kCutoffs[] = {
    {200.0f, 8000.0f}, {0.0f, 0.0f},      {kNan, kNan}, {kInf, -kInf},
    {1e30f, 5.0f},     {8000.0f, 200.0f}, {1.0f, 1.0f}, {kNan, 8000.0f},
};

std::vector<std::uint8_t> readWhole(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  std::uint8_t chunk[1 << 16];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return bytes;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Outcome {
  Status status = Status::ok;
  std::string messages;
  WaveFormat format{};
  WaveExtension extension{};
  Container container = Container::wave;
  std::uint64_t dataSize = 0;
  std::uint64_t available = 0;  // bytes from the first data byte to the end of the input
  bool inputOpen = false;
};

// Runs the program's own sequence: the header through openInput (or readHeader on a
// memory stream), then processFile. Returns false when the source cannot take the input.
bool runOnce(Source source, bool standardInput, const Cutoffs& cutoffs,
             std::span<const std::uint8_t> bytes, const std::string& outputPath, Outcome& outcome) {
  RunSettings settings;
  const std::string inputPath = scratchPath("input.wav");
  settings.inputIsStandardInput = standardInput;
  settings.inputName = source == Source::file ? inputPath : standardInput ? "-" : "fuzz.wav";
  settings.outputName = outputPath;
  // Each run replaces the last one's output, without a question at a terminal.
  settings.overwrite = Overwrite::yes;
  settings.lowpass = cutoffs.lowpass;
  settings.highpass = cutoffs.highpass;
  // One to three threads, as the input's length picks: a handful, not one per processor, each
  // input's run the same every time.
  settings.threads = 1 + static_cast<unsigned>(bytes.size() % 3);
  if (!prepareSource(source, bytes, inputPath)) return false;

  Messages messages = messagesInto(outcome.messages);
  WaveInput input;
  input.isStandardInput = standardInput;
  if (source == Source::memory) {
    attachSource(source, bytes, inputPath, input);
    outcome.status = readHeader(settings.inputName, messages, settings.channel, input);
  } else {
    outcome.status =
        openInput(settings.inputName, standardInput, messages, settings.channel, input);
  }
  if (outcome.status == Status::ok) {
    // Where the samples begin; the other containers' may lie past a memory input's end (a file
    // or a pipe meets that end when the run reads them), or their stream is decoded.
    const std::uint64_t start = input.stream.tell();
    if (input.container == Container::wave) FUZZ_CHECK(start <= bytes.size());
    outcome.available = bytes.size() - std::min<std::uint64_t>(start, bytes.size());
    outcome.status = processFile(settings, messages, input, bestKernelSet());
  }
  outcome.format = input.format;
  outcome.extension = input.extension;
  outcome.dataSize = input.dataSize;
  outcome.container = input.container;
  outcome.inputOpen = input.stream.isOpen();
  // A refused header leaves the stream to its owner.
  input.stream.close();
  restoreStandardInput();
  return true;
}

void checkOutput(const Outcome& run, const std::string& outputPath) {
  const WaveFormat& f = run.format;
  const std::uint64_t frameBytes = f.blockAlign;
  const bool unknownLength = run.dataSize == kUnknownLength;
  const std::uint64_t totalFrames = run.dataSize / frameBytes;
  // The whole frames the input holds. The next one runs into the end of the input: the early
  // end, unless it is the last declared frame, which is taken with silence for what is missing.
  const std::uint64_t framesPresent = run.available / frameBytes;
  // A stream of unknown length is complete when it ends between two frames.
  const bool endsEarly =
      unknownLength ? run.available % frameBytes != 0 : framesPresent + 1 < totalFrames;
  FUZZ_CHECK(run.status == (endsEarly ? Status::inputEnded : Status::ok));
  FUZZ_CHECK(!run.inputOpen);
  const std::string& messages = run.messages;
  const std::vector<std::uint8_t> out = readWhole(outputPath);
  // An extensible input's output mirrors it: a 40-byte format chunk, a 68-byte header.
  const bool extensible = run.extension.present;
  const std::uint32_t header = extensible ? kExtensibleHeaderLength : kHeaderLength;
  FUZZ_CHECK(out.size() >= header);
  FUZZ_CHECK(std::equal(out.begin(), out.begin() + 4, "RIFF"));
  FUZZ_CHECK(std::equal(out.begin() + 8, out.begin() + 16, "WAVEfmt "));
  FUZZ_CHECK(le32(out, 16) == (extensible ? 40u : 16u));
  const std::uint32_t tag = extensible ? kFormatExtensible : f.formatTag;
  FUZZ_CHECK(le32(out, 20) == (tag | static_cast<std::uint32_t>(f.channels) << 16));
  FUZZ_CHECK(le32(out, 24) == f.sampleRate);
  FUZZ_CHECK(le32(out, 28) == f.byteRate);
  FUZZ_CHECK(le32(out, 32) == (f.blockAlign | static_cast<std::uint32_t>(f.bitsPerSample) << 16));
  if (extensible) {
    FUZZ_CHECK(le32(out, 36) == (22u | static_cast<std::uint32_t>(run.extension.validBits) << 16));
    FUZZ_CHECK(le32(out, 40) == run.extension.channelMask);
    FUZZ_CHECK(std::equal(out.begin() + 44, out.begin() + 60, run.extension.subFormat));
  }
  FUZZ_CHECK(std::equal(out.begin() + header - 8, out.begin() + header - 4, "data"));
  const std::uint32_t dataField = le32(out, header - 4);
  // The RIFF size stops at 0xFFFFFFFF, as the data size does, rather than wrap.
  FUZZ_CHECK(le32(out, 4) ==
             std::min<std::uint64_t>(std::uint64_t{dataField} + header - 8, kUnknownDataSize));

  if (run.status == Status::ok) {
    const std::uint64_t framesRead = unknownLength ? framesPresent : totalFrames;
    FUZZ_CHECK(dataField == (unknownLength ? framesPresent * frameBytes : run.dataSize));
    const std::uint64_t frames = std::max<std::uint64_t>(framesRead, kKeepLength);
    FUZZ_CHECK(out.size() == header + frames * frameBytes);
    FUZZ_CHECK(endsWith(messages, "\n(i)Done processing file!\n"));
  } else {
    // As if the input had declared just the frames it holds.
    FUZZ_CHECK(dataField == static_cast<std::uint32_t>(framesPresent * frameBytes));
    const std::uint64_t frames = std::max<std::uint64_t>(framesPresent, kKeepLength);
    FUZZ_CHECK(out.size() == header + frames * frameBytes);
    FUZZ_CHECK(endsWith(messages, "\nError(11): EOF(End of file) of input file detected.\n"));
    FUZZ_CHECK(messages.find("Done processing") == std::string::npos);
  }
}

}  // namespace
}  // namespace tirk::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tirk::fuzz::restoreStandardInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tirk;
  using namespace tirk::fuzz;
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const Source source = kSources[choice & 3];
  const Cutoffs cutoffs = kCutoffs[(choice >> 2) & 7];
  const bool standardInput = source == Source::pipe || source == Source::packets ||
                             (source == Source::memory && (choice & 0x20) != 0);

  Outcome run;
  const std::string outputPath = scratchPath("output.wav");
  if (!runOnce(source, standardInput, cutoffs, bytes, outputPath, run)) return 0;
  if (run.status != Status::ok && run.status != Status::inputEnded) {
    // The header was refused; the run never started.
    FUZZ_CHECK(static_cast<int>(run.status) >= 3 && static_cast<int>(run.status) <= 10);
    return 0;
  }
  // The other containers' outputs are those of the WAVE files of their samples (the tests); here
  // each must run as the same bytes in memory do.
  if (run.container == Container::wave) checkOutput(run, outputPath);
  if (source == Source::memory) return 0;

  // The same bytes from memory must give the same run, whatever buffering the stream did.
  Outcome twin;
  const std::string twinPath = scratchPath("twin.wav");
  if (!runOnce(Source::memory, standardInput, cutoffs, bytes, twinPath, twin)) std::abort();
  FUZZ_CHECK(twin.status == run.status);
  FUZZ_CHECK(readWhole(twinPath) == readWhole(outputPath));
  return 0;
}
