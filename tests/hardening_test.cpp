// Failures of the world around a run: outputs that refuse data, inputs whose reads fail, inputs
// and outputs beyond 2 and 4 GiB, and header sizes near 4 GiB. None may crash the program, corrupt
// a file or end with status 0.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "support/test_common.h"
#include "support/test_support.h"

namespace tirk::test {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

// The samples of toneWave16.
Bytes toneSamples16(std::size_t frames) {
  const Bytes wave = toneWave16(frames);
  return Bytes(wave.begin() + kHeaderLength, wave.end());
}

#ifndef _WIN32
std::string runStart(const std::string& input, const std::string& output) {
  return bannerText() + "Input: " + input +
         " (Windows PCM, 44100 Hz, 16 bit, stereo)\nOutput: " + output +
         "\n(i)Lowpass: 200.0 Hz, Highpass: 8000.0 Hz\n(!)Press [Ctrl+C] to exit\n(i)Process: ";
}

// Error 12 and the line that says why: the system's text for the write that failed.
std::string writeFailure(const std::string& output, const std::string& reason) {
  return "\nError(12): Could not write output file \"" + output + "\".\n(i)" + reason + ".\n";
}
#endif

// ---- Outputs that refuse data -----------------------------------------------------------------

// A full device as the named output or as standard output: the run fails with the full text of
// a run that could not write, however many blocks it would have made.
TEST(WriteFailure, FullDeviceAsNamedOutputOrStandardOutput) {
  TIRK_SKIP_ON_WINDOWS("there is no full device (/dev/full)");
#ifndef _WIN32
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    std::size_t frames;
    bool toStandardOutput;
  };
  const Case cases[] = {{1000, false}, {1000, true}, {80000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + (c.toStandardOutput ? " frames to standard output"
                                                                : " frames to the named device"));
    TempDir dir;
    writeFile(dir.file("in.wav"), toneWave16(c.frames));
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    RunOptions options;
    if (c.toStandardOutput) options.stdoutFd = full;
    const std::string output = c.toStandardOutput ? "-" : "/dev/full";
    const RunResult run = runTirk({dir.file("in.wav"), output}, options);
    close(full);
    EXPECT_EQ(run.status, 12);
    const std::string expected =
        runStart(dir.file("in.wav"), output) + writeFailure(output, "No space left on device");
    EXPECT_EQ(c.toStandardOutput ? run.err : run.out, expected);
    EXPECT_EQ(c.toStandardOutput ? run.out : run.err, "");
  }
#endif
}

// A file size limit makes the disk fill up at a chosen byte. The header must then still describe
// only the whole blocks that reached the file, and the run must fail.
TEST(WriteFailure, DiskFullMidRunKeepsHeaderOfWholeBlocks) {
  TIRK_SKIP_ON_WINDOWS(
      "no file-size limit (prlimit, SIGXFSZ) to make a disk full at a chosen byte");
#ifndef _WIN32
  struct Case {
    std::uint64_t limit;
    std::uint32_t headerDataSize;  // what the header must declare afterwards
  };
  // 40000 frames: one block in the frame loop (at frame 32768), three end-of-input blocks and a
  // last hop. The stream reaches the file at each header rewrite, one block at a time.
  const Case cases[] = {
      {0, 0},                                          // not even the header
      {44 + 1000, 0},                                  // the first block fails
      {44 + 2 * kHopBytes16 + 1000, 2 * kHopBytes16},  // the second end-of-input block fails
      {44 + 160000 - 1, 4 * kHopBytes16},              // only the last hop fails
  };
  TempDir dir;
  writeFile(dir.file("in.wav"), toneWave16(40000));
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    // ThreadSanitizer's runtime writes a file of its own before the program starts, which a
    // limit of 0 turns into the signal that ends it.
    if (c.limit == 0 && kThreadSanitizer) continue;
    RunOptions options;
    // The program starts with the default action of SIGXFSZ, which would kill it at the limit;
    // it must turn the limit into a plain write error (EFBIG) itself.
    options.prefix = {"prlimit", "--fsize=" + std::to_string(c.limit)};
    const RunResult run = runTirk({dir.file("in.wav"), dir.file("out.wav")}, options);
    EXPECT_EQ(run.status, 12);
    EXPECT_EQ(run.out.find("Done processing"), std::string::npos);
    EXPECT_TRUE(run.out.ends_with(writeFailure(dir.file("out.wav"), "File too large"))) << run.out;
    const Bytes out = readFile(dir.file("out.wav"));
    EXPECT_LE(out.size(), c.limit);
    if (c.limit < 44) continue;
    ASSERT_GE(out.size(), 44u);
    EXPECT_EQ(le32At(out, 40), c.headerDataSize);
    EXPECT_EQ(le32At(out, 4), c.headerDataSize + 36);
    // What is left is a WAVE file that other programs read, holding the whole blocks.
    RunOptions sox;
    sox.binary = "sox";
    const RunResult info = runTirk({"--i", "-s", dir.file("out.wav")}, sox);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, std::to_string(c.headerDataSize / 4) + "\n");
  }
#endif
}

TEST(WriteFailure, StandardOutputClosedByItsReader) {
  TIRK_SKIP_ON_WINDOWS("there is no SIGPIPE");
#ifndef _WIN32
  TempDir dir;
  writeFile(dir.file("in.wav"), toneWave16(1000));
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    RunOptions how;
    how.stdoutFd = ends[1];
    how.ignoreBrokenPipe = ignored;
    const RunResult run = runTirk({dir.file("in.wav"), "-"}, how);
    close(ends[1]);
    if (ignored) {
      // Without the signal the write fails with EPIPE, which is a failure like any other.
      EXPECT_EQ(run.status, 12);
      EXPECT_TRUE(run.err.ends_with(writeFailure("-", "Broken pipe"))) << run.err;
    } else {
      EXPECT_EQ(run.status, 128 + SIGPIPE);
    }
  }
#endif
}

// ---- Inputs whose reads fail ------------------------------------------------------------------

// Standard input is this process's own memory (/proc/self/mem, positioned at a mapping): reads
// succeed up to the end of the mapping and then fail with EIO, a read error after the header at
// a byte chosen by the test. A reader that took the error for silence would run on to the
// declared length and report success. The frames read before the error are all kept.
TEST(ReadFailure, ReadErrorInsideDataEndsWithStatus11) {
  TIRK_SKIP_ON_WINDOWS("the failing read comes from /proc/self/mem");
#ifndef _WIN32
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t mapped = static_cast<std::size_t>(page) * 4;
  void* area = mmap(nullptr, mapped + static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(munmap(static_cast<char*>(area) + mapped, static_cast<std::size_t>(page)), 0);

  const std::size_t frames = (mapped - 44) / 4;
  Bytes wave = toneWave16(frames);
  ASSERT_EQ(wave.size(), mapped);
  setLe32At(wave, 40, 40000 * 4);  // declares far more than the mapping holds
  std::memcpy(area, wave.data(), wave.size());

  const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(memory, 0);
  ASSERT_EQ(lseek(memory, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(area)), SEEK_SET),
            static_cast<off_t>(reinterpret_cast<std::uintptr_t>(area)));
  char probe;
  ASSERT_EQ(
      pread(memory, &probe, 1, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(area) + mapped)),
      -1)
      << "the byte after the mapping should not be readable";

  TempDir dir;
  RunOptions how;
  how.stdinFd = memory;
  const RunResult run = runTirk({"-", dir.file("out.wav")}, how);
  close(memory);
  munmap(area, mapped);

  EXPECT_EQ(run.status, 11);
  EXPECT_TRUE(run.out.ends_with(".\nError(11): EOF(End of file) of input file detected.\n"))
      << run.out;
  // The same bytes as a file that declares just the frames before the error.
  writeFile(dir.file("truthful.wav"), toneWave16(frames));
  ASSERT_EQ(runTirk({dir.file("truthful.wav"), dir.file("truthful.out.wav")}).status, 0);
  const Bytes out = readFile(dir.file("out.wav"));
  EXPECT_EQ(out.size(), 44u + 4u * 24576u);
  EXPECT_EQ(le32At(out, 40), frames * 4u);
  EXPECT_TRUE(out == readFile(dir.file("truthful.out.wav")));
#endif
}

// Standard input that cannot be read at all: a directory (EISDIR) and a descriptor open for
// writing only (EBADF). The header is then missing, which is a failure, not a crash.
TEST(ReadFailure, UnreadableStandardInputFailsTheHeader) {
  TIRK_SKIP_ON_WINDOWS("a folder or a write-only descriptor as standard input");
#ifndef _WIN32
  TempDir dir;
  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int writeOnly = open(dir.file("w").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(directory, 0);
  ASSERT_GE(writeOnly, 0);
  for (int fd : {directory, writeOnly}) {
    RunOptions how;
    how.stdinFd = fd;
    const RunResult run = runTirk({"-", dir.file("out.wav")}, how);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.out.ends_with("\n\nError(3): \"-\" is not a standrad RIFF file.\n")) << run.out;
  }
  close(directory);
  close(writeOnly);
#endif
}

// A named FIFO as input is opened for reading only: were the program one of its writers too, it
// would wait forever for more data once the real writer has gone, instead of reporting the short
// input. The run is killed after a minute so that such a hang shows as a failure.
TEST(ReadFailure, NamedFifoThatEndsEarlyGivesStatus11) {
  TIRK_SKIP_ON_WINDOWS("named FIFOs do not exist there");
#ifndef _WIN32
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Bytes wave = toneWave16(1000);
  setLe32At(wave, 40, 5000 * 4);
  writeFile(dir.file("short.wav"), wave);
  RunOptions options;
  // The writer runs beside the program and closes the FIFO after the 1000 frames.
  options.prefix = {"sh",
                    "-c",
                    "cat \"$1\" > \"$2\" & shift 2; exec timeout -s KILL 60 \"$@\"",
                    "sh",
                    dir.file("short.wav"),
                    fifo};
  const RunResult run = runTirk({fifo, dir.file("out.wav")}, options);
  EXPECT_EQ(run.status, 11) << run.out;
#endif
}

// The same for a named FIFO as output, opened for writing only: were the program its reader too,
// the FIFO would fill up once the real reader left early and the run would block for ever, where
// a pipe ends it with SIGPIPE.
TEST(WriteFailure, NamedFifoOutputWhoseReaderLeaves) {
  TIRK_SKIP_ON_WINDOWS("named FIFOs and SIGPIPE do not exist there");
#ifndef _WIN32
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  writeFile(dir.file("in.wav"), toneWave16(40000));
  RunOptions options;
  options.prefix = {"sh", "-c",
                    "head -c 100 < \"$1\" > /dev/null & shift; exec timeout -s KILL 60 \"$@\"",
                    "sh", fifo};
  const RunResult run = runTirk({dir.file("in.wav"), fifo}, options);
  EXPECT_EQ(run.status, 128 + SIGPIPE) << run.out;
#endif
}

// Cut-off arguments are converted like any C program converts numbers, so they can be infinite,
// not a number, hexadecimal or nothing at all; empty file names cannot be opened.
TEST(Arguments, OddCutoffsAndEmptyNamesNeverCrash) {
  struct Case {
    std::vector<std::string> tail;  // arguments after the input name
    int status;
    const char* cutoffLine;
  };
  const Case cases[] = {
      {{"out.wav", "nan", "nan"}, 13, nullptr},
      {{"out.wav", "inf", "-inf"}, 0, "(i)Lowpass: 1.0 Hz, Highpass: 22049.0 Hz\n"},
      {{"out.wav", "1e400", "-1e400"}, 0, "(i)Lowpass: 1.0 Hz, Highpass: 22049.0 Hz\n"},
      {{"out.wav", "0x1p4", "abc"}, 13, nullptr},
      {{"out.wav", "0x1p4", "0"}, 0, "(i)Lowpass: 16.0 Hz, Highpass: 22049.0 Hz\n"},
      {{"out.wav", "-0", "1e-45"}, 0, "(i)Lowpass: 1.0 Hz, Highpass: 22049.0 Hz\n"},
      {{""}, 2, nullptr},
  };
  TempDir dir;
  writeFile(dir.file("in.wav"), toneWave16(1000));
  RunOptions options;
  options.workingDirectory = dir.path();
  for (const Case& c : cases) {
    std::vector<std::string> args{"in.wav"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    std::remove(dir.file("out.wav").c_str());
    const RunResult run = runTirk(args, options);
    EXPECT_EQ(run.status, c.status) << run.out;
    if (c.status != 0) continue;
    EXPECT_NE(run.out.find(c.cutoffLine), std::string::npos) << run.out;
    EXPECT_EQ(readFile(dir.file("out.wav")).size(), 44u + 24576u * 4u);
  }
  EXPECT_EQ(runTirk({"", "out.wav"}, options).status, 1);
}

// ---- Large inputs and outputs -----------------------------------------------------------------

// A data chunk declaring nearly 4 GiB in a short file: the run ends at the real end with Error 11,
// and its output is byte for byte that of a run over the same frames declared truthfully.
TEST(LargeInput, DeclaredNearly4GiBInShortFile) {
  constexpr std::size_t kFrames = 50000;  // blocks at frames 32768, 40960 and 49152
  TempDir dir;
  Bytes truthful = toneWave16(kFrames);
  writeFile(dir.file("truthful.wav"), truthful);
  Bytes overstated = truthful;
  setLe32At(overstated, 40, 0xFFFFFFF0u);
  writeFile(dir.file("overstated.wav"), overstated);

  const RunResult full = runTirk({dir.file("truthful.wav"), dir.file("full.wav")});
  ASSERT_EQ(full.status, 0);
  const RunResult cut = runTirk({dir.file("overstated.wav"), dir.file("cut.wav")});
  EXPECT_EQ(cut.status, 11);
  EXPECT_TRUE(cut.out.ends_with("\nError(11): EOF(End of file) of input file detected.\n"));

  const Bytes cutOut = readFile(dir.file("cut.wav"));
  ASSERT_EQ(cutOut.size(), 44u + 4 * kFrames);
  EXPECT_EQ(le32At(cutOut, 40), 4 * kFrames);
  EXPECT_EQ(le32At(cutOut, 4), 4 * kFrames + 36);
  EXPECT_TRUE(cutOut == readFile(dir.file("full.wav")));
}

// The data chunk lies beyond 4 GiB in a sparse file, after two chunks the reader must skip with
// 64-bit positions (the first ends past 2 GiB, the second past 4 GiB). Read as a named file and
// as a seekable standard input, the run must match the same frames in a canonical file.
TEST(LargeInput, DataChunkBeyond4GiBInSparseFile) {
  constexpr std::size_t kFrames = 300;
  TempDir dir;
  const WaveFormat format = stereoFormat(kFormatPcm, 16, 44100);
  const Bytes samples = toneSamples16(kFrames);
  writeFile(dir.file("canonical.wav"), canonicalWave(format, samples));

  const std::uint32_t skip1 = 0x90000000u;
  const std::uint32_t skip2 = 0x90000001u;  // odd, with no pad byte after it
  Bytes head = WaveBuilder().riff().format(format).chunkWithSize("big1", skip1, {}).bytes();
  const std::uint64_t second = head.size() + std::uint64_t{skip1};
  const std::uint64_t dataAt = second + 8 + skip2;
  ASSERT_GT(second, 2 * kGiB);
  ASSERT_LT(second, 4 * kGiB);
  ASSERT_GT(dataAt, 4 * kGiB);
  Bytes tail = WaveBuilder().chunkWithSize("big2", skip2, {}).bytes();
  const Bytes data = WaveBuilder().data(samples).bytes();

  const std::string sparse = dir.file("sparse.wav");
  OutputStream file;
  ASSERT_TRUE(file.openFile(sparse));
  ASSERT_EQ(file.write(head.data(), head.size()), head.size());
  ASSERT_TRUE(file.seek(second));
  ASSERT_EQ(file.write(tail.data(), tail.size()), 8u);
  ASSERT_TRUE(file.seek(dataAt));
  ASSERT_EQ(file.write(data.data(), data.size()), data.size());
  ASSERT_TRUE(file.close());

  ASSERT_EQ(runTirk({dir.file("canonical.wav"), dir.file("expected.wav")}).status, 0);
  const Bytes expected = readFile(dir.file("expected.wav"));
  ASSERT_EQ(runTirk({sparse, dir.file("named.wav")}).status, 0);
  EXPECT_TRUE(readFile(dir.file("named.wav")) == expected);
  RunOptions stdinFile;
  stdinFile.stdinPath = sparse;
  ASSERT_EQ(runTirk({"-", dir.file("stdin.wav")}, stdinFile).status, 0);
  EXPECT_TRUE(readFile(dir.file("stdin.wav")) == expected);
}

// Byte streams keep 64-bit positions: an output that has grown past 4 GiB still gets its header
// rewritten and its next frames appended where the last ones ended, and an input reads at such
// offsets. Sparse files keep this cheap.
TEST(LargePositions, StreamsSeekAndTellPast2And4GiB) {
  TempDir dir;
  const std::string path = dir.file("big.wav");
  WaveInput none;
  none.stream.attachMemory({});
  none.format = stereoFormat(kFormatPcm, 16, 44100);
  WaveOutput output;
  {
    CapturedMessages messages;
    ASSERT_EQ(openWaveOutput(path, false, Overwrite::yes, messages, MessageChannel::standardOutput,
                             none, output),
              Status::ok);
  }

  const std::uint64_t past2 = 3 * kGiB + 2;
  const std::uint64_t past4 = 5 * kGiB + 6;
  ASSERT_TRUE(output.stream.seek(past2));
  EXPECT_EQ(output.stream.tell(), past2);
  EXPECT_EQ(writeSample(-2.0, 16, kFormatPcm, output.stream), 1);
  ASSERT_TRUE(output.stream.seek(past4));
  EXPECT_EQ(writeSample(1234.0, 16, kFormatPcm, output.stream), 1);
  patchSizes(output, 8192);  // notes the end, rewrites bytes 4 and 40, returns to the end
  EXPECT_EQ(output.stream.tell(), past4 + 2);
  EXPECT_EQ(writeSample(-1.0, 16, kFormatPcm, output.stream), 1);
  EXPECT_EQ(output.stream.tell(), past4 + 4);
  ASSERT_TRUE(output.stream.close());

  EXPECT_EQ(std::filesystem::file_size(path), past4 + 4);

  InputStream input;
  ASSERT_TRUE(input.openFile(path));
  std::uint8_t header[44];
  ASSERT_EQ(input.read(header, sizeof header), sizeof header);
  EXPECT_EQ(le32At(Bytes(header, header + 44), 40), kHopBytes16);
  EXPECT_EQ(le32At(Bytes(header, header + 44), 4), kHopBytes16 + 36);
  std::uint8_t bytes[4];
  ASSERT_TRUE(input.seek(past2));
  ASSERT_EQ(input.read(bytes, 2), 2u);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0xFF);
  ASSERT_TRUE(input.seek(past4));
  EXPECT_EQ(input.tell(), past4);
  ASSERT_EQ(input.read(bytes, 4), 4u);
  EXPECT_EQ(bytes[0], 0xD2);  // 1234
  EXPECT_EQ(bytes[1], 0x04);
  EXPECT_EQ(bytes[2], 0xFF);  // -1
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(input.tell(), past4 + 4);
  EXPECT_FALSE(input.eof());
  EXPECT_EQ(input.read(bytes, 1), 0u);
  EXPECT_TRUE(input.eof());
}

}  // namespace
}  // namespace tirk::test
