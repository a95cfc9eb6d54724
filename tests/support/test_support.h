// Shared test helpers: running the built program, temporary folders, and building WAVE files
// byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/kernel_level.h"
#include "wave/wave_format.h"

// The tests are built for Windows too (cross-built, run under wine). Where a test's subject does
// not exist there (FIFOs, signals, /dev, a POSIX shell and its tools), it is skipped with the
// reason, and the part of it that cannot compile there stands in #ifndef _WIN32.
#ifdef _WIN32
#define TIRK_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << reason
#else
#define TIRK_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

namespace tirk::test {

using Bytes = std::vector<std::uint8_t>;

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

struct RunOptions {
  std::string stdinPath;  // file redirected to standard input ("" for /dev/null)
  Bytes stdinBytes;       // or bytes fed through a pipe (used when stdinPath is empty)
  bool stdinIsPipe = false;
  std::string workingDirectory;
  std::string binary;               // defaults to the tirk under test
  std::vector<std::string> prefix;  // e.g. {"setpriv", "--reuid=65534", ...}; not on Windows
  // The standard streams (0, 1, 2) the program is started without, as `<&-`, `>&-` and `2>&-`
  // close them in a shell; on Windows it gets no handle for them.
  std::array<bool, 3> closedStreams{};
  // Standard output goes to this file (created if missing) after whatever it holds, as
  // `{ printf ...; tirk ...; } > file` leaves it, instead of a pipe; or, with stdoutAppends, to
  // the file opened for appending, as `>> file` does.
  std::string stdoutPath;
  bool stdoutAppends = false;
};

// Runs the program with the given arguments (argv[0] is the binary path) and collects both
// output streams and the exit status.
RunResult runTirk(const std::vector<std::string>& args, const RunOptions& options = {});
std::string tirkBinary();
std::string testDataDir();
// The words that start the given program: its path alone, or, for a program of this build when
// the build is for another processor, the emulator's command line first. Tools of the machine
// (sh, sox) always run as they are.
std::vector<std::string> programCommand(const std::string& binary);
// programCommand as text for a shell command line, each word quoted.
std::string shellCommand(const std::string& binary);
// True when this build's programs run under an emulator (a cross build), many times slower.
bool programsRunEmulated();

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
std::string toString(const Bytes& bytes);

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void putLe16(Bytes& out, std::uint16_t v);
void putLe32(Bytes& out, std::uint32_t v);

WaveFormat stereoFormat(std::uint16_t formatTag, std::uint16_t bitsPerSample,
                        std::uint32_t sampleRate);

// Builds a WAVE stream piece by piece; riffSize 0 means "fill in the true size".
class WaveBuilder {
 public:
  WaveBuilder& riff(const char* id = "RIFF", const char* form = "WAVE");
  // A format chunk of 16 + extra.size() bytes (or formatSize if given).
  WaveBuilder& format(const WaveFormat& format, const Bytes& extra = {});
  WaveBuilder& formatWithSize(const WaveFormat& format, std::uint32_t declaredSize,
                              const Bytes& body);
  WaveBuilder& chunk(const char* id, const Bytes& body);
  WaveBuilder& chunkWithSize(const char* id, std::uint32_t declaredSize, const Bytes& body);
  // The data chunk header with the body's size (or declaredSize) followed by the body.
  WaveBuilder& data(const Bytes& body);
  WaveBuilder& dataWithSize(std::uint32_t declaredSize, const Bytes& body);
  WaveBuilder& raw(const Bytes& bytes);
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A canonical 44-byte-header file with the given samples (already encoded).
Bytes canonicalWave(const WaveFormat& format, const Bytes& samples);

// Encodes sample values (interleaved left/right) in the format's encoding, via writeSample.
Bytes encodeSamples(const WaveFormat& format, const std::vector<double>& values);

// A fixture for tests that run once at each kernel level of this build: the level is forced for
// the test (which is skipped where the processor lacks it), and the chosen one comes back after.
class AtEveryLevel : public ::testing::TestWithParam<KernelLevel> {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  KernelLevel saved_ = KernelLevel::portable;
};

// Names each instance after its level.
std::string levelName(const ::testing::TestParamInfo<KernelLevel>& info);

}  // namespace tirk::test
