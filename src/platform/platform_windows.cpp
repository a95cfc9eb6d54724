// Descriptors of the C runtime over Windows handles: binary mode everywhere, names through the
// wide API, identity and locks from the handle beneath.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <winternl.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace tirk::platform {
namespace {

std::wstring toWide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

std::string toUtf8(const wchar_t* text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
  narrow.pop_back();  // the terminator
  return narrow;
}

// A name as the wide API takes it. Past MAX_PATH characters only the "\\?\" form of the full
// path is accepted (without a manifest that declares long paths); it skips the usual clean-up
// of the name, so the full path is made first.
std::wstring fileName(const std::string& path) {
  std::wstring name = toWide(path);
  if (name.size() < MAX_PATH - 12 || name.starts_with(L"\\\\?\\")) return name;
  const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return name;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return name;
  full.resize(written);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

HANDLE handleOf(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool isOpen(int fd) {
  const HANDLE handle = handleOf(fd);
  // The runtime gives -2 for a standard stream the process was started without.
  return handle != INVALID_HANDLE_VALUE && handle != reinterpret_cast<HANDLE>(-2) &&
         handle != nullptr;
}

int openWide(const std::string& path, int flags) {
  const std::wstring name = fileName(path);
  int fd = -1;
  const errno_t error = ::_wsopen_s(&fd, name.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                                    _S_IREAD | _S_IWRITE);
  if (error != 0) {
    // The runtime reports a folder as access denied, which would send the user looking for
    // permissions.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    errno = folder ? EISDIR : error;
    return -1;
  }
  return fd;
}

// The volume serial number and the file index. The 128-bit file id (FileIdInfo) is asked first:
// it needs no right to read the file's attributes, which standard output redirected by `>` lacks,
// and it is unique on file systems whose 64-bit index is not. GetFileInformationByHandle serves
// systems before Windows 8.
bool identityOf(HANDLE handle, FileIdentity& result) {
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, id.FileId.Identifier, 8);
    std::memcpy(&high, id.FileId.Identifier + 8, 8);
    // Both halves folded into 64 bits; the high one is 0 on NTFS, where the low one is the index.
    result = {id.VolumeSerialNumber, low ^ (high * 0x9E3779B97F4A7C15ull)};
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  result = {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

bool closedAtStart[3] = {false, false, false};

}  // namespace

bool prepareProcess() {
  const int wrongWay[3] = {_O_WRONLY, _O_RDONLY, _O_RDONLY};
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
    if (isOpen(fd)) continue;
    closedAtStart[fd] = true;
    const int held = openWide("NUL", wrongWay[fd]);
    if (held < 0) return false;
    if (held != fd) {
      const bool moved = ::_dup2(held, fd) == 0;
      ::_close(held);
      if (!moved) return false;
    }
  }
  // The runtime opens them in text mode, which turns every 0x0A byte written into 0x0D 0x0A
  // and ends the input at the first 0x1A. There are no signals for a file-size limit.
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) ::_setmode(fd, _O_BINARY);
  return true;
}

// A console's Ctrl+C ends the process on a thread of the system's: nothing here holds it.
InterruptHold::InterruptHold(bool active) : active_(active) {
  static_cast<void>(active_);
}

InterruptHold::~InterruptHold() = default;

bool RemovalOnInterrupt::arm(const std::string&, const FileIdentity&) {
  static_cast<void>(place_);
  return false;
}

void RemovalOnInterrupt::disarm() {}

bool startedClosed(int fd) {
  return fd >= kStandardInput && fd <= kStandardError && closedAtStart[fd];
}

int closedStreamHeldBy(const FileIdentity&) {
  // The null device holds a closed stream here, and a name of it is the null device the user
  // asked for.
  return -1;
}

int standardStreamNamed(const std::string&) {
  // No name leads to a descriptor of the process here (CONOUT$ is the console, not the stream).
  return -1;
}

std::vector<std::string> commandLine(int, char**) {
  // The narrow argv of the runtime is in the ANSI code page, which cannot hold every name.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

int openForReading(const std::string& path) {
  return openWide(path, _O_RDONLY);
}

int openForWriting(const std::string& path) {
  bool created = false;
  return openForWriting(path, created);
}

// As on POSIX: an existing file as it is, a missing one created exclusively, so that the run
// knows it is its own.
int openForWriting(const std::string& path, bool& created) {
  created = false;
  int fd = openWide(path, _O_RDWR);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = openWide(path, _O_RDWR | _O_CREAT | _O_EXCL);
  if (fd >= 0) {
    created = true;
    return fd;
  }
  if (errno != EEXIST) return fd;
  return openWide(path, _O_RDWR | _O_CREAT);
}

bool removeFile(const std::string& path) {
  return ::DeleteFileW(fileName(path).c_str()) != 0;
}

std::ptrdiff_t readSome(int fd, void* destination, std::size_t count) {
  const auto asked = static_cast<unsigned>(count < INT_MAX ? count : INT_MAX);
  const int got = ::_read(fd, destination, asked);
  return got < 0 ? -1 : got;
}

std::ptrdiff_t writeSome(int fd, const void* source, std::size_t count) {
  const auto asked = static_cast<unsigned>(count < INT_MAX ? count : INT_MAX);
  const int put = ::_write(fd, source, asked);
  return put < 0 ? -1 : put;
}

bool canReposition(int fd) {
  // Repositioning a pipe or a console is not refused but has no meaning.
  return isOpen(fd) && ::GetFileType(handleOf(fd)) == FILE_TYPE_DISK;
}

std::ptrdiff_t writeSomeAt(int fd, const void* source, std::size_t count, std::uint64_t position) {
  // The offset of an OVERLAPPED is ignored by pipes: those would get the bytes in the stream.
  if (!canReposition(fd) || position > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  const HANDLE handle = handleOf(fd);
  // A positioned write on a synchronous handle still moves the file pointer: it goes back.
  LARGE_INTEGER here{};
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &here, FILE_CURRENT)) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD put = 0;
  const auto asked = static_cast<DWORD>(count < INT_MAX ? count : INT_MAX);
  const bool written = ::WriteFile(handle, source, asked, &put, &at) != 0;
  if (!::SetFilePointerEx(handle, here, nullptr, FILE_BEGIN) || !written) return -1;
  return static_cast<std::ptrdiff_t>(put);
}

bool seekTo(int fd, std::uint64_t position) {
  if (!canReposition(fd) || position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return ::_lseeki64(fd, static_cast<__int64>(position), SEEK_SET) >= 0;
}

bool tellPosition(int fd, std::uint64_t& position) {
  if (!canReposition(fd)) return false;
  const __int64 here = ::_telli64(fd);
  if (here < 0) return false;
  position = static_cast<std::uint64_t>(here);
  return true;
}

bool truncateToEmpty(int fd) {
  return ::_chsize_s(fd, 0) == 0;
}

void startWriteback(int, std::uint64_t, std::uint64_t) {}

bool truncateTo(int fd, std::uint64_t length) {
  return length <= static_cast<std::uint64_t>(INT64_MAX) &&
         ::_chsize_s(fd, static_cast<long long>(length)) == 0;
}

bool closeFile(int fd) {
  return ::_close(fd) == 0;
}

bool isRegularFile(int fd) {
  FILE_STANDARD_INFO info{};
  // Stored (it can be repositioned), and no folder.
  return canReposition(fd) &&
         ::GetFileInformationByHandleEx(handleOf(fd), FileStandardInfo, &info, sizeof info) &&
         !info.Directory;
}

bool isTerminal(int fd) {
  DWORD mode = 0;
  return isOpen(fd) && ::GetConsoleMode(handleOf(fd), &mode) != 0;
}

bool inTerminalForeground() {
  // A console has no background: whoever shares it reads from it.
  return true;
}

bool holdsBytes(int fd) {
  FILE_STANDARD_INFO info{};
  return isRegularFile(fd) &&
         ::GetFileInformationByHandleEx(handleOf(fd), FileStandardInfo, &info, sizeof info) &&
         info.EndOfFile.QuadPart > 0;
}

bool isFileOrPipe(int fd) {
  return canReposition(fd) || (isOpen(fd) && ::GetFileType(handleOf(fd)) == FILE_TYPE_PIPE);
}

bool isCharacterDevice(const std::string& path) {
  const HANDLE handle = ::CreateFileW(fileName(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool device = ::GetFileType(handle) == FILE_TYPE_CHAR;
  ::CloseHandle(handle);
  return device;
}

bool isAppending(int fd) {
  // A handle that may only append (as opened for FILE_APPEND_DATA without FILE_WRITE_DATA).
  PUBLIC_OBJECT_BASIC_INFORMATION info{};
  ULONG length = 0;
  if (!isOpen(fd) ||
      ::NtQueryObject(handleOf(fd), ObjectBasicInformation, &info, sizeof info, &length) != 0) {
    return true;
  }
  return (info.GrantedAccess & FILE_WRITE_DATA) == 0;
}

bool lockForWriting(int fd) {
  OVERLAPPED whole{};
  if (::LockFileEx(handleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  return error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION;
}

void unlockFile(int fd) {
  OVERLAPPED whole{};
  ::UnlockFileEx(handleOf(fd), 0, MAXDWORD, MAXDWORD, &whole);
}

bool identity(int fd, FileIdentity& result) {
  return isOpen(fd) && identityOf(handleOf(fd), result);
}

bool identity(const std::string& path, FileIdentity& result) {
  // No access asked: only the file's identity is read. Folders open with backup semantics.
  const HANDLE handle = ::CreateFileW(fileName(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identityOf(handle, result);
  ::CloseHandle(handle);
  return known;
}

unsigned processorsAvailable() {
  // The mask of the processor group the process runs in.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count == 0 ? 1 : count;
}

bool startThread(Thread& thread, std::size_t stackBytes, void (*entry)(void*), void* argument) {
  thread = {};
  thread.entry = entry;
  thread.argument = argument;
  // The size is what the thread reserves; only what it uses is committed.
  HANDLE handle = ::CreateThread(
      nullptr, stackBytes,
      [](LPVOID record) -> DWORD {
        const Thread& t = *static_cast<const Thread*>(record);
        t.entry(t.argument);
        return 0;
      },
      &thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == nullptr) return false;
  thread.handle = reinterpret_cast<std::uintptr_t>(handle);
  thread.started = true;
  return true;
}

void joinThread(Thread& thread) {
  if (!thread.started) return;
  const auto handle = reinterpret_cast<HANDLE>(thread.handle);
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
  thread.started = false;
}

bool openWakeup(Wakeup& wakeup) {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  wakeup.waitEnd = reinterpret_cast<std::intptr_t>(event);
  return true;
}

void wake(const Wakeup& wakeup) {
  if (wakeup.waitEnd != -1) ::SetEvent(reinterpret_cast<HANDLE>(wakeup.waitEnd));
}

void closeWakeup(Wakeup& wakeup) {
  if (wakeup.waitEnd != -1) ::CloseHandle(reinterpret_cast<HANDLE>(wakeup.waitEnd));
  wakeup.waitEnd = -1;
}

bool waitForInput(int fd, const Wakeup& wakeup) {
  // A pipe's read cannot be waited for beside an event: its bytes are looked for every few
  // milliseconds instead. Files, consoles and devices are read as they are.
  const HANDLE input = handleOf(fd);
  if (wakeup.waitEnd == -1 || ::GetFileType(input) != FILE_TYPE_PIPE) return true;
  const auto event = reinterpret_cast<HANDLE>(wakeup.waitEnd);
  for (;;) {
    DWORD available = 0;
    // A failure is the pipe's end (its writer gone) or an error: the read reports either.
    if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
      return true;
    }
    if (::WaitForSingleObject(event, 5) == WAIT_OBJECT_0) return false;
  }
}

}  // namespace tirk::platform
