#include <string>
#include <vector>

#include "app/run_settings.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // UTF-8 on every system (on Windows the narrow argv is in the ANSI code page).
  const std::vector<std::string> arguments = tirk::platform::commandLine(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return tirk::runProgram(static_cast<int>(arguments.size()), pointers.data());
}
