// Nothing of the user's is written by mistake: closed standard descriptors, standard output that
// is the input or the named output, two runs writing one file, and cut-offs that are not a
// number. The input's bytes are compared before and after every run that could touch it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/run_settings.h"
#include "support/test_support.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace tirk::test {
namespace {

const std::string kBanner =
    std::string("Tirk Version ") + kVersion + "\n(" + kProjectAddress + ")\n";

// 16-bit stereo at 44100 Hz: a tone with a different phase in each channel, long enough for a
// block in the frame loop.
Bytes toneWave(std::size_t frames) {
  const WaveFormat format = stereoFormat(kFormatPcm, 16, 44100);
  std::vector<double> values;
  for (std::size_t i = 0; i < frames; ++i) {
    values.push_back(std::round(12000.0 * std::sin(0.01 * static_cast<double>(i))));
    values.push_back(std::round(9000.0 * std::sin(0.013 * static_cast<double>(i) + 1.0)));
  }
  return canonicalWave(format, encodeSamples(format, values));
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Runs the program through the shell with redirections applied to it alone, as a user types
// them: `tirk in.wav - >&-`.
RunResult runRedirected(const std::vector<std::string>& args, const std::string& redirections,
                        RunOptions options = {}) {
  options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" " + redirections};
  return runTirk(args, options);
}

// The file's bytes, or nothing with a mark when it does not exist.
std::string contentsOrMissing(const std::string& path) {
  return std::filesystem::exists(path) ? toString(readFile(path)) : "(missing)";
}

// ---- Closed standard descriptors -------------------------------------------------------------

// Every combination of closed standard streams, with the input named or on standard input and
// the output named or on standard output. Each run must match the same run with every stream
// open, except that a closed stream carries nothing: a closed standard input reads as an empty
// one, and audio for a closed standard output ends the run with Error 12.
TEST(ClosedDescriptors, ActAsStreamsThatFailAndNeverReachAFile) {
  TempDir dir;
  const std::string input = dir.file("in.wav");
  const std::string output = dir.file("out.wav");
  const Bytes original = toneWave(40000);
  writeFile(input, original);
  const std::vector<std::vector<std::string>> argumentSets = {
      {input, "-"}, {input, output}, {"-", "-"}, {"-", output}};
  for (const auto& args : argumentSets) {
    const bool fromStandardInput = args[0] == "-";
    const bool toStandardOutput = args[1] == "-";
    for (int closed = 1; closed < 8; ++closed) {
      const bool closeIn = closed & 1;
      const bool closeOut = closed & 2;
      const bool closeErr = closed & 4;
      SCOPED_TRACE(args[0] + " " + args[1] + (closeIn ? " <&-" : "") + (closeOut ? " >&-" : "") +
                   (closeErr ? " 2>&-" : ""));

      RunOptions open;
      if (fromStandardInput && !closeIn) open.stdinPath = input;
      std::filesystem::remove(output);
      const RunResult reference = runTirk(args, open);
      const std::string referenceFile = contentsOrMissing(output);

      RunOptions options;
      if (fromStandardInput) options.stdinPath = input;
      options.closedStreams = {closeIn, closeOut, closeErr};
      std::filesystem::remove(output);
      const RunResult run = runTirk(args, options);

      const bool audioLost = closeOut && toStandardOutput && reference.status == 0;
      std::string err = reference.err;
      if (audioLost) {
        const std::string started = "(i)Process: ";
        err = err.substr(0, err.find(started) + started.size()) +
              "\nError(12): Could not write output file \"-\".\n";
      }
      EXPECT_EQ(run.status, audioLost ? 12 : reference.status);
      EXPECT_TRUE(run.out == (closeOut ? "" : reference.out));
      EXPECT_EQ(run.err, closeErr ? "" : err);
      EXPECT_TRUE(contentsOrMissing(output) == referenceFile);
      EXPECT_TRUE(readFile(input) == original);
    }
  }
}

// ---- Standard output that is the input ---------------------------------------------------------

TEST(StandardOutput, ThatIsTheInputIsRefusedBeforeAnythingIsWritten) {
  TIRK_SKIP_ON_WINDOWS(
      "the redirections (>>, 1<>) are made by a POSIX shell, and under wine a redirected "
      "standard output shows no volume serial number to compare");
  TempDir dir;
  const std::string input = dir.file("in.wav");
  const Bytes original = toneWave(40000);
  writeFile(input, original);
  // Another name for the same file: the device and inode decide, not the name.
  std::filesystem::create_hard_link(input, dir.file("link.wav"));
  for (const std::string& target : {input, dir.file("link.wav")}) {
    for (const char* redirection : {" >> ", " 1<> "}) {
      for (bool fromStandardInput : {false, true}) {
        const std::string name = fromStandardInput ? "-" : input;
        SCOPED_TRACE(name + redirection + target);
        writeFile(input, original);  // the same inode, unspoilt by a case that failed
        RunOptions options;
        if (fromStandardInput) options.stdinPath = input;
        const RunResult run =
            runRedirected({name, "-"}, std::string(redirection) + "'" + target + "'", options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, kBanner + "Input: " + name +
                               " (Windows PCM, 44100 Hz, 16 bit, stereo)\nOutput: -\n"
                               "\nError(2): Could not open output file \"-\".\n");
        EXPECT_TRUE(readFile(input) == original);
      }
    }
  }
}

// ---- A named output that is standard output's own file ---------------------------------------

// Into a regular file, the run is the named run exactly, with the messages on standard error.
TEST(StandardOutput, NamedAsTheOutputFileKeepsTheMessagesOut) {
  TIRK_SKIP_ON_WINDOWS("/dev/stdout and /proc/self/fd/1 do not exist there");
  TempDir dir;
  const std::string input = dir.file("in.wav");
  const Bytes original = toneWave(40000);
  writeFile(input, original);
  const RunResult reference = runTirk({input, dir.file("ref.wav")});
  ASSERT_EQ(reference.status, 0);
  const Bytes expected = readFile(dir.file("ref.wav"));

  const std::string target = dir.file("x.wav");
  for (const std::string& name :
       {std::string("/dev/stdout"), std::string("/proc/self/fd/1"), target}) {
    for (const char* redirection : {" > ", " >> "}) {
      SCOPED_TRACE(name + redirection);
      writeFile(target, Bytes(200000, 0x55));  // longer than the result, and not a WAVE file
      const RunResult run =
          runRedirected({input, name}, std::string(redirection) + "'" + target + "'");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, replaced(reference.out, dir.file("ref.wav"), name));
      EXPECT_TRUE(readFile(target) == expected);
      EXPECT_TRUE(readFile(input) == original);
    }
  }
}

// Into a pipe, the run is the run with '-' exactly: the same audio, the same messages.
TEST(StandardOutput, NamedAsAPipeGivesTheStandardOutputRun) {
  TIRK_SKIP_ON_WINDOWS("/dev/stdout and /proc/self/fd/1 do not exist there");
  TempDir dir;
  const std::string input = dir.file("in.wav");
  const Bytes original = toneWave(40000);
  writeFile(input, original);
  const RunResult reference = runTirk({input, "-"});
  ASSERT_EQ(reference.status, 0);
  for (const std::string name : {"/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const RunResult run = runTirk({input, name});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == reference.out);
    EXPECT_EQ(run.err, replaced(reference.err, "Output: -\n", "Output: " + name + "\n"));
    EXPECT_TRUE(readFile(input) == original);
  }
}

// ---- A second writer ----------------------------------------------------------------------------

#ifndef _WIN32
// A run in the background reading standard input from a pipe the test feeds, so that it stays
// in the middle of its work for as long as the test wants.
class BackgroundRun {
 public:
  // Its messages go to the given file.
  BackgroundRun(const std::vector<std::string>& args, const std::string& messages) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, messages.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> all = programCommand(tirkBinary());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    feed_ = ends[1];
    if (rc != 0) throw std::runtime_error("spawn");
  }
  ~BackgroundRun() {
    if (feed_ >= 0) close(feed_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  bool feed(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = from; done < to;) {
      const ssize_t put = write(feed_, bytes.data() + done, to - done);
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

  // Waits until the run holds the given file open and sleeps, which it does only waiting for
  // more input: the output is then open, and locked if it is to be.
  bool waitUntilWaitingWith(const std::string& path) {
    const std::string proc = "/proc/" + std::to_string(pid_);
    for (int attempt = 0; attempt < 60000; ++attempt) {
      struct stat wanted {};
      bool holds = false;
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ignored)) {
        struct stat held {};
        holds = holds ||
                (::stat(path.c_str(), &wanted) == 0 && ::stat(entry.path().c_str(), &held) == 0 &&
                 held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino);
      }
      std::ifstream stat(proc + "/stat");
      std::string pid, name, state;
      stat >> pid >> name >> state;
      if (holds && state == "S") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  int finish() {
    close(feed_);
    feed_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int feed_ = -1;
};

// A run writing a file holds it: a second run for the same file, by any name, is refused and
// changes nothing, and the first run's file is that of a run alone. Devices are shared.
#endif

TEST(SecondWriter, IsRefusedWhileARunWritesTheFile) {
  TIRK_SKIP_ON_WINDOWS("the first run is watched through /proc");
#ifndef _WIN32
  TempDir dir;
  const std::string input = dir.file("in.wav");
  const Bytes wave = toneWave(40000);
  writeFile(input, wave);
  const Bytes other = canonicalWave(stereoFormat(kFormatPcm, 8, 8000), Bytes(4000, 0x90));
  writeFile(dir.file("other.wav"), other);
  ASSERT_EQ(runTirk({input, dir.file("solo.wav")}).status, 0);
  const Bytes solo = readFile(dir.file("solo.wav"));

  struct Case {
    std::string first;
    std::string second;
    int secondStatus;
  };
  const std::string output = dir.file("out.wav");
  const std::vector<Case> cases = {
      {output, output, 2},
      {output, dir.file("link.wav"), 2},
      {"/dev/null", "/dev/null", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    std::filesystem::remove(output);
    std::filesystem::remove(dir.file("link.wav"));
    BackgroundRun first({"-", c.first}, dir.file("first.txt"));
    // The header and a few frames, fewer than a block: the run waits with its output open.
    ASSERT_TRUE(first.feed(wave, 0, 44 + 4000));
    ASSERT_TRUE(first.waitUntilWaitingWith(c.first));
    if (c.second != c.first) std::filesystem::create_hard_link(output, c.second);
    const std::string before = contentsOrMissing(output);

    const RunResult second = runTirk({dir.file("other.wav"), c.second});
    EXPECT_EQ(second.status, c.secondStatus) << second.out;
    if (c.secondStatus == 2) {
      EXPECT_TRUE(second.out.ends_with("\nOutput: " + c.second +
                                       "\n\nError(2): Could not open output file \"" + c.second +
                                       "\".\n"))
          << second.out;
      EXPECT_TRUE(contentsOrMissing(output) == before);
    }
    EXPECT_TRUE(readFile(dir.file("other.wav")) == other);

    ASSERT_TRUE(first.feed(wave, 44 + 4000, wave.size()));
    EXPECT_EQ(first.finish(), 0);
    if (c.first == output) {
      EXPECT_TRUE(readFile(output) == solo);
    }
  }
  EXPECT_TRUE(readFile(input) == wave);
  // Once the run has ended, the file is free again.
  EXPECT_EQ(runTirk({dir.file("other.wav"), output}).status, 0);
#endif
}

// ---- Cut-offs that are not a number ------------------------------------------------------------

// Every spelling of not-a-number the C library reads gives the run of "0", as either cut-off.
TEST(Cutoffs, NotANumberRunsAsZero) {
  TempDir dir;
  const std::string input = dir.file("in.wav");
  const Bytes original = toneWave(30000);
  writeFile(input, original);
  const std::string output = dir.file("out.wav");
  const RunResult zeroLow = runTirk({input, output, "0", "5000"});
  const Bytes zeroLowFile = readFile(output);
  const RunResult zeroHigh = runTirk({input, output, "300", "0"});
  const Bytes zeroHighFile = readFile(output);
  ASSERT_EQ(zeroLow.status, 0);
  ASSERT_EQ(zeroHigh.status, 0);
  for (const char* text : {"nan", "-nan", "NaN(123)", "NAN", "  nan", "nanx", "-NaN()"}) {
    SCOPED_TRACE(text);
    const RunResult low = runTirk({input, output, text, "5000"});
    EXPECT_EQ(low.status, 0);
    EXPECT_EQ(low.out, zeroLow.out);
    EXPECT_TRUE(readFile(output) == zeroLowFile);
    const RunResult high = runTirk({input, output, "300", text});
    EXPECT_EQ(high.status, 0);
    EXPECT_EQ(high.out, zeroHigh.out);
    EXPECT_TRUE(readFile(output) == zeroHighFile);
  }
  EXPECT_TRUE(readFile(input) == original);
}

}  // namespace
}  // namespace tirk::test
