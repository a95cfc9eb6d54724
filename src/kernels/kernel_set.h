// Which code runs on this machine: one kernel set per instruction set, each a record of every
// hot kernel, filled once in its own translation unit. The program entry asks the processor
// once for the best set and hands it down; every set gives the same bits, and tests run each in
// turn to prove it. Adding a set: see the README's "Working on the code".
//
// How a faster body gives the same bits as the plain one; every other comment on it points here:
//  - Everything is built with -ffp-contract=off and never with -ffast-math (tirk_target_flags in
//    CMakeLists.txt): the compiler neither fuses nor reorders what the source writes.
//  - A value the definition stores into a buffer is rounded to single precision there; all other
//    arithmetic is in double, in the order written. Lanes may run side by side only where the
//    definition's steps are independent of each other.
//  - A product of two floats is exact in double. A fused multiply-add of one such product with
//    another term therefore rounds once, as the plain sum of the two does, and gives the same
//    double; and a double sum of two floats rounded to float equals their float sum.
//  - The transform's twiddle factors follow the plain single-precision recurrence (fft.h).
#pragma once

#include <span>
#include <string_view>

#include "dsp/block_kernels.h"
#include "wave/codec_kernels.h"

namespace tirk {

struct KernelSet {
  const char* name;
  BlockKernels block;
  CodecKernels codec;
};

// One per set file; only the files of this processor family are built.
extern const KernelSet kPortableKernels;  // set_portable.cpp: no vectors, any processor
extern const KernelSet kSse2Kernels;      // set_sse2.cpp: every x86-64 processor
extern const KernelSet kAvx2Kernels;      // set_avx2.cpp: with AVX2 and FMA
extern const KernelSet kAvx512Kernels;    // set_avx512.cpp: with AVX-512 F, DQ, BW, VL and FMA
extern const KernelSet kNeonKernels;      // set_neon.cpp: every AArch64 processor

// The sets this processor can run, the portable one first and the best one last.
std::span<const KernelSet* const> availableKernelSets();
const KernelSet& bestKernelSet();
// The set of that name if this processor runs it, else null.
const KernelSet* runnableKernelSet(std::string_view name);

}  // namespace tirk
