#include <cstdlib>

#include "app/run_settings.h"

// TIRK_KERNELS names the kernel set to run instead of the best one, for measuring the sets
// against each other; all of them give the same bytes.
int main(int argc, char** argv) {
  const tirk::KernelSet* set = &tirk::bestKernelSet();
  if (const char* wanted = std::getenv("TIRK_KERNELS")) {
    set = tirk::runnableKernelSet(wanted);
    if (set == nullptr) {
      tirk::reportBadArgument(tirk::MessageChannel::standardError, tirk::BadArgument::notAKernelSet,
                              wanted);
      return static_cast<int>(tirk::Status::badArguments);
    }
  }
  return tirk::programMain(argc, argv, *set);
}
