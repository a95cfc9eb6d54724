// Whole runs of the built program on generated WAVE files: the identities that hold bit for bit,
// the output's length and header, the console text, early ends, standard streams, refusals and
// an interrupted run.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "support/test_common.h"
#include "support/test_support.h"

namespace tirk::test {
namespace {

constexpr std::uint32_t kShortestOutput = 24576;

// Deterministic values over the encoding's range, symmetric so that they can be negated; for
// 32-bit PCM most of them are not exact in single precision.
std::vector<double> noise(const Encoding& e, std::size_t count, std::uint64_t seed) {
  std::vector<double> values(count);
  std::uint64_t state = seed * 6364136223846793005ull + 1442695040888963407ull;
  for (double& v : values) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    if (e.formatTag == kFormatFloat) {
      v = static_cast<double>(static_cast<float>(unit * 1000.0));
    } else {
      v = std::trunc(unit * (std::ldexp(1.0, e.bits - 1) - 1.0));
    }
  }
  return values;
}

enum class Layout { rightSilent, pureSide, identical };

// Interleaves a left channel with the right channel that the layout derives from it.
std::vector<double> stereo(const std::vector<double>& left, Layout layout) {
  std::vector<double> frames;
  frames.reserve(2 * left.size());
  for (double v : left) {
    frames.push_back(v);
    frames.push_back(layout == Layout::rightSilent ? 0.0 : layout == Layout::pureSide ? -v : v);
  }
  return frames;
}

// The values as the program buffers them: rounded to single precision.
std::vector<double> asBuffered(std::vector<double> values) {
  for (double& v : values) v = static_cast<double>(static_cast<float>(v));
  return values;
}

Bytes headerFor(const WaveFormat& format, std::uint32_t dataSize) {
  Bytes header = canonicalWave(format, {});
  setLe32At(header, 4, dataSize + 36u);
  setLe32At(header, 40, dataSize);
  return header;
}

// The header an output gets first for an input of unknown length, and keeps where it is never
// brought up to date (a pipe): an unknown length, which readers read to the end.
Bytes unknownLengthHeader(const WaveFormat& format) {
  Bytes header = canonicalWave(format, {});
  setLe32At(header, 4, 0xFFFFFFFFu);
  setLe32At(header, 40, 0xFFFFFFFFu);
  return header;
}

Bytes toBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

[[maybe_unused]] Bytes prefix(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

struct Processed {
  RunResult run;
  Bytes output;
};

// Runs "tirk in.wav out.wav" on the given input bytes in a fresh folder.
Processed processWave(const Bytes& input) {
  TempDir dir;
  writeFile(dir.file("in.wav"), input);
  Processed p;
  p.run = runTirk({dir.file("in.wav"), dir.file("out.wav")});
  p.output = readFile(dir.file("out.wav"));
  return p;
}

std::string tail(const std::string& text, const std::string& from) {
  const auto at = text.find(from);
  return at == std::string::npos ? "" : text.substr(at);
}

TEST(EndToEnd, SilenceGivesExactZerosInEveryEncoding) {
  const std::uint32_t frames = 2 * 32768 + 1000;
  for (const Encoding& e : kAllEncodings) {
    SCOPED_TRACE(e.name);
    const WaveFormat format = formatOf(e);
    const Bytes zeros = encodeSamples(format, std::vector<double>(2 * frames, 0.0));
    const Processed p = processWave(canonicalWave(format, zeros));
    EXPECT_EQ(p.run.status, 0);
    EXPECT_TRUE(p.output ==
                concat(headerFor(format, static_cast<std::uint32_t>(zeros.size())), zeros));
  }
}

// With no centre at all the estimate is exactly zero in every bin, and each output sample is
// the input sample as buffered.
TEST(EndToEnd, CentreFreeInputPassesThroughAsBuffered) {
  struct Case {
    Encoding encoding;
    Layout layout;
  };
  const Case cases[] = {
      {kS32, Layout::rightSilent}, {kF32, Layout::rightSilent}, {kS24, Layout::rightSilent},
      {kS16, Layout::rightSilent}, {kU8, Layout::pureSide},     {kS16, Layout::pureSide},
      {kS24, Layout::pureSide},    {kS32, Layout::pureSide},    {kF32, Layout::pureSide},
  };
  const std::uint32_t frames = kWindow + 2 * kHop + 777;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding.name) +
                 (c.layout == Layout::pureSide ? " pure side" : " right silent"));
    const WaveFormat format = formatOf(c.encoding);
    const std::vector<double> values = stereo(noise(c.encoding, frames, 7), c.layout);
    const Bytes data = encodeSamples(format, values);
    const Processed p = processWave(canonicalWave(format, data));
    EXPECT_EQ(p.run.status, 0);
    const Bytes expected = encodeSamples(format, asBuffered(values));
    EXPECT_TRUE(p.output ==
                concat(headerFor(format, static_cast<std::uint32_t>(data.size())), expected));
  }
}

// Amplitude of one frequency in a channel of interleaved 16-bit frames, over a Hann-weighted
// stretch that leaves out the fade-in.
double toneAmplitude(const Bytes& data, int channel, std::size_t first, std::size_t count,
                     double frequency, double sampleRate) {
  std::complex<double> sum = 0.0;
  double weights = 0.0;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t at = 4 * (first + n) + 2 * static_cast<std::size_t>(channel);
    const auto sample = static_cast<std::int16_t>(data[at] | (data[at + 1] << 8));
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                          static_cast<double>(count));
    const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(n) / sampleRate;
    sum += w * static_cast<double>(sample) * std::polar(1.0, -phase);
    weights += w;
  }
  return 2.0 * std::abs(sum) / weights;
}

// With identical channels all of the signal is centre: once the removal has faded in, what is
// left is the centre's bass and treble as the two sections give them back.
TEST(EndToEnd, IdenticalChannelsKeepOnlyTheCentresBassAndTreble) {
  const double rate = 44100.0;
  const std::uint32_t frames = 3 * 44100;
  const double tones[] = {80.0, 500.0, 1000.0, 1265.0, 2500.0, 4000.0, 12000.0};
  std::vector<double> left(frames);
  for (std::uint32_t n = 0; n < frames; ++n) {
    double v = 0.0;
    for (double f : tones) v += 4000.0 * std::sin(2.0 * std::numbers::pi * f * n / rate);
    left[n] = std::round(v);
  }
  const WaveFormat format = formatOf(kS16);
  const Bytes data = encodeSamples(format, stereo(left, Layout::identical));
  const Processed p = processWave(canonicalWave(format, data));
  ASSERT_EQ(p.run.status, 0);
  ASSERT_EQ(p.output.size(), data.size() + 44);
  const Bytes out(p.output.begin() + 44, p.output.end());

  // Both channels go through the same arithmetic.
  for (std::size_t i = 0; i < out.size(); i += 4) {
    ASSERT_TRUE(out[i] == out[i + 2] && out[i + 1] == out[i + 3]) << "frame " << i / 4;
  }
  // What the sections of Q 1 promise for the default cut-offs, 200 Hz and 8000 Hz: within a dB
  // of unity well inside either pass band (a Q of 1 rises at most 1.25 dB near its cut-off; the
  // measurement adds a quarter dB), 12 dB less per octave past a cut-off, and the middle removed.
  struct Bound {
    double frequency;
    double fromDb;
    double toDb;
  };
  const Bound bounds[] = {
      {80.0, -1.0, 1.5},                                 // 1.3 octaves below the low-pass cut-off
      {500.0, -100.0, -12.0},                            // 1.3 octaves above it
      {1000.0, -100.0, -20.0},                           // the middle
      {1265.0, -100.0, -20.0}, {2500.0, -100.0, -18.0},  // 1.7 octaves below the high-pass cut-off
      {4000.0, -15.0, -9.0},                             // one octave below it
      {12000.0, -1.0, 1.5},                              // 0.6 octaves above it
  };
  const std::size_t first = 32768;
  const std::size_t count = frames - first - kHop;
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.frequency);
    const double gainDb =
        20.0 * std::log10(toneAmplitude(out, 0, first, count, b.frequency, rate) /
                          toneAmplitude(data, 0, first, count, b.frequency, rate));
    EXPECT_GE(gainDb, b.fromDb);
    EXPECT_LE(gainDb, b.toDb);
  }
}

// Right-silent content makes every output sample predictable, padding included.
TEST(EndToEnd, OutputLengthAndHeaderFollowTheDeclaredSize) {
  struct Case {
    Encoding encoding;
    std::uint32_t frames;
    std::uint32_t extraBytes;  // a declared size that is not a whole number of frames
  };
  const Case cases[] = {
      {kS16, 0, 0},
      {kS16, 0, 3},
      {kU8, 100, 0},
      {kS16, 24576, 0},
      {kS24, 24577, 0},
      {kS16, 32768, 0},
      {kF32, 32768 + 8192 + 1, 0},
      {kS24, 24577, 5},
      {kS16, 40000, 2},
      {kS32, 5000, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding.name) + " frames " + std::to_string(c.frames) + " + " +
                 std::to_string(c.extraBytes) + " bytes");
    const WaveFormat format = formatOf(c.encoding, 8000);
    const std::vector<double> values =
        stereo(noise(c.encoding, c.frames, c.frames), Layout::rightSilent);
    Bytes data = encodeSamples(format, values);
    data.insert(data.end(), c.extraBytes, 0x55);
    const auto declared = static_cast<std::uint32_t>(data.size());
    const Processed p = processWave(canonicalWave(format, data));
    EXPECT_EQ(p.run.status, 0);

    const std::uint32_t written = std::max(c.frames, kShortestOutput);
    std::vector<double> expected = asBuffered(values);
    expected.resize(2 * static_cast<std::size_t>(written), 0.0);
    EXPECT_EQ(p.output.size(), 44u + static_cast<std::size_t>(written) * format.blockAlign);
    EXPECT_TRUE(p.output == concat(headerFor(format, declared), encodeSamples(format, expected)));
  }
}

TEST(EndToEnd, ProgressLineMarksTwentiethsOfTheFrames) {
  struct Case {
    std::uint32_t frames;
    const char* progress;
  };
  const Case cases[] = {
      {7, "(i)Process: ..25%.....100%"},
      {50000, "(i)Process: .....25%.....50%.....75%.....100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    const WaveFormat format = formatOf(kS16, 8000);
    const Processed p = processWave(
        canonicalWave(format, encodeSamples(format, std::vector<double>(2 * c.frames, 1.0))));
    EXPECT_EQ(p.run.status, 0);
    EXPECT_EQ(
        tail(p.run.out, "(i)Lowpass"),
        std::string("(i)Lowpass: 200.0 Hz, Highpass: 3999.0 Hz\n(!)Press [Ctrl+C] to exit\n") +
            c.progress + kDone);
    EXPECT_EQ(p.run.err, "");
  }
}

// The data chunk declares more than the file holds.
TEST(EndToEnd, InputThatEndsEarly) {
  struct Case {
    std::uint32_t declaredFrames;
    std::uint32_t presentFrames;
    std::uint32_t presentExtraBytes;
    int status;
    std::uint32_t writtenFrames;
    std::uint32_t headerFrames;
  };
  const Case cases[] = {
      // One frame short: the last frame reads as silence and the run completes.
      {50000, 49999, 0, 0, 50000, 50000},
      // A sample cut short reads as 0.
      {50000, 49999, 1, 0, 50000, 50000},
      // Two frames short: every frame read, declared as such, and status 11.
      {50000, 49998, 0, 11, 49998, 49998},
      // The frame cut short is no frame: it is neither written nor declared.
      {50000, 49997, 3, 11, 49997, 49997},
      // Shorter than the shortest output: padded like a file that declared what it held.
      {30000, 100, 0, 11, kShortestOutput, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.presentFrames) + " of " + std::to_string(c.declaredFrames) +
                 " frames + " + std::to_string(c.presentExtraBytes) + " bytes");
    const WaveFormat format = formatOf(kS16);
    const std::vector<double> values = stereo(noise(kS16, c.presentFrames, 3), Layout::rightSilent);
    Bytes data = encodeSamples(format, values);
    data.insert(data.end(), c.presentExtraBytes, 0x7f);
    const Processed p = processWave(
        WaveBuilder().riff().format(format).dataWithSize(4 * c.declaredFrames, data).bytes());
    EXPECT_EQ(p.run.status, c.status);
    EXPECT_TRUE(p.run.out.ends_with(c.status == 0 ? kDone : kEarlyEnd)) << p.run.out;

    std::vector<double> expected = values;
    expected.resize(2 * static_cast<std::size_t>(c.writtenFrames), 0.0);
    EXPECT_TRUE(p.output ==
                concat(headerFor(format, 4 * c.headerFrames), encodeSamples(format, expected)));
  }
}

TEST(EndToEnd, EarlyEndWithAudioOnStandardOutputExplainsOnStandardError) {
  const WaveFormat format = formatOf(kS16);
  const std::vector<double> values = stereo(noise(kS16, 41000, 9), Layout::rightSilent);
  const Bytes data = encodeSamples(format, values);
  TempDir dir;
  writeFile(dir.file("in.wav"),
            WaveBuilder().riff().format(format).dataWithSize(4 * 50000, data).bytes());
  const RunResult run = runTirk({dir.file("in.wav"), "-"});
  EXPECT_EQ(run.status, 11);
  EXPECT_TRUE(run.err.ends_with(kEarlyEndOnStandardError)) << run.err;
  // Every frame read, after the one header a pipe can get: it declares the 50000 frames the
  // input declared, and Error 11 says that fewer came.
  EXPECT_TRUE(toBytes(run.out) == concat(headerFor(format, 4 * 50000), data));
}

// A stream that declares no length ends where its writer stopped: after a whole frame that is
// a complete run; inside a frame the stream was cut, and every whole frame is still written.
TEST(EndToEnd, StandardInputOfUndeclaredSizeEndsWithTheStream) {
  const WaveFormat format = formatOf(kS16);
  const std::vector<double> values = stereo(noise(kS16, 41000, 11), Layout::rightSilent);
  const Bytes data = encodeSamples(format, values);
  for (const int cutBytes : {0, 1, 2, 3}) {
    SCOPED_TRACE(std::to_string(cutBytes) + " bytes of a frame after the last whole one");
    Bytes body = data;
    body.insert(body.end(), static_cast<std::size_t>(cutBytes), 0x55);
    RunOptions piped;
    piped.stdinBytes = WaveBuilder().riff().format(format).dataWithSize(0, body).bytes();
    const int status = cutBytes == 0 ? 0 : 11;

    TempDir dir;
    const RunResult toFile = runTirk({"-", dir.file("out.wav")}, piped);
    EXPECT_EQ(toFile.status, status);
    // A twentieth of 2^32 bytes is far beyond the input: no progress mark.
    EXPECT_TRUE(toFile.out.ends_with("(i)Process: " + (status == 0 ? kDone : kEarlyEnd)))
        << toFile.out;
    EXPECT_TRUE(readFile(dir.file("out.wav")) ==
                concat(headerFor(format, static_cast<std::uint32_t>(data.size())), data));

    const RunResult toStdout = runTirk({"-", "-"}, piped);
    EXPECT_EQ(toStdout.status, status);
    EXPECT_TRUE(
        toStdout.err.ends_with("(i)Process: " + (status == 0 ? kDone : kEarlyEndOnStandardError)))
        << toStdout.err;
    EXPECT_TRUE(toBytes(toStdout.out) == concat(unknownLengthHeader(format), data));
  }
}

// The same audio in every header form gives the same output audio: plain, extensible (whose
// output mirrors its 68-byte header), and with chunks before the format chunk, as a named file,
// through a pipe, and to a redirected or piped standard output.
TEST(EndToEnd, EveryEncodingReadsTheSameInEveryHeaderForm) {
  constexpr std::uint32_t frames = 30000;
  for (const Encoding& e : kAllEncodings) {
    const WaveFormat format = formatOf(e, 48000);
    const Bytes data = encodeSamples(format, stereo(noise(e, frames, e.bits), Layout::rightSilent));
    const Processed plain = processWave(canonicalWave(format, data));
    ASSERT_EQ(plain.run.status, 0) << e.name;
    const Bytes audio(plain.output.begin() + 44, plain.output.end());
    ASSERT_EQ(audio.size(), frames * format.blockAlign);

    const Bytes extensible = extensibleWave(format, data);
    Bytes junkFirst = WaveBuilder()
                          .riff()
                          .chunk("JUNK", Bytes(28, 0))
                          .chunk("bext", Bytes(603, 'b'))
                          .raw({0})
                          .format(format)
                          .data(data)
                          .bytes();
    struct Form {
      const char* name;
      Bytes input;
      Bytes header;  // the output's header after a complete run
    };
    const Form forms[] = {
        {"extensible", extensible, Bytes(extensible.begin(), extensible.begin() + 68)},
        {"chunks before the format chunk", junkFirst,
         Bytes(plain.output.begin(), plain.output.begin() + 44)},
    };
    for (const Form& form : forms) {
      for (const bool piped : {false, true}) {
        SCOPED_TRACE(std::string(e.name) + ", " + form.name + (piped ? ", piped" : ""));
        TempDir dir;
        writeFile(dir.file("in.wav"), form.input);
        RunOptions options;
        const std::string in = piped ? "-" : dir.file("in.wav");
        if (piped) options.stdinBytes = form.input;
        const RunResult named = runTirk({in, dir.file("out.wav")}, options);
        EXPECT_EQ(named.status, 0) << named.out;
        EXPECT_TRUE(readFile(dir.file("out.wav")) == concat(form.header, audio));

        RunOptions redirected = options;
        redirected.stdoutPath = dir.file("redirected.wav");
        EXPECT_EQ(runTirk({in, "-"}, redirected).status, 0);
        EXPECT_TRUE(readFile(dir.file("redirected.wav")) == concat(form.header, audio));

        // A pipe's one header declares from the start the frames the run writes, which the
        // final header of a file declares too.
        const RunResult toPipe = runTirk({in, "-"}, options);
        EXPECT_EQ(toPipe.status, 0);
        EXPECT_TRUE(toBytes(toPipe.out) == concat(form.header, audio));
        EXPECT_TRUE(readFile(dir.file("in.wav")) == form.input) << "the input was changed";
      }
    }
  }
}

// A pipe cannot be repositioned: the longer format chunk and the chunk before the data are
// read and discarded instead.
TEST(EndToEnd, PipedInputSkipsChunksByReading) {
  const WaveFormat format = formatOf(kS24);
  const std::vector<double> values = stereo(noise(kS24, 30000, 13), Layout::rightSilent);
  const Bytes data = encodeSamples(format, values);
  RunOptions piped;
  piped.stdinBytes = WaveBuilder()
                         .riff()
                         .format(format, {0, 0})
                         .chunk("LIST", Bytes(1000, 0x41))
                         .data(data)
                         .bytes();
  TempDir dir;
  const RunResult run = runTirk({"-", dir.file("out.wav")}, piped);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(readFile(dir.file("out.wav")) ==
              concat(headerFor(format, static_cast<std::uint32_t>(data.size())), data));
}

// An odd-sized chunk before the data, padded with its zero byte as RIFF asks or not: by file and
// by pipe, the run is that of the same file without the chunk.
TEST(EndToEnd, OddChunksWithOrWithoutTheirPadByte) {
  const WaveFormat format = formatOf(kS16);
  const Bytes data = encodeSamples(format, stereo(noise(kS16, 30000, 21), Layout::pureSide));
  TempDir dir;
  writeFile(dir.file("plain.wav"), canonicalWave(format, data));
  ASSERT_EQ(runTirk({dir.file("plain.wav"), dir.file("plain.out")}).status, 0);
  const Bytes expected = readFile(dir.file("plain.out"));
  const Bytes inst = {60, 0, 0, 0, 127, 1, 127};  // a 7-byte instrument chunk
  struct Case {
    const char* what;
    Bytes input;
  };
  const Case cases[] = {
      {"odd chunk with pad byte",
       WaveBuilder().riff().format(format).chunk("inst", inst).raw({0}).data(data).bytes()},
      {"odd chunk without pad byte",
       WaveBuilder().riff().format(format).chunk("inst", inst).data(data).bytes()},
      {"two odd chunks, the second padded", WaveBuilder()
                                                .riff()
                                                .format(format)
                                                .chunk("inst", inst)
                                                .chunk("note", {'a', 'b', 'c'})
                                                .raw({0})
                                                .data(data)
                                                .bytes()},
      {"odd format chunk with pad byte",
       WaveBuilder().riff().format(format, {1, 2, 3}).raw({0}).data(data).bytes()},
      {"odd format chunk without pad byte",
       WaveBuilder().riff().format(format, {1, 2, 3}).data(data).bytes()},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("in.wav"), c.input);
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (pipe ? ", by pipe" : ", by file"));
      RunOptions options;
      if (pipe) options.stdinBytes = c.input;
      const RunResult run =
          runTirk({pipe ? "-" : dir.file("in.wav"), dir.file("out.wav")}, options);
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(readFile(dir.file("out.wav")) == expected);
    }
  }
}

TEST(EndToEnd, NamesOfAnyLengthWork) {
  TempDir dir;
  const std::string folder = dir.path() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b');
  std::filesystem::create_directories(folder);
  const std::string input = folder + "/" + std::string(100, 'c') + ".wav";
  const WaveFormat format = formatOf(kS16);
  writeFile(input, canonicalWave(format, encodeSamples(format, std::vector<double>(200, 0.0))));
  const RunResult run = runTirk({input});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Input: " + input + " (Windows PCM"), std::string::npos);
  EXPECT_NE(run.out.find("Output: " + input + ".tirk.wav\n"), std::string::npos);
  EXPECT_EQ(readFile(input + ".tirk.wav").size(), 44u + 4u * kShortestOutput);
}

#ifndef _WIN32
// Writes a canonical 16-bit file of the given length without holding it in memory.
void writeLongWave(const std::string& path, const WaveFormat& format, std::uint32_t frames) {
  std::ofstream out(path, std::ios::binary);
  const Bytes header = headerFor(format, frames * 4u);
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  const Bytes chunk = encodeSamples(format, stereo(noise(kS16, 65536, 17), Layout::identical));
  for (std::uint32_t written = 0; written < frames; written += 65536) {
    const std::uint32_t take = std::min<std::uint32_t>(65536, frames - written);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(take) * 4);
  }
}
#endif

// A run ended by Ctrl+C, or by the system's request to end, leaves a file that other programs
// read, whose header declares whole blocks and every byte after it: on many threads as on one.
TEST(EndToEnd, InterruptedRunLeavesAValidFileOfWholeBlocks) {
  TIRK_SKIP_ON_WINDOWS("no process can send another the interrupt of Ctrl+C, and sox is not there");
#ifndef _WIN32
  ASSERT_EQ(std::system("command -v sox > /dev/null 2>&1"), 0) << "sox is needed";
  TempDir dir;
  const WaveFormat format = formatOf(kS16);
  const std::uint32_t frames = 44100 * 600;
  writeLongWave(dir.file("long.wav"), format, frames);
  const std::string output = dir.file("out.wav");
  struct Case {
    int signal;
    bool oneThread;
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGINT, true}}) {
    SCOPED_TRACE(std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                 (c.oneThread ? ", one thread" : ""));
    std::filesystem::remove(output);
    // Messages to /dev/null, and the default action of an interrupt even if whoever runs the
    // tests ignores it.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    RunOptions quietRun;
    quietRun.stdoutFd = null;
    quietRun.errorsToOutput = true;
    if (c.oneThread) quietRun.environment = {kOneThread};
    RunningProgram run({dir.file("long.wav"), output}, quietRun);
    ::close(null);
    // Interrupt once a few blocks are out, at whatever moment the run is in: inside a block's
    // write or its header's update included.
    const std::uint64_t blockBytes = 4ull * kHop;
    bool interrupted = false;
    for (int attempt = 0; attempt < 20000 && !interrupted; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::error_code ignored;
      const auto size = std::filesystem::file_size(output, ignored);
      if (ignored || size < 44 + 3 * blockBytes) continue;
      run.interrupt(c.signal);
      interrupted = true;
    }
    const int status = run.finish().status;
    ASSERT_TRUE(interrupted);
    ASSERT_EQ(status, 128 + c.signal);

    const Bytes file = readFile(output);
    ASSERT_GE(file.size(), 44u);
    const std::uint32_t dataSize = le32At(file, 40);
    EXPECT_EQ(dataSize % blockBytes, 0u);
    EXPECT_GE(dataSize, 3 * blockBytes);
    EXPECT_LT(dataSize, frames * 4ull);
    EXPECT_EQ(le32At(file, 4), dataSize + 36u);
    // The interrupt waits for a block's write to be declared: nothing past what the header
    // declares, on many threads as on one.
    EXPECT_EQ(file.size(), 44u + dataSize);
    EXPECT_TRUE(prefix(file, 44) == headerFor(format, dataSize));

    RunOptions quiet;
    quiet.binary = "sox";
    const RunResult info = runTirk({"--i", "-s", output}, quiet);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, std::to_string(dataSize / 4) + "\n");
  }
#endif
}

}  // namespace
}  // namespace tirk::test
