// The tests' shared support: the process runner, temporary folders, WAVE files built byte by
// byte, the messages kept as text, and the readers of what the program wrote.
#include "support/test_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "app/run_settings.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace tirk::test {

std::string tirkBinary() {
  return TIRK_BINARY;
}
std::string literalBinary() {
  return TIRK_LITERAL_BINARY;
}
std::string testDataDir() {
  return TIRK_TEST_DATA;
}

std::vector<std::string> programCommand(const std::string& binary) {
  std::vector<std::string> words;
#ifdef TIRK_EMULATOR
  // The programs of this build sit beside the fast one.
  const std::string built = tirkBinary().substr(0, tirkBinary().rfind('/') + 1);
  if (binary.starts_with(built)) {
    std::istringstream emulator(TIRK_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
  }
#endif
  words.push_back(binary);
  return words;
}

bool programsRunEmulated() {
#ifdef TIRK_EMULATOR
  return true;
#else
  return false;
#endif
}

const std::vector<unsigned>& threadCounts() {
#ifdef _WIN32
  const bool emulated = true;  // the tests of the Windows build run under wine
#else
  const bool emulated = programsRunEmulated();
#endif
  static const std::vector<unsigned> every{1, 2, 3, 4, 8, 16};
  static const std::vector<unsigned> few{1, 2, 4};
  return emulated ? few : every;
}

std::string threadsVariable(unsigned threads) {
  return "TIRK_THREADS=" + std::to_string(threads);
}

std::string shellCommand(const std::string& binary) {
  std::string command;
  for (const std::string& word : programCommand(binary)) {
    if (!command.empty()) command += ' ';
    command += '\'';
    for (char c : word) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += '\'';
  }
  return command;
}

// The Windows runner is in run_windows.cpp.
#ifndef _WIN32
RunningProgram::RunningProgram(const std::vector<std::string>& args, const RunOptions& options)
    : stdinBytes_(options.stdinBytes) {
  // The test's ends of the pipes stay out of every program started later.
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int inPipe[2] = {-1, -1};
  const bool captureOutput = options.stdoutFd < 0;
  const bool captureErrors = !options.errorsToOutput && options.stderrFd < 0;
  if (captureOutput && pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (captureErrors && pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const bool feedPipe = options.stdinFd < 0 && options.stdinPath.empty() &&
                        (options.stdinIsPipe || !options.stdinBytes.empty());
  if (feedPipe && pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  // A program that exits before reading all of its input must not kill the test with SIGPIPE;
  // the child gets the default actions back, as from a shell, unless asked to ignore SIGPIPE
  // (an ignored signal stays ignored across exec).
  std::signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (!options.ignoreBrokenPipe) sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdinFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stdinFd, 0);
  } else if (feedPipe) {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  } else {
    const std::string in = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  }
  int outFile = -1;
  if (!options.stdoutPath.empty()) {
    outFile = ::open(options.stdoutPath.c_str(),
                     O_WRONLY | O_CREAT | O_CLOEXEC | (options.stdoutAppends ? O_APPEND : 0), 0666);
    if (outFile < 0 || ::lseek(outFile, 0, SEEK_END) < 0) throw std::runtime_error("stdoutPath");
  }
  posix_spawn_file_actions_adddup2(
      &actions, outFile >= 0 ? outFile : (options.stdoutFd >= 0 ? options.stdoutFd : outPipe[1]),
      1);
  if (options.stderrFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stderrFd, 2);
  } else if (captureErrors) {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (options.closedStreams[static_cast<std::size_t>(fd)]) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
  }
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }

  std::vector<std::string> all = options.prefix;
  for (std::string& word : programCommand(options.binary.empty() ? tirkBinary() : options.binary)) {
    all.push_back(std::move(word));
  }
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The entries given first: a name found twice is taken at its first.
  std::vector<std::string> entries = options.environment;
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (int end : {outPipe[1], errPipe[1], inPipe[0]}) {
    if (end >= 0) close(end);
  }
  if (outFile >= 0) close(outFile);
  output_ = outPipe[0];
  errors_ = errPipe[0];
  input_ = inPipe[1];
  if (rc != 0) {
    closeInput();
    for (int fd : {output_, errors_}) {
      if (fd >= 0) close(fd);
    }
    throw std::runtime_error("spawn failed");
  }
  pid_ = pid;
}

RunningProgram::~RunningProgram() {
  closeInput();
  for (int fd : {output_, errors_}) {
    if (fd >= 0) close(fd);
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool RunningProgram::feed(const Bytes& bytes, std::size_t from, std::size_t to) {
  to = std::min(to, bytes.size());
  for (std::size_t done = from; done < to;) {
    const ssize_t put = write(input_, bytes.data() + done, to - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

void RunningProgram::interrupt(int signal) {
  interruptedBy(signal);
  if (pid_ > 0) ::kill(pid_, signal);
}

void RunningProgram::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

RunResult RunningProgram::finish() {
  RunResult result;
  std::size_t fed = 0;
  // A blocking write of everything left would wait for the program to read while the program
  // waits for us to read its output: write what the pipe takes and go back to polling.
  if (input_ >= 0) ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
  if (stdinBytes_.empty()) closeInput();
  // The repeated interrupt of ThreadSanitizer's runs (interrupt()).
  const bool repeat = kThreadSanitizer && interruptedBy_ != 0 && pid_ > 0;
  const int waitMs = repeat ? 2000 : -1;
  while (output_ >= 0 || errors_ >= 0 || input_ >= 0) {
    pollfd fds[3];
    int n = 0;
    if (output_ >= 0) fds[n++] = {output_, POLLIN, 0};
    if (errors_ >= 0) fds[n++] = {errors_, POLLIN, 0};
    if (input_ >= 0) fds[n++] = {input_, POLLOUT, 0};
    const int ready = poll(fds, n, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      ::kill(pid_, interruptedBy_);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input_) {
        ssize_t put = write(input_, stdinBytes_.data() + fed, stdinBytes_.size() - fed);
        if (put > 0) fed += static_cast<std::size_t>(put);
        if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (put < 0 || fed == stdinBytes_.size()) closeInput();
        continue;
      }
      char buffer[65536];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      const bool isOutput = fds[i].fd == output_;
      if (got > 0) {
        (isOutput ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      } else {
        int& fd = isOutput ? output_ : errors_;
        close(fd);
        fd = -1;
      }
    }
  }
  int status = 0;
  pid_t waited = -1;
  if (repeat) {
    // Its pipes may be elsewhere: wait for the exit itself, sending the signal again meanwhile.
    for (int ms = 0;
         (waited = waitpid(pid_, &status, WNOHANG)) == 0 || (waited < 0 && errno == EINTR);
         ms += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (ms % 2000 == 1950) ::kill(pid_, interruptedBy_);
    }
  } else if (pid_ > 0) {
    while ((waited = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  const bool reaped = pid_ > 0 && waited == pid_;
  pid_ = -1;
  interruptedBy_ = 0;
  if (!reaped) return result;  // status -1: no exit to report
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runTirk(const std::vector<std::string>& args, const RunOptions& options) {
  return RunningProgram(args, options).finish();
}
#endif

RunResult runShellScript(const std::string& script, const std::vector<std::string>& args,
                         RunOptions options) {
  options.prefix = {"sh", "-c", script};
  return runTirk(args, options);
}

RunResult runRedirected(const std::vector<std::string>& args, const std::string& redirections,
                        RunOptions options) {
  return runShellScript("exec \"$0\" \"$@\" " + redirections, args, std::move(options));
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string toString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

#ifndef _WIN32
FifoReader::FifoReader(const std::string& path) {
  ::mkfifo(path.c_str(), 0600);
  readFd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ::fcntl(readFd_, F_SETFL, 0);
  // Holds the FIFO open for writing so that the reader only sees its end once we let go.
  holdFd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  thread_ = std::thread([this] {
    std::uint8_t buffer[65536];
    for (ssize_t got; (got = ::read(readFd_, buffer, sizeof buffer)) > 0;) {
      bytes_.insert(bytes_.end(), buffer, buffer + got);
    }
  });
}

FifoReader::~FifoReader() {
  finish();
}

const Bytes& FifoReader::finish() {
  if (holdFd_ >= 0) ::close(holdFd_);
  holdFd_ = -1;
  if (thread_.joinable()) thread_.join();
  if (readFd_ >= 0) ::close(readFd_);
  readFd_ = -1;
  return bytes_;
}
#endif

TempDir::TempDir() {
  // A random name, taken only by the one create_directory that succeeds (as mkdtemp does).
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
    char name[32];
    std::snprintf(name, sizeof name, "tirk-test-%08x%08x", random(), random());
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) path_ = (base / name).string();
  }
  // Open to everyone: some tests run the program as another user.
  std::filesystem::permissions(path_, std::filesystem::perms::all);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

bool keepMessage(void* context, MessageChannel, const char* format, std::va_list arguments) {
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    static_cast<CapturedMessages*>(context)->text += text;
  }
  return true;
}

}  // namespace

CapturedMessages::CapturedMessages() : Messages(keepMessage, this) {}

void putLe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint16_t le16At(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

std::uint32_t le32At(const Bytes& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = (v << 8) | bytes.at(at + i);
  return v;
}

void setLe32At(Bytes& bytes, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes withFirstHeaderOfAStream(Bytes output, std::uint32_t inputDataSize,
                               std::uint16_t blockAlign) {
  const std::size_t headerLength = le32At(output, 16) == 40 ? 68 : 44;
  std::uint64_t declared = 0xFFFFFFFFu;
  if (inputDataSize != 0xFFFFFFFFu) {
    declared = std::max<std::uint64_t>(inputDataSize / blockAlign, 24576) * blockAlign;
  }
  const std::uint64_t riff = declared + headerLength - 8;
  setLe32At(output, 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(riff, 0xFFFFFFFFu)));
  setLe32At(output, headerLength - 4,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(declared, 0xFFFFFFFFu)));
  return output;
}

FrameCodec codecOf(const CodecKernels& kernels, const Encoding& e) {
  const std::optional<SampleEncoding> encoding = encodingOf(e.formatTag, e.bits);
  EXPECT_TRUE(encoding) << e.formatTag << "/" << e.bits << " is no encoding";
  return frameCodecFor(kernels, encoding.value_or(SampleEncoding::s16));
}

WaveFormat formatOf(const Encoding& e, std::uint32_t sampleRate) {
  return stereoFormat(e.formatTag, e.bits, sampleRate);
}

double fullScale(const Encoding& e) {
  return e.formatTag == kFormatFloat ? 1.0 : std::ldexp(1.0, e.bits - 1);
}

std::string encodingName(const ::testing::TestParamInfo<Encoding>& info) {
  return info.param.name;
}

WaveFormat stereoFormat(std::uint16_t formatTag, std::uint16_t bitsPerSample,
                        std::uint32_t sampleRate) {
  WaveFormat f{};
  f.formatTag = formatTag;
  f.channels = 2;
  f.sampleRate = sampleRate;
  f.blockAlign = static_cast<std::uint16_t>(bitsPerSample / 8 * 2);
  f.byteRate = sampleRate * f.blockAlign;
  f.bitsPerSample = bitsPerSample;
  return f;
}

namespace {
void putId(Bytes& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}
Bytes formatBody(const WaveFormat& f) {
  Bytes b;
  putLe16(b, f.formatTag);
  putLe16(b, f.channels);
  putLe32(b, f.sampleRate);
  putLe32(b, f.byteRate);
  putLe16(b, f.blockAlign);
  putLe16(b, f.bitsPerSample);
  return b;
}
}  // namespace

WaveBuilder& WaveBuilder::riff(const char* id, const char* form) {
  putId(bytes_, id);
  putLe32(bytes_, 0);
  putId(bytes_, form);
  return *this;
}

WaveBuilder& WaveBuilder::format(const WaveFormat& f, const Bytes& extra) {
  Bytes body = formatBody(f);
  body.insert(body.end(), extra.begin(), extra.end());
  return chunk("fmt ", body);
}

WaveBuilder& WaveBuilder::formatWithSize(const WaveFormat& f, std::uint32_t declaredSize,
                                         const Bytes& extra) {
  Bytes body = formatBody(f);
  body.insert(body.end(), extra.begin(), extra.end());
  return chunkWithSize("fmt ", declaredSize, body);
}

WaveBuilder& WaveBuilder::chunk(const char* id, const Bytes& body) {
  return chunkWithSize(id, static_cast<std::uint32_t>(body.size()), body);
}

WaveBuilder& WaveBuilder::chunkWithSize(const char* id, std::uint32_t declaredSize,
                                        const Bytes& body) {
  putId(bytes_, id);
  putLe32(bytes_, declaredSize);
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  return *this;
}

WaveBuilder& WaveBuilder::data(const Bytes& body) {
  return chunk("data", body);
}

WaveBuilder& WaveBuilder::dataWithSize(std::uint32_t declaredSize, const Bytes& body) {
  return chunkWithSize("data", declaredSize, body);
}

WaveBuilder& WaveBuilder::raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes canonicalWave(const WaveFormat& format, const Bytes& samples) {
  Bytes b = WaveBuilder().riff().format(format).data(samples).bytes();
  const std::uint32_t riffSize = static_cast<std::uint32_t>(b.size() - 8);
  setLe32At(b, 4, riffSize);
  return b;
}

Bytes extensionFor(std::uint16_t code, std::uint16_t validBits, std::uint16_t cbSize) {
  Bytes b;
  putLe16(b, cbSize);
  putLe16(b, validBits);
  putLe32(b, 3);
  putLe16(b, code);
  const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes extensibleWave(const WaveFormat& format, const Bytes& samples) {
  WaveFormat tagged = format;
  tagged.formatTag = kFormatExtensible;
  Bytes b = WaveBuilder()
                .riff()
                .format(tagged, extensionFor(format.formatTag, format.bitsPerSample))
                .data(samples)
                .bytes();
  setLe32At(b, 4, static_cast<std::uint32_t>(b.size() - 8));
  return b;
}

std::string bannerText() {
  return std::string("Tirk Version ") + kVersion + "\n(" + kProjectAddress + ")\n";
}

Bytes toneWave16(std::size_t frames, std::uint32_t sampleRate) {
  const WaveFormat format = stereoFormat(kFormatPcm, 16, sampleRate);
  std::vector<double> values;
  values.reserve(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    values.push_back(std::round(12000.0 * std::sin(0.01 * static_cast<double>(i))));
    values.push_back(std::round(9000.0 * std::sin(0.013 * static_cast<double>(i) + 1.0)));
  }
  return canonicalWave(format, encodeSamples(format, values));
}

Bytes encodeSamples(const WaveFormat& format, const std::vector<double>& values) {
  OutputStream stream;
  stream.attachMemory();
  for (double v : values) writeSample(v, format.bitsPerSample, format.formatTag, stream);
  return stream.memoryBytes();
}

std::string setName(const ::testing::TestParamInfo<const KernelSet*>& info) {
  return info.param->name;
}

}  // namespace tirk::test
