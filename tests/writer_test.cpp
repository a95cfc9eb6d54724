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
#include <optional>
#include <thread>

#include "support/test_support.h"

namespace tirk::test {
namespace {

// A memory output that already holds a 44-byte header and some frames, as after a block. As
// standard output it stands for a pipe, whose header cannot be rewritten.
void attachMemoryOutput(WaveOutput& output, std::uint16_t blockAlign, bool isStandardOutput) {
  output.stream.attachMemory();
  output.isStandardOutput = isStandardOutput;
  output.canRewriteHeader = !isStandardOutput;
  output.format = stereoFormat(kFormatPcm, static_cast<std::uint16_t>(blockAlign * 4), 8000);
  const Bytes header = canonicalWave(output.format, {});
  output.stream.write(header.data(), header.size());
  output.stream.write("frames", 6);
}

// Until they are brought up to date the sizes say "length unknown", the placeholder that
// streaming writers use and that readers read to the end.
TEST(WaveWriter, FreshHeaderCarriesTheInputFormatRecordWithUnknownSizes) {
  TempDir dir;
  WaveInput input;
  input.stream.attachMemory(Bytes{});
  input.format = stereoFormat(kFormatFloat, 32, 22050);
  input.format.byteRate = 12345;  // inconsistent on purpose: copied, not recomputed
  input.dataSize = 999;
  WaveOutput output;
  CapturedMessages messages;
  ASSERT_EQ(openWaveOutput(dir.file("out.wav"), false, Overwrite::yes, messages,
                           MessageChannel::standardOutput, input, output),
            Status::ok);
  EXPECT_EQ(messages.text, "Output: " + dir.file("out.wav") + "\n");
  EXPECT_EQ(output.stream.tell(), kHeaderLength);
  ASSERT_TRUE(output.stream.close());

  Bytes expected = WaveBuilder().riff().format(input.format).data({}).bytes();
  setLe32At(expected, 4, 0xFFFFFFFFu);
  setLe32At(expected, 40, 0xFFFFFFFFu);
  EXPECT_EQ(readFile(dir.file("out.wav")), expected);
  EXPECT_EQ(le32At(expected, 16), 16u);
  EXPECT_EQ(le32At(expected, 28), 12345u);
}

// An extensible input's output mirrors it: a 40-byte format chunk with the tag 0xFFFE, cbSize
// 22 and the extension as read, so a 68-byte header whose data size is at byte 64.
TEST(WaveWriter, ExtensibleInputGetsTheExtensibleHeader) {
  TempDir dir;
  WaveInput input;
  input.stream.attachMemory(Bytes{});
  input.format = stereoFormat(kFormatPcm, 24, 96000);
  input.extension.present = true;
  input.extension.validBits = 20;
  input.extension.channelMask = 0x33;
  const Bytes extension = extensionFor(kFormatPcm, 20);
  std::copy(extension.begin() + 8, extension.end(), input.extension.subFormat);
  WaveOutput output;
  {
    CapturedMessages messages;
    ASSERT_EQ(openWaveOutput(dir.file("out.wav"), false, Overwrite::yes, messages,
                             MessageChannel::standardOutput, input, output),
              Status::ok);
  }
  EXPECT_EQ(output.stream.tell(), kExtensibleHeaderLength);
  EXPECT_EQ(headerLength(output), 68u);
  ASSERT_TRUE(output.stream.flush());
  WaveFormat tagged = input.format;
  tagged.formatTag = kFormatExtensible;
  Bytes expected = WaveBuilder().riff().format(tagged, extension).data({}).bytes();
  setLe32At(expected, 40, 0x33);
  setLe32At(expected, 4, 0xFFFFFFFFu);
  setLe32At(expected, 64, 0xFFFFFFFFu);
  EXPECT_EQ(readFile(dir.file("out.wav")), expected);

  output.stream.write("frames", 6);
  patchSizes(output, 8192);
  writeFinalSizes(output, 600);
  ASSERT_TRUE(output.stream.close());
  const Bytes out = readFile(dir.file("out.wav"));
  ASSERT_EQ(out.size(), 74u);
  EXPECT_EQ(le32At(out, 64), 600u);
  EXPECT_EQ(le32At(out, 4), 660u);
  EXPECT_TRUE(std::equal(out.begin() + 8, out.begin() + 64, expected.begin() + 8));
  EXPECT_EQ(toString(Bytes(out.begin() + 68, out.end())), "frames");
}

std::uint64_t le64At(const Bytes& bytes, std::size_t at) {
  return le32At(bytes, at) | std::uint64_t{le32At(bytes, at + 4)} << 32;
}

// An RF64 input's output is RF64: ds64's 64-bit sizes all ones until the first write-back, then
// WAVE's values uncapped, past 4 GiB too; the 32-bit fields always 0xFFFFFFFF. A failed write
// leaves the sizes of the whole blocks written before it.
TEST(WaveWriter, Rf64InputGetsAnRf64HeaderWithUncappedSizes) {
  TempDir dir;
  WaveInput input;
  input.stream.attachMemory(Bytes{});
  input.container = Container::rf64;
  input.format = stereoFormat(kFormatPcm, 16, 48000);
  WaveOutput output;
  {
    CapturedMessages messages;
    ASSERT_EQ(openWaveOutput(dir.file("out.wav"), false, Overwrite::yes, messages,
                             MessageChannel::standardOutput, input, output),
              Status::ok);
  }
  EXPECT_EQ(headerLength(output), 80u);
  EXPECT_EQ(output.stream.tell(), 80u);
  ASSERT_TRUE(output.stream.flush());
  Bytes expected;
  for (const char* id : {"RF64", "\xFF\xFF\xFF\xFF", "WAVE", "ds64", "\x1C\0\0\0"}) {
    expected.insert(expected.end(), id, id + 4);
  }
  expected.resize(expected.size() + 24, 0xFF);
  putLe32(expected, 0);
  const Bytes plain = WaveBuilder().format(input.format).bytes();
  expected.insert(expected.end(), plain.begin(), plain.end());
  for (const char* id : {"data", "\xFF\xFF\xFF\xFF"}) expected.insert(expected.end(), id, id + 4);
  EXPECT_EQ(readFile(dir.file("out.wav")), expected);

  output.stream.write("framesframes", 12);
  patchSizes(output, 3);
  Bytes out = readFile(dir.file("out.wav"));
  EXPECT_EQ(le64At(out, 20), 12u + 72u);
  EXPECT_EQ(le64At(out, 28), 12u);
  EXPECT_EQ(le64At(out, 36), 3u);
  const std::uint64_t huge = (5ull << 30) + 2;  // 5 GiB and half a frame
  writeFinalSizes(output, huge);
  out = readFile(dir.file("out.wav"));
  EXPECT_EQ(le64At(out, 20), huge + 72u);
  EXPECT_EQ(le64At(out, 28), huge);
  EXPECT_EQ(le64At(out, 36), huge / 4u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 20, expected.begin()));
  EXPECT_TRUE(std::equal(out.begin() + 44, out.begin() + 80, expected.begin() + 44));
  restoreSizesAfterFailure(output);
  out = readFile(dir.file("out.wav"));
  EXPECT_EQ(le64At(out, 20), huge + 72u) << "the sizes last written stay";
  EXPECT_EQ(le64At(out, 28), huge);
  EXPECT_EQ(le64At(out, 36), huge / 4u);
  ASSERT_TRUE(output.stream.close());

  // Extensible: 104 bytes, the data chunk's header at 96.
  input.extension.present = true;
  input.extension.validBits = 16;
  WaveOutput extensible;
  {
    CapturedMessages messages;
    ASSERT_EQ(openWaveOutput(dir.file("x.wav"), false, Overwrite::yes, messages,
                             MessageChannel::standardOutput, input, extensible),
              Status::ok);
  }
  EXPECT_EQ(headerLength(extensible), 104u);
  ASSERT_TRUE(extensible.stream.close());
  out = readFile(dir.file("x.wav"));
  ASSERT_EQ(out.size(), 104u);
  EXPECT_EQ(le32At(out, 52), 40u);
  EXPECT_EQ(le16At(out, 56), kFormatExtensible);
  EXPECT_EQ(toString(Bytes(out.begin() + 96, out.begin() + 100)), "data");
}

TEST(WaveWriter, PatchesGrowByTheFramesGivenAndReturnToTheEnd) {
  WaveOutput output;
  attachMemoryOutput(output, 6, false);
  for (std::uint32_t block = 1; block <= 3; ++block) {
    patchSizes(output, 8192);
    const Bytes& bytes = output.stream.memoryBytes();
    EXPECT_EQ(le32At(bytes, 40), block * 6u * 8192u);
    EXPECT_EQ(le32At(bytes, 4), block * 6u * 8192u + 36u);
  }
  patchSizes(output, 5);
  EXPECT_EQ(le32At(output.stream.memoryBytes(), 40), 3u * 6u * 8192u + 30u);
  output.stream.write("+", 1);
  EXPECT_EQ(toString(output.stream.memoryBytes()).substr(44), "frames+");
}

// The size fields stop at 0xFFFFFFFF, an unknown length, where they would wrap modulo 2^32 and
// declare a short file. A run that completes with such a size would read 4 GiB, so the writer
// is driven directly: in memory, and on a real file.
TEST(WaveWriter, FinalSizesReplaceTheRunningTotalAndStopAt4GiB) {
  struct Row {
    std::uint64_t declared;
    std::uint32_t dataSize;
    std::uint32_t riffSize;
  };
  const Row rows[] = {
      {400, 400, 436},
      {0, 0, 36},
      {0xFFFFFFDBu, 0xFFFFFFDBu, 0xFFFFFFFFu},  // the largest size whose RIFF size fits
      {0xFFFFFFDCu, 0xFFFFFFDCu, 0xFFFFFFFFu},
      {0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {0x100000000u, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {5000000000u, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.declared);
    WaveOutput output;
    attachMemoryOutput(output, 4, false);
    patchSizes(output, 8192);
    writeFinalSizes(output, row.declared);
    const Bytes& bytes = output.stream.memoryBytes();
    EXPECT_EQ(le32At(bytes, 40), row.dataSize);
    EXPECT_EQ(le32At(bytes, 4), row.riffSize);
    EXPECT_EQ(output.stream.tell(), 50u);

    WaveInput input;
    input.stream.attachMemory({});
    input.format = stereoFormat(kFormatPcm, 16, 44100);
    WaveOutput file;
    {
      CapturedMessages messages;
      ASSERT_EQ(openWaveOutput(dir.file("out.wav"), false, Overwrite::yes, messages,
                               MessageChannel::standardOutput, input, file),
                Status::ok);
    }
    patchSizes(file, 8192);
    writeFinalSizes(file, row.declared);
    ASSERT_TRUE(file.stream.close());
    const Bytes out = readFile(dir.file("out.wav"));
    ASSERT_EQ(out.size(), 44u);
    EXPECT_EQ(le32At(out, 40), row.dataSize);
    EXPECT_EQ(le32At(out, 4), row.riffSize);
  }
  // The running total is counted past 4 GiB and stops the same way.
  WaveOutput output;
  attachMemoryOutput(output, 8, false);
  output.dataSize = 0xFFFFFFFFu - 8u * 8192u;
  patchSizes(output, 8192);
  EXPECT_EQ(le32At(output.stream.memoryBytes(), 40), 0xFFFFFFFFu);
  EXPECT_EQ(le32At(output.stream.memoryBytes(), 4), 0xFFFFFFFFu);
  patchSizes(output, 8192);
  EXPECT_EQ(output.dataSize, 0xFFFFFFFFull + 8u * 8192u);
  EXPECT_EQ(le32At(output.stream.memoryBytes(), 40), 0xFFFFFFFFu);
}

TEST(WaveWriter, StandardOutputThatIsAPipeIsNeverRewritten) {
  WaveOutput output;
  attachMemoryOutput(output, 4, true);
  const Bytes before = output.stream.memoryBytes();
  patchSizes(output, 8192);
  patchSizes(output, 8192);
  writeFinalSizes(output, 1000);
  EXPECT_EQ(output.stream.memoryBytes(), before);
}

[[maybe_unused]] std::string replaced(std::string text, const std::string& from,
                                      const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Outputs whose header cannot be rewritten get the first one only, which declares the frames the
// run writes, however many blocks follow, and no sizes in the middle of their audio: standard
// output on a pipe, a named FIFO, and standard output appended to a file (every write of a file
// open for appending lands at its end). Audio and messages are otherwise those of a named output
// file.
TEST(WaveWriter, UnseekableOutputsKeepTheFirstHeader) {
  TIRK_SKIP_ON_WINDOWS("named FIFOs and a shell's >> do not exist there");
#ifndef _WIN32
  TempDir dir;
  const std::string in = dir.file("in.wav");
  writeFile(in, toneWave16(50000));
  const RunResult named = runTirk({in, dir.file("named.wav")});
  ASSERT_EQ(named.status, 0);
  const Bytes expected = withFirstHeaderOfAStream(readFile(dir.file("named.wav")), 4u * 50000u, 4);
  ASSERT_EQ(expected.size(), 44u + 4u * 50000u);

  enum class Output { pipe, fifo, appended };
  for (const Output kind : {Output::pipe, Output::fifo, Output::appended}) {
    SCOPED_TRACE(kind == Output::pipe ? "pipe" : kind == Output::fifo ? "FIFO" : "appended");
    const std::string name = kind == Output::fifo ? dir.file("out.fifo") : "-";
    std::optional<FifoReader> fifo;
    if (kind == Output::fifo) fifo.emplace(name);
    RunOptions options;
    if (kind == Output::appended) {
      writeFile(dir.file("out.wav"), {'x'});
      options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" >> \"" + dir.file("out.wav") + "\""};
    }
    const RunResult run = runTirk({in, name}, options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string messages =
        replaced(named.out, "Output: " + dir.file("named.wav") + "\n", "Output: " + name + "\n");
    Bytes audio;
    if (kind == Output::pipe) {
      audio = Bytes(run.out.begin(), run.out.end());
      EXPECT_EQ(run.err, messages);
    } else if (kind == Output::fifo) {
      audio = fifo->finish();
      EXPECT_EQ(run.out, messages);
      EXPECT_EQ(run.err, "");
    } else {
      const Bytes file = readFile(dir.file("out.wav"));
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(file[0], 'x');
      audio = Bytes(file.begin() + 1, file.end());
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, messages);
    }
    EXPECT_EQ(audio.size(), expected.size());
    EXPECT_TRUE(audio == expected) << "the stream holds bytes other than header and frames";
  }
#endif
}

// An output that is the input, however it is named or reached, is refused before anything is
// written: by its name, by another name (a hard link, a path through "."), with the input on
// standard input, and as standard output redirected onto the input (appending or opened for
// update). The device and inode decide, not the name.
TEST(WaveWriter, RefusesAnOutputThatIsTheInput) {
  TempDir dir;
  const Bytes original = toneWave16(40000);
  const std::string in = dir.file("in.wav");
  writeFile(in, original);
  std::filesystem::create_hard_link(in, dir.file("alias.wav"));

  struct Case {
    std::vector<std::string> args;
    bool fromStandardInput;
    std::string redirection;  // applied to standard output by a shell, for output "-"
  };
  const std::string alias = dir.file("alias.wav");
  const std::vector<Case> cases = {
      {{in, in}, false, ""},
      {{in, alias}, false, ""},
      {{in, dir.path() + "/./in.wav"}, false, ""},
      {{"-", in}, true, ""},
      {{in, "-"}, false, " >> '" + in + "'"},
      {{in, "-"}, false, " 1<> '" + in + "'"},
      {{in, "-"}, false, " >> '" + alias + "'"},
      {{in, "-"}, false, " 1<> '" + alias + "'"},
      {{"-", "-"}, true, " >> '" + in + "'"},
      {{"-", "-"}, true, " 1<> '" + in + "'"},
      {{"-", "-"}, true, " >> '" + alias + "'"},
      {{"-", "-"}, true, " 1<> '" + alias + "'"},
  };
  for (const Case& c : cases) {
    const std::string& output = c.args[1];
    SCOPED_TRACE(c.args[0] + " " + output + c.redirection);
#ifdef _WIN32
    if (!c.redirection.empty()) continue;  // redirected by a POSIX shell
#endif
    writeFile(in, original);  // the same inode, unspoilt by a case that failed
    RunOptions options;
    if (c.fromStandardInput) options.stdinPath = in;
    if (!c.redirection.empty()) options.prefix = {"sh", "-c", "exec \"$0\" \"$@\"" + c.redirection};
    const RunResult run = runTirk(c.args, options);
    EXPECT_EQ(run.status, 2);
    // With audio on standard output the messages are on standard error.
    const std::string& messages = output == "-" ? run.err : run.out;
    EXPECT_EQ(messages, bannerText() + "Input: " + c.args[0] +
                            " (Windows PCM, 44100 Hz, 16 bit, stereo)\nOutput: " + output +
                            "\n\nError(2): Could not open output file \"" + output +
                            "\".\n(i)It is the input file.\n");
    EXPECT_EQ(output == "-" ? run.out : run.err, "");
    EXPECT_TRUE(readFile(in) == original);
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

// The opening's three steps: the checks leave an existing file as it was (the question and the
// truncation come later), and a run refused after them removes a file that its open created, and
// only that one.
TEST(WaveWriter, OpensInStepsAndRemovesOnlyAFileItCreated) {
  TempDir dir;
  WaveInput input;
  input.stream.attachMemory(Bytes{});
  input.format = stereoFormat(kFormatPcm, 16, 44100);
  input.dataSize = 400;
  const std::string existing = dir.file("existing.wav");
  const Bytes before(3000, 0x61);
  writeFile(existing, before);
  CapturedMessages messages;
  {
    WaveOutput output;
    ASSERT_EQ(openOutput(existing, false, messages, MessageChannel::standardOutput, input, output),
              Status::ok);
    EXPECT_FALSE(output.stream.created());
    EXPECT_TRUE(output.stream.heldBytes());
    EXPECT_TRUE(readFile(existing) == before) << "the checks emptied the file";
    abandonOutput(existing, output);
    EXPECT_TRUE(readFile(existing) == before);
  }
  {
    WaveOutput output;
    ASSERT_EQ(openOutput(existing, false, messages, MessageChannel::standardOutput, input, output),
              Status::ok);
    ASSERT_EQ(
        settleOverwrite(existing, Overwrite::yes, messages, MessageChannel::standardOutput, output),
        Status::ok);
    EXPECT_TRUE(readFile(existing) == before);
    ASSERT_EQ(startOutput(existing, messages, MessageChannel::standardOutput, input, output),
              Status::ok);
    ASSERT_TRUE(output.stream.close());
    EXPECT_EQ(readFile(existing).size(), 44u);
  }
  const std::string fresh = dir.file("fresh.wav");
  {
    WaveOutput output;
    ASSERT_EQ(openOutput(fresh, false, messages, MessageChannel::standardOutput, input, output),
              Status::ok);
    EXPECT_TRUE(output.stream.created());
    EXPECT_FALSE(output.stream.heldBytes());
    EXPECT_TRUE(std::filesystem::exists(fresh));
    abandonOutput(fresh, output);
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "the file this run made is left behind";
  }
  {
    // A file put in its place meanwhile is someone else's.
    WaveOutput output;
    ASSERT_EQ(openOutput(fresh, false, messages, MessageChannel::standardOutput, input, output),
              Status::ok);
    ASSERT_TRUE(std::filesystem::remove(fresh));
    writeFile(fresh, before);
    abandonOutput(fresh, output);
    EXPECT_TRUE(readFile(fresh) == before);
  }
  {
    // -n refuses a file of bytes and leaves it whole; an empty file is not refused.
    writeFile(existing, before);
    messages.text.clear();
    WaveOutput output;
    ASSERT_EQ(openOutput(existing, false, messages, MessageChannel::standardOutput, input, output),
              Status::ok);
    EXPECT_EQ(
        settleOverwrite(existing, Overwrite::no, messages, MessageChannel::standardOutput, output),
        Status::outputOpenFailed);
    EXPECT_TRUE(messages.text.ends_with("\nError(2): Could not open output file \"" + existing +
                                        "\".\n(i)It already exists (-y overwrites it).\n"))
        << messages.text;
    EXPECT_TRUE(readFile(existing) == before);
    writeFile(existing, {});
    WaveOutput empty;
    ASSERT_EQ(openOutput(existing, false, messages, MessageChannel::standardOutput, input, empty),
              Status::ok);
    EXPECT_EQ(
        settleOverwrite(existing, Overwrite::no, messages, MessageChannel::standardOutput, empty),
        Status::ok);
  }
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
  EXPECT_EQ(writeSamples(codecOf(bestKernelSet().codec, kS16), values, 3, stream), 0u);
  EXPECT_FALSE(stream.close());
  // Why, for the line after Error 12.
  EXPECT_EQ(stream.errorNumber(), ENOSPC);
}

}  // namespace
}  // namespace tirk::test
