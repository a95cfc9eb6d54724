// The program's chief header: the run's settings (RunSettings, Overwrite), what the command line
// asks for (CommandLine, parseCommandLine), where the messages go (routeMessages), the banner
// and the usage text, the cut-offs' clamp, the run driver (processFile) and the program's entry
// (runProgram, programMain), which tirk and tirk_literal share.
#pragma once

#include <string>

#include "app/version.h"
#include "kernels/kernel_set.h"
#include "messages/messages.h"
#include "wave/wave_reader.h"
#include "wave/wave_writer.h"

namespace tirk {

inline constexpr const char* kProjectAddress = "https://example.invalid/tirk";

// What becomes of a named output that is an existing file of at least one byte: asked about at
// a terminal and overwritten elsewhere (ask), overwritten without asking (-y), or refused (-n).
enum class Overwrite { ask, yes, no };

struct RunSettings {
  std::string inputName;
  std::string outputName;
  bool inputIsStandardInput = false;
  bool outputIsStandardOutput = false;
  float lowpass = 200.0f;
  float highpass = 8000.0f;
  MessageChannel channel = MessageChannel::standardOutput;
  // Print nothing unless the run fails, and then everything at once.
  bool quiet = false;
  // The message channel is the file the audio goes to: once the output is accepted, the
  // messages are dropped.
  bool messagesShareOutput = false;
  // The threads of the run: 0 for one per processor the process may run on, at most 8.
  unsigned threads = 0;
  Overwrite overwrite = Overwrite::ask;
  // The removed centre's own output (--vocals), empty for none; "-" is standard output.
  std::string vocalsName;
  bool vocalsIsStandardOutput = false;
};

// What the command line asks for. A run whose arguments cannot be meant as written carries the
// first fault found and the argument that has it; nothing may be opened for it.
struct CommandLine {
  enum class Request { usage, version, run };
  Request request = Request::usage;
  RunSettings settings;
  BadArgument fault = BadArgument::none;
  std::string faultyArgument;
  // The faulty argument is one of the program's own flags, typed where a name or a cut-off
  // belongs: the report says that flags go first.
  bool misplacedFlag = false;
};

// Reads the flags (-q, -y, -n, -T N, --vocals FILE, -h, -V and their long forms, then -- for
// the end of them) and then the input, the output and the two cut-offs; threads is the count
// when no -T gives one. Flags act in the order met, a later one replacing an earlier one. Only a
// bare "-" is a standard stream: any other name that begins with '-' is an unknown flag, unless
// it follows "--". The faults come in the order: the first of the flags', a flag where a name
// belongs, the cut-offs, an argument after them; after a flag's fault -h and -V no longer act,
// but the rest is read, so that the names still choose the message channel.
CommandLine parseCommandLine(int argc, const char* const* argv, unsigned threads = 0);

// Settles where the messages go, before the first is printed: standard error when the audio of
// the output or of the vocals goes to standard output (or its own file), nowhere when the channel
// is the input, held while it is the file the audio may go to.
void routeMessages(RunSettings& settings, Messages& messages);

void printBanner(Messages& messages, MessageChannel channel);
void printUsage(Messages& messages, const char* invocationName);

// Limits both cut-offs to 1 .. sampleRate / 2 - 1 (unsigned), low-pass never above high-pass.
void clampCutoffs(RunSettings& settings, std::uint32_t sampleRate);

// Opening the input and the outputs (open_files.cpp): the wave layer's steps, with every line
// they give printed on the channel.
//
// Prints what reading the input came to: the format line that completes "Input: ", and for a
// refusal the status's message and the lines that say why. Returns the status.
Status reportInput(Messages& messages, MessageChannel channel, const std::string& inputName,
                   const InputResult& result);
// openWaveInput (a named file, or standard input) and readWaveHeader (a stream already
// attached), reported.
Status openInput(const std::string& inputName, bool isStandardInput, Messages& messages,
                 MessageChannel channel, WaveInput& input);
Status readHeader(const std::string& inputName, Messages& messages, MessageChannel channel,
                  WaveInput& input);
// The output's three steps (wave_writer.h), each refusal printed as Error 2 and the line that
// says why; the caller prints the line that names the output ("Output: ", or for the vocals
// "Vocals: ") before openOutput. settleOverwrite decides on an output that would
// overwrite a file's bytes: with Overwrite::ask, asked about when standard input is a terminal
// (and refused when the question cannot be put there), overwritten when it is not; refused with
// Overwrite::no.
Status openOutput(const std::string& outputName, bool isStandardOutput, Messages& messages,
                  MessageChannel channel, const WaveInput& input, WaveOutput& output);
Status settleOverwrite(const std::string& outputName, Overwrite overwrite, Messages& messages,
                       MessageChannel channel, WaveOutput& output);
Status startOutput(const std::string& outputName, Messages& messages, MessageChannel channel,
                   const WaveInput& input, WaveOutput& output);
// The three steps for one output, after its line "Output: ".
Status openWaveOutput(const std::string& outputName, bool isStandardOutput, Overwrite overwrite,
                      Messages& messages, MessageChannel channel, const WaveInput& input,
                      WaveOutput& output);

// Carries a validated input through the whole run on the kernel set and closes it, whatever the
// outcome; returns the exit status.
Status processFile(RunSettings& settings, Messages& messages, WaveInput& input,
                   const KernelSet& kernels);

// The whole program on the kernel set, from UTF-8 arguments, every message through messages:
// returns the process exit status.
int runProgram(int argc, const char* const* argv, const KernelSet& kernels, Messages& messages);

// main() of both programs, tirk on the best set of the processor and tirk_literal on the literal
// one: the arguments in UTF-8 (on Windows the narrow argv is in the ANSI code page), then
// runProgram with the process's one Messages.
int programMain(int argc, char** argv, const KernelSet& kernels);

}  // namespace tirk
