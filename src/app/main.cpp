#include "app/run_settings.h"

int main(int argc, char** argv) {
  return tirk::programMain(argc, argv, tirk::bestKernelSet());
}
