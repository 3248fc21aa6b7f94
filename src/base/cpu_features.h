// CpuFeatures: the instruction set extensions, beyond the baseline the
// program is compiled for, that the processor running it has.
//
// Asked of the processor once, at the first call, and the same answer
// after.  Where the program cannot ask (another architecture or compiler)
// none is reported.  Code that takes a wider path where one is reported
// must give the same results as its baseline path.
#pragma once

namespace tev {

struct CpuFeatures {
  bool avx2 = false;    // 32-byte integer vectors
  bool popcnt = false;  // the bit count instruction
  bool bmi = false;     // the first bit manipulation set
};

const CpuFeatures& TheCpuFeatures();

}  // namespace tev
