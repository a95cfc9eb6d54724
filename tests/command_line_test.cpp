// The settings built from the arguments, and the clamping of the cut-offs to the sample rate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/run_settings.h"

namespace tirk {
namespace {

// Runs tables of cases through clampCutoffs and parseCommandLine and compares the resulting
// settings, calling both directly. The clamp test fills a RunSettings by hand and has it changed
// in place. The parsing tests go through parse(), which turns a list of strings into the count and
// pointer array a main function gets, and then read the request, the fault and the settings from
// the result. The parser leaves cut-offs outside the range as typed, so the two stages are tested
// apart.
const float kNan = std::numeric_limits<float>::quiet_NaN();

// Equal values, or both not a number.
bool same(float a, float b) {
  // NaN is unequal even to itself, so == alone would fail the rows that expect it. There is no
  // tolerance: a cut-off must match to the last bit, save that 0 and -0 count as equal.
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// In the rows, L is half the sample rate, rounded down, less one: 801 / 2 - 1 = 399.
struct ClampCase {
  // Unsigned, so rates 0 and 1 give 0 - 1, which wraps to the largest 32-bit value and leaves a
  // high-pass of 1e9 as it is.
  std::uint32_t sampleRate;
  float lowpass;
  float highpass;
  float expectedLowpass;
  float expectedHighpass;
};

TEST(ClampCutoffs, Table) {
  // Comparisons with NaN are false, so a NaN cut-off passes through unchanged and does not disturb
  // the other one.
  const std::vector<ClampCase> cases = {
      {800, 500.0f, 8000.0f, 1.0f, 399.0f},  // an over-high low-pass becomes 1, not L
      {800, 200.0f, 500.0f, 200.0f, 399.0f},
      {800, 200.0f, 0.5f, 200.0f, 399.0f},  // a high-pass below 1 becomes L, not 1
      {800, 300.0f, 250.0f, 300.0f, 300.0f},
      {800, 1.0f, 399.0f, 1.0f, 399.0f},
      {800, 0.5f, 399.0f, 1.0f, 399.0f},
      {800, 399.5f, 399.5f, 1.0f, 399.0f},  // L + 0.5 is above L
      {801, 500.0f, 500.0f, 1.0f, 399.0f},
      {8000, 200.0f, 8000.0f, 200.0f, 3999.0f},
      {2, 200.0f, 8000.0f, 1.0f, 1.0f},  // L = 0
      {3, 200.0f, 8000.0f, 1.0f, 1.0f},
      {0, 200.0f, 8000.0f, 200.0f, 8000.0f},  // L wraps to 4294967295
      {1, 200.0f, 1e9f, 200.0f, 1e9f},
      // 4294967296 is the float nearest L: compared with L itself it is above, so it is clamped.
      {0, 4294967296.0f, 4294967296.0f, 1.0f, 4294967296.0f},
      // L = 16777219 has no float; its nearest float 16777220 is still above it.
      {33554440, 16777220.0f, 16777218.0f, 1.0f, 16777218.0f},
      {800, kNan, kNan, kNan, kNan},
      {800, kNan, 500.0f, kNan, 399.0f},
      {800, 500.0f, kNan, 1.0f, kNan},
      {800, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0f,
       399.0f},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rate " << c.sampleRate << ", lowpass " << c.lowpass
                                      << ", highpass " << c.highpass);
    // Fresh for each row, because clampCutoffs overwrites the values it is given.
    RunSettings settings;
    settings.lowpass = c.lowpass;
    settings.highpass = c.highpass;
    clampCutoffs(settings, c.sampleRate);
    EXPECT_TRUE(same(settings.lowpass, c.expectedLowpass)) << settings.lowpass;
    EXPECT_TRUE(same(settings.highpass, c.expectedHighpass)) << settings.highpass;
  }
}

// The first element of args stands for the program's name, so the arguments proper start at index
// 1.
CommandLine parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  // Bound by reference on purpose: a copy would die with each pass of the loop and leave its
  // pointer dangling.
  for (const std::string& a : args) argv.push_back(a.c_str());
  // As in main, the array ends with a null pointer that the count leaves out: two arguments give a
  // count of 2 and three pointers.
  argv.push_back(nullptr);
  // The pointers hold only while args lives. A list written in the call itself is gone when the
  // statement ends, so a result read later must not point into it.
  return parseCommandLine(static_cast<int>(args.size()), argv.data());
}

// Without an output name, ".tirk.wav" is added to the whole input name, extension included.
// Reading standard input this way still writes a file, "-.tirk.wav".
TEST(ParseCommandLine, NamesStreamsAndChannel) {
  struct Case {
    std::vector<std::string> args;
    std::string inputName;
    std::string outputName;
    bool fromStandardInput;
    bool toStandardOutput;
  };
  // Long enough to show up a cut at 255 characters; the default output name made from it has 309.
  const std::string longName(300, 'n');
  const std::vector<Case> cases = {
      {{"tirk", "song.wav"}, "song.wav", "song.wav.tirk.wav", false, false},
      {{"tirk", longName}, longName, longName + ".tirk.wav", false, false},
      {{"tirk", "-"}, "-", "-.tirk.wav", true, false},
      {{"tirk", "in.wav", "out.wav"}, "in.wav", "out.wav", false, false},
      {{"tirk", "a-", "b-"}, "a-", "b-", false, false},
      {{"tirk", "in.wav", "-"}, "in.wav", "-", false, true},
      {{"tirk", "-", "-"}, "-", "-", true, true},
      // After "--" a name that begins with '-' is a file; "-" alone is still a stream.
      {{"tirk", "--", "-anything", "-else"}, "-anything", "-else", false, false},
      {{"tirk", "--", "-x"}, "-x", "-x.tirk.wav", false, false},
      {{"tirk", "--", "-", "-"}, "-", "-", true, true},
      {{"tirk", "-q", "--", "--", "-h"}, "--", "-h", false, false},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters so that the long name does not flood a failure message.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1].substr(0, 20) : "");
    const CommandLine line = parse(c.args);
    ASSERT_EQ(line.request, CommandLine::Request::run);
    EXPECT_EQ(line.fault, BadArgument::none);
    const RunSettings& s = line.settings;
    EXPECT_EQ(s.inputName, c.inputName);
    EXPECT_EQ(s.outputName, c.outputName);
    EXPECT_EQ(s.inputIsStandardInput, c.fromStandardInput);
    EXPECT_EQ(s.outputIsStandardOutput, c.toStandardOutput);
    EXPECT_EQ(s.messages,
              c.toStandardOutput ? MessageChannel::standardError : MessageChannel::standardOutput);
  }
}

// Flag reading stops at the first name, at "--", or at the first help or version flag, which
// settles the request: "--version -h" gives the version. A quiet flag met before that point is
// kept, and one met twice does no harm.
TEST(ParseCommandLine, FlagsComeFirstAndActInTheOrderMet) {
  using Request = CommandLine::Request;
  struct Case {
    std::vector<std::string> args;
    Request request;
    bool quiet;
    // A bad argument leaves the request at run, so a caller must look at the fault before starting
    // a run.
    BadArgument fault;
    std::string faultyArgument;
  };
  const std::vector<Case> cases = {
      {{"tirk"}, Request::usage, false, BadArgument::none, ""},
      {{"tirk", "-q"}, Request::usage, true, BadArgument::none, ""},
      {{"tirk", "--"}, Request::usage, false, BadArgument::none, ""},
      {{"tirk", "-q", "--quiet", "--"}, Request::usage, true, BadArgument::none, ""},
      {{"tirk", "-h"}, Request::usage, false, BadArgument::none, ""},
      {{"tirk", "--help", "in.wav"}, Request::usage, false, BadArgument::none, ""},
      {{"tirk", "-V"}, Request::version, false, BadArgument::none, ""},
      {{"tirk", "--version", "-h"}, Request::version, false, BadArgument::none, ""},
      {{"tirk", "-h", "-V"}, Request::usage, false, BadArgument::none, ""},
      {{"tirk", "-q", "-V"}, Request::version, true, BadArgument::none, ""},
      {{"tirk", "-q", "in.wav"}, Request::run, true, BadArgument::none, ""},
      {{"tirk", "--quiet", "in.wav", "-"}, Request::run, true, BadArgument::none, ""},
      // After the first name, flags are names again: the names' own check refuses them.
      {{"tirk", "in.wav", "-q"}, Request::run, false, BadArgument::unknownFlag, "-q"},
      {{"tirk", "in.wav", "-h"}, Request::run, false, BadArgument::unknownFlag, "-h"},
      {{"tirk", "--", "-h"}, Request::run, false, BadArgument::none, ""},
      {{"tirk", "--", "-q"}, Request::run, false, BadArgument::none, ""},
      {{"tirk", "-x"}, Request::run, false, BadArgument::unknownFlag, "-x"},
      {{"tirk", "-help"}, Request::run, false, BadArgument::unknownFlag, "-help"},
      {{"tirk", "---"}, Request::run, false, BadArgument::unknownFlag, "---"},
      {{"tirk", "-q", "-Q"}, Request::run, true, BadArgument::unknownFlag, "-Q"},
      {{"tirk", "song.wav", "-o", "karaoke.wav"},
       Request::run,
       false,
       BadArgument::unknownFlag,
       "-o"},
      // The input is checked first, then the output, then the low-pass and the high-pass.
      {{"tirk", "-a", "-b", "x", "y"}, Request::run, false, BadArgument::unknownFlag, "-a"},
      {{"tirk", "a", "-b", "x", "y"}, Request::run, false, BadArgument::unknownFlag, "-b"},
      {{"tirk", "a", "b", "x", "y"}, Request::run, false, BadArgument::notACutoff, "x"},
      {{"tirk", "a", "b", "1", "y"}, Request::run, false, BadArgument::notACutoff, "y"},
      {{"tirk", "a", "b", "1", "2", "ignored"}, Request::run, false, BadArgument::none, ""},
      {{"tirk", "--", "-a", "-b", "x"}, Request::run, false, BadArgument::notACutoff, "x"},
  };
  for (const Case& c : cases) {
    std::string joined;
    // Many rows share their first arguments, so the trace shows the whole command line.
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.settings.quiet, c.quiet);
    EXPECT_EQ(line.fault, c.fault);
    EXPECT_EQ(line.faultyArgument, c.faultyArgument);
  }
}

// Blanks may stand before and after a number, but other text left over refuses the argument.
TEST(ParseCommandLine, CutoffsAreWhollyNumbers) {
  struct Case {
    std::vector<std::string> args;
    float lowpass;
    float highpass;
  };
  // 1e40 fits a double but not a float, whose limit is about 3.4e38, so it becomes infinity when
  // narrowed; 1e-400 is too small even for a double and becomes 0.
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {{"tirk", "a", "b"}, 200.0f, 8000.0f},
      {{"tirk", "a", "b", "300"}, 300.0f, 8000.0f},
      {{"tirk", "a", "b", "150", "12000"}, 150.0f, 12000.0f},
      {{"tirk", "a", "b", "1", "2", "3", "4"}, 1.0f, 2.0f},  // the rest is ignored
      {{"tirk", "a", "b", "  12.5", "-40"}, 12.5f, -40.0f},  // clamped later, not refused
      {{"tirk", "a", "b", "12.5 \t\n", "\v+40 "}, 12.5f, 40.0f},
      {{"tirk", "a", "b", "0.1", "1e3"}, 0.1f, 1000.0f},  // the double rounded to float
      {{"tirk", "a", "b", "0x10", "0x1p3"}, 16.0f, 8.0f},
      {{"tirk", "a", "b", "1e40", "-inf"}, inf, -inf},
      {{"tirk", "a", "b", "INFINITY", "1e-400"}, inf, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 3 ? c.args[3] : "none");
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.fault, BadArgument::none);
    EXPECT_TRUE(same(line.settings.lowpass, c.lowpass)) << line.settings.lowpass;
    EXPECT_TRUE(same(line.settings.highpass, c.highpass)) << line.settings.highpass;
  }

  // Each refused as either cut-off.
  const std::vector<std::string> notNumbers = {
      "",    " ",    "8k",       "200Hz", "1,5",   "abc",   "c.wav", "1 2",
      "nan", "-nan", "NaN(123)", "NAN",   "  nan", "nanx",  "+",     "0x",
      ".",   "e3",   "1e",       "--5",   "5-",    "inf x", "\x01",  "1\x01"};
  for (const std::string& text : notNumbers) {
    // The quotes make the empty and the blank texts visible in a failure message.
    SCOPED_TRACE("\"" + text + "\"");
    // The other cut-off is valid each time, so the fault can only come from the text under test.
    for (const bool asHighpass : {false, true}) {
      const CommandLine line =
          parse({"tirk", "a", "b", asHighpass ? "300" : text, asHighpass ? text : "5000"});
      // NaN has to be refused here, since clampCutoffs would let it through.
      EXPECT_EQ(line.fault, BadArgument::notACutoff);
      // The argument is reported as typed: "  nan" keeps its leading blanks.
      EXPECT_EQ(line.faultyArgument, text);
    }
  }
}

}  // namespace
}  // namespace tirk
