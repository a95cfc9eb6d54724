// A FLAC output (a name ending in .flac, any case): it holds the very integers the WAVE output
// would, as flac -t (its MD5 included), flac -d, sox, ffmpeg and our decoder read them; an input
// FLAC cannot hold is refused before anything is opened; a FIFO gets a stream of unknown length;
// a full disk is Error 12.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "support/flac_files.h"
#include "support/test_support.h"
#include "wave/flac_decoder.h"

namespace tirk::test {
namespace {

struct OutputCase {
  const char* name;
  unsigned bits;
  std::uint32_t rate;
  std::uint32_t frames;
  const char* output = "y.flac";
  bool flacInput = false;  // the input is x.flac, made by flac from x.wav
};

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.name;
}

// Decodes a FLAC stream with our decoder; its info and whether it ended cleanly.
Bytes decodeOurs(const Bytes& flac, FlacStreamInfo& info, bool& ended) {
  InputStream stream;
  stream.attachMemory(flac);
  std::uint8_t marker[4] = {};
  stream.read(marker, 4);
  ended = false;
  if (!readFlacMetadata(stream, info)) return {};
  FlacDecoder decoder(info);
  Bytes out;
  FlacDecoder::Result result;
  while ((result = decoder.decodeFrame(stream)) == FlacDecoder::Result::frame) {
    out.insert(out.end(), decoder.pcm().begin(), decoder.pcm().end());
  }
  ended = result == FlacDecoder::Result::end;
  return out;
}

// A FLAC file left by a run that did not end normally is whole frames: flac -t accepts it and our
// decoder reads it to its end, every sample its STREAMINFO declares. Its samples; info receives
// that STREAMINFO.
Bytes expectWholeFrames(const TempDir& dir, const std::string& name, FlacStreamInfo& info) {
  EXPECT_EQ(runInFolder(dir.path(), "flac -s -t " + name), 0);
  bool ended = false;
  const Bytes decoded = decodeOurs(readFile(dir.file(name)), info, ended);
  EXPECT_TRUE(ended);
  EXPECT_GT(info.totalSamples, 0u);
  EXPECT_EQ(decoded.size(), info.totalSamples * 4);
  return decoded;
}

// The samples of a FLAC file as each tool decodes them, in the WAVE layout.
void expectToolsDecode(const std::string& folder, const std::string& name, unsigned bits,
                       const Bytes& samples) {
  const std::string width = std::to_string(bits);
  const std::string sign = bits == 8 ? "unsigned" : "signed";
  const std::string raw = bits == 8 ? "u8" : "s" + width + "le";
  ASSERT_EQ(runInFolder(folder, "flac -s -t " + name), 0);
  ASSERT_EQ(runInFolder(folder, "flac -s -f -d --force-raw-format --endian=little --sign=" + sign +
                                    " -o flac.raw " + name),
            0);
  ASSERT_EQ(runInFolder(folder, "sox " + name + " -t raw -e " + sign + "-integer -b " + width +
                                    " -L sox.raw"),
            0);
  ASSERT_EQ(runInFolder(folder, "ffmpeg -v error -nostdin -y -i " + name + " -c:a pcm_" + raw +
                                    " -f " + raw + " ffmpeg.raw"),
            0);
  EXPECT_TRUE(readFile(folder + "/flac.raw") == samples);
  EXPECT_TRUE(readFile(folder + "/sox.raw") == samples);
  EXPECT_TRUE(readFile(folder + "/ffmpeg.raw") == samples);
}

class FlacOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(FlacOutput, HoldsTheWaveOutputsSamples) {
  const OutputCase& c = GetParam();
  TempDir dir;
  const Bytes data = waveDataOf(flacTestSamples(c.frames, 2, c.bits), c.bits);
  writeFile(dir.file("x.wav"), plainWaveFile(data, 2, c.bits, c.rate));
  std::string input = dir.file("x.wav");
  if (c.flacInput) {
    ASSERT_EQ(runInFolder(dir.path(), kFlacCommand + "-5 x.wav"), 0);
    input = dir.file("x.flac");
  }
  ASSERT_EQ(runTirk({dir.file("x.wav"), dir.file("y.wav")}).status, 0);
  const Bytes wave = readFile(dir.file("y.wav"));
  const Bytes samples(wave.begin() + 44, wave.end());

  const RunResult run = runTirk({input, dir.file(c.output)});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Output: " + dir.file(c.output) + "\n"), std::string::npos);
  EXPECT_TRUE(run.out.ends_with("(i)Done processing file!\n")) << run.out;
  const Bytes flac = readFile(dir.file(c.output));
  FlacStreamInfo info;
  bool ended = false;
  EXPECT_TRUE(decodeOurs(flac, info, ended) == samples);
  EXPECT_TRUE(ended);
  // The frames the file holds (at least 24576, however short the input).
  EXPECT_EQ(info.totalSamples, samples.size() / (2 * (c.bits / 8)));
  EXPECT_EQ(info.sampleRate, c.rate);
  EXPECT_NE(info.md5, (std::array<std::uint8_t, 16>{}));
  expectToolsDecode(dir.path(), c.output, c.bits, samples);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FlacOutput,
    ::testing::Values(OutputCase{"s16", 16, 44100, 70000}, OutputCase{"u8", 8, 44100, 50000},
                      OutputCase{"s24_96k", 24, 96000, 50000},
                      OutputCase{"hundred_frames", 16, 44100, 100},
                      OutputCase{"upper_case_name", 16, 48000, 30000, "Y.FLAC"},
                      OutputCase{"from_flac", 24, 48000, 40000, "y.Flac", true}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// Float and 32-bit integers do not fit: refused first, the output neither created nor touched.
TEST(FlacOutputRefused, InputsFlacCannotHold) {
  TempDir dir;
  for (const Encoding& e : {kF32, kF64, kS32}) {
    SCOPED_TRACE(e.name);
    const WaveFormat format = formatOf(e);
    writeFile(dir.file("x.wav"),
              WaveBuilder().riff().format(format).data(Bytes(format.blockAlign * 100)).bytes());
    const RunResult fresh = runTirk({dir.file("x.wav"), dir.file("new.flac")});
    const std::string refusal = "Output: " + dir.file("new.flac") +
                                "\n\nError(2): Could not open output file \"" +
                                dir.file("new.flac") +
                                "\".\n(i)FLAC holds 8- to 24-bit integer samples: give a .wav "
                                "name.\n";
    EXPECT_EQ(fresh.status, 2);
    EXPECT_TRUE(fresh.out.ends_with(refusal)) << fresh.out;
    EXPECT_TRUE(readFile(dir.file("new.flac")).empty());
    std::FILE* probe = std::fopen(dir.file("new.flac").c_str(), "rb");
    EXPECT_EQ(probe, nullptr);
    if (probe != nullptr) std::fclose(probe);
    // An existing file of that name keeps its bytes.
    const Bytes before = {'k', 'e', 'e', 'p'};
    writeFile(dir.file("old.FLAC"), before);
    EXPECT_EQ(runTirk({dir.file("x.wav"), dir.file("old.FLAC")}).status, 2);
    EXPECT_TRUE(readFile(dir.file("old.FLAC")) == before);
  }
}

// A FIFO cannot be rewritten: its stream keeps the first header (no total, no MD5), which the
// decoders read to the end.
TEST(FlacOutputStream, AFifoGetsAStreamOfUnknownLength) {
  TIRK_SKIP_ON_WINDOWS("named FIFOs do not exist there");
  TempDir dir;
  const Bytes data = waveDataOf(flacTestSamples(40000, 2, 16), 16);
  writeFile(dir.file("x.wav"), plainWaveFile(data, 2, 16, 44100));
  ASSERT_EQ(runTirk({dir.file("x.wav"), dir.file("y.wav")}).status, 0);
  const Bytes wave = readFile(dir.file("y.wav"));
  const Bytes samples(wave.begin() + 44, wave.end());
  Bytes flac;
  {
    FifoReader fifo(dir.file("fifo.flac"));
    const RunResult run = runTirk({dir.file("x.wav"), dir.file("fifo.flac")});
    EXPECT_EQ(run.status, 0) << run.out;
    flac = fifo.finish();
  }
  FlacStreamInfo info;
  bool ended = false;
  EXPECT_TRUE(decodeOurs(flac, info, ended) == samples);
  EXPECT_TRUE(ended);
  EXPECT_EQ(info.totalSamples, 0u);
  EXPECT_EQ(info.md5, (std::array<std::uint8_t, 16>{}));
  writeFile(dir.file("z.flac"), flac);
  expectToolsDecode(dir.path(), "z.flac", 16, samples);
}

// A full disk while the frames are written: Error 12, as for a WAVE output, and a stream of whole
// frames left.
TEST(FlacOutputStream, AFailedWriteIsError12) {
  TIRK_SKIP_ON_WINDOWS("no file-size limit (prlimit, SIGXFSZ) to make a disk full");
  TempDir dir;
  writeFile(dir.file("x.wav"),
            plainWaveFile(waveDataOf(flacTestSamples(200000, 2, 16), 16), 2, 16, 44100));
  RunOptions options;
  options.prefix = {"prlimit", "--fsize=200000", "sh", "-c", "trap '' XFSZ; exec \"$0\" \"$@\""};
  const RunResult run = runTirk({dir.file("x.wav"), dir.file("y.flac")}, options);
  EXPECT_EQ(run.status, 12);
  EXPECT_TRUE(run.out.ends_with("\nError(12): Could not write output file \"" + dir.file("y.flac") +
                                "\".\n(i)File too large.\n"))
      << run.out;
  // Cut back to the frames its STREAMINFO declares: no frame is left cut short.
  FlacStreamInfo info;
  expectWholeFrames(dir, "y.flac", info);
}

// A run ended by the system's request to end leaves a stream of whole frames whose STREAMINFO
// declares the frames of the blocks written, which flac -t accepts and our decoder reads to its
// end: the first samples of the whole run's output.
TEST(FlacOutputStream, AnInterruptedRunLeavesWholeFrames) {
  TIRK_SKIP_ON_WINDOWS("no signal to end a process with");
#ifndef _WIN32
  TempDir dir;
  const std::uint32_t frames = 44100 * 120;
  writeFile(dir.file("x.wav"),
            plainWaveFile(waveDataOf(flacTestSamples(frames, 2, 16), 16), 2, 16, 44100));
  ASSERT_EQ(runTirk({dir.file("x.wav"), dir.file("y.wav")}).status, 0);
  const Bytes wave = readFile(dir.file("y.wav"));
  RunOptions quietRun;
  quietRun.environment = {kOneThread};
  RunningProgram run({"-q", dir.file("x.wav"), dir.file("y.flac")}, quietRun);
  bool interrupted = false;
  for (int attempt = 0; attempt < 20000 && !interrupted; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::error_code ignored;
    if (std::filesystem::file_size(dir.file("y.flac"), ignored) < 300000 || ignored) continue;
    run.interrupt(SIGTERM);
    interrupted = true;
  }
  const int status = run.finish().status;
  ASSERT_TRUE(interrupted);
  ASSERT_EQ(status, 128 + SIGTERM);
  FlacStreamInfo info;
  const Bytes decoded = expectWholeFrames(dir, "y.flac", info);
  EXPECT_LT(info.totalSamples, frames);
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), wave.begin() + 44));
#endif
}

}  // namespace
}  // namespace tirk::test
