// What the program needs from the operating system, behind one small door: files and the
// standard streams as descriptors, their identity, the output lock, and the start-up of the
// process. The build links one implementation (platform_posix.cpp or platform_windows.cpp);
// no code above this layer asks which system it runs on.
//
// Names are UTF-8 on every system: on Windows they are converted to UTF-16 for the wide API,
// and the command line is taken as UTF-16 and converted to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirk::platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Two open files are the same file when their identities are equal. POSIX: device and inode;
// Windows: volume serial number and file index.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The start-up of the process, before anything is opened: every standard stream in binary mode
// (no byte of the audio is translated), and those the process was started without occupied so
// that no file opened later can take their place.
void prepareProcess();

// The arguments as UTF-8, argv[0] first.
std::vector<std::string> commandLine(int argc, char** argv);

// Descriptors, or -1 when the file cannot be opened. None is inherited by child processes.
// The input, for reading and update: a file the user may not write is refused as well.
int openInput(const std::string& path);
// The output, for writing and update, created if missing and truncated.
int openOutput(const std::string& path);

// Bytes transferred, 0 at the end of the input, or -1 on a failure. Interrupted calls are
// repeated; a write may transfer fewer bytes than asked.
std::ptrdiff_t readSome(int fd, void* destination, std::size_t count);
std::ptrdiff_t writeSome(int fd, const void* source, std::size_t count);

// False for pipes, terminals and devices, which have no position to go back to.
bool canReposition(int fd);
bool seekTo(int fd, std::uint64_t position);
// The current position, or false where there is none.
bool tellPosition(int fd, std::uint64_t& position);
// False when the system reports that something written was lost.
bool closeFile(int fd);

bool identity(int fd, FileIdentity& result);
// The identity of the file a name refers to, without opening it for reading or writing; false
// when it does not exist.
bool identity(const std::string& path, FileIdentity& result);

}  // namespace tirk::platform
