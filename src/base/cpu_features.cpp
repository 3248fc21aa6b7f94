#include "base/cpu_features.h"

namespace tev {

namespace {

CpuFeatures AskProcessor() {
  CpuFeatures features;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Also safe before the compiler's own start-up code has asked.
  __builtin_cpu_init();
  features.avx2 = __builtin_cpu_supports("avx2") != 0;
  features.popcnt = __builtin_cpu_supports("popcnt") != 0;
  features.bmi = __builtin_cpu_supports("bmi") != 0;
#endif
  return features;
}

}  // namespace

const CpuFeatures& TheCpuFeatures() {
  static const CpuFeatures features = AskProcessor();
  return features;
}

}  // namespace tev
