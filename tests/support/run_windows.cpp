// runTirk for the Windows build of the tests: the program is started with CreateProcessW, its
// standard streams on pipes of its own (or a file, the null device, or a descriptor of the test's).
#include <io.h>
#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace tirk::test {
namespace {

std::wstring toWide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument as CommandLineToArgvW and the C runtime split it again: quoted, with the
// backslashes before a quote doubled and each quote escaped.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// Owns a handle; closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() {
    reset();
    return &handle_;
  }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe whose end for the program is inherited and whose end for the test is not.
void makePipe(Handle& read, Handle& write, bool programReads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(read.out(), write.out(), &inherit, 0)) throw std::runtime_error("CreatePipe");
  SetHandleInformation(programReads ? write.get() : read.get(), HANDLE_FLAG_INHERIT, 0);
}

// An inheritable copy of a descriptor's handle (a console, say) for the program.
void inheritable(int fd, Handle& copy) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), copy.out(), 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    throw std::runtime_error("DuplicateHandle");
  }
}

std::string drain(HANDLE from) {
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

}  // namespace

RunResult runTirk(const std::vector<std::string>& args, const RunOptions& options) {
  if (!options.prefix.empty()) {
    throw std::runtime_error("no command prefix on Windows (" + options.prefix.front() +
                             "): the test should have been skipped");
  }
  const std::string binary = options.binary.empty() ? tirkBinary() : options.binary;
  std::wstring line;
  appendQuoted(line, toWide(binary));
  for (const std::string& argument : args) {
    line += L' ';
    appendQuoted(line, toWide(argument));
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead, outWrite, errRead, errWrite, inRead, inWrite;
  makePipe(outRead, outWrite, false);
  makePipe(errRead, errWrite, false);
  const bool feedPipe =
      options.stdinPath.empty() && (options.stdinIsPipe || !options.stdinBytes.empty());
  if (feedPipe) {
    makePipe(inRead, inWrite, true);
  } else {
    const std::wstring in = options.stdinPath.empty() ? L"NUL" : toWide(options.stdinPath);
    *inRead.out() = CreateFileW(in.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (inRead.get() == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot open " + options.stdinPath);
  }

  Handle outFile;
  if (!options.stdoutPath.empty()) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA is what appending means to Windows.
    const DWORD access = options.stdoutAppends
                             ? FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES
                             : GENERIC_WRITE;
    *outFile.out() =
        CreateFileW(toWide(options.stdoutPath).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER end{};
    if (outFile.get() == INVALID_HANDLE_VALUE ||
        !SetFilePointerEx(outFile.get(), end, nullptr, FILE_END)) {
      throw std::runtime_error("cannot open " + options.stdoutPath);
    }
  }

  Handle givenInput, givenOutput;
  if (options.stdinFd >= 0) inheritable(options.stdinFd, givenInput);
  if (options.stdoutFd >= 0) inheritable(options.stdoutFd, givenOutput);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = options.closedStreams[0]      ? nullptr
                      : givenInput.get() != nullptr ? givenInput.get()
                                                    : inRead.get();
  startup.hStdOutput = options.closedStreams[1]       ? nullptr
                       : givenOutput.get() != nullptr ? givenOutput.get()
                       : outFile.get() != nullptr     ? outFile.get()
                                                      : outWrite.get();
  startup.hStdError = options.closedStreams[2] ? nullptr : errWrite.get();
  PROCESS_INFORMATION process{};
  const std::wstring folder = toWide(options.workingDirectory);
  // The program inherits the test's environment with the given entries set, as it starts; the
  // test's own values come back after.
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
  for (const std::string& entry : options.environment) {
    const std::size_t equals = entry.find('=');
    const std::wstring name = toWide(entry.substr(0, equals));
    std::wstring before(32767, L'\0');
    const DWORD length = GetEnvironmentVariableW(name.c_str(), before.data(), 32767);
    before.resize(length);
    saved.emplace_back(name, length == 0 ? std::nullopt : std::optional<std::wstring>(before));
    SetEnvironmentVariableW(name.c_str(), toWide(entry.substr(equals + 1)).c_str());
  }
  // Under wine, on a loaded machine, a start now and then fails for a moment; a few tries
  // tell that apart from a program that cannot start.
  DWORD error = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
      error = 0;
      break;
    }
    error = GetLastError();
    Sleep(200);
  }
  for (const auto& [name, before] : saved) {
    SetEnvironmentVariableW(name.c_str(), before ? before->c_str() : nullptr);
  }
  if (error != 0) {
    throw std::runtime_error("cannot start " + binary + " (error " + std::to_string(error) + ")");
  }
  Handle processHandle(process.hProcess);
  Handle threadHandle(process.hThread);
  // Only the program holds the other ends now, so each pipe ends when the program lets go.
  outWrite.reset();
  errWrite.reset();
  inRead.reset();
  outFile.reset();
  givenInput.reset();
  givenOutput.reset();

  RunResult result;
  std::thread feeder;
  if (feedPipe) {
    feeder = std::thread([&] {
      std::size_t fed = 0;
      DWORD put = 0;
      while (fed < options.stdinBytes.size() &&
             WriteFile(inWrite.get(), options.stdinBytes.data() + fed,
                       static_cast<DWORD>(options.stdinBytes.size() - fed), &put, nullptr)) {
        fed += put;
      }
      inWrite.reset();
    });
  }
  std::thread errors([&] { result.err = drain(errRead.get()); });
  result.out = drain(outRead.get());
  errors.join();
  if (feeder.joinable()) feeder.join();
  WaitForSingleObject(processHandle.get(), INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(processHandle.get(), &status);
  result.status = static_cast<int>(status);
  return result;
}

}  // namespace tirk::test
