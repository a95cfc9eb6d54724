// The removed centre written beside the output (--vocals): its bytes against the literal twin's
// at every encoding and thread count, by file, pipe and redirected file; output + vocals giving
// back the input; every refusal, with both files compared before and after; a failed write of
// either file; an interrupted run; and the tools that read the vocals back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "support/test_common.h"
#include "support/test_support.h"

namespace tirk::test {
namespace {

// A centre (the part to remove, with bass and cymbals of its own), a part of each side's own,
// all well inside full scale, so that neither the output nor the vocals clamp.
std::vector<double> mix(std::uint32_t frames, double fullScale) {
  std::mt19937 rng(frames);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> values(2 * static_cast<std::size_t>(frames));
  for (std::uint32_t n = 0; n < frames; ++n) {
    const double centre = 0.2 * std::sin(n * 0.031) + 0.05 * std::sin(n * 0.004) + 0.03 * unit(rng);
    values[2 * n] = (centre + 0.1 * std::sin(n * 0.11) + 0.02 * unit(rng)) * fullScale;
    values[2 * n + 1] = (centre + 0.08 * std::sin(n * 0.07) + 0.02 * unit(rng)) * fullScale;
  }
  return values;
}

std::size_t headerLengthOf(const Bytes& wave) {
  return le32At(wave, 16) == 40 ? 68 : 44;
}

// The samples of a file in the encoding's own units: integers as integers (8-bit less 128),
// floats as they are.
std::vector<double> samplesOf(const Bytes& wave, const Encoding& e) {
  const std::size_t width = e.bits / 8u;
  std::vector<double> values;
  for (std::size_t at = headerLengthOf(wave); at + width <= wave.size(); at += width) {
    const std::uint8_t* p = wave.data() + at;
    if (e.formatTag == kFormatFloat && e.bits == 32) {
      float f;
      std::memcpy(&f, p, 4);
      values.push_back(f);
    } else if (e.formatTag == kFormatFloat) {
      double d;
      std::memcpy(&d, p, 8);
      values.push_back(d);
    } else if (e.bits == 8) {
      values.push_back(static_cast<double>(p[0]) - 128.0);
    } else {
      std::uint32_t u = 0;
      for (std::size_t b = 0; b < width; ++b) u |= std::uint32_t{p[b]} << (8 * b);
      u <<= 32 - e.bits;
      values.push_back(static_cast<double>(static_cast<std::int32_t>(u) >> (32 - e.bits)));
    }
  }
  return values;
}

// Half the spacing of the encoding's values at v: 1/2 for integers, half an ulp for floats.
double halfUlp(double v, const Encoding& e) {
  if (e.formatTag != kFormatFloat) return 0.5;
  if (e.bits == 32) {
    const float f = static_cast<float>(v);
    return 0.5 * static_cast<double>(std::nextafter(std::fabs(f), INFINITY) - std::fabs(f));
  }
  return 0.5 * (std::nextafter(std::fabs(v), INFINITY) - std::fabs(v));
}

// output + vocals = input, sample by sample: within one step of an 8-, 16- or 24-bit encoding;
// for 32-bit integers and floats within the rounding of each file plus that of the window's
// single-precision copy of the input.
void expectSumIsTheInput(const Bytes& input, const Bytes& output, const Bytes& vocals,
                         const Encoding& e) {
  const std::vector<double> x = samplesOf(input, e);
  const std::vector<double> out = samplesOf(output, e);
  const std::vector<double> v = samplesOf(vocals, e);
  ASSERT_EQ(out.size(), v.size());
  ASSERT_LE(x.size(), out.size());
  // A 64-bit float file holds the sections' doubles unrounded: what is left is the rounding of
  // the few double steps that make the output and the vocals of the same sample, within two ulps
  // of the largest of the three.
  const auto arithmetic = [&](std::size_t i) -> long double {
    if (e.formatTag != kFormatFloat || e.bits != 64) return 0.0L;
    return 4.0L * halfUlp(std::max({std::fabs(out[i]), std::fabs(v[i]), std::fabs(x[i])}), e);
  };
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // In long double, so that the check's own rounding does not count.
    const long double error = std::fabs(static_cast<long double>(out[i]) + v[i] - x[i]);
    const double single = static_cast<double>(static_cast<float>(x[i]));
    const long double bound =
        e.bits <= 24 && e.formatTag != kFormatFloat
            ? 1.0L
            : static_cast<long double>(halfUlp(out[i], e)) + halfUlp(v[i], e) +
                  std::fabs(static_cast<long double>(x[i]) - single) + arithmetic(i);
    if (error > bound && ++wrong <= 5) {
      ADD_FAILURE() << "sample " << i << ": " << out[i] << " + " << v[i] << " - " << x[i] << " = "
                    << static_cast<double>(error) << ", bound " << static_cast<double>(bound);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

struct Files {
  RunResult run;
  Bytes output;
  Bytes vocals;
};

// One run in a fresh folder holding in.wav; what o.wav and v.wav hold after it.
Files runIn(const Bytes& input, const std::vector<std::string>& args, RunOptions options = {}) {
  TempDir dir;
  writeFile(dir.file("in.wav"), input);
  options.workingDirectory = dir.path();
  if (!options.stdoutPath.empty()) options.stdoutPath = dir.file(options.stdoutPath);
  Files files;
  files.run = runTirk(args, options);
  if (std::filesystem::exists(dir.file("o.wav"))) files.output = readFile(dir.file("o.wav"));
  if (std::filesystem::exists(dir.file("v.wav"))) files.vocals = readFile(dir.file("v.wav"));
  if (!options.stdoutPath.empty()) files.run.out = toString(readFile(options.stdoutPath));
  return files;
}

class VocalsEncoding : public ::testing::TestWithParam<Encoding> {};

// Every encoding, plain and extensible: the vocals of tirk and of its twin the same bytes, at every
// thread count, by file, through pipes and into a redirected standard output; and output +
// vocals the input.
TEST_P(VocalsEncoding, SameBytesAsTheTwinEverywhereAndTheSumIsTheInput) {
  TIRK_SKIP_ON_WINDOWS("pipes and redirections are made by POSIX means here");
  const Encoding& e = GetParam();
  const WaveFormat format = formatOf(e);
  const std::uint32_t frames = 4 * kHop + 3 * kHop + 1234;
  const Bytes samples = encodeSamples(format, mix(frames, 0.5 * fullScale(e)));
  for (const bool extensible : {false, true}) {
    SCOPED_TRACE(extensible ? "extensible" : "plain");
    const Bytes input =
        extensible ? extensibleWave(format, samples) : canonicalWave(format, samples);
    const std::uint32_t dataSize = frames * format.blockAlign;

    RunOptions literal;
    literal.binary = literalBinary();
    const Files twin = runIn(input, {"--vocals", "v.wav", "in.wav", "o.wav"}, literal);
    ASSERT_EQ(twin.run.status, 0) << twin.run.out;
    ASSERT_EQ(twin.vocals.size(), input.size());
    EXPECT_NE(twin.run.out.find("\nOutput: o.wav\nVocals: v.wav\n(i)Lowpass"), std::string::npos)
        << twin.run.out;
    // The same header: form and sizes.
    const std::size_t header = headerLengthOf(twin.output);
    EXPECT_EQ(header, extensible ? 68u : 44u);
    EXPECT_TRUE(Bytes(twin.vocals.begin(), twin.vocals.begin() + header) ==
                Bytes(twin.output.begin(), twin.output.begin() + header));
    expectSumIsTheInput(input, twin.output, twin.vocals, e);
    // Without --vocals the output is the same.
    EXPECT_TRUE(runIn(input, {"in.wav", "o.wav"}, literal).output == twin.output);

    // Every kernel set this processor runs.
    for (const KernelSet* set : availableKernelSets()) {
      SCOPED_TRACE(set->name);
      RunOptions atSet;
      atSet.environment = {std::string("TIRK_KERNELS=") + set->name};
      const Files byFile = runIn(input, {"--vocals", "v.wav", "in.wav", "o.wav"}, atSet);
      EXPECT_TRUE(byFile.output == twin.output);
      EXPECT_TRUE(byFile.vocals == twin.vocals) << "at a kernel set";
    }
    for (const unsigned threads : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      RunOptions fast;
      fast.environment = {threadsVariable(threads)};
      const Files byFile = runIn(input, {"--vocals", "v.wav", "in.wav", "o.wav"}, fast);
      EXPECT_EQ(byFile.run.status, 0);
      EXPECT_EQ(byFile.run.out, twin.run.out);
      EXPECT_TRUE(byFile.output == twin.output);
      EXPECT_TRUE(byFile.vocals == twin.vocals) << "by file";

      // The input through a pipe, the vocals to standard output (a pipe): their header declares
      // from the start what the run writes.
      RunOptions piped = fast;
      piped.stdinBytes = input;
      const Files toPipe =
          runIn(input, {"-T", std::to_string(threads), "--vocals", "-", "-", "o.wav"}, piped);
      EXPECT_EQ(toPipe.run.status, 0) << toPipe.run.err;
      EXPECT_TRUE(toPipe.output == twin.output);
      EXPECT_TRUE(Bytes(toPipe.run.out.begin(), toPipe.run.out.end()) ==
                  withFirstHeaderOfAStream(twin.vocals, dataSize, format.blockAlign))
          << "vocals to a pipe";
      EXPECT_NE(toPipe.run.err.find("\nOutput: o.wav\nVocals: -\n"), std::string::npos);

      // The output to the pipe, the vocals by name.
      const Files outputToPipe = runIn(input, {"--vocals", "v.wav", "-", "-"}, piped);
      EXPECT_EQ(outputToPipe.run.status, 0) << outputToPipe.run.err;
      EXPECT_TRUE(outputToPipe.vocals == twin.vocals) << "output to a pipe";

      // Standard output redirected to a file, which is rewritten in place as a named one.
      RunOptions redirected = fast;
      redirected.stdoutPath = "v.wav";
      const Files toFile = runIn(input, {"--vocals", "-", "in.wav", "o.wav"}, redirected);
      EXPECT_EQ(toFile.run.status, 0) << toFile.run.err;
      EXPECT_TRUE(toFile.output == twin.output);
      EXPECT_TRUE(toFile.vocals == twin.vocals) << "vocals to a redirected file";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, VocalsEncoding, ::testing::ValuesIn(kAllEncodings),
                         encodingName);

// The endings that are no failure of a file: an early end (Error 11), an input of unknown length
// on a pipe (to a pipe, whose header then says so), a quiet run. The output is what it is
// without the vocals, and the vocals have its header and length, as the twin writes them.
TEST(Vocals, EveryEndingLeavesBothFilesAsTheOutputAlone) {
  TIRK_SKIP_ON_WINDOWS("pipes are made by POSIX means here");
  const WaveFormat format = formatOf(kS16);
  const std::uint32_t frames = 5 * kHop + 99;
  const Bytes whole = canonicalWave(format, encodeSamples(format, mix(frames, 12000.0)));
  Bytes cut(whole.begin(), whole.end() - 3 * 4 * kHop - 2);
  Bytes unknown = whole;
  setLe32At(unknown, 4, 0xFFFFFFFFu);
  setLe32At(unknown, 40, 0xFFFFFFFFu);
  struct Case {
    const char* what;
    const Bytes& input;
    std::vector<std::string> flags;
    bool piped;
    int status;
  };
  const Case cases[] = {
      {"an early end", cut, {}, false, 11},
      {"an early end, quiet", cut, {"-q"}, false, 11},
      {"quiet", whole, {"-q"}, false, 0},
      {"unknown length on a pipe", unknown, {}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    if (c.piped) options.stdinBytes = c.input;
    const std::string in = c.piped ? "-" : "in.wav";
    std::vector<std::string> alone = c.flags;
    alone.insert(alone.end(), {in, "o.wav"});
    std::vector<std::string> both = c.flags;
    both.insert(both.end(), {"--vocals", "v.wav", in, "o.wav"});
    const Files reference = runIn(c.input, alone, options);
    const Files run = runIn(c.input, both, options);
    EXPECT_EQ(reference.run.status, c.status);
    EXPECT_EQ(run.run.status, c.status);
    const std::string vocalsLine = "Output: o.wav\nVocals: v.wav\n";
    if (c.status != 0 || c.flags.empty()) {
      EXPECT_NE(run.run.out.find(vocalsLine), std::string::npos) << run.run.out;
    } else {
      EXPECT_EQ(run.run.out, "");
    }
    EXPECT_TRUE(run.output == reference.output);
    ASSERT_EQ(run.vocals.size(), run.output.size());
    EXPECT_TRUE(Bytes(run.vocals.begin(), run.vocals.begin() + 44) ==
                Bytes(run.output.begin(), run.output.begin() + 44));
    RunOptions literal = options;
    literal.binary = literalBinary();
    EXPECT_TRUE(runIn(c.input, both, literal).vocals == run.vocals);
    // To a pipe the vocals' header is the first one, as the output's would be.
    if (c.piped) {
      const Files toPipe = runIn(c.input, {"--vocals", "-", in, "o.wav"}, options);
      EXPECT_TRUE(Bytes(toPipe.run.out.begin(), toPipe.run.out.end()) ==
                  withFirstHeaderOfAStream(run.vocals, 0xFFFFFFFFu, format.blockAlign));
    }
  }
}

#ifndef _WIN32
// Every file of a folder and its bytes.
std::map<std::string, Bytes> snapshot(const TempDir& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = readFile(entry.path().string());
  }
  return files;
}

std::string openFailed(const std::string& name, const std::string& reason) {
  return "\nError(2): Could not open output file \"" + name + "\".\n(i)" + reason + ".\n";
}

const std::string kInputLine = "Input: in.wav (Windows PCM, 44100 Hz, 16 bit, stereo)\n";
#endif

// Every refusal of the vocals, and of the output with vocals asked for: the exact text, and every
// file of the folder as it was (a file the run created removed again).
TEST(Vocals, EveryRefusalLeavesBothFilesAsTheyWere) {
  TIRK_SKIP_ON_WINDOWS("links, closed streams and /dev are POSIX's here");
#ifndef _WIN32
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string expected;  // after the banner
    int status = 2;
    // Made before the run: o.wav and v.wav holding bytes, or links to o.wav.
    bool outputExists = false;
    bool vocalsExists = false;
    const char* hardLink = nullptr;
    const char* symbolicLink = nullptr;
    bool messagesOnStandardError = false;
    bool standardOutputClosed = false;
  };
  const std::string lines = kInputLine + "Output: o.wav\n";
  const std::vector<Case> cases = {
      {"the output's own name",
       {"--vocals", "o.wav", "in.wav", "o.wav"},
       lines + "Vocals: o.wav\n" + openFailed("o.wav", "It is the output file")},
      {"the output's own name, existing",
       {"-y", "--vocals", "o.wav", "in.wav", "o.wav"},
       lines + "Vocals: o.wav\n" + openFailed("o.wav", "It is the output file"),
       2,
       true},
      {"a hard link to the output",
       {"-y", "--vocals", "link.wav", "in.wav", "o.wav"},
       lines + "Vocals: link.wav\n" + openFailed("link.wav", "It is the output file"),
       2,
       true,
       false,
       "link.wav"},
      {"a symbolic link to the output",
       {"--vocals", "sym.wav", "in.wav", "o.wav"},
       lines + "Vocals: sym.wav\n" + openFailed("sym.wav", "It is the output file"),
       2,
       true,
       false,
       nullptr,
       "sym.wav"},
      {"both standard output",
       {"--vocals", "-", "in.wav", "-"},
       kInputLine + "Output: -\nVocals: -\n" + openFailed("-", "It is the output file"),
       2,
       false,
       false,
       nullptr,
       nullptr,
       true},
      {"the input",
       {"--vocals", "in.wav", "in.wav", "o.wav"},
       lines + "Vocals: in.wav\n" + openFailed("in.wav", "It is the input file")},
      {"a folder that does not exist",
       {"--vocals", "none/v.wav", "in.wav", "o.wav"},
       lines + "Vocals: none/v.wav\n" + openFailed("none/v.wav", "No such file or directory")},
      {"a folder",
       {"--vocals", ".", "in.wav", "o.wav"},
       lines + "Vocals: .\n" + openFailed(".", "Is a directory")},
      {"-n and existing vocals",
       {"-n", "--vocals", "v.wav", "in.wav", "o.wav"},
       lines + "Vocals: v.wav\n" + openFailed("v.wav", "It already exists (-y overwrites it)"),
       2,
       false,
       true},
      {"-n and an existing output: asked after the vocals' checks",
       {"-n", "--vocals", "v.wav", "in.wav", "o.wav"},
       lines + "Vocals: v.wav\n" + openFailed("o.wav", "It already exists (-y overwrites it)"),
       2,
       true},
      {"the output refused first: the vocals never opened",
       {"--vocals", "v.wav", "in.wav", "in.wav"},
       kInputLine + "Output: in.wav\n" + openFailed("in.wav", "It is the input file")},
      {"quiet: the whole transcript",
       {"-q", "--vocals", "o.wav", "in.wav", "o.wav"},
       lines + "Vocals: o.wav\n" + openFailed("o.wav", "It is the output file")},
      {"standard output closed, by name",
       {"--vocals", "/dev/stdout", "in.wav", "o.wav"},
       lines + "Vocals: /dev/stdout\n" + openFailed("/dev/stdout", "Standard output is closed"),
       2,
       false,
       false,
       nullptr,
       nullptr,
       true,
       true},
      {"a flag as the name",
       {"--vocals", "-v.wav", "in.wav", "o.wav"},
       "\nError(13): Unknown flag \"-v.wav\".\n",
       13},
      {"no name", {"-y", "--vocals"}, "\nError(13): \"--vocals\" needs a value.\n", 13},
      {"an empty name",
       {"--vocals=", "in.wav", "o.wav"},
       "\nError(13): \"--vocals\" needs a value.\n",
       13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir.file("in.wav"), toneWave16(30000));
    if (c.outputExists) writeFile(dir.file("o.wav"), Bytes(5000, 0x77));
    if (c.vocalsExists) writeFile(dir.file("v.wav"), Bytes(3000, 0x55));
    if (c.hardLink != nullptr)
      std::filesystem::create_hard_link(dir.file("o.wav"), dir.file(c.hardLink));
    if (c.symbolicLink != nullptr) {
      std::filesystem::create_symlink("o.wav", dir.file(c.symbolicLink));
    }
    const auto before = snapshot(dir);
    RunOptions options;
    options.workingDirectory = dir.path();
    if (c.standardOutputClosed) options.closedStreams[1] = true;
    const RunResult run = runTirk(c.args, options);
    EXPECT_EQ(run.status, c.status);
    const std::string& messages = c.messagesOnStandardError ? run.err : run.out;
    EXPECT_EQ(messages, bannerText() + c.expected);
    if (c.messagesOnStandardError) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(snapshot(dir) == before) << "a file changed";
    EXPECT_FALSE(std::filesystem::exists(dir.file("v.wav")) && !c.vocalsExists);
  }
#endif
}

// Refusals that need more than a name: a FLAC name for samples FLAC does not hold, a file another
// program has locked, a terminal, and standard output's own file named as the output with the
// vocals on standard output.
TEST(Vocals, RefusedForFlacALockATerminalAndStandardOutputTwice) {
  TIRK_SKIP_ON_WINDOWS("locks, terminals and redirections are POSIX's here");
#ifndef _WIN32
  const WaveFormat floats = formatOf(kF32);
  {
    SCOPED_TRACE("FLAC vocals of float samples");
    TempDir dir;
    writeFile(dir.file("in.wav"), canonicalWave(floats, encodeSamples(floats, mix(3000, 0.5))));
    const auto before = snapshot(dir);
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = runTirk({"--vocals", "v.flac", "in.wav", "o.wav"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, bannerText() +
                           "Input: in.wav (IEEE float, 44100 Hz, 32 bit, stereo)\nOutput: o.wav\n"
                           "Vocals: v.flac\n" +
                           openFailed("v.flac",
                                      "FLAC holds 8- to 24-bit integer samples: give a .wav name"));
    EXPECT_TRUE(snapshot(dir) == before);
  }
  {
    SCOPED_TRACE("vocals another program has locked");
    TempDir dir;
    writeFile(dir.file("in.wav"), toneWave16(30000));
    writeFile(dir.file("v.wav"), Bytes(3000, 0x55));
    const int held = ::open(dir.file("v.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto before = snapshot(dir);
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = runTirk({"-y", "--vocals", "v.wav", "in.wav", "o.wav"}, options);
    ::close(held);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, bannerText() + kInputLine + "Output: o.wav\nVocals: v.wav\n" +
                           openFailed("v.wav", "Another program is writing it"));
    EXPECT_TRUE(snapshot(dir) == before);
  }
  {
    SCOPED_TRACE("a terminal");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    TempDir dir;
    writeFile(dir.file("in.wav"), toneWave16(30000));
    const auto before = snapshot(dir);
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = runTirk({"--vocals", terminal, "in.wav", "o.wav"}, options);
    ::close(master);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, bannerText() + kInputLine + "Output: o.wav\nVocals: " + terminal + "\n" +
                           openFailed(terminal, "It is a terminal"));
    EXPECT_TRUE(snapshot(dir) == before);
  }
  {
    SCOPED_TRACE("standard output's file as the output, and the vocals on standard output");
    TempDir dir;
    writeFile(dir.file("in.wav"), toneWave16(30000));
    writeFile(dir.file("s.wav"), Bytes(100, 0x33));
    const auto before = snapshot(dir);
    RunOptions options;
    options.workingDirectory = dir.path();
    options.stdoutPath = dir.file("s.wav");
    options.stdoutAppends = true;
    const RunResult run = runTirk({"--vocals", "-", "in.wav", "/dev/stdout"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, bannerText() + kInputLine + "Output: /dev/stdout\nVocals: -\n" +
                           openFailed("-", "It is the output file"));
    EXPECT_TRUE(snapshot(dir) == before);
  }
  {
    SCOPED_TRACE("the null device takes both");
    TempDir dir;
    writeFile(dir.file("in.wav"), toneWave16(30000));
    RunOptions options;
    options.workingDirectory = dir.path();
    const RunResult run = runTirk({"--vocals", "/dev/null", "in.wav", "/dev/null"}, options);
    EXPECT_EQ(run.status, 0) << run.out;
  }
#endif
}

#ifndef _WIN32
// The size a header declares and the bytes the file holds past it.
struct Declared {
  std::uint32_t riff = 0;
  std::uint32_t data = 0;
  std::size_t held = 0;
};

Declared declaredBy(const Bytes& wave) {
  if (wave.size() < 44) return {};
  return {le32At(wave, 4), le32At(wave, 40), wave.size() - 44};
}
#endif

// A failed write of either file is Error 12 naming it, with its reason; each header declares the
// whole blocks that reached its file (0 before the first), the output's block written before the
// vocals'.
TEST(Vocals, AFailedWriteOfEitherFileIsError12WithEachHeaderTrue) {
  TIRK_SKIP_ON_WINDOWS("no /dev/full and no file-size limit there");
#ifndef _WIN32
  const std::uint32_t frames = 10 * kHop;
  const std::uint32_t blockBytes = 4 * kHop;
  // Room for three blocks and a part of the fourth.
  const std::string limit = "--fsize=" + std::to_string(44 + 3 * blockBytes + 1000);
  struct Case {
    const char* what;
    std::string output;
    std::string vocals;
    bool limited;
    std::string failing;
    const char* reason;
    std::optional<std::uint32_t> outputBlocks;  // what o.wav declares, if written
    std::optional<std::uint32_t> vocalsBlocks;
  };
  const Case cases[] = {
      {"the vocals on a full disk", "o.wav", "/dev/full", false, "/dev/full",
       "No space left on device", 0, std::nullopt},
      {"the output on a full disk", "/dev/full", "v.wav", false, "/dev/full",
       "No space left on device", std::nullopt, 0},
      {"the output too large", "o.wav", "/dev/null", true, "o.wav", "File too large", 3,
       std::nullopt},
      {"the vocals too large", "/dev/null", "v.wav", true, "v.wav", "File too large", std::nullopt,
       3},
      {"both too large: the output first", "o.wav", "v.wav", true, "o.wav", "File too large", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir.file("in.wav"), toneWave16(frames));
    RunOptions options;
    options.workingDirectory = dir.path();
    if (c.limited) options.prefix = {"prlimit", limit};
    const RunResult run = runTirk({"--vocals", c.vocals, "in.wav", c.output}, options);
    EXPECT_EQ(run.status, 12);
    EXPECT_TRUE(run.out.ends_with("\nError(12): Could not write output file \"" + c.failing +
                                  "\".\n(i)" + c.reason + ".\n"))
        << run.out;
    const auto expectBlocks = [&](const char* file, std::uint32_t blocks) {
      SCOPED_TRACE(file);
      const Declared declared = declaredBy(readFile(dir.file(file)));
      EXPECT_EQ(declared.data, blocks * blockBytes);
      EXPECT_EQ(declared.riff, blocks * blockBytes + 36);
      EXPECT_GE(declared.held, declared.data);
    };
    if (c.outputBlocks) expectBlocks("o.wav", *c.outputBlocks);
    if (c.vocalsBlocks) expectBlocks("v.wav", *c.vocalsBlocks);
  }
  {
    // They can never be written: the run ends before the output is emptied, an existing file
    // as it was and a new one not left behind.
    SCOPED_TRACE("vocals to a closed standard output");
    TempDir dir;
    writeFile(dir.file("in.wav"), toneWave16(frames));
    const Bytes before = toneWave16(1000);
    writeFile(dir.file("kept.wav"), before);
    RunOptions options;
    options.workingDirectory = dir.path();
    options.closedStreams[1] = true;
    for (const std::string output : {"kept.wav", "new.wav"}) {
      const RunResult run = runTirk({"--vocals", "-", "in.wav", output}, options);
      EXPECT_EQ(run.status, 12);
      EXPECT_EQ(run.err,
                bannerText() +
                    "Input: in.wav (Windows PCM, 44100 Hz, 16 bit, stereo)\nOutput: " + output +
                    "\nVocals: -\n\nError(12): Could not write output file \"-\".\n"
                    "(i)Standard output is closed.\n");
    }
    EXPECT_TRUE(readFile(dir.file("kept.wav")) == before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.wav")));
  }
#endif
}

// An interrupted run leaves both files true and alike: each header declares the whole blocks its
// file holds, the same blocks in both, whenever the interrupt comes.
TEST(Vocals, AnInterruptedRunLeavesBothFilesValid) {
  TIRK_SKIP_ON_WINDOWS("no process can send another the interrupt of Ctrl+C");
#ifndef _WIN32
  TempDir dir;
  const Bytes input = toneWave16(40 * kHop);
  const std::size_t fed = 44 + 4 * 12 * kHop;  // twelve hops: a window and several blocks
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::filesystem::remove(dir.file("o.wav"));
    std::filesystem::remove(dir.file("v.wav"));
    RunOptions options;
    options.stdinIsPipe = true;
    options.environment = {threadsVariable(threads)};
    RunningProgram run({"--vocals", dir.file("v.wav"), "-", dir.file("o.wav")}, options);
    ASSERT_TRUE(run.feed(input, 0, fed));
    // The blocks the frames allow are written while the pipe stays open: until both files stay
    // the same a while.
    const auto sizeOf = [&](const char* name) {
      std::error_code ignored;
      const auto size = std::filesystem::file_size(dir.file(name), ignored);
      return ignored ? 0 : size;
    };
    std::uintmax_t sizes = 0;
    for (int still = 0, wait = 0; still < 100 && wait < 20000; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::uintmax_t now = sizeOf("o.wav") * 3 + sizeOf("v.wav");
      still = now == sizes && sizeOf("v.wav") > 44 + 4 * kHop ? still + 1 : 0;
      sizes = now;
    }
    run.interrupt(SIGINT);
    EXPECT_EQ(run.finish().status, 128 + SIGINT);
    const Declared output = declaredBy(readFile(dir.file("o.wav")));
    EXPECT_GT(output.data, 0u);
    EXPECT_EQ(output.data % (4 * kHop), 0u);
    for (const char* name : {"o.wav", "v.wav"}) {
      SCOPED_TRACE(name);
      const Declared declared = declaredBy(readFile(dir.file(name)));
      EXPECT_EQ(declared.data, output.data);
      EXPECT_EQ(declared.riff, declared.data + 36);
      EXPECT_EQ(declared.held, declared.data);
    }
  }
#endif
}

RunResult shellIn(const std::string& command, const std::string& folder) {
  RunOptions options;
  options.binary = "/bin/sh";
  options.workingDirectory = folder;
  return runTirk({"-c", command}, options);
}

bool haveTool(const std::string& tool) {
  return shellIn("command -v " + tool + " >/dev/null", "/").status == 0;
}

// sox, ffprobe and sndfile-info read the vocals to the end, by file and through a pipe; a FLAC
// vocals file decodes to the WAVE vocals' samples.
TEST(Vocals, TheToolsReadTheVocalsToTheEnd) {
  TIRK_SKIP_ON_WINDOWS("sox, ffmpeg and libsndfile run here as Linux programs, by a POSIX shell");
  for (const char* tool : {"sox", "ffprobe", "sndfile-info", "flac"}) {
    if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  const std::uint32_t frames = 5 * kHop + 321;
  const WaveFormat format = formatOf(kS24);
  writeFile(dir.file("in.wav"),
            extensibleWave(format, encodeSamples(format, mix(frames, 0.5 * fullScale(kS24)))));
  const std::string tirk = shellCommand(tirkBinary());
  ASSERT_EQ(shellIn(tirk + " --vocals v.wav in.wav o.wav >/dev/null", dir.path()).status, 0);
  ASSERT_EQ(shellIn(tirk + " --vocals v.flac in.wav o.flac >/dev/null", dir.path()).status, 0);
  const std::string count = std::to_string(frames);

  RunResult read = shellIn("sox v.wav -n stat 2>&1; sox --i -s v.wav", dir.path());
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out.find("WARN"), std::string::npos) << read.out;
  EXPECT_TRUE(read.out.ends_with("\n" + count + "\n")) << read.out;
  read = shellIn(tirk + " --vocals - in.wav o2.wav 2>/dev/null | sox -t wav - -n stat 2>&1",
                 dir.path());
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out.find("WARN"), std::string::npos) << read.out;
  const std::size_t samplesRead = read.out.find("Samples read:");
  ASSERT_NE(samplesRead, std::string::npos) << read.out;
  EXPECT_EQ(std::stoul(read.out.substr(samplesRead + 13)), 2ul * frames) << read.out;
  read = shellIn("ffprobe -v error -show_entries stream=codec_name,duration_ts -of csv=p=0 v.wav",
                 dir.path());
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "pcm_s24le," + count + "\n");
  read = shellIn("sndfile-info v.wav", dir.path());
  EXPECT_EQ(read.status, 0);
  EXPECT_NE(read.out.find("Frames      : " + count + "\n"), std::string::npos) << read.out;
  // The FLAC vocals hold the WAVE vocals' samples, their signature checked.
  read = shellIn(
      "flac -s -t v.flac && flac -s -d -f --force-raw-format --endian=little "
      "--sign=signed -o v.raw v.flac",
      dir.path());
  EXPECT_EQ(read.status, 0) << read.err;
  const Bytes wave = readFile(dir.file("v.wav"));
  EXPECT_TRUE(readFile(dir.file("v.raw")) == Bytes(wave.begin() + 68, wave.end()));
}

}  // namespace
}  // namespace tirk::test
