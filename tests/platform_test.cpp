// The operating system's layer under the streams, on each system it is built for: file identity
// by name and by descriptor, the positioned write, the output lock as another process meets
// it, an interrupt held while a file's write and its header go together, and the files an
// interrupt removes.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tirk::test {
namespace {

TEST(Platform, TheSameFileByAnyNameOrDescriptorHasOneIdentity) {
  TempDir dir;
  writeFile(dir.file("a.wav"), Bytes(100, 1));
  writeFile(dir.file("b.wav"), Bytes(100, 1));
  std::filesystem::create_hard_link(dir.file("a.wav"), dir.file("link.wav"));
  platform::FileIdentity a, b, link, opened;
  ASSERT_TRUE(platform::identity(dir.file("a.wav"), a));
  ASSERT_TRUE(platform::identity(dir.file("b.wav"), b));
  ASSERT_TRUE(platform::identity(dir.file("link.wav"), link));
  const int fd = platform::openForReading(dir.file("a.wav"));
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform::identity(fd, opened));
  EXPECT_TRUE(platform::isRegularFile(fd));
  EXPECT_TRUE(platform::canReposition(fd));
  platform::closeFile(fd);
  EXPECT_TRUE(a == link);
  EXPECT_TRUE(a == opened);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(platform::identity(dir.file("missing.wav"), b));
}

// The header write-back: the bytes land at the position given, and the descriptor stays where the
// audio goes on, so the next plain write follows the last one (on Windows the positioned write
// moves the file pointer, which must come back).
TEST(Platform, APositionedWriteLeavesTheDescriptorWhereItWas) {
  TempDir dir;
  const int fd = platform::openForWriting(dir.file("out.wav"));
  ASSERT_GE(fd, 0);
  const Bytes audio(100, 0x11);
  const Bytes field{1, 2, 3, 4};
  const Bytes more(10, 0x22);
  ASSERT_EQ(platform::writeSome(fd, audio.data(), audio.size()), 100);
  EXPECT_EQ(platform::writeSomeAt(fd, field.data(), field.size(), 4), 4);
  std::uint64_t here = 0;
  EXPECT_TRUE(platform::tellPosition(fd, here));
  EXPECT_EQ(here, 100u);
  ASSERT_EQ(platform::writeSome(fd, more.data(), more.size()), 10);
  platform::closeFile(fd);
  Bytes expected = audio;
  std::copy(field.begin(), field.end(), expected.begin() + 4);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_TRUE(readFile(dir.file("out.wav")) == expected);
}

// Another process holding the output's lock (here this test, as a second run would be) makes the
// program refuse the output and leave it as it is; once the lock is gone, the run goes through.
TEST(Platform, AnOutputLockedByAnotherProcessIsRefusedAndLeftAsItIs) {
  TempDir dir;
  const WaveFormat format = stereoFormat(kFormatPcm, 16, 8000);
  writeFile(dir.file("in.wav"), canonicalWave(format, Bytes(4 * 1000, 0x21)));
  const Bytes before(5000, 0x77);
  writeFile(dir.file("out.wav"), before);

  const int held = platform::openForWriting(dir.file("out.wav"));
  ASSERT_GE(held, 0);
  ASSERT_TRUE(platform::lockForWriting(held));
  const RunResult refused = runTirk({dir.file("in.wav"), dir.file("out.wav")});
  platform::closeFile(held);
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.out.ends_with("\nError(2): Could not open output file \"" +
                                    dir.file("out.wav") +
                                    "\".\n(i)Another program is writing it.\n"))
      << refused.out;
  EXPECT_TRUE(readFile(dir.file("out.wav")) == before);

  const RunResult free = runTirk({dir.file("in.wav"), dir.file("out.wav")});
  EXPECT_EQ(free.status, 0) << free.out;
  EXPECT_EQ(readFile(dir.file("out.wav")).size(), 44u + 4u * 24576u);
}

// A file is emptied whatever it held; one already empty stays so, and both stay writable.
TEST(Platform, TruncatingEmptiesAFileAndLeavesAnEmptyOneEmpty) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
    writeFile(dir.file("out.wav"), Bytes(size, 0x5A));
    const int fd = platform::openForWriting(dir.file("out.wav"));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(platform::truncateToEmpty(fd)) << size;
    EXPECT_EQ(platform::writeSomeAt(fd, "RIFF", 4, 0), 4) << size;
    EXPECT_TRUE(platform::closeFile(fd));
    EXPECT_TRUE(readFile(dir.file("out.wav")) == Bytes({'R', 'I', 'F', 'F'})) << size;
  }
}

// An interrupt that comes inside a hold waits for the last hold to end and then ends the process
// by its own signal; outside one, or with a hold that is not active, it ends it at once; one the
// process was started ignoring (nohup) stays ignored. Each case is a child process that says how
// far it got on a pipe.
TEST(Platform, AnInterruptInsideAHoldEndsTheProcessWhenTheHoldEnds) {
  TIRK_SKIP_ON_WINDOWS("no signals");
#ifndef _WIN32
  struct Case {
    const char* name;
    int signal;
    bool ignoredAtStart;
    int holds;  // nested, the signal raised inside the innermost
    bool active;
    const char* said;  // what the child wrote before it ended
    int endedBy;       // 0: exited by itself
  };
  const Case cases[] = {
      {"no hold", SIGINT, false, 0, true, "", SIGINT},
      {"one hold", SIGTERM, false, 1, true, "held ", SIGTERM},
      {"two holds", SIGINT, false, 2, true, "held inner ", SIGINT},
      {"an inactive hold", SIGTERM, false, 1, false, "", SIGTERM},
      {"hang-up", SIGHUP, false, 1, true, "held ", SIGHUP},
      {"hang-up ignored", SIGHUP, true, 1, true, "held after ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ends[0]);
      const auto say = [&](const char* text) {
        if (::write(ends[1], text, std::strlen(text)) < 0) ::_exit(3);
      };
      ::signal(c.signal, c.ignoredAtStart ? SIG_IGN : SIG_DFL);
      if (!platform::prepareProcess()) ::_exit(2);
      {
        const platform::InterruptHold outer(c.active && c.holds > 0);
        {
          const platform::InterruptHold inner(c.active && c.holds > 1);
          ::raise(c.signal);
          if (c.holds > 0) say("held ");
        }
        if (c.holds > 1) say("inner ");
      }
      say("after ");
      ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[64];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(said, c.said);
    if (c.endedBy == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endedBy) << status;
    }
  }
#endif
}

// An interrupt removes each armed file whose name still leads to it, whether it ends the process
// at once or at a hold's end; a disarmed file, or another file put under the name, stays. Each
// case is a child process that arms a.tmp and b.tmp (each created empty) as it says.
TEST(Platform, AnInterruptRemovesTheArmedFilesThatAreStillTheirs) {
  TIRK_SKIP_ON_WINDOWS("no signals");
#ifndef _WIN32
  struct Case {
    const char* name;
    bool armB;
    bool disarmA;
    bool replaceA;  // another file renamed over a.tmp once armed
    bool inHold;
    bool aLeft;
    bool bLeft;
  };
  const Case cases[] = {
      {"one armed", false, false, false, false, false, true},
      {"two armed", true, false, false, false, false, false},
      {"disarmed", true, true, false, false, true, false},
      {"replaced under its name", false, false, true, false, true, true},
      {"at a hold's end", true, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string a = dir.file("a.tmp");
    const std::string b = dir.file("b.tmp");
    writeFile(a, {});
    writeFile(b, {});
    writeFile(dir.file("other.tmp"), {1, 2, 3});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGINT, SIG_DFL);
      if (!platform::prepareProcess()) ::_exit(2);
      platform::FileIdentity fileA;
      platform::FileIdentity fileB;
      if (!platform::identity(a, fileA) || !platform::identity(b, fileB)) ::_exit(3);
      platform::RemovalOnInterrupt removeA;
      platform::RemovalOnInterrupt removeB;
      if (!removeA.arm(a, fileA)) ::_exit(4);
      if (c.armB && !removeB.arm(b, fileB)) ::_exit(5);
      if (c.disarmA) removeA.disarm();
      if (c.replaceA && ::rename(dir.file("other.tmp").c_str(), a.c_str()) != 0) ::_exit(6);
      {
        const platform::InterruptHold hold(c.inHold);
        ::raise(SIGINT);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(std::filesystem::exists(a), c.aLeft);
    EXPECT_EQ(std::filesystem::exists(b), c.bLeft);
    if (c.replaceA) {
      EXPECT_EQ(readFile(a), (Bytes{1, 2, 3}));
    }
  }
#endif
}

}  // namespace
}  // namespace tirk::test
