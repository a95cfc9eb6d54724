// The output header: what is written first, how the size fields follow the run, and which
// outputs are refused or never rewritten.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace tirk::test {
namespace {

std::uint32_t le32At(const Bytes& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes.at(offset + static_cast<std::size_t>(i));
  return v;
}

// Diverts messages for the life of the object.
class CapturedMessages {
 public:
  CapturedMessages() { captureMessages(&text); }
  ~CapturedMessages() { captureMessages(nullptr); }
  std::string text;
};

// A memory output that already holds a 44-byte header and some frames, as after a block. As
// standard output it stands for a pipe, whose header cannot be rewritten.
WaveOutput memoryOutput(std::uint16_t blockAlign, bool isStandardOutput) {
  WaveOutput output;
  output.stream.attachMemory();
  output.isStandardOutput = isStandardOutput;
  output.canRewriteHeader = !isStandardOutput;
  output.format = stereoFormat(kFormatPcm, static_cast<std::uint16_t>(blockAlign * 4), 8000);
  const Bytes header = canonicalWave(output.format, {});
  output.stream.write(header.data(), header.size());
  output.stream.write("frames", 6);
  return output;
}

TEST(WaveWriter, FreshHeaderCarriesTheInputFormatRecordWithZeroData) {
  TempDir dir;
  WaveInput input;
  input.stream.attachMemory(Bytes{});
  input.format = stereoFormat(kFormatFloat, 32, 22050);
  input.format.byteRate = 12345;  // inconsistent on purpose: copied, not recomputed
  input.dataSize = 999;
  WaveOutput output;
  CapturedMessages messages;
  ASSERT_EQ(
      openWaveOutput(dir.file("out.wav"), false, MessageChannel::standardOutput, input, output),
      Status::ok);
  EXPECT_EQ(messages.text, "Output: " + dir.file("out.wav") + "\n");
  EXPECT_EQ(output.stream.tell(), kHeaderLength);
  ASSERT_TRUE(output.stream.close());

  Bytes expected = WaveBuilder().riff().format(input.format).data({}).bytes();
  expected[4] = 36;
  EXPECT_EQ(readFile(dir.file("out.wav")), expected);
  EXPECT_EQ(le32At(expected, 16), 16u);
  EXPECT_EQ(le32At(expected, 28), 12345u);
}

TEST(WaveWriter, PatchesGrowByOneHopAndReturnToTheEnd) {
  WaveOutput output = memoryOutput(6, false);
  for (std::uint32_t block = 1; block <= 3; ++block) {
    patchSizes(output);
    const Bytes& bytes = output.stream.memoryBytes();
    EXPECT_EQ(le32At(bytes, 40), block * 6u * 8192u);
    EXPECT_EQ(le32At(bytes, 4), block * 6u * 8192u + 36u);
  }
  output.stream.write("+", 1);
  EXPECT_EQ(toString(output.stream.memoryBytes()).substr(44), "frames+");
}

TEST(WaveWriter, FinalSizesReplaceTheRunningTotalAndWrap) {
  struct Row {
    std::uint32_t declared;
    std::uint32_t riffSize;
  };
  const Row rows[] = {
      {400, 436}, {0, 36}, {0xFFFFFFDBu, 0xFFFFFFFFu}, {0xFFFFFFDCu, 0}, {0xFFFFFFFFu, 35}};
  for (const Row& row : rows) {
    WaveOutput output = memoryOutput(4, false);
    patchSizes(output);
    writeFinalSizes(output, row.declared);
    const Bytes& bytes = output.stream.memoryBytes();
    EXPECT_EQ(le32At(bytes, 40), row.declared);
    EXPECT_EQ(le32At(bytes, 4), row.riffSize);
    EXPECT_EQ(output.stream.tell(), 50u);
  }
  // The running total wraps the same way.
  WaveOutput output = memoryOutput(8, false);
  output.dataSize = 0xFFFFFFFFu - 8u * 8192u + 1u;
  patchSizes(output);
  EXPECT_EQ(le32At(output.stream.memoryBytes(), 40), 0u);
  EXPECT_EQ(le32At(output.stream.memoryBytes(), 4), 36u);
}

TEST(WaveWriter, StandardOutputThatIsAPipeIsNeverRewritten) {
  WaveOutput output = memoryOutput(4, true);
  const Bytes before = output.stream.memoryBytes();
  patchSizes(output);
  patchSizes(output);
  writeFinalSizes(output, 1000);
  EXPECT_EQ(output.stream.memoryBytes(), before);

  // And through the whole program, over several blocks.
  TempDir dir;
  const WaveFormat format = stereoFormat(kFormatPcm, 16, 8000);
  writeFile(dir.file("in.wav"), canonicalWave(format, Bytes(4 * 50000, 0x11)));
  const RunResult run = runTirk({dir.file("in.wav"), "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Bytes audio(run.out.begin(), run.out.end());
  ASSERT_EQ(audio.size(), 44u + 4u * 50000u);
  EXPECT_EQ(le32At(audio, 4), 36u);
  EXPECT_EQ(le32At(audio, 40), 0u);
}

TEST(WaveWriter, ANamedOutputThatCannotRepositionGetsNoSizesInItsAudio) {
  TIRK_SKIP_ON_WINDOWS("named FIFOs do not exist there");
#ifndef _WIN32
  TempDir dir;
  const WaveFormat format = stereoFormat(kFormatPcm, 16, 8000);
  writeFile(dir.file("in.wav"), canonicalWave(format, Bytes(4 * 40000, 0x22)));
  const std::string fifo = dir.file("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  Bytes received;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::uint8_t buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      received.insert(received.end(), buffer, buffer + got);
    }
    ::close(fd);
  });
  const RunResult run = runTirk({dir.file("in.wav"), fifo});
  // Releases the reader should the program never have opened the FIFO.
  const int wake = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (wake >= 0) ::close(wake);
  reader.join();

  EXPECT_EQ(run.status, 0) << run.out;
  const RunResult toStandardOutput = runTirk({dir.file("in.wav"), "-"});
  const Bytes expected(toStandardOutput.out.begin(), toStandardOutput.out.end());
  ASSERT_EQ(received.size(), 44u + 4u * 40000u);
  EXPECT_TRUE(received == expected) << "the stream holds bytes other than header and frames";
#endif
}

TEST(WaveWriter, RefusesAnOutputThatIsTheInput) {
  TempDir dir;
  const WaveFormat format = stereoFormat(kFormatPcm, 16, 8000);
  const Bytes original = canonicalWave(format, Bytes(4 * 100, 0x33));
  const std::string in = dir.file("in.wav");
  writeFile(in, original);
  std::filesystem::create_hard_link(in, dir.file("alias.wav"));

  struct Case {
    std::vector<std::string> args;
    std::string stdinPath;
    std::string outputName;
  };
  const Case cases[] = {
      {{in, in}, "", in},
      {{in, dir.file("alias.wav")}, "", dir.file("alias.wav")},
      {{"-", in}, in, in},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.stdinPath = c.stdinPath;
    const RunResult run = runTirk(c.args, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Output: " + c.outputName +
                           "\n\nError(2): Could not open output file \"" + c.outputName + "\".\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(readFile(in), original);
  }
}

TEST(WaveWriter, TruncatesAnExistingOutputAndReportsOneThatCannotBeCreated) {
  TempDir dir;
  const WaveFormat format = stereoFormat(kFormatPcm, 16, 8000);
  writeFile(dir.file("in.wav"), canonicalWave(format, Bytes(4 * 100, 0x44)));
  writeFile(dir.file("out.wav"), Bytes(1 << 20, 0xEE));
  const RunResult run = runTirk({dir.file("in.wav"), dir.file("out.wav")});
  EXPECT_EQ(run.status, 0);
  const Bytes out = readFile(dir.file("out.wav"));
  ASSERT_EQ(out.size(), 44u + 4u * 24576u);
  EXPECT_EQ(le32At(out, 40), 400u);
  EXPECT_EQ(le32At(out, 4), 436u);

  const std::string missing = dir.file("no-such-folder/out.wav");
  const RunResult refused = runTirk({dir.file("in.wav"), missing});
  EXPECT_EQ(refused.status, 2);
  // Refused only after the input was read and described.
  EXPECT_NE(refused.out.find("Input: " + dir.file("in.wav")), std::string::npos);
  EXPECT_NE(refused.out.find("\nError(2): Could not open output file \"" + missing + "\".\n"),
            std::string::npos);
}

TEST(OutputStreamFailure, AFullDeviceFailsTheStreamForGood) {
  TIRK_SKIP_ON_WINDOWS("there is no full device (/dev/full)");
  OutputStream stream;
  ASSERT_TRUE(stream.openFile("/dev/full"));
  const Bytes block(70000, 0x55);
  EXPECT_EQ(stream.write(block.data(), block.size()), 0u);
  EXPECT_TRUE(stream.error());
  EXPECT_EQ(stream.write(block.data(), 1), 0u);
  const double values[] = {1.0, 2.0, 3.0};
  EXPECT_EQ(writeSamples(values, 3, 16, kFormatPcm, stream), 0u);
  EXPECT_FALSE(stream.close());
}

}  // namespace
}  // namespace tirk::test
