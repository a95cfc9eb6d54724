// The settings built from the arguments, and the clamping of the cut-offs to the sample rate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/run_settings.h"

namespace tirk {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();

// Equal values, or both not a number.
bool same(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct ClampCase {
  std::uint32_t sampleRate;
  float lowpass;
  float highpass;
  float expectedLowpass;
  float expectedHighpass;
};

TEST(ClampCutoffs, Table) {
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
    RunSettings settings;
    settings.lowpass = c.lowpass;
    settings.highpass = c.highpass;
    clampCutoffs(settings, c.sampleRate);
    EXPECT_TRUE(same(settings.lowpass, c.expectedLowpass)) << settings.lowpass;
    EXPECT_TRUE(same(settings.highpass, c.expectedHighpass)) << settings.highpass;
  }
}

RunSettings parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return parseArguments(static_cast<int>(args.size()), argv.data());
}

TEST(ParseArguments, NamesFlagsAndChannel) {
  struct Case {
    std::vector<std::string> args;
    std::string inputName;
    std::string outputName;
    bool fromStandardInput;
    bool toStandardOutput;
  };
  const std::string longName(300, 'n');
  const std::vector<Case> cases = {
      {{"tirk", "song.wav"}, "song.wav", "song.wav.tirk.wav", false, false},
      {{"tirk", longName}, longName, longName + ".tirk.wav", false, false},
      {{"tirk", "-"}, "-", "-.tirk.wav", true, false},
      {{"tirk", "in.wav", "out.wav"}, "in.wav", "out.wav", false, false},
      // Only the first character decides.
      {{"tirk", "-anything", "-else"}, "-anything", "-else", true, true},
      {{"tirk", "a-", "b-"}, "a-", "b-", false, false},
      {{"tirk", "in.wav", "-"}, "in.wav", "-", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1].substr(0, 20) : "");
    const RunSettings s = parse(c.args);
    EXPECT_EQ(s.inputName, c.inputName);
    EXPECT_EQ(s.outputName, c.outputName);
    EXPECT_EQ(s.inputIsStandardInput, c.fromStandardInput);
    EXPECT_EQ(s.outputIsStandardOutput, c.toStandardOutput);
    EXPECT_EQ(s.messages,
              c.toStandardOutput ? MessageChannel::standardError : MessageChannel::standardOutput);
  }
}

TEST(ParseArguments, Cutoffs) {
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
      {{"tirk", "a", "b", "1k", "8k"}, 1.0f, 8.0f},          // the number ends where the text does
      {{"tirk", "a", "b", "1", "2", "3", "4"}, 1.0f, 2.0f},  // the rest is ignored
      {{"tirk", "a", "b", "abc", ""}, 0.0f, 0.0f},
      {{"tirk", "a", "b", "  12.5xyz", "-40"}, 12.5f, -40.0f},
      {{"tirk", "a", "b", "0.1", "1e3"}, 0.1f, 1000.0f},  // the double rounded to float
      // Not a number counts as no number at all.
      {{"tirk", "a", "b", "1e40", "nan"}, inf, 0.0f},
      {{"tirk", "a", "b", "-nan", "NaN(123)"}, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 3 ? c.args[3] : "none");
    const RunSettings s = parse(c.args);
    EXPECT_TRUE(same(s.lowpass, c.lowpass)) << s.lowpass;
    EXPECT_TRUE(same(s.highpass, c.highpass)) << s.highpass;
  }
}

}  // namespace
}  // namespace tirk
