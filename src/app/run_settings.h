// The command line, the program entry and the run driver.
#pragma once

#include <string>

#include "app/version.h"
#include "wave/wave_format.h"

namespace tirk {

inline constexpr const char* kProjectAddress = "https://example.invalid/tirk";

struct RunSettings {
  std::string inputName;
  std::string outputName;
  bool inputIsStandardInput = false;
  bool outputIsStandardOutput = false;
  float lowpass = 200.0f;
  float highpass = 8000.0f;
  MessageChannel messages = MessageChannel::standardOutput;
  // The message channel is the file the audio goes to: once the output is accepted, the
  // messages are dropped.
  bool messagesShareOutput = false;
};

// Builds the settings from argv (argc >= 2); arguments after the fourth are ignored.
RunSettings parseArguments(int argc, const char* const* argv);

// Settles where the messages go, before the first is printed: standard error when the audio
// goes to standard output (or its own file), nowhere when the channel is the input, held while
// it is the file the audio may go to.
void routeMessages(RunSettings& settings);

void printBanner(MessageChannel channel);
void printUsage(const char* invocationName);

// Limits both cut-offs to 1 .. sampleRate / 2 - 1 (unsigned), low-pass never above high-pass.
void clampCutoffs(RunSettings& settings, std::uint32_t sampleRate);

// Carries a validated input through the whole run; returns the exit status.
Status processFile(RunSettings& settings, WaveInput& input);

// The whole program: returns the process exit status.
int runProgram(int argc, const char* const* argv);

}  // namespace tirk
