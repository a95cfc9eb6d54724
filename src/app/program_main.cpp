// The entry both programs share: the arguments as UTF-8, then the program.
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "platform/platform.h"

namespace tirk {

int programMain(int argc, char** argv, const KernelSet& kernels) {
  const std::vector<std::string> arguments = platform::commandLine(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  Messages messages;
  return runProgram(static_cast<int>(arguments.size()), pointers.data(), kernels, messages);
}

}  // namespace tirk
