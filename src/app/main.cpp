// tirk's main: the best kernel set this processor runs, or the one TIRK_KERNELS names.
#include <cstdlib>

#include "app/run_settings.h"
#include "platform/platform.h"

// TIRK_KERNELS names the kernel set to run instead of the best one, for measuring the sets
// against each other; all of them give the same bytes. Empty, it is unset.
int main(int argc, char** argv) {
  const tirk::KernelSet* set = &tirk::bestKernelSet();
  const char* wanted = std::getenv("TIRK_KERNELS");
  if (wanted != nullptr && *wanted != '\0') {
    set = tirk::runnableKernelSet(wanted);
    if (set == nullptr) {
      // The standard streams made safe and binary first, as for every other message (the
      // program's own start-up does the same again, to no effect).
      if (!tirk::platform::prepareProcess()) {
        return static_cast<int>(tirk::Status::inputOpenFailed);
      }
      tirk::Messages messages;
      tirk::reportBadArgument(messages, tirk::MessageChannel::standardError,
                              tirk::BadArgument::notAKernelSet, wanted);
      return static_cast<int>(tirk::Status::badArguments);
    }
  }
  return tirk::programMain(argc, argv, *set);
}
