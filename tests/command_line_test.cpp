// The settings built from the arguments, and the clamping of the cut-offs to the sample rate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/run_settings.h"

namespace tirk {
namespace {

// NaN compares unequal to everything, itself included, so rows that expect it can't use a plain
// EXPECT_EQ and go through same().
const float kNan = std::numeric_limits<float>::quiet_NaN();

// Equal values, or both not a number.
bool same(float a, float b) {
  // The NaN pair is tested on its own because == would call it unequal. Everything else is
  // compared exactly, with no tolerance: clamping either keeps a value or replaces it with a
  // definite one, so a nearly right result is a wrong one. Infinities of one sign compare equal
  // here.
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// One row of the table: the rate and both cut-offs going in, then both cut-offs expected after
// clamping. Rows are filled by position, and four neighbouring fields are floats, so reordering
// them would still compile while changing what each row means.
struct ClampCase {
  std::uint32_t sampleRate;
  float lowpass;
  float highpass;
  float expectedLowpass;
  float expectedHighpass;
};

// L in the rows' notes is the rate halved as an unsigned integer, less one: 800 and 801 both give
// 399, 3 gives 0, and 0 or 1 wraps round to 4294967295. A low-pass outside 1 to L becomes 1, a
// high-pass outside it becomes L, and a high-pass still below the resulting low-pass is raised to
// it.
TEST(ClampCutoffs, Table) {
  // The last rule shows in {800, 300, 250}, where the high-pass is in range but ends as 300, and
  // at rate 2, where L = 0 and the high-pass comes out as the low-pass's 1. NaN passes through
  // unchanged, since every ordered comparison with it is false, and it does not stop the other
  // cut-off from being clamped.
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
    // The trace adds the row's inputs to any failure below. The EXPECT checks don't end the test,
    // so later rows still run and each failure needs its own label.
    SCOPED_TRACE(::testing::Message() << "rate " << c.sampleRate << ", lowpass " << c.lowpass
                                      << ", highpass " << c.highpass);
    // Fresh settings for each row, because clampCutoffs writes its results into the object it is
    // given.
    RunSettings settings;
    settings.lowpass = c.lowpass;
    settings.highpass = c.highpass;
    clampCutoffs(settings, c.sampleRate);
    // A failed EXPECT_TRUE would report only that same() gave false, so the value actually
    // obtained is streamed after it.
    EXPECT_TRUE(same(settings.lowpass, c.expectedLowpass)) << settings.lowpass;
    EXPECT_TRUE(same(settings.highpass, c.expectedHighpass)) << settings.highpass;
  }
}

// Turns a list of strings into the argc and argv that main would receive. The list must start with
// the program name, as each row's "tirk" does. The threads argument is the count the settings take
// when no flag sets one.
CommandLine parse(const std::vector<std::string>& args, unsigned threads = 0) {
  std::vector<const char*> argv;
  // The pointers refer to the caller's strings, not to copies, so args must stay alive and
  // unchanged until parseCommandLine returns.
  for (const std::string& a : args) argv.push_back(a.c_str());
  // main is promised a null pointer at argv[argc], and the parser gets the same here.
  argv.push_back(nullptr);
  // The count comes from args and not from argv, which is one longer because of the closing null.
  return parseCommandLine(static_cast<int>(args.size()), argv.data(), threads);
}

// The quotes keep empty and blank arguments visible in a trace: "tirk", "-T", "" is shown as
// 'tirk' '-T' ''.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "'" + a + "' ";
  return text;
}

// Without a second name the output is the input name with ".tirk.wav" added at the end; the old
// extension stays, so song.wav gives song.wav.tirk.wav. This holds for "-" too: reading standard
// input alone doesn't make the output a stream, it goes to a file called "-.tirk.wav".
TEST(ParseCommandLine, NamesStreamsAndChannel) {
  struct Case {
    std::vector<std::string> args;
    std::string inputName;
    std::string outputName;
    bool fromStandardInput;
    bool toStandardOutput;
  };
  // Both the input name and the output name derived from it must come through whole, however long;
  // a fixed-size buffer of 256 characters would cut this one.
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
    // Only the first 20 characters are shown, so the 300-character name doesn't flood the report.
    // The size test guards args[1] for a row holding nothing but the program name.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1].substr(0, 20) : "");
    const CommandLine line = parse(c.args);
    // ASSERT and not EXPECT: if the line isn't taken as a run, the names below mean nothing. A
    // failure here ends the whole test, so the later rows go unchecked.
    ASSERT_EQ(line.request, CommandLine::Request::run);
    EXPECT_EQ(line.fault, BadArgument::none);
    const RunSettings& s = line.settings;
    EXPECT_EQ(s.inputName, c.inputName);
    EXPECT_EQ(s.outputName, c.outputName);
    EXPECT_EQ(s.inputIsStandardInput, c.fromStandardInput);
    EXPECT_EQ(s.outputIsStandardOutput, c.toStandardOutput);
    // The expected channel is worked out from the output alone, which holds only while no row uses
    // --vocals: that flag can also move the messages to standard error.
    EXPECT_EQ(s.channel,
              c.toStandardOutput ? MessageChannel::standardError : MessageChannel::standardOutput);
  }
}

// Flags are read up to the first name or "--". The first -h or -V decides the request and ends the
// reading, so "--version -h" is version and "-h -V" is usage. A line with no names and no fault
// asks for the usage text, and a -q met before that still counts.
TEST(ParseCommandLine, FlagsComeFirstAndActInTheOrderMet) {
  using Request = CommandLine::Request;
  struct Case {
    std::vector<std::string> args;
    // A faulty line keeps the request run, as "-x" shows, so a caller has to look at the fault as
    // well before running anything.
    Request request;
    bool quiet;
    BadArgument fault;
    // The argument exactly as typed, or empty when there is no fault. With several bad arguments
    // it shows which was checked first: "a b x y" reports x, and only "a b 1 y" gets as far as y.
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
      // A fifth name is refused, after the names and the cut-offs.
      {{"tirk", "a", "b", "1", "2", "extra"},
       Request::run,
       false,
       BadArgument::oneTooMany,
       "extra"},
      {{"tirk", "a", "b", "1", "2", "3", "4"}, Request::run, false, BadArgument::oneTooMany, "3"},
      {{"tirk", "a", "b", "x", "2", "3"}, Request::run, false, BadArgument::notACutoff, "x"},
      {{"tirk", "a", "-b", "1", "2", "3"}, Request::run, false, BadArgument::unknownFlag, "-b"},
      {{"tirk", "-q", "--", "a", "b", "1", "2", "-q"},
       Request::run,
       true,
       BadArgument::oneTooMany,
       "-q"},
      {{"tirk", "--", "-a", "-b", "x"}, Request::run, false, BadArgument::notACutoff, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.settings.quiet, c.quiet);
    EXPECT_EQ(line.fault, c.fault);
    EXPECT_EQ(line.faultyArgument, c.faultyArgument);
  }
}

// A cut-off is accepted when the whole text is one number, with white space allowed on either
// side; hexadecimal and infinity pass, NaN doesn't. Range is no matter for the parser, so -40 and
// infinity arrive unchanged. 1e40 is too large for a float and becomes infinity, while 1e-400 is
// too small even for a double and becomes 0.
TEST(ParseCommandLine, CutoffsAreWhollyNumbers) {
  struct Case {
    std::vector<std::string> args;
    float lowpass;
    float highpass;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {{"tirk", "a", "b"}, 200.0f, 8000.0f},
      {{"tirk", "a", "b", "300"}, 300.0f, 8000.0f},
      {{"tirk", "a", "b", "150", "12000"}, 150.0f, 12000.0f},
      {{"tirk", "a", "b", "1", "2", "3", "4"}, 1.0f, 2.0f},  // read, and then the 3 refused
      {{"tirk", "a", "b", "  12.5", "-40"}, 12.5f, -40.0f},  // clamped later, not refused
      {{"tirk", "a", "b", "12.5 \t\n", "\v+40 "}, 12.5f, 40.0f},
      {{"tirk", "a", "b", "0.1", "1e3"}, 0.1f, 1000.0f},  // the double rounded to float
      {{"tirk", "a", "b", "0x10", "0x1p3"}, 16.0f, 8.0f},
      {{"tirk", "a", "b", "1e40", "-inf"}, inf, -inf},
      {{"tirk", "a", "b", "INFINITY", "1e-400"}, inf, 0.0f},
  };
  for (const Case& c : cases) {
    // args[3] is the low-pass, after the program and two names; the first row stops before it and
    // tests the defaults 200 and 8000.
    SCOPED_TRACE(c.args.size() > 3 ? c.args[3] : "none");
    const CommandLine line = parse(c.args);
    // The program, two names and two cut-offs make five arguments, so only the longer row expects
    // a fault. Its cut-offs must still have been stored as 1 and 2.
    EXPECT_EQ(line.fault, c.args.size() > 5 ? BadArgument::oneTooMany : BadArgument::none);
    EXPECT_TRUE(same(line.settings.lowpass, c.lowpass)) << line.settings.lowpass;
    EXPECT_TRUE(same(line.settings.highpass, c.highpass)) << line.settings.highpass;
  }

  // Each refused as either cut-off.
  const std::vector<std::string> notNumbers = {
      "",    " ",    "8k",       "200Hz", "1,5",   "abc",   "c.wav", "1 2",
      "nan", "-nan", "NaN(123)", "NAN",   "  nan", "nanx",  "+",     "0x",
      ".",   "e3",   "1e",       "--5",   "5-",    "inf x", "\x01",  "1\x01"};
  for (const std::string& text : notNumbers) {
    // Quoted, because some of these texts are empty or only blanks.
    SCOPED_TRACE("\"" + text + "\"");
    // In the second turn a good 300 stands before the bad text. The low-pass is checked first, so
    // a bad one there would be reported in place of the high-pass under test.
    for (const bool asHighpass : {false, true}) {
      const CommandLine line =
          parse({"tirk", "a", "b", asHighpass ? "300" : text, asHighpass ? text : "5000"});
      EXPECT_EQ(line.fault, BadArgument::notACutoff);
      // The text comes back untrimmed: "  nan" keeps its two leading spaces.
      EXPECT_EQ(line.faultyArgument, text);
    }
  }
}

// -T N, -TN, --threads N and --threads=N: wholly decimal digits from 0 to 64; the value of
// TIRK_THREADS (the parser's default) when no flag gives one.
TEST(ParseCommandLine, ThreadCounts) {
  struct Case {
    std::vector<std::string> args;
    // Handed to the parser as its default, so the test neither reads nor changes the real
    // environment.
    unsigned fromEnvironment;
    // A refused value leaves the default in place: "--threads x" with a default of 2 still ends at
    // 2.
    unsigned threads;
    BadArgument fault;
    // A refused count is reported as the value alone, so "-T99" gives "99". A missing value is
    // reported as the flag without its equals sign, so "--threads=" gives "--threads".
    std::string faultyArgument;
  };
  const BadArgument none = BadArgument::none;
  const BadArgument notACount = BadArgument::notAThreadCount;
  const BadArgument needsValue = BadArgument::needsValue;
  // The limit is on the value and not on the length: a long run of zeros before a 7 is 7, and 064
  // is decimal 64, not octal 52. The row of 9s is beyond 64 bits and must be refused, not wrapped
  // into some small count.
  const std::vector<Case> cases = {
      {{"tirk", "a"}, 0, 0, none, ""},
      {{"tirk", "a"}, 3, 3, none, ""},
      {{"tirk", "-T", "4", "a"}, 0, 4, none, ""},
      {{"tirk", "-T4", "a"}, 3, 4, none, ""},  // the flag wins
      {{"tirk", "--threads", "8", "a"}, 0, 8, none, ""},
      {{"tirk", "--threads=16", "a"}, 0, 16, none, ""},
      {{"tirk", "-T0", "a"}, 5, 0, none, ""},
      {{"tirk", "-T", "64", "a"}, 0, 64, none, ""},
      {{"tirk", "-T064", "a"}, 0, 64, none, ""},
      {{"tirk", "-T", "00000000000000000000000000007", "a"}, 0, 7, none, ""},
      {{"tirk", "-T1", "--threads", "2", "a"}, 0, 2, none, ""},  // the later one counts
      {{"tirk", "-q", "-T", "3", "--", "-T", "b"}, 0, 3, none, ""},
      {{"tirk", "-T", "65", "a"}, 0, 0, notACount, "65"},
      {{"tirk", "-T99", "a"}, 0, 0, notACount, "99"},
      {{"tirk", "-T", "-1", "a"}, 0, 0, notACount, "-1"},
      {{"tirk", "-T", " 4", "a"}, 0, 0, notACount, " 4"},
      {{"tirk", "-T", "4 ", "a"}, 0, 0, notACount, "4 "},
      {{"tirk", "-T", "+4", "a"}, 0, 0, notACount, "+4"},
      {{"tirk", "-T", "4.0", "a"}, 0, 0, notACount, "4.0"},
      {{"tirk", "-T", "0x4", "a"}, 0, 0, notACount, "0x4"},
      {{"tirk", "-T", "4e0", "a"}, 0, 0, notACount, "4e0"},
      {{"tirk", "-T", "99999999999999999999999", "a"}, 0, 0, notACount, "99999999999999999999999"},
      {{"tirk", "-T", "\xd9\xa4", "a"}, 0, 0, notACount, "\xd9\xa4"},  // an Arabic-Indic four
      {{"tirk", "-T4x", "a"}, 0, 0, notACount, "4x"},                  // all after -T is the value
      {{"tirk", "-Tq", "a"}, 0, 0, notACount, "q"},
      {{"tirk", "-T=4", "a"}, 0, 0, notACount, "=4"},
      {{"tirk", "--threads=abc", "a"}, 0, 0, notACount, "abc"},
      {{"tirk", "--threads", "x", "a"}, 2, 2, notACount, "x"},
      // The next argument is the value, whatever it looks like.
      {{"tirk", "-T", "-q", "a"}, 0, 0, notACount, "-q"},
      {{"tirk", "-T", "--", "a"}, 0, 0, notACount, "--"},
      {{"tirk", "-T"}, 0, 0, needsValue, "-T"},
      {{"tirk", "--threads"}, 0, 0, needsValue, "--threads"},
      {{"tirk", "-q", "-T"}, 0, 0, needsValue, "-T"},
      {{"tirk", "--threads="}, 0, 0, needsValue, "--threads"},
      {{"tirk", "--threads=", "a"}, 0, 0, needsValue, "--threads"},
      {{"tirk", "-T", "", "a"}, 0, 0, needsValue, "-T"},
      {{"tirk", "--threads", "", "a"}, 0, 0, needsValue, "--threads"},
      // Not the flag: a name where none may begin with '-'.
      {{"tirk", "--threadsX", "a"}, 0, 0, BadArgument::unknownFlag, "--threadsX"},
      {{"tirk", "-t4", "a"}, 0, 0, BadArgument::unknownFlag, "-t4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const CommandLine line = parse(c.args, c.fromEnvironment);
    // Even the rows without a name, such as "-T" alone, expect run: a fault takes precedence over
    // the usage text that a line without names would otherwise get.
    EXPECT_EQ(line.request, CommandLine::Request::run);
    EXPECT_EQ(line.fault, c.fault);
    EXPECT_EQ(line.faultyArgument, c.faultyArgument);
    EXPECT_EQ(line.settings.threads, c.threads);
  }
  // With no name after it, a good count is no run: the usage text, as for -q.
  EXPECT_EQ(parse({"tirk", "-T", "4"}).request, CommandLine::Request::usage);
  // After a good count -V still acts; after a refused one it no longer does.
  EXPECT_EQ(parse({"tirk", "--threads=4", "-V"}).request, CommandLine::Request::version);
}

// Both pairs of flags write one setting, so "-y -n" ends as no and "-n -q --yes" as yes. Flags
// match only when spelled in full: "-yn" is not two flags, "--no" is not short for --no-clobber,
// and "--yes=1" takes no value.
TEST(ParseCommandLine, OverwriteTheLastOneMetCounts) {
  struct Case {
    std::vector<std::string> args;
    Overwrite overwrite;
    BadArgument fault;
  };
  const std::vector<Case> cases = {
      {{"tirk", "a"}, Overwrite::ask, BadArgument::none},
      {{"tirk", "-y", "a"}, Overwrite::yes, BadArgument::none},
      {{"tirk", "--yes", "a", "b"}, Overwrite::yes, BadArgument::none},
      {{"tirk", "-n", "a"}, Overwrite::no, BadArgument::none},
      {{"tirk", "--no-clobber", "a"}, Overwrite::no, BadArgument::none},
      {{"tirk", "-y", "-n", "a"}, Overwrite::no, BadArgument::none},
      {{"tirk", "-n", "-q", "--yes", "a"}, Overwrite::yes, BadArgument::none},
      {{"tirk", "-y", "--", "-n"}, Overwrite::yes, BadArgument::none},  // "-n" the input
      {{"tirk", "-yn", "a"}, Overwrite::ask, BadArgument::unknownFlag},
      {{"tirk", "--yes=1", "a"}, Overwrite::ask, BadArgument::unknownFlag},
      {{"tirk", "--no", "a"}, Overwrite::ask, BadArgument::unknownFlag},
      {{"tirk", "a", "-y"}, Overwrite::ask, BadArgument::unknownFlag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const CommandLine line = parse(c.args);
    // Checked on the faulty rows too, where ask shows that a refused flag leaves the default
    // untouched.
    EXPECT_EQ(line.settings.overwrite, c.overwrite);
    EXPECT_EQ(line.fault, c.fault);
  }
}

// --vocals FILE and --vocals=FILE: "-" is standard output, which takes the messages to standard
// error as the output does; a later one replaces an earlier one.
TEST(ParseCommandLine, VocalsNameItsOutput) {
  struct Case {
    std::vector<std::string> args;
    // Stays empty when the flag is absent and also when its value is refused, so an empty name
    // alone doesn't tell the two apart; the fault does.
    std::string vocalsName;
    bool toStandardOutput;
    // Kept apart from toStandardOutput because either stream can move the messages: with "--vocals
    // v.wav a -" the vocals go to a file, yet the channel is standard error on account of the
    // output.
    MessageChannel messages;
    BadArgument fault;
    std::string faultyArgument;
  };
  const MessageChannel out = MessageChannel::standardOutput;
  const MessageChannel err = MessageChannel::standardError;
  const BadArgument none = BadArgument::none;
  // The channel must follow the final values. In "--vocals - --vocals v.wav" the first "-" is
  // replaced, and the messages are back on standard output. A value beginning with '-' is refused
  // unless it is "-" alone, "--" included, so a file named that way is written with a path, as
  // "./-x.wav".
  const std::vector<Case> cases = {
      {{"tirk", "a"}, "", false, out, none, ""},
      {{"tirk", "--vocals", "v.wav", "a"}, "v.wav", false, out, none, ""},
      {{"tirk", "--vocals=v.wav", "a", "o.wav"}, "v.wav", false, out, none, ""},
      {{"tirk", "--vocals", "-", "a", "o.wav"}, "-", true, err, none, ""},
      {{"tirk", "--vocals=-", "a"}, "-", true, err, none, ""},
      {{"tirk", "--vocals", "-", "--vocals", "v.wav", "a"}, "v.wav", false, out, none, ""},
      {{"tirk", "--vocals=v.wav", "--vocals", "-", "a"}, "-", true, err, none, ""},
      {{"tirk", "--vocals", "v.wav", "a", "-"}, "v.wav", false, err, none, ""},
      {{"tirk", "--vocals", "./-x.wav", "a"}, "./-x.wav", false, out, none, ""},
      {{"tirk", "--vocals", "a.wav", "--", "-b"}, "a.wav", false, out, none, ""},
      {{"tirk", "--vocals", "-x.wav", "a"}, "", false, out, BadArgument::unknownFlag, "-x.wav"},
      {{"tirk", "--vocals=-x", "a"}, "", false, out, BadArgument::unknownFlag, "-x"},
      {{"tirk", "--vocals", "--", "a"}, "", false, out, BadArgument::unknownFlag, "--"},
      {{"tirk", "--vocals"}, "", false, out, BadArgument::needsValue, "--vocals"},
      {{"tirk", "--vocals="}, "", false, out, BadArgument::needsValue, "--vocals"},
      {{"tirk", "--vocals=", "a", "-"}, "", false, err, BadArgument::needsValue, "--vocals"},
      {{"tirk", "--vocals", "", "a"}, "", false, out, BadArgument::needsValue, "--vocals"},
      {{"tirk", "--vocalsx", "a"}, "", false, out, BadArgument::unknownFlag, "--vocalsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.request, CommandLine::Request::run);
    EXPECT_EQ(line.settings.vocalsName, c.vocalsName);
    EXPECT_EQ(line.settings.vocalsIsStandardOutput, c.toStandardOutput);
    EXPECT_EQ(line.settings.channel, c.messages);
    EXPECT_EQ(line.fault, c.fault);
    EXPECT_EQ(line.faultyArgument, c.faultyArgument);
  }
}

// The first fault of the flags is the one reported; the rest of the line is still read: flags
// take their values, -h and -V no longer act, and the names choose the channel.
TEST(ParseCommandLine, AFlagsFaultComesFirstAndTheLineIsStillRead) {
  using Request = CommandLine::Request;
  struct Case {
    std::vector<std::string> args;
    Request request;
    // Tells which fault won when a line has several: "-T 99 -T x" must give 99, and so must a
    // later bad cut-off or a fifth name.
    std::string faultyArgument;
    MessageChannel messages;
    bool quiet;
  };
  const MessageChannel out = MessageChannel::standardOutput;
  const MessageChannel err = MessageChannel::standardError;
  // "-T 99" with no name expects run, where "-T 4" would give the usage text. The -h and -V rows
  // after the fault are run for the same reason, while -q after it still takes effect.
  const std::vector<Case> cases = {
      {{"tirk", "-T", "99", "-T", "x", "a"}, Request::run, "99", out, false},
      {{"tirk", "-T", "99", "-x"}, Request::run, "99", out, false},
      {{"tirk", "-T", "99", "a", "-o"}, Request::run, "99", out, false},
      {{"tirk", "-T", "99", "a", "b", "8k", "1", "extra"}, Request::run, "99", out, false},
      {{"tirk", "--vocals", "-x", "-T", "99", "a"}, Request::run, "-x", out, false},
      {{"tirk", "-T", "99"}, Request::run, "99", out, false},
      {{"tirk", "-T", "99", "-h"}, Request::run, "99", out, false},
      {{"tirk", "-T", "99", "--version", "a"}, Request::run, "99", out, false},
      {{"tirk", "-T", "99", "-q", "a"}, Request::run, "99", out, true},
      {{"tirk", "-T", "99", "a", "-"}, Request::run, "99", err, false},
      {{"tirk", "-T", "99", "--vocals", "-", "a"}, Request::run, "99", err, false},
      {{"tirk", "-T", "99", "--", "-", "-"}, Request::run, "99", err, false},
      // Before the fault they act, and nothing after them is read.
      {{"tirk", "-h", "-T", "99"}, Request::usage, "", out, false},
      {{"tirk", "-V", "-T"}, Request::version, "", out, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.faultyArgument, c.faultyArgument);
    // The channel is settled by names that come after the fault, as in "-T 99 a -", so the reading
    // can't stop at the first bad flag.
    EXPECT_EQ(line.settings.channel, c.messages);
    EXPECT_EQ(line.settings.quiet, c.quiet);
  }
  // The table has no columns for names, so this checks separately that the names after a fault are
  // stored too.
  const CommandLine names = parse({"tirk", "-T", "99", "in.wav", "out.wav"});
  EXPECT_EQ(names.settings.inputName, "in.wav");
  EXPECT_EQ(names.settings.outputName, "out.wav");
}

// A flag typed after the names, as an unknown flag, a cut-off or a fifth argument: the report
// adds that flags go first. Any other fault, and any other argument, does not.
TEST(ParseCommandLine, AFlagAfterTheNamesIsMarkedAsMisplaced) {
  // The list holds good, bad and missing values alike, such as "-T4", "-Tx" and "--threads=": the
  // mark depends on the argument being spelled as a known flag, not on whether its value would be
  // accepted.
  const std::vector<std::string> flags = {"-q",       "--quiet",      "-y",          "--yes",
                                          "-n",       "--no-clobber", "-T",          "-T4",
                                          "-Tx",      "--threads",    "--threads=4", "--threads=",
                                          "--vocals", "--vocals=x",   "--vocals=",   "-h",
                                          "--help",   "-V",           "--version",   "--"};
  for (const std::string& flag : flags) {
    SCOPED_TRACE(flag);
    // Built inside the loop because every row contains the current flag. Its position decides the
    // fault: as the output name it is an unknown flag, as either cut-off not a number, and as the
    // fifth argument one too many.
    const struct {
      std::vector<std::string> args;
      BadArgument fault;
    } places[] = {
        {{"tirk", "a", flag}, BadArgument::unknownFlag},
        {{"tirk", "a", flag, "200"}, BadArgument::unknownFlag},
        {{"tirk", "a", "b", flag}, BadArgument::notACutoff},
        {{"tirk", "a", "b", "200", flag}, BadArgument::notACutoff},
        {{"tirk", "a", "b", "200", "8000", flag}, BadArgument::oneTooMany},
    };
    for (const auto& place : places) {
      SCOPED_TRACE(joined(place.args));
      const CommandLine line = parse(place.args);
      EXPECT_EQ(line.fault, place.fault);
      EXPECT_EQ(line.faultyArgument, flag);
      // The mark comes on top of the ordinary fault and doesn't replace it, so both are checked.
      EXPECT_TRUE(line.misplacedFlag);
    }
  }
  // Four kinds of line stay unmarked: unknown flags wherever they stand, ordinary bad cut-offs or
  // extra names, flags swallowed as the value of -T or --threads, and a line with no fault.
  const std::vector<std::vector<std::string>> notMarked = {
      {"tirk", "a", "-o"},         {"tirk", "-x"},
      {"tirk", "a", "--threadsX"}, {"tirk", "a", "--vocal"},
      {"tirk", "a", "-t4"},        {"tirk", "a", "---"},
      {"tirk", "a", "b", "8k"},    {"tirk", "a", "b", "1", "2", "extra"},
      {"tirk", "-T", "-q", "a"},  // the value of -T, not a flag after the names
      {"tirk", "-T", "-h"},        {"tirk", "--threads=-V", "a"},
      {"tirk", "-q", "a"},
  };
  for (const auto& args : notMarked) {
    SCOPED_TRACE(joined(args));
    // Only the mark is checked, so these rows don't say which fault, if any, each line gives.
    EXPECT_FALSE(parse(args).misplacedFlag);
  }
  // The value of --vocals is refused as a name would be, so a flag there is marked too.
  EXPECT_TRUE(parse({"tirk", "--vocals", "-q", "a"}).misplacedFlag);
}

}  // namespace
}  // namespace tirk
