// The command line read into the run's settings, the usage text and the banner, and the whole
// program from its UTF-8 arguments to its exit status.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/run_settings.h"
#include "platform/platform.h"

namespace tirk {
namespace {

bool isEither(const char* argument, const char* shortForm, const char* longForm) {
  return std::strcmp(argument, shortForm) == 0 || std::strcmp(argument, longForm) == 0;
}

bool startsWith(const char* argument, const char* prefix) {
  return std::strncmp(argument, prefix, std::strlen(prefix)) == 0;
}

// Any spelling of a flag of the usage text, as typed after the names by mistake.
bool isOwnFlag(const std::string& argument) {
  for (const char* flag : {"-q", "--quiet", "-y", "--yes", "-n", "--no-clobber", "--threads",
                           "--vocals", "-h", "--help", "-V", "--version", "--"}) {
    if (argument == flag) return true;
  }
  for (const char* prefix : {"-T", "--threads=", "--vocals="}) {
    if (startsWith(argument.c_str(), prefix)) return true;
  }
  return false;
}

// A thread count as -T and TIRK_THREADS take it: wholly decimal digits (leading zeros too) with
// a value 0 to 64. Anything else, "" included, leaves threads as it was.
bool readThreadCount(const char* text, unsigned& threads) {
  if (*text == '\0') return false;
  unsigned value = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    value = value * 10 + static_cast<unsigned>(*digit - '0');
    if (value > 64) return false;  // before it could overflow; leading zeros add none
  }
  threads = value;
  return true;
}

// TIRK_THREADS into threads, unset or empty leaving it as it is. A bad value is reported on
// standard error, before any banner, as TIRK_KERNELS is.
bool readThreadsVariable(Messages& messages, unsigned& threads) {
  const char* value = std::getenv("TIRK_THREADS");
  if (value == nullptr || *value == '\0') return true;
  if (readThreadCount(value, threads)) return true;
  reportBadArgument(messages, MessageChannel::standardError, BadArgument::notAThreadsVariable,
                    value);
  return false;
}

// A cut-off must be wholly a number, as the C library reads one: "8k", "200Hz", "1,5" and ""
// are mistakes (or file names from a glob) that would otherwise run as 8, 200, 1 and 0 Hz. A
// NaN would pass every clamp and make every filter coefficient not a number. Infinities,
// negative, hexadecimal and exponent forms are numbers, and are clamped later.
bool readCutoff(const char* text, float& value) {
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  if (end == text || std::isnan(number)) return false;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return false;
  value = static_cast<float>(number);
  return true;
}

// Room for every message of a run: the fixed texts, and each name quoted at most twice.
std::size_t transcriptCapacity(int argc, const char* const* argv) {
  std::size_t capacity = 4096;
  for (int i = 1; i < argc; ++i) capacity += 2 * std::strlen(argv[i]);
  return capacity;
}

// The run itself, every message on the settings' channel.
Status runWith(Messages& messages, const CommandLine& line, RunSettings& settings,
               const KernelSet& kernels) {
  printBanner(messages, settings.channel);
  if (line.fault != BadArgument::none) {
    reportBadArgument(messages, settings.channel, line.fault, line.faultyArgument);
    if (line.misplacedFlag) reportFlagsGoFirst(messages, settings.channel);
    return Status::badArguments;
  }
  printMessage(messages, settings.channel, "Input: %s ", settings.inputName.c_str());
  WaveInput input;
  const Status status = openInput(settings.inputName, settings.inputIsStandardInput, messages,
                                  settings.channel, input);
  if (status != Status::ok) return status;
  return processFile(settings, messages, input, kernels);
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, unsigned threads) {
  CommandLine line;
  RunSettings& settings = line.settings;
  settings.threads = threads;
  // The first fault found is the one reported; the rest of the line is still read, so that the
  // names choose the message channel.
  const auto fail = [&](BadArgument fault, const std::string& argument) {
    if (line.fault != BadArgument::none) return;
    line.fault = fault;
    line.faultyArgument = argument;
  };
  const auto takeThreads = [&](const char* flag, const char* value) {
    if (value == nullptr || *value == '\0') {
      fail(BadArgument::needsValue, flag);
    } else if (!readThreadCount(value, settings.threads)) {
      fail(BadArgument::notAThreadCount, value);
    }
  };
  const auto takeVocals = [&](const char* value) {
    const std::string name = value == nullptr ? "" : value;
    if (name.empty()) {
      fail(BadArgument::needsValue, "--vocals");
    } else if (name.size() > 1 && name[0] == '-') {
      fail(BadArgument::unknownFlag, name);
    } else {
      settings.vocalsName = name;
      settings.vocalsIsStandardOutput = name == "-";
    }
  };
  int next = 1;
  bool flagsEnded = false;
  for (; next < argc && !flagsEnded; ++next) {
    const char* argument = argv[next];
    const char* following = next + 1 < argc ? argv[next + 1] : nullptr;
    // After a fault they no longer act: the fault is what the run reports.
    const bool acting = line.fault == BadArgument::none;
    if (isEither(argument, "-h", "--help")) {
      if (acting) return line;
    } else if (isEither(argument, "-V", "--version")) {
      if (acting) {
        line.request = CommandLine::Request::version;
        return line;
      }
    } else if (isEither(argument, "-q", "--quiet")) {
      settings.quiet = true;
    } else if (isEither(argument, "-y", "--yes")) {
      settings.overwrite = Overwrite::yes;
    } else if (isEither(argument, "-n", "--no-clobber")) {
      settings.overwrite = Overwrite::no;
    } else if (isEither(argument, "-T", "--threads")) {
      if (following != nullptr) ++next;
      takeThreads(argument, following);
    } else if (startsWith(argument, "-T")) {
      takeThreads("-T", argument + 2);
    } else if (startsWith(argument, "--threads=")) {
      takeThreads("--threads", argument + std::strlen("--threads="));
    } else if (std::strcmp(argument, "--vocals") == 0) {
      if (following != nullptr) ++next;
      takeVocals(following);
    } else if (startsWith(argument, "--vocals=")) {
      takeVocals(argument + std::strlen("--vocals="));
    } else if (std::strcmp(argument, "--") == 0) {
      flagsEnded = true;
    } else {
      break;
    }
  }
  const bool flagFault = line.fault != BadArgument::none;
  if (next >= argc && !flagFault) return line;  // no input: the usage text

  line.request = CommandLine::Request::run;
  const int count = argc - next;
  const char* const* arguments = argv + next;
  if (count > 0) {
    settings.inputName = arguments[0];
    settings.inputIsStandardInput = settings.inputName == "-";
  }
  if (count > 1) {
    settings.outputName = arguments[1];
    settings.outputIsStandardOutput = settings.outputName == "-";
  } else if (count > 0) {
    settings.outputName = settings.inputName + ".tirk.wav";
  }
  settings.channel = settings.outputIsStandardOutput || settings.vocalsIsStandardOutput
                         ? MessageChannel::standardError
                         : MessageChannel::standardOutput;

  const auto isFlag = [&](const std::string& name) {
    return !flagsEnded && name.size() > 1 && name[0] == '-';
  };
  if (count > 0 && isFlag(settings.inputName)) fail(BadArgument::unknownFlag, settings.inputName);
  if (count > 1 && isFlag(settings.outputName)) fail(BadArgument::unknownFlag, settings.outputName);
  if (count > 2 && !readCutoff(arguments[2], settings.lowpass)) {
    fail(BadArgument::notACutoff, arguments[2]);
  }
  if (count > 3 && !readCutoff(arguments[3], settings.highpass)) {
    fail(BadArgument::notACutoff, arguments[3]);
  }
  if (count > 4) fail(BadArgument::oneTooMany, arguments[4]);
  line.misplacedFlag =
      (line.fault == BadArgument::unknownFlag || line.fault == BadArgument::notACutoff ||
       line.fault == BadArgument::oneTooMany) &&
      isOwnFlag(line.faultyArgument);
  return line;
}

void printBanner(Messages& messages, MessageChannel channel) {
  printMessage(messages, channel, "Tirk Version %s\n", kVersion);
  printMessage(messages, channel, "(%s)\n", kProjectAddress);
}

void printUsage(Messages& messages, const char* invocationName) {
  printBanner(messages, MessageChannel::standardOutput);
  printMessage(messages, MessageChannel::standardOutput,
               "\nUsage: %s <infile> - for stdin [outfile] - for stdout [options]\n",
               invocationName);
  printMessage(messages, MessageChannel::standardOutput, "\nOptions: <lowpass> <highpass>\n");
  printMessage(messages, MessageChannel::standardOutput,
               "\n<lowpass>: Cutoff frequency (in Hz) for low-pass filter\n");
  printMessage(messages, MessageChannel::standardOutput,
               "<highpass>: Cutoff frequency (in Hz) for high-pass filter\n");
  printMessage(messages, MessageChannel::standardOutput,
               "\nExample: %s input.wav output.wav 200 8000\n", invocationName);
  printMessage(messages, MessageChannel::standardOutput,
               "\nFlags, before <infile>:\n"
               "  -q, --quiet        print nothing unless the run fails\n"
               "  -y, --yes          overwrite an existing output without asking\n"
               "  -n, --no-clobber   never overwrite an existing output\n"
               "  -T, --threads N    use N threads (default 0: one per processor, at most 8)\n"
               "  --vocals FILE      also write the removed centre (the vocals) to FILE\n"
               "  -h, --help         print this text\n"
               "  -V, --version      print the version\n"
               "  --                 end of the flags (for a file name that begins with '-')\n");
}

void clampCutoffs(RunSettings& settings, std::uint32_t sampleRate) {
  // Unsigned on purpose: a rate of 0 or 1 wraps to the largest limit.
  const std::uint32_t limit = sampleRate / 2u - 1u;
  // Both sides are exact as doubles, so these compare the real values; NaN fails them all.
  const double upper = static_cast<double>(limit);
  if (settings.lowpass < 1.0f || static_cast<double>(settings.lowpass) > upper) {
    settings.lowpass = 1.0f;
  }
  if (settings.highpass < 1.0f || static_cast<double>(settings.highpass) > upper) {
    settings.highpass = static_cast<float>(limit);
  }
  if (settings.lowpass > settings.highpass) settings.highpass = settings.lowpass;
}

int runProgram(int argc, const char* const* argv, const KernelSet& kernels, Messages& messages) {
  // Nothing may be opened before this: with no safe descriptor, no file is opened at all.
  if (!platform::prepareProcess()) return static_cast<int>(Status::inputOpenFailed);
  // Before the flags, so that a bad value fails every run, -h included.
  unsigned threads = 0;
  if (!readThreadsVariable(messages, threads)) return static_cast<int>(Status::badArguments);
  if (argc < 1) return 0;
  const CommandLine line = parseCommandLine(argc, argv, threads);
  if (line.request != CommandLine::Request::run) {
    if (line.request == CommandLine::Request::usage) {
      printUsage(messages, argv[0]);
    } else {
      printBanner(messages, MessageChannel::standardOutput);
    }
    // The text is all such a run does: when it could not be written, the run failed.
    return static_cast<int>(messagesFailed(messages, MessageChannel::standardOutput)
                                ? Status::outputWriteFailed
                                : Status::ok);
  }
  RunSettings settings = line.settings;
  // Taken before anything else, so that even a run that finds no memory can say so.
  if (settings.quiet && !startTranscript(messages, transcriptCapacity(argc, argv))) {
    printBanner(messages, settings.channel);
    reportStatus(messages, settings.channel, Status::outOfMemory, "");
    return static_cast<int>(Status::outOfMemory);
  }
  Status status = Status::ok;
  // Every allocation of the run comes before its output is opened, so running out of memory
  // ends it with nothing written.
  try {
    routeMessages(settings, messages);
    status = runWith(messages, line, settings, kernels);
  } catch (const std::bad_alloc&) {
    status = Status::outOfMemory;
    reportStatus(messages, settings.channel, status, "");
  }
  // Messages held for an output that was never accepted are the run's to show.
  releaseMessages(messages, settings.channel);
  endTranscript(messages, status != Status::ok);
  return static_cast<int>(status);
}

}  // namespace tirk
