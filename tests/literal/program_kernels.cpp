// The literal program's kernels: the plain ones under the names the block processor and the run
// driver call. The build links this in place of the fast block kernels and sections.
#include "literal_kernels.h"

namespace tirk {

void designLowPass(float sampleRate, float cutoff, double a[3], double b[3]) {
  literal::designLowPass(sampleRate, cutoff, a, b);
}

void designHighPass(float sampleRate, float cutoff, double a[3], double b[3]) {
  literal::designHighPass(sampleRate, cutoff, a, b);
}

namespace kernels {

void analyseWindow(const BlockBuffers& buffers, FftPlan&) {
  literal::analyseWindow(buffers);
}

void emitHop(const BlockBuffers& buffers, BandSections& sections, std::uint32_t hop) {
  literal::emitHop(buffers, sections, hop);
}

}  // namespace kernels
}  // namespace tirk
