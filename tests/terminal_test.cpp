// No audio to or from a terminal: standard input or output that is one, and a named input or
// output that is one, are refused with the reason, before a byte reaches the terminal and with no
// file made. The question about overwriting a file is put at a terminal (below).
// On Linux the terminal is a pseudo-terminal; on Windows a console. The null device is none.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tirk::test {
namespace {

const std::string kBanner = bannerText();
const std::string kSongLine = "(Windows PCM, 44100 Hz, 16 bit, stereo)\n";

std::string inputRefused(const std::string& name, const std::string& reason) {
  return "Input: " + name + " \n\nError(1): Could not open input file \"" + name + "\".\n(i)" +
         reason + ".\n";
}

std::string outputRefused(const std::string& name, const std::string& reason) {
  return "Input: in.wav " + kSongLine + "Output: " + name +
         "\n\nError(2): Could not open output file \"" + name + "\".\n(i)" + reason + ".\n";
}

#ifndef _WIN32

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A pseudo-terminal: the program gets the terminal's end, the test reads what reaches it. Raw, it
// passes bytes as they are; typed at, it is a terminal as a person uses it: what is typed is
// handed over a line at a time (Ctrl+D ends the input), and not echoed, so that what the test
// reads is the program's alone.
class Terminal {
 public:
  explicit Terminal(bool typedAt = false) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    path_ = ::ptsname(master_);
    end_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    ::tcgetattr(end_, &mode);
    if (typedAt) {
      mode.c_lflag |= ICANON | ISIG;
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    } else {
      ::cfmakeraw(&mode);
    }
    ::tcsetattr(end_, TCSANOW, &mode);
  }
  // Keys typed at the terminal, before the program runs: they wait for it as typed-ahead input.
  void type(const std::string& keys) const {
    if (!keys.empty()) {
      EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
  }
  // What was typed and is still unread, a line at a time.
  std::string unread() const {
    std::string text;
    pollfd fd{end_, POLLIN, 0};
    char buffer[256];
    while (::poll(&fd, 1, 0) > 0) {
      const ssize_t got = ::read(end_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }
  ~Terminal() {
    for (int fd : {end_, master_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool open() const { return end_ >= 0; }
  int end() const { return end_; }
  const std::string& path() const { return path_; }
  // Whatever has reached the terminal so far (the program has ended).
  std::string received() const {
    std::string text;
    pollfd fd{master_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&fd, 1, 100) > 0) {
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int master_ = -1;
  int end_ = -1;
  std::string path_;
};

enum class OnTerminal { input, output, neither };

struct Case {
  const char* what;
  std::vector<std::string> args;
  OnTerminal stream;
  int status;
  std::string afterBanner;
  // Where the messages go: standard output or error as the test captures them, or standard
  // output when that is the terminal itself (text for a person, which only audio must not be).
  enum class Messages { standardOutput, standardError, terminal } messages;
  std::vector<std::string> prefix = {};
};

TEST(Terminal, IsNeverTheAudio) {
  TempDir dir;
  const Bytes song = toneWave16(30000);
  writeFile(dir.file("in.wav"), song);
  // Stands for the path of the case's own terminal.
  const std::string named = "<terminal>";
  const std::vector<Case> cases = {
      {"standard input",
       {"-", "out.wav"},
       OnTerminal::input,
       1,
       inputRefused("-", "Standard input is a terminal"),
       Case::Messages::standardOutput},
      {"standard input, quiet",
       {"-q", "-", "out.wav"},
       OnTerminal::input,
       1,
       inputRefused("-", "Standard input is a terminal"),
       Case::Messages::standardOutput},
      {"standard input, audio on standard output",
       {"-", "-"},
       OnTerminal::input,
       1,
       inputRefused("-", "Standard input is a terminal"),
       Case::Messages::standardError},
      {"standard output",
       {"in.wav", "-"},
       OnTerminal::output,
       2,
       outputRefused("-", "Standard output is a terminal"),
       Case::Messages::standardError},
      {"standard output, quiet",
       {"--quiet", "in.wav", "-", "100"},
       OnTerminal::output,
       2,
       outputRefused("-", "Standard output is a terminal"),
       Case::Messages::standardError},
      {"/dev/stdout at a terminal",
       {"in.wav", "/dev/stdout"},
       OnTerminal::output,
       2,
       outputRefused("/dev/stdout", "It is a terminal"),
       Case::Messages::terminal},
      {"a terminal by name",
       {"in.wav", named},
       OnTerminal::neither,
       2,
       outputRefused(named, "It is a terminal"),
       Case::Messages::standardOutput},
      // A terminal named as the input would wait on the keyboard, unseen.
      {"a terminal by name as the input",
       {named, "out.wav"},
       OnTerminal::neither,
       1,
       inputRefused(named, "It is a terminal"),
       Case::Messages::standardOutput},
      {"/dev/stdin at a terminal",
       {"/dev/stdin", "out.wav"},
       OnTerminal::input,
       1,
       inputRefused("/dev/stdin", "It is a terminal"),
       Case::Messages::standardOutput},
      {"/dev/tty as the input",
       {"/dev/tty", "out.wav"},
       OnTerminal::input,
       1,
       inputRefused("/dev/tty", "It is a terminal"),
       Case::Messages::standardOutput,
       {"setsid", "-c"}},
      // The program's controlling terminal, given by setsid.
      {"/dev/tty",
       {"in.wav", "/dev/tty"},
       OnTerminal::input,
       2,
       outputRefused("/dev/tty", "It is a terminal"),
       Case::Messages::standardOutput,
       {"setsid", "-c"}},
  };
  for (const bool literal : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (literal ? ", literal twin" : ""));
      Terminal terminal;
      ASSERT_TRUE(terminal.open());
      std::vector<std::string> args = c.args;
      for (std::string& arg : args) arg = replacedAll(arg, named, terminal.path());
      RunOptions options;
      options.workingDirectory = dir.path();
      options.prefix = c.prefix;
      if (literal) options.binary = literalBinary();
      if (c.stream == OnTerminal::input) options.stdinFd = terminal.end();
      if (c.stream == OnTerminal::output) options.stdoutFd = terminal.end();
      const RunResult run = runTirk(args, options);
      const std::string expected = kBanner + replacedAll(c.afterBanner, named, terminal.path());
      EXPECT_EQ(run.status, c.status) << run.out << run.err;
      const std::string seen = c.messages == Case::Messages::terminal
                                   ? replacedAll(terminal.received(), "\r\n", "\n")
                                   : terminal.received();
      const auto on = [&](Case::Messages channel) {
        if (c.messages != channel) return std::string();
        return expected;
      };
      EXPECT_EQ(run.out, on(Case::Messages::standardOutput));
      EXPECT_EQ(run.err, on(Case::Messages::standardError));
      EXPECT_EQ(seen, on(Case::Messages::terminal)) << "nothing but the messages may reach it";
      EXPECT_EQ(std::filesystem::exists(dir.file("out.wav")), false);
      EXPECT_TRUE(readFile(dir.file("in.wav")) == song);
    }
  }
}

// The program's own terminal, as setsid(1) gives it: the run is in its foreground.
const std::vector<std::string> kOwnTerminal = {"setsid", "-c"};

// An existing file of at least one byte as the output, with a person at the terminal: the run asks
// on standard error, reads one line from standard input, and goes on only for an answer that
// begins with y or Y; with -y it overwrites, with -n it refuses, without asking. Where the
// question cannot be put (standard error elsewhere, a run in the background, a terminal that is
// not the run's own) the answer is no. The input and the output are compared byte for byte
// before and after every run.
TEST(Overwrite, IsAskedAtTheTerminal) {
  TempDir dir;
  const Bytes song = toneWave16(30000);
  writeFile(dir.file("in.wav"), song);
  RunOptions plain;
  plain.workingDirectory = dir.path();
  const RunResult reference = runTirk({"in.wav", "fresh.wav"}, plain);
  ASSERT_EQ(reference.status, 0);
  const Bytes written = readFile(dir.file("fresh.wav"));
  const std::string messages =
      replacedAll(reference.out, "Output: fresh.wav\n", "Output: out.wav\n");
  const std::string question = "File \"out.wav\" already exists. Overwrite? [y/N] ";
  const std::string refused = kBanner + "Input: in.wav " + kSongLine +
                              "Output: out.wav\n\nError(2): Could not open output file "
                              "\"out.wav\".\n(i)It already exists (-y overwrites it).\n";
  const Bytes old(1000, 0x5A);
  enum class Where { ownTerminal, errorsPiped, background, notItsOwn, inputNotATerminal };
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    std::optional<Bytes> before;  // the output's file before the run; none: it does not exist
    std::string typed;
    bool asked;
    bool overwritten;
    Where where = Where::ownTerminal;
    std::string left = "";  // what the run must leave unread at the terminal
  };
  const std::vector<Case> cases = {
      {"y", {}, old, "y\n", true, true},
      {"Y", {}, old, "Y\n", true, true},
      {"yes", {}, old, "yes\n", true, true},
      {"one line of answer only",
       {},
       old,
       "y\nnext line\n",
       true,
       true,
       Where::ownTerminal,
       "next line\n"},
      {"n", {}, old, "n\n", true, false},
      {"no", {}, old, "no\n", true, false},
      {"an empty answer", {}, old, "\n", true, false},
      {"a space before y", {}, old, " y\n", true, false},
      {"end of input", {}, old, "\x04", true, false},
      {"quiet, y", {"-q"}, old, "y\n", true, true},
      {"quiet, n", {"-q"}, old, "n\n", true, false},
      {"-y", {"-y"}, old, "", false, true},
      {"--yes", {"--yes"}, old, "", false, true},
      {"-n", {"-n"}, old, "", false, false},
      {"--no-clobber", {"--no-clobber"}, old, "", false, false},
      {"-n, then -y", {"-n", "-y"}, old, "", false, true},
      {"-y, then -n", {"-y", "-n"}, old, "", false, false},
      {"no such file", {}, std::nullopt, "", false, true},
      {"an empty file", {}, Bytes{}, "", false, true},
      {"-n, an empty file", {"-n"}, Bytes{}, "", false, true},
      {"-n, no such file", {"-n"}, std::nullopt, "", false, true},
      {"standard error not a terminal", {}, old, "y\n", false, false, Where::errorsPiped, "y\n"},
      {"in the background", {}, old, "y\n", false, false, Where::background, "y\n"},
      {"a terminal that is not the run's own",
       {},
       old,
       "y\n",
       false,
       false,
       Where::notItsOwn,
       "y\n"},
      {"standard input not a terminal", {}, old, "", false, true, Where::inputNotATerminal},
  };
  for (const bool literal : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (literal ? ", literal twin" : ""));
      Terminal terminal(true);
      ASSERT_TRUE(terminal.open());
      std::filesystem::remove(dir.file("out.wav"));
      if (c.before) writeFile(dir.file("out.wav"), *c.before);
      terminal.type(c.typed);
      RunOptions options;
      options.workingDirectory = dir.path();
      if (literal) options.binary = literalBinary();
      if (c.where != Where::inputNotATerminal) options.stdinFd = terminal.end();
      if (c.where != Where::errorsPiped) options.stderrFd = terminal.end();
      if (c.where == Where::ownTerminal || c.where == Where::errorsPiped ||
          c.where == Where::inputNotATerminal) {
        options.prefix = kOwnTerminal;
        if (c.where == Where::inputNotATerminal) options.prefix = {"setsid"};
      } else if (c.where == Where::background) {
        // A job of a shell with job control has a process group of its own, not the terminal's.
        // The shell's own notices go elsewhere.
        options.prefix = {"setsid", "-c", "bash", "-c",
                          "exec 3>&2 2>/dev/null; set -m; \"$0\" \"$@\" 2>&3 3>&- & wait $!"};
      }
      std::vector<std::string> args = c.flags;
      args.insert(args.end(), {"in.wav", "out.wav"});
      const RunResult run = runTirk(args, options);
      const bool quiet = !c.flags.empty() && c.flags[0] == "-q";
      EXPECT_EQ(terminal.received(), c.asked ? question : "");
      EXPECT_EQ(terminal.unread(), c.left);
      EXPECT_EQ(run.err, "");
      if (c.overwritten) {
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, quiet ? "" : messages);
        EXPECT_TRUE(readFile(dir.file("out.wav")) == written);
      } else {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, refused);
        ASSERT_TRUE(c.before.has_value());
        EXPECT_TRUE(readFile(dir.file("out.wav")) == *c.before) << "the file was touched";
      }
      EXPECT_TRUE(readFile(dir.file("in.wav")) == song);
    }
  }
}

// With the vocals asked for, both existing: the output is asked about first, then the vocals,
// after every check of both; a no to either leaves both files as they were, since neither is
// emptied before both answers.
TEST(Overwrite, IsAskedForTheOutputThenTheVocals) {
  TempDir dir;
  const Bytes song = toneWave16(30000);
  writeFile(dir.file("in.wav"), song);
  const std::string askedOutput = "File \"out.wav\" already exists. Overwrite? [y/N] ";
  const std::string askedVocals = "File \"v.wav\" already exists. Overwrite? [y/N] ";
  const std::string opened =
      kBanner + "Input: in.wav " + kSongLine + "Output: out.wav\nVocals: v.wav\n";
  const auto refused = [&](const std::string& name) {
    return opened + "\nError(2): Could not open output file \"" + name +
           "\".\n(i)It already exists (-y overwrites it).\n";
  };
  const Bytes oldOutput(1000, 0x5A);
  const Bytes oldVocals(700, 0x3C);
  struct Case {
    const char* what;
    std::string typed;
    std::string asked;
    int status;
    std::string messages;  // "" for a run that went on
    std::string left = "";
  };
  const Case cases[] = {
      {"yes to both", "y\ny\n", askedOutput + askedVocals, 0, ""},
      {"yes, then no", "y\nn\n", askedOutput + askedVocals, 2, refused("v.wav")},
      {"no to the output: the vocals not asked", "n\ny\n", askedOutput, 2, refused("out.wav"),
       "y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal terminal(true);
    ASSERT_TRUE(terminal.open());
    writeFile(dir.file("out.wav"), oldOutput);
    writeFile(dir.file("v.wav"), oldVocals);
    terminal.type(c.typed);
    RunOptions options;
    options.workingDirectory = dir.path();
    options.stdinFd = terminal.end();
    options.stderrFd = terminal.end();
    options.prefix = kOwnTerminal;
    const RunResult run = runTirk({"--vocals", "v.wav", "in.wav", "out.wav"}, options);
    EXPECT_EQ(terminal.received(), c.asked);
    EXPECT_EQ(terminal.unread(), c.left);
    EXPECT_EQ(run.status, c.status) << run.out;
    if (c.status == 0) {
      EXPECT_TRUE(run.out.starts_with(opened)) << run.out;
      EXPECT_EQ(readFile(dir.file("v.wav")).size(), song.size());
    } else {
      EXPECT_EQ(run.out, c.messages);
      EXPECT_TRUE(readFile(dir.file("out.wav")) == oldOutput) << "the output was touched";
      EXPECT_TRUE(readFile(dir.file("v.wav")) == oldVocals) << "the vocals were touched";
    }
    EXPECT_TRUE(readFile(dir.file("in.wav")) == song);
  }
}

// Ctrl+C at a question ends the run by the interrupt and leaves both names as they were before
// it: the file asked about untouched, the other, which this run created, gone.
TEST(Overwrite, CtrlCAtTheQuestionLeavesNoFileBehind) {
  TempDir dir;
  const Bytes song = toneWave16(30000);
  writeFile(dir.file("in.wav"), song);
  const Bytes old(1000, 0x5A);
  struct Case {
    const char* what;
    const char* existing;
    const char* created;
  };
  const Case cases[] = {
      {"asked about the output, the vocals created", "out.wav", "v.wav"},
      {"asked about the vocals, the output created", "v.wav", "out.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.file("out.wav"));
    std::filesystem::remove(dir.file("v.wav"));
    writeFile(dir.file(c.existing), old);
    Terminal terminal(true);
    ASSERT_TRUE(terminal.open());
    RunOptions options;
    options.workingDirectory = dir.path();
    options.stdinFd = terminal.end();
    options.stderrFd = terminal.end();
    options.prefix = kOwnTerminal;
    RunningProgram run({"--vocals", "v.wav", "in.wav", "out.wav"}, options);
    const std::string asked =
        "File \"" + std::string(c.existing) + "\" already exists. Overwrite? [y/N] ";
    std::string received;
    for (int wait = 0; wait < 200 && received.size() < asked.size(); ++wait) {
      received += terminal.received();
    }
    EXPECT_EQ(received, asked);
    terminal.type("\x03");
    run.interruptedBy(SIGINT);
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, 128 + SIGINT) << result.out;
    EXPECT_TRUE(readFile(dir.file(c.existing)) == old) << "the file asked about was touched";
    EXPECT_FALSE(std::filesystem::exists(dir.file(c.created))) << "the created file was left";
    EXPECT_TRUE(readFile(dir.file("in.wav")) == song);
  }
}

// An interrupt that comes once the run has created its output but before any byte of it has
// reached the file (here a message waits for a full pipe) leaves no empty file behind either.
TEST(Overwrite, AnInterruptBeforeTheFirstBytesLeavesNoFileTheRunCreated) {
  TempDir dir;
  const Bytes song = toneWave16(30000);
  writeFile(dir.file("in.wav"), song);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  // Room in the pipe for the messages up to the output's line, and not a byte more.
  const std::string shown = kBanner + "Input: in.wav " + kSongLine + "Output: out.wav\n";
  ASSERT_GT(capacity, static_cast<int>(shown.size()));
  const std::string filler(static_cast<std::size_t>(capacity) - shown.size(), '.');
  ASSERT_EQ(::write(ends[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  RunOptions options;
  options.workingDirectory = dir.path();
  options.stdoutFd = ends[1];
  RunningProgram run({"in.wav", "out.wav"}, options);
  ::close(ends[1]);
  const std::string output = dir.file("out.wav");
  for (int wait = 0; wait < 1000 && !std::filesystem::exists(output); ++wait) {
    ::usleep(10000);
  }
  ::usleep(200000);
  EXPECT_TRUE(std::filesystem::exists(output) && std::filesystem::file_size(output) == 0)
      << "the run did not wait with its output created and empty";
  run.interrupt(SIGINT);
  EXPECT_EQ(run.finish().status, 128 + SIGINT);
  EXPECT_FALSE(std::filesystem::exists(output)) << "the created file was left";
  std::string piped;
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) piped.append(buffer, got);
  ::close(ends[0]);
  EXPECT_EQ(piped, filler + shown);
  EXPECT_TRUE(readFile(dir.file("in.wav")) == song);
}

#else

// This process's console (made if it has none), as a descriptor the program inherits; -1 when
// the system gives none.
int consoleDescriptor(bool output) {
  const wchar_t* name = output ? L"CONOUT$" : L"CONIN$";
  auto openConsole = [&] {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE handle = openConsole();
  if (handle == INVALID_HANDLE_VALUE && AllocConsole()) handle = openConsole();
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE) return -1;
  if (!GetConsoleMode(handle, &mode)) {
    CloseHandle(handle);
    return -1;
  }
  return _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
}

TEST(Terminal, IsNeverTheAudio) {
  TempDir dir;
  const Bytes song = toneWave16(30000);
  writeFile(dir.file("in.wav"), song);
  const int input = consoleDescriptor(false);
  const int output = consoleDescriptor(true);
  if (input < 0 || output < 0) {
    // Wine has a console only for a program on a terminal; the build runs this test once more
    // on one, where the console must be there.
    if (std::getenv("TIRK_CONSOLE_EXPECTED") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console here (wine makes one only on a terminal)";
  }
  for (const std::string& binary : {tirkBinary(), literalBinary()}) {
    SCOPED_TRACE(binary);
    RunOptions options;
    options.workingDirectory = dir.path();
    options.binary = binary;
    RunOptions fromConsole = options;
    fromConsole.stdinFd = input;
    const RunResult in = runTirk({"-", "out.wav"}, fromConsole);
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.out, kBanner + inputRefused("-", "Standard input is a terminal"));

    RunOptions toConsole = options;
    toConsole.stdoutFd = output;
    const RunResult out = runTirk({"in.wav", "-"}, toConsole);
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.err, kBanner + outputRefused("-", "Standard output is a terminal"));

    const RunResult named = runTirk({"in.wav", "CONOUT$"}, options);
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.out, kBanner + outputRefused("CONOUT$", "It is a terminal"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    EXPECT_TRUE(readFile(dir.file("in.wav")) == song);
  }
}

#endif

// Any other character device is no terminal: the run goes on as into a pipe.
TEST(Terminal, TheNullDeviceIsNone) {
  TempDir dir;
  writeFile(dir.file("in.wav"), toneWave16(30000));
#ifdef _WIN32
  const std::string null = "NUL";
#else
  const std::string null = "/dev/null";
#endif
  RunOptions options;
  options.workingDirectory = dir.path();
  const RunResult piped = runTirk({"in.wav", "-"}, options);
  ASSERT_EQ(piped.status, 0);
  options.stdoutPath = null;
  const RunResult run = runTirk({"in.wav", "-"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, piped.err);
  RunOptions plain;
  plain.workingDirectory = dir.path();
  const RunResult named = runTirk({"in.wav", null}, plain);
  EXPECT_EQ(named.status, 0) << named.out;
  // Standard input from the null device is an empty input, not a terminal.
  RunOptions empty;
  empty.workingDirectory = dir.path();
  empty.stdinPath = null;
  const RunResult nothing = runTirk({"-", "out.wav"}, empty);
  EXPECT_EQ(nothing.status, 3);
  EXPECT_TRUE(nothing.out.ends_with("\n\nError(3): \"-\" is not a standrad RIFF file.\n"))
      << nothing.out;
}

// Scripts and batch runners have no terminal as standard input: an existing file is overwritten
// as it always was, unless -n (--no-clobber) refuses it; the last of -y and -n counts. Only a
// regular file of at least one byte is at stake: not the null device, and not standard output's
// own file, which is written after what it holds.
TEST(Overwrite, NoClobberInScripts) {
  TempDir dir;
  const Bytes song = toneWave16(30000);
  writeFile(dir.file("in.wav"), song);
  RunOptions options;
  options.workingDirectory = dir.path();
  ASSERT_EQ(runTirk({"in.wav", "fresh.wav"}, options).status, 0);
  const Bytes written = readFile(dir.file("fresh.wav"));
  const std::string refused = kBanner + "Input: in.wav " + kSongLine +
                              "Output: out.wav\n\nError(2): Could not open output file "
                              "\"out.wav\".\n(i)It already exists (-y overwrites it).\n";
  const Bytes old(3000, 0x33);
  struct Case {
    std::vector<std::string> flags;
    std::optional<Bytes> before;
    bool overwritten;
  };
  const std::vector<Case> cases = {
      {{}, old, true},
      {{"-n"}, old, false},
      {{"--no-clobber"}, old, false},
      {{"-q", "-n"}, old, false},
      {{"-y", "-n"}, old, false},
      {{"-n", "-y"}, old, true},
      {{"-n", "--yes"}, old, true},
      {{"-y"}, old, true},
      {{"-n"}, std::nullopt, true},
      {{"-n"}, Bytes{}, true},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& flag : c.flags) what += flag + " ";
    SCOPED_TRACE(what + (c.before ? std::to_string(c.before->size()) + " bytes" : "no file"));
    std::filesystem::remove(dir.file("out.wav"));
    if (c.before) writeFile(dir.file("out.wav"), *c.before);
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"in.wav", "out.wav"});
    const RunResult run = runTirk(args, options);
    if (c.overwritten) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(readFile(dir.file("out.wav")) == written);
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, refused);
      EXPECT_TRUE(readFile(dir.file("out.wav")) == *c.before) << "the file was touched";
    }
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(readFile(dir.file("in.wav")) == song);
  }
#ifndef _WIN32
  // Not files of bytes to lose: the null device, and standard output's own file (`>>`), which
  // gets the audio after what it holds, as with '-'.
  EXPECT_EQ(runTirk({"-n", "in.wav", "/dev/null"}, options).status, 0);
  writeFile(dir.file("out.wav"), {'x'});
  const RunResult own = runRedirected({"-n", "in.wav", "/dev/stdout"}, ">> out.wav", options);
  EXPECT_EQ(own.status, 0) << own.err;
  const Bytes appended = readFile(dir.file("out.wav"));
  ASSERT_EQ(appended.size(), 1 + written.size());
  EXPECT_EQ(appended[0], 'x');
#endif
}

}  // namespace
}  // namespace tirk::test
