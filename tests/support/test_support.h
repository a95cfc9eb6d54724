// Shared test helpers: running the built program, temporary folders, and building WAVE files
// byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/run_settings.h"
#include "kernels/kernel_set.h"
#include "messages/messages.h"
#include "wave/sample_codec.h"
#include "wave/wave_reader.h"
#include "wave/wave_records.h"
#include "wave/wave_writer.h"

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
  // A pipe even without bytes: runTirk closes it at once, a RunningProgram keeps it for feed().
  bool stdinIsPipe = false;
  std::string workingDirectory;
  std::string binary;               // defaults to the tirk under test
  std::vector<std::string> prefix;  // e.g. {"setpriv", "--reuid=65534", ...}; not on Windows
  // NAME=value entries the program's environment has besides the test's own.
  std::vector<std::string> environment;
  // A descriptor of the test's as the program's standard input or output, in place of the
  // above: a device, a pipe nobody reads, a terminal, another process's memory. -1 for none.
  int stdinFd = -1;
  int stdoutFd = -1;
  // The same for standard error (not on Windows); err then stays empty.
  int stderrFd = -1;
  // Standard error goes wherever standard output goes, interleaved as written; err stays empty.
  bool errorsToOutput = false;
  // The program starts with SIGPIPE ignored, as under a shell that ignores it; otherwise it
  // gets the default action, whatever the test runner's own disposition.
  bool ignoreBrokenPipe = false;
  // The standard streams (0, 1, 2) the program is started without, as `<&-`, `>&-` and `2>&-`
  // close them in a shell; on Windows it gets no handle for them.
  std::array<bool, 3> closedStreams{};
  // Standard output goes to this file (created if missing) after whatever it holds, as
  // `{ printf ...; tirk ...; } > file` leaves it, instead of a pipe; or, with stdoutAppends, to
  // the file opened for appending, as `>> file` does.
  std::string stdoutPath;
  bool stdoutAppends = false;
};

// One run of a program, started at construction: standard output and standard error on pipes
// that finish() collects (unless the options send them elsewhere), standard input as the
// options say. A program still running when the object goes is killed.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& args, const RunOptions& options = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  int pid() const { return pid_; }
  // Writes to the program's standard input pipe; false once it no longer reads.
  bool feed(const Bytes& bytes, std::size_t from = 0, std::size_t to = SIZE_MAX);
  // Sends the program a signal, as `kill` would. Under ThreadSanitizer finish() sends it again
  // every two seconds until the program ends: that runtime may keep a signal that reaches a
  // thread blocked in a wait from the program's handler, and in a stalled run no wait returns.
  // A program that lives on after the first would hang the test; one that ends by it gives the
  // same status either way.
  void interrupt(int signal);
  // The same for a signal sent another way (Ctrl+C typed at the program's terminal): only the
  // repeats under ThreadSanitizer.
  void interruptedBy(int signal) { interruptedBy_ = signal; }
  void closeInput();
  // Feeds what is left of stdinBytes, collects both output streams until they close, and waits
  // for the exit status.
  RunResult finish();

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int interruptedBy_ = 0;
  Bytes stdinBytes_;
};

// Runs the program with the given arguments (argv[0] is the binary path) and collects both
// output streams and the exit status.
RunResult runTirk(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs `sh -c script tirk args...`: the script runs the program as "$0" "$@", with the
// redirections and the commands around it that a user would type. Not on Windows.
RunResult runShellScript(const std::string& script, const std::vector<std::string>& args,
                         RunOptions options = {});
// The program with redirections applied to it alone, as `tirk in.wav - >&-` is typed.
RunResult runRedirected(const std::vector<std::string>& args, const std::string& redirections,
                        RunOptions options = {});
std::string tirkBinary();
// The literal twin of this build, beside tirkBinary().
std::string literalBinary();
std::string testDataDir();
// The words that start the given program: its path alone, or, for a program of this build when
// the build is for another processor, the emulator's command line first. Tools of the machine
// (sh, sox) always run as they are.
std::vector<std::string> programCommand(const std::string& binary);
// programCommand as text for a shell command line, each word quoted.
std::string shellCommand(const std::string& binary);
// True when this build's programs run under an emulator (a cross build), many times slower.
bool programsRunEmulated();

// The variable that makes the program run on one thread, for the runs that compare it with more.
inline const std::string kOneThread = "TIRK_THREADS=1";
// The thread counts the runs that compare them take: 1, 2, 3, 4, 8 and 16; 1, 2 and 4 where the
// programs run under an emulator (qemu, wine), many times slower.
const std::vector<unsigned>& threadCounts();
// The variable that makes the program run on that many threads.
std::string threadsVariable(unsigned threads);

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
std::string toString(const Bytes& bytes);

// Creates a FIFO and reads everything written to it, from construction until finish(), on a
// thread of its own: a program can open it for writing at any time in between.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  // Waits for the last writer to close it and returns what it wrote.
  const Bytes& finish();

 private:
  int readFd_ = -1;
  int holdFd_ = -1;
  Bytes bytes_;
  std::thread thread_;
};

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

// Little-endian fields: appended, read and overwritten in place.
void putLe16(Bytes& out, std::uint16_t v);
void putLe32(Bytes& out, std::uint32_t v);
std::uint16_t le16At(const Bytes& bytes, std::size_t at);
std::uint32_t le32At(const Bytes& bytes, std::size_t at);
void setLe32At(Bytes& bytes, std::size_t at, std::uint32_t v);

// The program's messages kept as text in place of the standard streams, for the parts of the
// program given this object as their Messages.
struct CapturedMessages : Messages {
  CapturedMessages();
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;
  std::string text;
};

// A (formatTag, bits) pair, one of the six encodings or not; name labels it in test output.
struct Encoding {
  std::uint16_t formatTag;
  std::uint16_t bits;
  const char* name = "";
};

inline constexpr Encoding kU8{kFormatPcm, 8, "u8"};
inline constexpr Encoding kS16{kFormatPcm, 16, "s16"};
inline constexpr Encoding kS24{kFormatPcm, 24, "s24"};
inline constexpr Encoding kS32{kFormatPcm, 32, "s32"};
inline constexpr Encoding kF32{kFormatFloat, 32, "f32"};
inline constexpr Encoding kF64{kFormatFloat, 64, "f64"};
inline constexpr Encoding kAllEncodings[] = {kU8, kS16, kS24, kS32, kF32, kF64};

WaveFormat formatOf(const Encoding& e, std::uint32_t sampleRate = 44100);
// The bulk codec of one of the six encodings, with a kernel set's steps.
FrameCodec codecOf(const CodecKernels& kernels, const Encoding& e);
// The magnitude the encoding's values reach: 2^(bits - 1) for integers, 1.0 for floats.
double fullScale(const Encoding& e);
// Names each instance of a test over encodings after its encoding.
std::string encodingName(const ::testing::TestParamInfo<Encoding>& info);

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

// True in a build under AddressSanitizer or ThreadSanitizer, whose shadow memory needs the
// address space and whose runs are many times slower. GCC names its sanitizer by a macro, clang
// by __has_feature.
#ifdef __has_feature
#define TIRK_TEST_HAS_FEATURE(name) __has_feature(name)
#else
#define TIRK_TEST_HAS_FEATURE(name) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || TIRK_TEST_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__) || TIRK_TEST_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
inline constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

// The banner every run prints first.
std::string bannerText();

// A canonical 16-bit stereo file of a tone with a different phase in each channel, so that every
// block has something to remove and something to keep.
Bytes toneWave16(std::size_t frames, std::uint32_t sampleRate = 44100);

// A named output's file as an output that cannot be rewritten (a pipe, a FIFO, a file open for
// appending) holds it: the header as first written, which declares from the start what the run
// writes when the input holds what it declares (its whole frames, at least 24576; at most
// 0xFFFFFFFF), or an unknown length for an input of unknown length (0xFFFFFFFF). The header's
// length (44 or 68 bytes) is the one the file's format chunk gives.
Bytes withFirstHeaderOfAStream(Bytes output, std::uint32_t inputDataSize, std::uint16_t blockAlign);

// A canonical 44-byte-header file with the given samples (already encoded).
Bytes canonicalWave(const WaveFormat& format, const Bytes& samples);

// The 24 bytes that follow the format record in WAVE_FORMAT_EXTENSIBLE: cbSize, valid bits, a
// front-left and front-right channel mask, and the SubFormat GUID of the format code.
Bytes extensionFor(std::uint16_t code, std::uint16_t validBits, std::uint16_t cbSize = 22);
// The same file as canonicalWave, in the extensible form: a 40-byte format chunk with tag
// 0xFFFE, whose SubFormat is the format's tag, so a 68-byte header.
Bytes extensibleWave(const WaveFormat& format, const Bytes& samples);

// Encodes sample values (interleaved left/right) in the format's encoding, via writeSample.
Bytes encodeSamples(const WaveFormat& format, const std::vector<double>& values);

// A fixture for tests that run once with each kernel set this processor can run.
class AtEverySet : public ::testing::TestWithParam<const KernelSet*> {
 protected:
  const KernelSet& kernels() const { return *GetParam(); }
};

// Names each instance after its set.
std::string setName(const ::testing::TestParamInfo<const KernelSet*>& info);

}  // namespace tirk::test
