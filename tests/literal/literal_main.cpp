// tirk_literal: the program on the literal set.
#include "app/run_settings.h"
#include "literal_kernels.h"

int main(int argc, char** argv) {
  return tirk::programMain(argc, argv, tirk::literalKernelSet());
}
