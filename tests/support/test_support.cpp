#include "support/test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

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
RunResult runTirk(const std::vector<std::string>& args, const RunOptions& options) {
  int outPipe[2];
  int errPipe[2];
  int inPipe[2] = {-1, -1};
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  const bool feedPipe =
      options.stdinPath.empty() && (options.stdinIsPipe || !options.stdinBytes.empty());
  if (feedPipe && pipe(inPipe) != 0) throw std::runtime_error("pipe");

  // A program that exits before reading all of its input must not kill the test with SIGPIPE;
  // the child gets the default actions back, as from a shell.
  std::signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feedPipe) {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_addclose(&actions, inPipe[1]);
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
  posix_spawn_file_actions_adddup2(&actions, outFile >= 0 ? outFile : outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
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

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(outPipe[1]);
  if (outFile >= 0) close(outFile);
  close(errPipe[1]);
  if (feedPipe) close(inPipe[0]);
  if (rc != 0) throw std::runtime_error("spawn failed");

  RunResult result;
  std::size_t fed = 0;
  int inFd = feedPipe ? inPipe[1] : -1;
  // A blocking write of everything left would wait for the program to read while the program
  // waits for us to read its output: write what the pipe takes and go back to polling.
  if (inFd >= 0) ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
  if (inFd >= 0 && options.stdinBytes.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen || inFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t put = write(inFd, options.stdinBytes.data() + fed, options.stdinBytes.size() - fed);
        if (put > 0) fed += static_cast<std::size_t>(put);
        if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (put < 0 || fed == options.stdinBytes.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == outPipe[0] ? result.out : result.err;
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
      } else {
        (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
#endif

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

void putLe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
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
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  return b;
}

Bytes encodeSamples(const WaveFormat& format, const std::vector<double>& values) {
  OutputStream stream;
  stream.attachMemory();
  for (double v : values) writeSample(v, format.bitsPerSample, format.formatTag, stream);
  return stream.memoryBytes();
}

void AtEveryLevel::SetUp() {
  saved_ = kernelLevel();
  if (!setKernelLevel(GetParam())) GTEST_SKIP() << "this processor lacks the level";
}

void AtEveryLevel::TearDown() {
  setKernelLevel(saved_);
}

std::string levelName(const ::testing::TestParamInfo<KernelLevel>& info) {
  return kernelLevelName(info.param);
}

}  // namespace tirk::test
